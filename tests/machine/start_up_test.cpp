#include "machine/config/start_up.h"

#include "machine/saturn_machine.h"
#include "platform/profile.h"
#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ReadStartArguments, TakesEachArgumentWholeAndTheImageBeforeTheDrive) {
    struct Case {
        std::vector<std::string_view> arguments;
        StartRequest request;
        std::string problem;
    };
    const Case cases[] = {
        {{"-i"}, StartRequest::kImage, ""},
        {{"-DISK"}, StartRequest::kDrive, ""},
        {{"-DISK", "-i"}, StartRequest::kImage, ""},
        {{"-i", "-i"}, StartRequest::kImage, ""},
        {{"--help"}, StartRequest::kHelp, ""},
        {{"-i", "--help"}, StartRequest::kHelp, ""},
        {{}, StartRequest::kMistake, "no disc source given"},
        {{"foo-ibar"}, StartRequest::kMistake, "unknown argument \"foo-ibar\""},  // "-i" inside a word is no switch
        {{"-DISK", "x-iso.bin"}, StartRequest::kMistake, "unknown argument \"x-iso.bin\""},
        {{"-iso"}, StartRequest::kMistake, "unknown argument \"-iso\""},
        {{"-disk"}, StartRequest::kMistake, "unknown argument \"-disk\""},  // case-sensitive
        {{"-I"}, StartRequest::kMistake, "unknown argument \"-I\""},
        {{"--help", "-x"}, StartRequest::kMistake, "unknown argument \"-x\""},
        {{""}, StartRequest::kMistake, "unknown argument \"\""},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(ReadStartArguments(c.arguments, problem), c.request) << testing::PrintToString(c.arguments);
        EXPECT_EQ(problem, c.problem) << testing::PrintToString(c.arguments);
    }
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
    const uint64_t parsed = IniFilesParsed();
    SaturnMachine machine("BIOS.BIN");
    ASSERT_TRUE(PrepareUserDirectory(machine));
    machine.settings->Load();
    EXPECT_EQ(IniFilesParsed() - parsed, 2u);  // BASE.INI and user.ini, each once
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

// BASE.INI and USER.INI saved as UTF-16 with their marks are read as their 8-bit texts; a
// USER.INI whose bytes are no text of either kind is no missing one: the start fails and the
// file stays as it is.
TEST_F(StartUpTest, FilesInUtf16AreReadAndOnesInNoEncodingAreKept) {
    for (const SettingsEncoding& encoding : kSettingsEncodings) {
        SCOPED_TRACE(encoding.name);
        std::filesystem::remove_all(windows / "profiles");
        WriteFile(current / "BASE.INI", encoding.Encode("[BASEINFO]\r\nUSERDIR=profiles\\saturn\r\nAREA=12\r\n"));
        EXPECT_EQ(ReadAreaCode(), 12);
        EXPECT_EQ(ReadUserDirectory(), windows / "profiles/saturn");
        std::filesystem::create_directories(windows / "profiles/saturn");
        const std::string user = encoding.Encode("[DISP]\r\nFullScreenH=1024\r\n");
        WriteFile(windows / "profiles/saturn/USER.INI", user);
        {
            SaturnMachine machine("BIOS.BIN");
            ASSERT_TRUE(PrepareUserDirectory(machine));
            machine.settings->Load();
            EXPECT_EQ(machine.settings->fullScreenWidth, 1024);
            EXPECT_EQ(ReadFile(windows / "profiles/saturn/USER.INI"), user);
        }
        const std::string broken = user.substr(0, user.size() - 1);
        WriteFile(windows / "profiles/saturn/USER.INI", broken);
        SaturnMachine machine("BIOS.BIN");
        EXPECT_FALSE(PrepareUserDirectory(machine));
        EXPECT_EQ(ReadFile(windows / "profiles/saturn/USER.INI"), broken);
    }
}

// A '\' in the current folder's name is part of it: BASE.INI is read there.
TEST(StartUpFolder, ACurrentFolderNamedWithABackslashHoldsBaseIni) {
    TempFolder folder;
    const std::string current = folder / kBackslashFolder;
    std::filesystem::create_directories(current);
    ScopedCurrentFolder inside{current};
    WriteFile(current + "/BASE.INI", "[BASEINFO]\nAREA=12\n");
    EXPECT_EQ(ReadAreaCode(), 12);
}

TEST_F(StartUpTest, AFailedUserIniWriteFails) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\n");
    WriteFile(windows / "profiles", "a file where the folder should be");
    SaturnMachine machine("BIOS.BIN");
    EXPECT_FALSE(PrepareUserDirectory(machine));
    EXPECT_EQ(machine.settings->userDirectory, "");
}

// The first run on a disk that cannot hold the whole USER.INI (a file size limit in a child
// process) leaves no USER.INI at all, so the next start writes it again.
TEST_F(StartUpTest, AFirstRunThatCannotWriteAllOfUserIniLeavesNone) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\n");
    EXPECT_FALSE(InChildProcess(40, false, [] {
        SaturnMachine machine("BIOS.BIN");
        return PrepareUserDirectory(machine);
    }));
    EXPECT_EQ(ListTree(windows.path), "profiles\nprofiles/saturn\n");
}

// Temporaries of the user's files that a killed run left are removed at the next start:
// only those of our own name shape whose process has ended here and whose lock is free (a
// run in another PID namespace holds it), never a file with a second name, a running
// process's, a user's own file of a like name, or another name.
TEST_F(StartUpTest, TemporariesOfEndedRunsAreRemovedAtStartUp) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\n");
    const std::string user = windows / "profiles/saturn";
    std::filesystem::create_directories(user);
    WriteFile(user + "/USER.INI", "[DISP]\n");
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string endedPid = std::to_string(ended), ownPid = std::to_string(::getpid());
    const std::vector<std::string> kept = {
        "SMEM.BIN.vestrel-tmp-" + ownPid + "-a1B2c3",   // a running process's write
        "SMEM.BIN.vestrel-tmp-" + endedPid + "-a1B2",   // not the whole shape
        "SMEM.BIN.Xa1B2c",                              // no process named
        "notes.txt.tmp-" + endedPid + "-backup",        // the user's own
        "notes.txt",
    };
    for (const std::string& name : kept) WriteFile(user + "/" + name, "x");
    const std::string linked = "BKRAM2.BIN.vestrel-tmp-" + endedPid + "-Hl1nk2";  // a second name of notes.txt
    std::filesystem::create_hard_link(user + "/notes.txt", user + "/" + linked);
    const std::string held = "BKRAM1.BIN.vestrel-tmp-" + endedPid + "-L0ck3d";
    WriteFile(user + "/" + held, "x");
    const std::string folder = "BKRAM1.BIN.vestrel-tmp-" + endedPid + "-folder";  // not a file
    std::filesystem::create_directory(user + "/" + folder);
    WriteFile(user + "/SMEM.BIN.vestrel-tmp-" + endedPid + "-a1B2c3", "x");
    WriteFile(user + "/USER.INI.vestrel-tmp-" + endedPid + "-Zz9Yy8", "x");
    HeldLock liveRunElsewhere(user + "/" + held);
    ASSERT_TRUE(liveRunElsewhere.IsHeld());
    SaturnMachine machine("BIOS.BIN");
    ASSERT_TRUE(PrepareUserDirectory(machine));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(user)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    for (const std::string& name : {std::string("USER.INI"), linked, held, folder}) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

}  // namespace
