// vestrel-headless as a user starts it: what --load accepts, and a stop by signal.

#include "platform/wav_file.h"
#include "tests/headless/program_run.h"
#include "tests/process_status.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        {"PROG.BIN@260FFFF0", 0, ""},                      // the cache-through mirror
        {"PROG.BIN@060FFFF4", 2, "PROG.BIN holds 16 bytes, but work RAM high holds only 12 bytes from 0x060FFFF4"},
        {"PROG.BIN@002FFFFC", 2, "PROG.BIN holds 16 bytes, but work RAM low holds only 4 bytes from 0x002FFFFC"},
        {"PROG.BIN@00180000", 2, "PROG.BIN (16 bytes) would start at 0x00180000, outside"},  // backup RAM
        {"PROG.BIN@25FE0000", 2, "PROG.BIN (16 bytes) would start at 0x25FE0000, outside"},  // SCU registers
        {"PROG.BIN@00100000", 2, "PROG.BIN (16 bytes) would start at 0x00100000, outside"},  // SMPC registers
        {"PROG.BIN@46004000", 2, "PROG.BIN (16 bytes) would start at 0x46004000, outside"},
        {"FOLDER.BIN@06004000", 2, "the program was not loaded: FOLDER.BIN is a folder"},
        {"MISSING.BIN@06004000", 2, "the program was not loaded: cannot open MISSING.BIN"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Headless({"--frames", "1", "--load", c.load});
        EXPECT_TRUE(run.hasExited) << c.load;
        EXPECT_EQ(run.status, c.status) << c.load << ": " << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << c.load << ": " << run.err;
    }
    EXPECT_TRUE(fs::is_empty(temporary));
}

// A stop by SIGTERM or SIGINT in the middle of a long run ends it after the frame that runs:
// the WAV file of the frames run is complete, the temporary folder is removed, and the
// program ends as the signal does. The signal is sent once frames run, when the WAV file,
// written beside its name until it is whole, has grown past its header.
TEST_F(HeadlessProgramTest, ASignalEndsTheRunAndRemovesItsTemporaryFolder) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string wav = folder / "run.wav";
        fs::remove(wav);
        bool wasRunning = false;
        ProgramRun run = Headless({"--frames", "100000000", "--wav", "run.wav"}, [&](pid_t child) {
            wasRunning = WaitUntil([&] {
                siginfo_t info = {};
                if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child)
                    return true;
                std::error_code error;
                for (const fs::directory_entry& entry : fs::directory_iterator(folder.path, error))
                    if (entry.path().filename().string().starts_with(".vestrel-tmp-") &&
                        entry.file_size(error) > 44 && !error)
                        return true;
                return false;
            });
            ::kill(child, wasRunning ? signal : SIGKILL);
        });
        EXPECT_TRUE(wasRunning);
        EXPECT_FALSE(run.hasExited);
        EXPECT_EQ(run.signal, signal) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(fs::is_empty(temporary));
        WavData written;
        std::string error;
        ASSERT_TRUE(ReadWavFile(wav, written, error)) << error;
        EXPECT_EQ(written.channels, 2);
        EXPECT_EQ(written.samplesPerSecond, 22050u);
        // The header counts every sample the file holds, and the frames run gave some.
        EXPECT_EQ(44 + written.samples.size() * 2, fs::file_size(wav));
        EXPECT_GT(written.samples.size(), 0u);
    }
}

// With a Windows folder of the caller's and a BASE.INI without DISK1IMG, the drive holds an
// empty image, as without VESTREL_WINDIR.
TEST_F(HeadlessProgramTest, ACallersFoldersWithoutADiscRunAnEmptyImage) {
    fs::create_directories(folder / "windows");
    WriteFile(folder / "BASE.INI", "[BASEINFO]\r\nAREA=1\r\nUSERDIR=profiles\\saturn\r\n");
    ProgramRun run = RunProgram({"vestrel-headless", "--bios", "BIOS.BIN", "--frames", "1"},
                                {"TMPDIR=" + temporary, "VESTREL_WINDIR=" + folder / "windows"}, folder.path,
                                folder / "stderr");
    EXPECT_TRUE(run.hasExited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_TRUE(fs::exists(folder / "windows/profiles/saturn/USER.INI"));
}

// A run killed before it could clean up leaves its temporary folder; the next run removes it,
// and only it: not a running process's folder, nor one whose name names no process, nor one
// whose lock a run in another PID namespace holds (its process id names none here).
TEST_F(HeadlessProgramTest, TheFolderOfAKilledRunIsRemovedByTheNext) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string left = "vestrel-headless-tmp-" + std::to_string(ended) + "-a1B2c3";
    const std::vector<std::string> kept = {"vestrel-headless-a1B2c3",
                                           "vestrel-headless-tmp-" + std::to_string(ended) + "-L0ck3d",
                                           "vestrel-headless-tmp-" + std::to_string(::getpid()) + "-a1B2c3"};
    for (const std::string& name : kept) fs::create_directories(temporary + "/" + name + "/current");
    fs::create_directories(temporary + "/" + left + "/windows/profiles/saturn");
    WriteFile(temporary + "/" + left + "/windows/profiles/saturn/BKRAM1.BIN", "saves of a killed run");
    HeldLock liveRunElsewhere(temporary + "/" + kept[1]);
    ASSERT_TRUE(liveRunElsewhere.IsHeld());
    ProgramRun run = Headless({"--frames", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
