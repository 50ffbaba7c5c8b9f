/*
 * Checks how profile text becomes lists of key codes for each controller and input, and which
 * message comes back when it cannot. Parsing is tested on strings first, then through files, where
 * the size limit, the path in the message and UTF-16 text come in. An empty error means the
 * profile was accepted. The tool's own settings are read from a folder and supply the profile name
 * and whether to start iconified.
 */
#include "tools/joytokey/profile.h"

#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Joysticks count from 1 as in the file but are stored from 0. A controller the profile lacks
// makes at() throw, which fails the test; the input index should come from AxisInput or
// ButtonInput.
std::vector<int> Keys(const ParsedProfile& parsed, int joystick, int input) {
    return parsed.profile.joysticks.at(size_t(joystick - 1))[size_t(input)];
}

TEST(JoystickProfile, ReadsTheKeysOfEachInput) {
    ParsedProfile parsed = ParseProfile(
        "; written by hand\r\n"
        "[General]\r\nFileVersion=37\r\nNumberOfJoysticks=2\r\n"
        "[Joystick 1]\r\n"
        "Axis1n=1, 41:00:00,  0\r\n"
        "axis2P = 1, 10:0d:26, 0\r\n"      // three keys, any letter case, other blanks
        "Button01=0, 42:00:00,  0\r\n"     // another mode presses nothing
        "Button02=1, 01:4E:00,  0\r\n"     // a mouse button is no keyboard key
        "Button32=1, 0D:00:00,  0\r\n"
        "Button01=1, 43:00:00,  0\r\n"     // the first of two equal keys counts
        "Threshold=lots\r\nButton33=what\r\nAxis7n=what\r\n"  // keys the tool does not use
        "[Joystick 2]\r\nAxis6p=1, 20:00:00,  0\r\n"
        "Button03=\" 1, 41:00:00,  0 \"\r\n"  // quoted as every settings value may be
        "[Joystick 3]\r\nAxis6p=1, 20:00:00,  0\r\n"  // beyond NumberOfJoysticks
        "[joystick 2]\r\nAxis6p=1, 41:00:00,  0\r\n"  // the first section of a controller counts
        "[Joystick 2000000000]\r\nAxis6p=1, 41:00:00,  0\r\n"
        "[Options]\r\nButton01=anything\r\n");
    ASSERT_EQ(parsed.error, "");
    // The count in [General] sets the size: the sections for joysticks 3 and 2000000000 neither
    // enlarge the list nor raise an error.
    ASSERT_EQ(parsed.profile.joysticks.size(), 2u);
    EXPECT_EQ(Keys(parsed, 1, AxisInput(1, false)), (std::vector<int>{30}));
    EXPECT_EQ(Keys(parsed, 1, AxisInput(1, true)), (std::vector<int>{}));
    // The three slots keep their order: 10, 0d and 26 hex become Shift 42, Enter 28 and cursor up
    // 200.
    EXPECT_EQ(Keys(parsed, 1, AxisInput(2, true)), (std::vector<int>{42, 28, 200}));
    // The first Button01 line wins even though its mode 0 presses nothing, so the later 43 is not
    // used.
    EXPECT_EQ(Keys(parsed, 1, ButtonInput(1)), (std::vector<int>{}));
    EXPECT_EQ(Keys(parsed, 1, ButtonInput(2)), (std::vector<int>{49}));
    EXPECT_EQ(Keys(parsed, 1, ButtonInput(32)), (std::vector<int>{28}));
    // Key 20 hex from the first [Joystick 2] gives 57; the repeated section's 41 would have given
    // 30.
    EXPECT_EQ(Keys(parsed, 2, AxisInput(6, true)), (std::vector<int>{57}));
    EXPECT_EQ(Keys(parsed, 2, ButtonInput(3)), (std::vector<int>{30}));

    // Without a count the profile is for one controller.
    EXPECT_EQ(ParseProfile("[Joystick 1]\nButton01=1, 42:00:00,  0").profile.joysticks.size(), 1u);
    // A byte-order mark before the first section is no part of it.
    parsed = ParseProfile("\xEF\xBB\xBF[General]\r\nNumberOfJoysticks=2\r\n[Joystick 2]\r\nButton01=1, 42:00:00,  0\r\n");
    ASSERT_EQ(parsed.error, "");
    // A size of two shows that [General] was recognised: had the mark hidden it, the count would
    // fall back to one.
    ASSERT_EQ(parsed.profile.joysticks.size(), 2u);
    EXPECT_EQ(Keys(parsed, 2, ButtonInput(1)), (std::vector<int>{48}));
}

