/*
 * Checks what Settings::Load makes of USER.INI in the user folder and BASE.INI in the current
 * folder, and what it leaves on disk. A test writes its files, calls Loaded(), which points a new
 * Settings at knownFolder and loads it, then compares the fields and often the files' bytes. A
 * missing USER.INI is written with defaults, so files must be in place before Loaded() runs; one
 * that exists stays as it is, and keys it lacks get fallbacks. The fixture changes the current
 * folder, which the whole process shares.
 */
#include "machine/config/settings.h"

#include "machine/config/start_up.h"
#include "platform/optical_drives.h"
#include "platform/file_names.h"
#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

// The full default USER.INI, without the [CD] section, which depends on the machine's drives.
constexpr char kDefaultUserIniStart[] =
    "[msg]\nvdp2=FALSE\nvdp1=FALSE\nsmpc=FALSE\nscu=FALSE\nscsp=FALSE\n\n"
    "[inst]\nSh2Pri=FALSE\nSh2Slv=FALSE\nMC68K=FALSE\n\n"
    "[SMPC]\nSetTime=TRUE\nAreaCode=1\nInputDevice=0\nP2Enable=FALSE\nP2InputDevice=-1\n"
    "instance1=NULL\ninstance2=NULL\n\n"
    "[VIDEO]\nON=TRUE\nNBG0=TRUE\nNBG1=TRUE\nNBG2=TRUE\nNBG3=TRUE\nRBG0=TRUE\nRBG1=TRUE\nVDP1=TRUE\n\n"
    "[DISP]\nFullScreenH=800\nFullScreenV=600\nFullScreenStart=FALSE\nFitToScreen=TRUE\n"
    "EnableFrameSkip=TRUE\nFrameSkip=2\nEnableTextureUpdateOptimize=TRUE\nMaxPolygon=2000\n"
    "MaxTexture=800\nSaturnWait=TRUE\nTextureFilter=FALSE\n\n";
// Joined after the start and the optional [CD] section and compared byte for byte, so the blank
// lines between sections and the single newline at the end count.
constexpr char kDefaultUserIniEnd[] =
    "[SOUND]\nSoundOn=TRUE\n\n"
    "[P1KeyMap]\nUP=200\nDOWN=208\nLEFT=203\nRIGHT=205\nA=44\nB=45\nC=46\nX=30\nY=31\nZ=32\nL=16\nR=18\nSTART=28\n\n"
    "[P1JoyMap]\nUP=0\nDOWN=0\nLEFT=0\nRIGHT=0\nA=0\nB=1\nC=2\nX=3\nY=4\nZ=5\nL=6\nR=7\nSTART=8\n\n"
    "[P2KeyMap]\nUP=200\nDOWN=208\nLEFT=203\nRIGHT=205\nA=44\nB=45\nC=46\nX=30\nY=31\nZ=32\nL=16\nR=18\nSTART=28\n\n"
    "[P2JoyMap]\nUP=0\nDOWN=0\nLEFT=0\nRIGHT=0\nA=0\nB=1\nC=2\nX=3\nY=4\nZ=5\nL=6\nR=7\nSTART=8\n";

// No [CD] section and no key maps, so those must come from fallbacks. FullScreenStart is TRUE here
// and FALSE in the default file, which shows that this text was read.
constexpr char kBootstrapUserIni[] =
    "[SMPC]\nInputDevice=0\nP2Enable=FALSE\ninstance1=NULL\ninstance2=NULL\n\n"
    "[DISP]\nFullScreenH=800\nFullScreenV=600\nFullScreenStart=TRUE\n";

class SettingsTest : public ::testing::Test {
protected:
    Settings Loaded() {
        Settings settings;
        settings.userDirectory = knownFolder;
        settings.Load();
        return settings;
    }

    TempFolder folder;
    std::string userFolder = folder / "windows/profiles/saturn";
    std::string knownFolder = userFolder;  // the settings' user folder
    std::string currentFolder = folder / "current";
    // A member for the sake of its initializer: it runs after the paths are built and before the
    // current folder is switched. create_directories returns true only when it makes a folder, and
    // && skips the second call after a false, so this counts on a new, empty folder.
    bool areFoldersMade = std::filesystem::create_directories(userFolder) &&
                          std::filesystem::create_directories(currentFolder);
    ScopedCurrentFolder current{currentFolder};
};

