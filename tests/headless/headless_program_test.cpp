// vestrel-headless as a user starts it: what --load accepts, and a stop by signal.

#include "tests/headless/program_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class HeadlessProgramTest : public ::testing::Test {
protected:
    HeadlessProgramTest() {
        fs::create_directories(temporary);
        WriteFile(folder / "BIOS.BIN", std::string("\x00\x00\x01\x00\x06\x00\x20\x00", 8) +
                                           std::string(0xF8, '\0') + "\xAF\xFE\x00\x09");
        WriteFile(folder / "PROG.BIN", std::string(16, '\x09'));
        fs::create_directory(folder / "FOLDER.BIN");
    }

    // Runs vestrel-headless in its own temporary folder (under this test's).
    ProgramRun Headless(std::vector<std::string> arguments, const std::function<void(pid_t)>& whileRunning = {}) {
        arguments.insert(arguments.begin(), {"vestrel-headless", "--bios", "BIOS.BIN"});
        return RunProgram(arguments, {"TMPDIR=" + temporary, "VESTREL_WINDIR"}, folder.path, folder / "stderr",
                          false, whileRunning);
    }

    TempFolder folder;
    std::string temporary = folder / "tmp";
};

TEST_F(HeadlessProgramTest, LoadTakesOnlyAFileThatFitsInWorkRam) {
    struct Case { std::string load; int status; std::string text; } cases[] = {
        {"PROG.BIN@06004000", 0, ""},
        {"PROG.BIN@00200000", 0, ""},
        {"PROG.BIN@060FFFF0", 0, ""},                      // the last 16 bytes of work RAM high
        {"PROG.BIN@060FFFF4", 2, "cannot load 16 bytes at 0x060FFFF4"},  // runs past its end
        {"PROG.BIN@002FFFFC", 2, "cannot load 16 bytes at 0x002FFFFC"},
        {"PROG.BIN@00180000", 2, "cannot load 16 bytes at 0x00180000"},  // backup RAM
        {"PROG.BIN@25FE0000", 2, "cannot load 16 bytes at 0x25FE0000"},  // SCU registers
        {"PROG.BIN@00100000", 2, "cannot load 16 bytes at 0x00100000"},  // SMPC registers
        {"PROG.BIN@46004000", 2, "cannot load 16 bytes at 0x46004000"},
        {"FOLDER.BIN@06004000", 2, "cannot load FOLDER.BIN: FOLDER.BIN is a folder"},
        {"MISSING.BIN@06004000", 2, "cannot load MISSING.BIN: cannot open MISSING.BIN"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Headless({"--frames", "1", "--load", c.load});
        EXPECT_TRUE(run.hasExited) << c.load;
        EXPECT_EQ(run.status, c.status) << c.load << ": " << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << c.load << ": " << run.err;
    }
    EXPECT_TRUE(fs::is_empty(temporary));
}

// A stop by SIGTERM or SIGINT in the middle of a long run removes the temporary folder and
// ends the program as the signal does.
TEST_F(HeadlessProgramTest, ASignalEndsTheRunAndRemovesItsTemporaryFolder) {
    for (int signal : {SIGTERM, SIGINT}) {
        bool wasCreated = false;
        ProgramRun run = Headless({"--frames", "100000000"}, [&](pid_t child) {
            for (int wait = 0; wait < 3000 && !wasCreated; ++wait) {
                ::usleep(10000);
                wasCreated = !fs::is_empty(temporary) &&
                             fs::exists(fs::directory_iterator(temporary)->path() / "current/BASE.INI");
            }
            ::usleep(100000);
            ::kill(child, signal);
        });
        EXPECT_TRUE(wasCreated) << signal;
        EXPECT_EQ(run.signal, signal) << run.err;
        EXPECT_TRUE(fs::is_empty(temporary)) << signal;
    }
}

}  // namespace