TEST(JoystickProfile, SaysWhichKeyIsWrong) {
    // Messages are compared whole and keep one spelling of the names, even for [general] in small
    // letters. 2000000000 fits a 32-bit int and is reported as too many; 99999999999 does not fit
    // and is reported as no count.
    const std::pair<const char*, const char*> cases[] = {
        {"[General]\nNumberOfJoysticks=two\n", "[General] NumberOfJoysticks is not a count"},
        {"[General]\nNumberOfJoysticks=-1\n", "[General] NumberOfJoysticks is not a count"},
        {"[general]\nnumberofjoysticks=\n", "[General] NumberOfJoysticks is not a count"},
        {"[General]\nNumberOfJoysticks=17\n", "[General] NumberOfJoysticks is more than the 16 controllers served"},
        {"[General]\nNumberOfJoysticks=2000000000\n", "[General] NumberOfJoysticks is more than the 16 controllers served"},
        {"[General]\nNumberOfJoysticks=99999999999\n", "[General] NumberOfJoysticks is not a count"},
        {"[Joystick 1]\nAxis1n=1, 41:00:00\n", "[Joystick 1] Axis1n is not of the form \"1, HH:HH:HH, 0\""},
        {"[Joystick 1]\r\nAxis1p=x, 41:00:00,  0\r\n", "[Joystick 1] Axis1p is not of the form \"1, HH:HH:HH, 0\""},
        {"[Joystick 1]\nButton01=1, 4:00:00,  0\n", "[Joystick 1] Button01 is not of the form \"1, HH:HH:HH, 0\""},
        {"[Joystick 1]\nButton01=1, 4G:00:00,  0\n", "[Joystick 1] Button01 is not of the form \"1, HH:HH:HH, 0\""},
        {"[Joystick 1]\nButton01=1, 41:00:00:00,  0\n", "[Joystick 1] Button01 is not of the form \"1, HH:HH:HH, 0\""},
        {"[Joystick 1]\nButton09=\n", "[Joystick 1] Button09 is not of the form \"1, HH:HH:HH, 0\""},
        // Lines that are neither sections nor keys are passed over, as in every settings file.
        {"[General\nNumberOfJoysticks=1\n[Joystick 1]\nButton01 1, 41:00:00,  0\n", ""},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(ParseProfile(text).error, error) << text;
}

TEST(JoystickProfile, FilesAreReadUpToALimit) {
    constexpr size_t kLimit = 1 << 20;  // the largest settings file read
    TempFolder folder;
    const std::string profile = "[General]\nNumberOfJoysticks=16\n[Joystick 16]\nButton01=1, 41:00:00,  0\n";
    // The padding brings the file to exactly 1048576 bytes. It follows the last newline, so it
    // forms one comment line and adds no key.
    WriteFile(folder / "full.cfg", profile + std::string(kLimit - profile.size(), ';'));
    ParsedProfile parsed = ReadProfileFile(folder / "full.cfg");
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.profile.joysticks.size(), 16u);
    // Here the padding alone reaches the limit, so the file exceeds it by the length of the
    // profile text.
    WriteFile(folder / "over.cfg", profile + std::string(kLimit, ';'));
    EXPECT_NE(ReadProfileFile(folder / "over.cfg").error.find("cannot read the profile: "), std::string::npos);
    WriteFile(folder / "bad.cfg", "[General]\nNumberOfJoysticks=many\n");
    // A mistake in the content is reported behind the file's path, unlike a file that cannot be
    // read.
    EXPECT_EQ(ReadProfileFile(folder / "bad.cfg").error, folder / "bad.cfg: [General] NumberOfJoysticks is not a count");
    EXPECT_EQ(ReadProfileFile(folder / "gone.cfg").error, "cannot read the profile: " + folder / "gone.cfg is not there");
}

// The profile and the tool's settings saved as UTF-16 behind the mark read as their 8-bit texts.
TEST(JoystickProfile, FilesInUtf16ReadAsTheirText) {
    TempFolder folder;
    for (const SettingsEncoding& encoding : kSettingsEncodings) {
        SCOPED_TRACE(encoding.name);
        WriteFile(folder / "mmconf.cfg",
                  encoding.Encode("[General]\r\nNumberOfJoysticks=1\r\n[Joystick 1]\r\nButton01=1, 42:00:00,  0\r\n"));
        ParsedProfile parsed = ReadProfileFile(folder / "mmconf.cfg");
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(Keys(parsed, 1, ButtonInput(1)), (std::vector<int>{48}));
        WriteFile(folder / "JoyToKey.ini", encoding.Encode("[LastStatus]\r\nStartIconified=1\r\nFileName=pads\r\n"));
        // True and "pads" both differ from the defaults, so settings that were not decoded could
        // not pass here.
        EXPECT_TRUE(ReadToolSettings(folder.path).startIconified);
        EXPECT_EQ(ReadToolSettings(folder.path).profileName, "pads");
    }
}

TEST(JoystickProfile, SettingsNameTheProfileAndHowToStart) {
    TempFolder folder;
    // The folder holds no JoyToKey.ini yet, so these are the defaults.
    EXPECT_FALSE(ReadToolSettings(folder.path).startIconified);
    EXPECT_EQ(ReadToolSettings(folder.path).profileName, "mmconf");
    WriteFile(folder / "JoyToKey.ini", "[LastStatus]\nStartIconified=1\nFileName=pads\n");
    EXPECT_TRUE(ReadToolSettings(folder.path).startIconified);
    EXPECT_EQ(ReadToolSettings(folder.path).profileName, "pads");
}

}  // namespace