TEST_F(SettingsTest, AMissingUserIniIsWrittenWithItsDefaultsAndReadBack) {
    Settings settings = Loaded();
    std::optional<char> drive = LastOpticalDriveLetter();
    // Without an optical drive the file has no [CD] section and the letter falls back to 'C', so
    // both expectations follow the machine.
    std::string cd = drive ? std::string("[CD]\nDriveLetter=") + *drive + "\n\n" : "";
    EXPECT_EQ(ReadFile(userFolder + "/USER.INI"), kDefaultUserIniStart + cd + kDefaultUserIniEnd);

    Settings defaults;
    EXPECT_FALSE(settings.logs.vdp2 || settings.logs.vdp1 || settings.logs.smpc || settings.logs.scu ||
                 settings.logs.scsp);
    EXPECT_EQ(settings.pad1InputDevice, 0);
    EXPECT_FALSE(settings.pad2Enabled);
    EXPECT_EQ(settings.pad2InputDevice, 0);  // the written -1 falls back
    EXPECT_EQ(settings.pad1Instance, Guid());
    EXPECT_EQ(settings.fullScreenWidth, 800);
    EXPECT_EQ(settings.fullScreenHeight, 600);
    EXPECT_FALSE(settings.fullScreenAtStart);
    EXPECT_EQ(settings.driveLetter, drive.value_or('C'));
    EXPECT_EQ(settings.pad1Keys, kDefaultKeyboardMap);
    EXPECT_EQ(settings.pad2Joystick, kDefaultJoystickMap);
}

// The default file is one write: on a full disk no part of it is left, so the next start
// writes it whole, and the run goes on with the defaults.
TEST_F(SettingsTest, AFullDiskLeavesNoPartOfTheDefaultUserIni) {
    const bool isAsExpected = InChildProcess(256, false, [&] {
        const Settings settings = Loaded();
        return !PathExists(userFolder + "/USER.INI") && settings.pad1Keys == kDefaultKeyboardMap &&
               settings.fullScreenWidth == 800;
    });
    EXPECT_TRUE(isAsExpected);
    // Not even a file under another name may remain.
    EXPECT_EQ(ListTree(userFolder), "");
}

TEST_F(SettingsTest, TheBootstrapFileGivesFallbacksForWhatItLacks) {
    WriteFile(userFolder + "/USER.INI", kBootstrapUserIni);
    Settings settings = Loaded();
    EXPECT_TRUE(settings.fullScreenAtStart);
    EXPECT_EQ(settings.fullScreenWidth, 800);
    // 'C' stands in when USER.INI exists without the key. An empty value gives the character 0
    // instead, and with no user folder the letter is 'D'.
    EXPECT_EQ(settings.driveLetter, 'C');
    EXPECT_FALSE(settings.pad2Enabled);
    EXPECT_EQ(settings.pad1Keys, kDefaultKeyboardMap);
    EXPECT_EQ(ReadFile(userFolder + "/USER.INI"), kBootstrapUserIni);  // an existing file is kept
}

TEST_F(SettingsTest, ValuesFollowTheReadingRules) {
    // The name is in lower case here and must be found all the same; otherwise a default file
    // would be written and vdp2 would be FALSE.
    WriteFile(userFolder + "/user.ini",
              "[msg]\nvdp2=TRUE\nvdp1=True\nsmpc=true\nscu= TRUE \n"
              "[SMPC]\nInputDevice=abc\nP2Enable=TRUE\nP2InputDevice=-1\n"
              "instance1=6F1D2B60-D5A0-11CF-BFC7444553540000\ninstance2=NULL\n"
              "[DISP]\nFullScreenH=-1\nFullScreenV=768\nFullScreenStart=TRUE\n"
              "[CD]\nDriveLetter=\n");
    Settings settings = Loaded();
    EXPECT_TRUE(settings.logs.vdp2);
    EXPECT_FALSE(settings.logs.vdp1);  // only "TRUE" is true
    EXPECT_FALSE(settings.logs.smpc);
    EXPECT_TRUE(settings.logs.scu);    // blanks around a value are dropped
    EXPECT_EQ(settings.pad1InputDevice, 0);
    EXPECT_TRUE(settings.pad2Enabled);
    EXPECT_EQ(settings.pad2InputDevice, 0);
    EXPECT_EQ(settings.pad1Instance.data1, 0x6F1D2B60u);
    EXPECT_EQ(settings.pad2Instance, Guid());
    EXPECT_EQ(settings.fullScreenWidth, 800);
    EXPECT_EQ(settings.fullScreenHeight, 768);
    EXPECT_EQ(settings.driveLetter, '\0');  // an empty value gives the character 0
}

