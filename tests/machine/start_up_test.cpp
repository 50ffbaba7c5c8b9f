#include "machine/config/start_up.h"

#include "machine/saturn_machine.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(FindDiscSwitch, LooksForTheImageSwitchFirstAnywhereInTheText) {
    struct Case { const char* commandLine; std::optional<bool> isImage; };
    const Case cases[] = {
        {"-i", true},
        {"-DISK", false},
        {"-DISK -i", true},
        {"-DISK D:\\games\\x-iso.bin", true},  // "-i" inside a longer word counts too
        {"-disk", std::nullopt},                // the search is case-sensitive
        {"-I", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FindDiscSwitch(c.commandLine), c.isImage) << c.commandLine;
}

class StartUpTest : public ::testing::Test {
protected:
    void WriteBaseIni(const std::string& lines) { WriteFile(current / "BASE.INI", "[BASEINFO]\r\n" + lines); }

    TempFolder windows;
    TempFolder current;
    ScopedVariable windowsFolder{"VESTREL_WINDIR", windows.path.c_str()};
    ScopedCurrentFolder currentFolder{current.path};
};

TEST_F(StartUpTest, AreaCodeFallsBackToOne) {
    EXPECT_EQ(ReadAreaCode(), 1);
    struct Case { const char* value; int expected; };
    for (const Case& c : {Case{"4", 4}, {"12", 12}, {"EU", 0}}) {
        WriteBaseIni(std::string("AREA=") + c.value + "\r\n");
        EXPECT_EQ(ReadAreaCode(), c.expected) << c.value;
    }
}

TEST_F(StartUpTest, TheFirstRunCreatesTheFoldersAndTheMinimalUserIni) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\n");
    EXPECT_EQ(ReadUserDirectory(), windows / "profiles/saturn");
    SaturnMachine machine("BIOS.BIN");
    ASSERT_TRUE(PrepareUserDirectory(machine));
    EXPECT_EQ(machine.settings->userDirectory, windows / "profiles/saturn");
    EXPECT_EQ(ListTree(windows.path), "profiles\nprofiles/saturn\nprofiles/saturn/USER.INI\n");
    EXPECT_EQ(ReadFile(windows / "profiles/saturn/USER.INI"),
              "[SMPC]\nInputDevice=0\nP2Enable=FALSE\ninstance1=NULL\ninstance2=NULL\n\n"
              "[DISP]\nFullScreenH=800\nFullScreenV=600\nFullScreenStart=TRUE\n");
}

TEST_F(StartUpTest, AnExistingUserIniIsLeftAsItIs) {
    WriteBaseIni("USERDIR=Profiles\\Saturn\r\n");
    std::filesystem::create_directories(windows / "profiles/saturn");
    WriteFile(windows / "profiles/saturn/user.ini", "[DISP]\r\nFullScreenH=1024\r\n");
    SaturnMachine machine("BIOS.BIN");
    ASSERT_TRUE(PrepareUserDirectory(machine));
    EXPECT_EQ(ListTree(windows.path), "profiles\nprofiles/saturn\nprofiles/saturn/user.ini\n");
    EXPECT_EQ(ReadFile(windows / "profiles/saturn/user.ini"), "[DISP]\r\nFullScreenH=1024\r\n");
    EXPECT_EQ(machine.settings->fullScreenWidth, 1024);
}

TEST_F(StartUpTest, AMissingOrUnusableUserDirFailsAndWritesNothing) {
    const std::string cases[] = {
        "",                                          // no BASE.INI at all
        "AREA=1\r\n",                                // no USERDIR
        "USERDIR=Erroror\r\n",                       // the missing-key text itself
        "USERDIR=" + std::string(300, 'd') + "\r\n",  // paths too long for the user files
    };
    for (const std::string& lines : cases) {
        if (lines.empty()) std::filesystem::remove(current / "BASE.INI");
        else WriteBaseIni(lines);
        EXPECT_EQ(ReadUserDirectory(), "") << lines;
        SaturnMachine machine("BIOS.BIN");
        EXPECT_FALSE(PrepareUserDirectory(machine)) << lines;
        EXPECT_EQ(ListTree(windows.path), "") << lines;
    }
}

TEST_F(StartUpTest, AFailedUserIniWriteFails) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\n");
    WriteFile(windows / "profiles", "a file where the folder should be");
    SaturnMachine machine("BIOS.BIN");
    EXPECT_FALSE(PrepareUserDirectory(machine));
    EXPECT_EQ(machine.settings->userDirectory, "");
}

}  // namespace
