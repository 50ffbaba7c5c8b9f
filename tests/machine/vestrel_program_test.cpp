// Runs the built emulator as a user would start it, each time in folders of its own.

#include "machine/config/start_up.h"
#include "tests/platform/temp_folder.h"
#include "tests/process_status.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

extern char** environ;

namespace {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

class VestrelProgramTest : public ::testing::Test {
protected:
    VestrelProgramTest() {
        for (const std::string& name : {windows, current, runtime}) std::filesystem::create_directories(name);
    }

    // A started emulator and the files its output goes to.
    struct StartedVestrel {
        pid_t child = -1;
        std::string outPath, errPath;
    };

    // Starts build/bin/vestrel with the arguments in the current folder, with the Windows
    // folder and the run-time folder of this test; its output goes to files named for `run`.
    StartedVestrel StartVestrel(std::vector<std::string> arguments, const std::string& run = "run") {
        std::string program = VESTREL_BINARY_DIR "/bin/vestrel";
        std::vector<std::string> environment = {"VESTREL_WINDIR=" + windows, "XDG_RUNTIME_DIR=" + runtime,
                                                "SDL_VIDEODRIVER=dummy"};
        for (char** variable = environ; *variable; ++variable) {
            std::string_view entry = *variable;
            if (!entry.starts_with("VESTREL_WINDIR=") && !entry.starts_with("XDG_RUNTIME_DIR=") &&
                !entry.starts_with("SDL_VIDEODRIVER="))
                environment.emplace_back(entry);
        }
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        for (std::string& variable : environment) envp.push_back(variable.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        StartedVestrel started{-1, folder / (run + ".stdout"), folder / (run + ".stderr")};
        // The last run's report must not be taken for this one's before the child has
        // truncated the file: the stop request would then come before the child blocks it.
        std::filesystem::remove(started.outPath);
        std::filesystem::remove(started.errPath);
        started.child = ::fork();
        if (started.child == 0) {
            int out = ::open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(current.c_str()) != 0)
                ::_exit(127);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        return started;
    }

    // A start-up that succeeds reports itself and then runs the machine in its window until
    // it is closed: true once the report is there, false when the program ended first (its
    // status is then in `status`).
    static bool WaitForReport(const StartedVestrel& started, int& status, pid_t& ended) {
        return started.child > 0 && WaitUntil([&] {
            return (ended = ::waitpid(started.child, &status, WNOHANG)) != 0 ||
                   ReadFile(started.outPath).find("SMEM.BIN") != std::string::npos;
        }) && ended == 0;
    }

    // Waits for a started emulator's report, or its end: once the report is there the
    // terminate signal closes the window as its close box would (the start-up holds it
    // blocked until the window is up). A start-up that fails ends by itself.
    static ProgramRun Finish(const StartedVestrel& started) {
        ProgramRun run;
        int status = 0;
        pid_t ended = 0;
        const bool isReady = WaitForReport(started, status, ended);
        if (started.child > 0 && ended == 0) {
            ::kill(started.child, isReady ? SIGTERM : SIGKILL);
            ended = ::waitpid(started.child, &status, 0);
        }
        if (started.child > 0 && ended == started.child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.out = ReadFile(started.outPath);
        run.err = ReadFile(started.errPath);
        return run;
    }

    ProgramRun Vestrel(std::vector<std::string> arguments) { return Finish(StartVestrel(std::move(arguments))); }

    void WriteBaseIni(const std::string& lines) { WriteFile(current + "/BASE.INI", "[BASEINFO]\r\n" + lines); }

    TempFolder folder;
    std::string windows = folder / "windows";
    std::string current = folder / "current";
    std::string runtime = folder / "run";
};

// Without a disc switch, or with any argument it does not know, it ends at once with 255,
// naming the mistake and the usage on stderr; --help prints the usage and ends with 0. It
// starts nothing and writes nothing.
TEST_F(VestrelProgramTest, AWrongOrMissingArgumentPrintsTheUsageAndEndsAtOnce) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\n");
    const std::string usage = "usage: vestrel -i | -DISK\n";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string problem;  // the first line on stderr; none for --help
    } cases[] = {
        {{}, 255, "vestrel: no disc source given\n"},
        {{"-disk"}, 255, "vestrel: unknown argument \"-disk\"\n"},
        {{"-I", "image.bin"}, 255, "vestrel: unknown argument \"-I\"\n"},
        {{"foo-ibar"}, 255, "vestrel: unknown argument \"foo-ibar\"\n"},
        {{"-DISK", "D:\\games\\x-iso.bin"}, 255, "vestrel: unknown argument \"D:\\games\\x-iso.bin\"\n"},
        {{"-i", ""}, 255, "vestrel: unknown argument \"\"\n"},
        {{"--help"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramRun run = Vestrel(c.arguments);
        EXPECT_EQ(run.status, c.status);
        const std::string& text = c.problem.empty() ? run.out : run.err;
        EXPECT_TRUE(text.starts_with(c.problem + usage)) << text;
        EXPECT_NE(text.find("--help"), std::string::npos) << text;
        EXPECT_EQ(c.problem.empty() ? run.err : run.out, "");
    }
    EXPECT_EQ(ListTree(windows) + ListTree(runtime), "");
}

TEST_F(VestrelProgramTest, WithoutUserDirItShowsTheBaseIniMessage) {
    WriteBaseIni("AREA=1\r\n");
    ProgramRun run = Vestrel({"-i"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "ERROR: 基本情報の作成に失敗しました\nbase.iniの内容が正しいかどうか確認してください\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ListTree(windows), "");
    EXPECT_EQ(ListTree(current), "BASE.INI\n");
}

TEST_F(VestrelProgramTest, WithoutTheBiosItShowsItsMessage) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\nDISK1IMG=DISC.BIN\r\n");
    WriteFile(current + "/DISC.BIN", "");
    ProgramRun run = Vestrel({"-i"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "ERROR: BIOSの読み込みに失敗しました。\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(VestrelProgramTest, TheFirstRunCreatesTheUserFiles) {
    WriteBaseIni("AREA=4\r\nUSERDIR=profiles\\saturn\r\nDISK1IMG=DISC.BIN\r\n");
    WriteFile(current + "/DISC.BIN", "");
    WriteFile(current + "/bios.bin", std::string(16, '\0'));
    ProgramRun run = Vestrel({"-i"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ListTree(windows), "profiles\nprofiles/saturn\nprofiles/saturn/BKRAM1.BIN\n"
                                 "profiles/saturn/BKRAM2.BIN\nprofiles/saturn/SMEM.BIN\n"
                                 "profiles/saturn/USER.INI\n");
    EXPECT_EQ(ReadFile(windows + "/profiles/saturn/SMEM.BIN"), std::string("\0\0\x03\x05", 4));
    EXPECT_EQ(ReadFile(windows + "/profiles/saturn/USER.INI"),
              "[SMPC]\nInputDevice=0\nP2Enable=FALSE\ninstance1=NULL\ninstance2=NULL\n\n"
              "[DISP]\nFullScreenH=800\nFullScreenV=600\nFullScreenStart=TRUE\n");
    std::string internal = ReadFile(windows + "/profiles/saturn/BKRAM1.BIN");
    ASSERT_EQ(internal.size(), 65536u);
    EXPECT_EQ(internal.substr(0, 8), std::string("\xFF" "B\xFF" "a\xFF" "c\xFF" "k", 8));
    EXPECT_EQ(std::filesystem::file_size(windows + "/profiles/saturn/BKRAM2.BIN"), 1048576u);
    EXPECT_NE(run.out.find("area code 4"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("BKRAM1.BIN created"), std::string::npos) << run.out;

    // A second start keeps everything it finds.
    WriteFile(windows + "/profiles/saturn/BKRAM1.BIN", "saved game");
    run = Vestrel({"-i"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(windows + "/profiles/saturn/BKRAM1.BIN"), "saved game");
    EXPECT_NE(run.out.find("BKRAM1.BIN found"), std::string::npos) << run.out;
}

// The disc image cannot be opened, or there is no back end for a drive yet: the CD block's
// message, and the BIOS is not loaded. The image drive names the file that failed, and why,
// before the message; a TOC file that is named and there must be a TOC.
TEST_F(VestrelProgramTest, WithoutItsDiscSourceItShowsTheCdMessage) {
    const std::string box = "CD-ROMライブラリの初期化に失敗しました。\n設定が正しいかどうか確認してください\n";
    WriteFile(current + "/DISC.BIN", std::string(2352, '\0'));
    WriteFile(current + "/BAD.TOC", std::string("\x01\x41\x00", 3));
    const struct {
        const char* source;
        std::string disc;  // BASE.INI's lines
        std::string err;
    } cases[] = {
        {"-i", "DISK1IMG=MISSING.BIN\r\n", "vestrel: cannot open MISSING.BIN: No such file or directory\n" + box},
        {"-i", "DISK1IMG=DISC.BIN\r\nDISK1TOC=BAD.TOC\r\n",
         "vestrel: BAD.TOC is no TOC: its 3 bytes end before a lead-out record (5 bytes, the first 0xAA)\n" + box},
        {"-DISK", "DISK1IMG=MISSING.BIN\r\n", box},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.disc);
        WriteBaseIni("USERDIR=profiles\\saturn\r\n" + c.disc);
        ProgramRun run = Vestrel({c.source});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, c.err);
    }
}

// A second emulator started beside a running one ends at once with 255, touches none of the
// user's files and says why on stderr: the first holds the lock from its start-up to its end.
TEST_F(VestrelProgramTest, ASecondInstanceSaysAnotherIsRunning) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\nDISK1IMG=DISC.BIN\r\n");
    WriteFile(current + "/DISC.BIN", "");
    WriteFile(current + "/BIOS.BIN", std::string(16, '\0'));
    const StartedVestrel first = StartVestrel({"-i"}, "first");
    int status = 0;
    pid_t ended = 0;
    ASSERT_TRUE(WaitForReport(first, status, ended)) << ReadFile(first.errPath);
    const std::string userFiles = ListTree(windows);

    ProgramRun second = Vestrel({"-i"});
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.err, "vestrel: another vestrel is running (process " + std::to_string(first.child) +
                              ") and holds the lock file " + runtime + "/MorvantiSaturn.lock: only one runs at a time\n");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(ListTree(windows), userFiles);

    ProgramRun firstRun = Finish(first);
    EXPECT_EQ(firstRun.status, 0) << firstRun.err;
    // Once the first has ended, the next one starts.
    EXPECT_EQ(Vestrel({"-i"}).status, 0);
}

TEST_F(VestrelProgramTest, AnUnusableLockFileSaysWhy) {
    WriteBaseIni("USERDIR=profiles\\saturn\r\n");
    std::filesystem::create_directory(runtime + "/MorvantiSaturn.lock");
    ProgramRun run = Vestrel({"-i"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "vestrel: cannot open the lock file " + runtime + "/MorvantiSaturn.lock: Is a directory\n");
}

}  // namespace