TEST_F(SettingsTest, ThePadTwoInstanceIsReadOnlyWithPadTwoOn) {
    // The same GUID text that instance1 takes in the test above; here P2Enable=FALSE keeps it out.
    WriteFile(userFolder + "/USER.INI",
              "[SMPC]\nP2Enable=FALSE\ninstance2=6F1D2B60-D5A0-11CF-BFC7444553540000\n");
    EXPECT_EQ(Loaded().pad2Instance, Guid());
}

TEST_F(SettingsTest, AKeyMapIsTakenOnlyWhenAllThirteenKeysAreThere) {
    // Twelve of the thirteen keys; the values count up so that a key read into the wrong place
    // shows.
    std::string full = "UP=1\nDOWN=2\nLEFT=3\nRIGHT=4\nA=5\nB=6\nC=7\nX=8\nY=9\nZ=10\nL=11\nR=12\n";
    WriteFile(userFolder + "/USER.INI", "[P1KeyMap]\n" + full + "START=13\n" +  // complete
                                            "[P2KeyMap]\n" + full +              // START missing
                                            "[P1JoyMap]\n" + full + "START=-1\n");  // -1 counts as missing
    Settings settings = Loaded();
    EXPECT_EQ(settings.pad1Keys, (KeyMap{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    // One missing key drops the whole map: the twelve good values are not mixed with defaults.
    EXPECT_EQ(settings.pad2Keys, kDefaultKeyboardMap);
    EXPECT_EQ(settings.pad1Joystick, kDefaultJoystickMap);
}

TEST_F(SettingsTest, DiscPathsComeFromBaseIni) {
    WriteFile(currentFolder + "/base.ini", "[BASEINFO]\nDISK1IMG=C:\\sat\\disc.bin\nDISK1TOC=toc.bin\n"
                                           "DISK2IMG=" + std::string(PATH_MAX - 1, 'x') + "\n"
                                           "DISK2TOC=" + std::string(PATH_MAX + 10, 'y') + "\n");
    Settings settings = Loaded();
    EXPECT_EQ(settings.discs[0].image, "C:\\sat\\disc.bin");
    EXPECT_EQ(settings.discs[0].toc, "toc.bin");
    // Paths are read as long as the system takes them, and no longer.
    EXPECT_EQ(settings.discs[1].image, std::string(PATH_MAX - 1, 'x'));
    // PATH_MAX includes the ending null, so the longest path has PATH_MAX - 1 characters. Where it
    // is 4096, the 4106 written are cut to 4095.
    EXPECT_EQ(settings.discs[1].toc, std::string(PATH_MAX - 1, 'y'));
    EXPECT_EQ(settings.discs[3].toc, "");
}

// The files as an editor saving UTF-8 and the loader leave them: a byte-order mark before the
// first section, a disc path ending in a blank, stored in quotes.
TEST_F(SettingsTest, AByteOrderMarkAndAQuotedPathReadAsWritten) {
    // Were the mark read as part of the first line, [P1KeyMap] would not be recognized and the
    // default map would come back.
    WriteFile(userFolder + "/USER.INI", "\xEF\xBB\xBF[P1KeyMap]\r\nUP=1\r\nDOWN=2\r\nLEFT=3\r\nRIGHT=4\r\nA=5\r\nB=6\r\n"
                                        "C=7\r\nX=8\r\nY=9\r\nZ=10\r\nL=11\r\nR=12\r\nSTART=13\r\n");
    // The quotes go and the blank inside them stays; without quotes a blank at the end would be
    // dropped.
    WriteFile(currentFolder + "/BASE.INI", "\xEF\xBB\xBF[BASEINFO]\r\nDISK1IMG=\"/games/disc.bin \"\r\n");
    Settings settings = Loaded();
    EXPECT_EQ(settings.pad1Keys, (KeyMap{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(settings.discs[0].image, "/games/disc.bin ");
    EXPECT_TRUE(ReadFile(userFolder + "/USER.INI").starts_with("\xEF\xBB\xBF[P1KeyMap]\r\nUP=1\r\n"));
}

// USER.INI and BASE.INI saved as UTF-16 with their marks give their keys, and the files stay.
TEST_F(SettingsTest, FilesInUtf16ReadAsWritten) {
    for (const SettingsEncoding& encoding : kSettingsEncodings) {
        SCOPED_TRACE(encoding.name);
        // The values differ from the fallbacks, 720 from 600 and E from C, so a file that could
        // not be decoded would fail the test.
        const std::string user = encoding.Encode(
            "[P1KeyMap]\r\nUP=1\r\nDOWN=2\r\nLEFT=3\r\nRIGHT=4\r\nA=5\r\nB=6\r\nC=7\r\nX=8\r\nY=9\r\nZ=10\r\n"
            "L=11\r\nR=12\r\nSTART=13\r\n[DISP]\r\nFullScreenV=720\r\n[CD]\r\nDriveLetter=E\r\n");
        const std::string base = encoding.Encode("[BASEINFO]\r\nDISK1IMG=/games/ゲーム.bin\r\n");
        WriteFile(userFolder + "/USER.INI", user);
        WriteFile(currentFolder + "/BASE.INI", base);
        Settings settings = Loaded();
        EXPECT_EQ(settings.pad1Keys, (KeyMap{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
        EXPECT_EQ(settings.fullScreenHeight, 720);
        EXPECT_EQ(settings.driveLetter, 'E');
        EXPECT_EQ(settings.discs[0].image, "/games/ゲーム.bin");
        EXPECT_EQ(ReadFile(userFolder + "/USER.INI"), user);
        EXPECT_EQ(ReadFile(currentFolder + "/BASE.INI"), base);
    }
}

TEST_F(SettingsTest, WithoutAUserFolderNothingIsWritten) {
    knownFolder.clear();
    WriteFile(currentFolder + "/BASE.INI", "[BASEINFO]\nDISK1IMG=disc.bin\n");
    Settings settings = Loaded();
    // Clearing knownFolder leaves the real folder on disk, so a file written there would show up
    // in this list. BASE.INI is still read, from the current folder.
    EXPECT_EQ(ListTree(folder.path), "current\ncurrent/BASE.INI\nwindows\nwindows/profiles\n"
                                     "windows/profiles/saturn\n");
    EXPECT_EQ(settings.driveLetter, 'D');
    EXPECT_EQ(settings.discs[0].image, "disc.bin");
}

TEST_F(SettingsTest, MalformedFilesGiveFallbacksAndStayAsTheyAre) {
    struct Case { std::string text; int32_t height; };
    // The explicit length keeps the null characters and what follows them; built from the plain
    // literal, the string would end at the first one and be empty. In the last text the value of
    // FullScreenV is "=600": the key is there, so no fallback applies, and with no digit at its
    // start it reads as 0.
    const Case cases[] = {
        {"", 600},
        {std::string("\0[msg\0]\nvdp2=TRUE\n\xFF\xFE=\n[\n=\n]]]\n[SMPC\nInputDevice", 46), 600},
        {"[DISP]\nFullScreenH=99999999999999999999\nFullScreenV==600\n[P1KeyMap]\nUP=", 0},  // no digits
    };
    for (const auto& [text, height] : cases) {
        WriteFile(userFolder + "/USER.INI", text);
        WriteFile(currentFolder + "/BASE.INI", text);
        Settings settings = Loaded();
        EXPECT_EQ(settings.pad1InputDevice, 0);
        EXPECT_EQ(settings.fullScreenHeight, height);
        EXPECT_EQ(settings.driveLetter, 'C');
        EXPECT_EQ(settings.pad1Keys, kDefaultKeyboardMap);
        EXPECT_EQ(settings.discs[0].image, "");
        // This holds for the empty text too: an empty USER.INI counts as present and is not filled
        // with defaults.
        EXPECT_EQ(ReadFile(userFolder + "/USER.INI"), text);
        EXPECT_EQ(ReadFile(currentFolder + "/BASE.INI"), text);
    }
}

// A full text has 35 characters: 8, 4, 4 and 16 digits, with one character skipped after each of
// the first three groups, whatever it is. One character fewer gives the zero GUID. Lower-case
// letters read as 0, so 6f1d2b60 becomes 0x60102060.
TEST(ParseGuid, ReadsDigitsByPosition) {
    struct Case { const char* text; Guid expected; };
    const Case cases[] = {
        {"6F1D2B60-D5A0-11CF-BFC7444553540000",
         {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
        {"6f1d2b60-d5a0-11cf-bfc7444553540000", {0x60102060, 0x0500, 0x1100, {0, 0x07, 0x44, 0x45, 0x53, 0x54, 0, 0}}},
        {"12345678x9ABCyDEF0z0102030405060708",
         {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}},
        {"6F1D2B60-D5A0-11CF-BFC744455354000", {}},  // 34 characters
        {"NULL", {}},
    };
    for (const Case& c : cases) {
        // Starts out nonzero, so a text that is refused must clear it and not just leave it alone.
        Guid guid{1, 2, 3, {4}};
        Settings::ParseGuid(guid, c.text);
        EXPECT_EQ(guid, c.expected) << c.text;
    }
}

}  // namespace
