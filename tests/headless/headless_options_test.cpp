// vestrel-headless with option values that make no sense: each is refused before the machine
// runs, with status 2 and a message that names the problem, and the user's saves keep their
// bytes; a write that fails while it runs is reported, not ended by a signal.

#include "tests/headless/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A BIOS that sets its stack and waits in a loop: it touches no save.
std::string IdleBios() {
    return std::string("\x00\x00\x01\x00\x06\x00\x20\x00", 8) + std::string(0xF8, '\0') + "\xAF\xFE\x00\x09";
}

// The user's folders, with saves of their own; the runner uses them as the emulator would.
class HeadlessOptionsTest : public ::testing::Test {
protected:
    HeadlessOptionsTest() {
        fs::create_directories(user);
        fs::create_directories(current);
        fs::create_directories(folder / "tmp");
        WriteFile(current + "/BASE.INI", "[BASEINFO]\r\nAREA=1\r\nUSERDIR=profiles\\saturn\r\n");
        WriteFile(current + "/BIOS.BIN", IdleBios());
        WriteFile(current + "/EMPTY.BIN", "");
        WriteFile(current + "/DISC.BIN", "");
        WriteFile(current + "/DISC.TOC", std::string(16, '\x01'));
        fs::create_directory(current + "/FOLDER");
        ::mkfifo((current + "/FIFO").c_str(), 0600);
        for (int i = 0; i < 0x10000; ++i) backupRam += char(i * 7);
        WriteFile(user + "/BKRAM1.BIN", backupRam);
        WriteFile(user + "/SMEM.BIN", kBatteryMemory);
    }

    // Runs vestrel-headless with the boot image and the arguments in the current folder.
    ProgramRun Headless(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY) {
        std::vector<std::string> all = {"vestrel-headless", "--bios", "BIOS.BIN"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return RunProgram(all, {"VESTREL_WINDIR=" + windows, "TMPDIR=" + folder / "tmp"}, current, folder / "stderr",
                          false, {}, fileSizeLimit);
    }

    void ExpectSavesKept() const {
        EXPECT_TRUE(ReadFile(user + "/BKRAM1.BIN") == backupRam);
        EXPECT_EQ(ReadFile(user + "/SMEM.BIN"), kBatteryMemory);
    }

    static constexpr char kBatteryMemory[] = "\x11\x22\x33\x44";
    TempFolder folder;
    std::string windows = folder / "windows";
    std::string user = windows + "/profiles/saturn";
    std::string current = folder / "current";
    std::string backupRam;
};

// A program goes in at 0x06004000 only when it holds a byte and ends inside work RAM high;
// any other is refused by its size, naming the file, before anything is written. The loaded
// ones are not run (no frame), so only the load can touch the saves.
TEST_F(HeadlessOptionsTest, LoadTakesOnlyAProgramThatEndsInWorkRamHigh) {
    constexpr uint64_t kRoom = 0x06100000 - 0x06004000;
    const auto tooLarge = [](uint64_t size) {
        return "vestrel-headless: the program was not loaded: PROG.BIN holds " + std::to_string(size) +
               " bytes, but work RAM high holds only 1032192 bytes from 0x06004000 to its end at 0x060FFFFF\n";
    };
    const struct {
        uint64_t size;
        std::string err;  // all that stderr holds
    } cases[] = {
        {0, "vestrel-headless: the program was not loaded: PROG.BIN is empty (0 bytes)\n"},
        {1, ""},
        {kRoom, ""},
        {kRoom + 1, tooLarge(kRoom + 1)},
        {2 << 20, tooLarge(2 << 20)},
        {36 << 20, tooLarge(36 << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WriteFile(current + "/PROG.BIN", std::string(c.size, '\x17'));
        ProgramRun run = Headless({"--frames", "0", "--load", "PROG.BIN@06004000"});
        EXPECT_TRUE(run.hasExited);
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 2);
        EXPECT_EQ(run.err, c.err);
        ExpectSavesKept();
    }
}

TEST_F(HeadlessOptionsTest, AValueThatMakesNoSenseIsRefusedBeforeTheRun) {
    const struct {
        std::vector<std::string> arguments;
        std::string text;  // what stderr names
    } cases[] = {
        {{"--bios", "EMPTY.BIN"}, "the boot image EMPTY.BIN is empty (0 bytes)"},
        {{"--bios", ""}, "--bios was given an empty value"},
        {{"--image", "", "--toc", "DISC.TOC"}, "--image was given an empty value"},
        {{"--image", "DISC.BIN", "--toc", ""}, "--toc was given an empty value"},
        {{"--wav", ""}, "--wav was given an empty value"},
        {{"--screenshot", ""}, "--screenshot was given an empty value"},
        {{"--keys", ""}, "--keys was given an empty value"},
        {{"--image", "DISC.BIN", "--toc", "MISSING.TOC"}, "--toc: cannot open MISSING.TOC: No such file"},
        {{"--image", "DISC.BIN", "--toc", "EMPTY.BIN"}, "--toc: EMPTY.BIN is empty"},
        {{"--image", "DISC.BIN", "--toc", "FIFO"}, "--toc: FIFO is not a regular file"},
        {{"--image", "DISC.BIN", "--toc", "/dev/zero"}, "--toc: /dev/zero is not a regular file"},
        {{"--image", "DISC.BIN", "--toc", "FOLDER"}, "--toc: FOLDER is a folder"},
        // A named pipe would hold the run until a reader came, and end it when the reader went.
        {{"--wav", "FIFO"}, "--wav: FIFO is not a regular file"},
        {{"--wav", "/dev/null"}, "--wav: /dev/null is not a regular file"},
        {{"--wav", "FOLDER"}, "--wav: FOLDER is a folder"},
        {{"--screenshot", "FIFO"}, "--screenshot: FIFO is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> arguments = {"--frames", "3"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun run = Headless(arguments);
        EXPECT_TRUE(run.hasExited);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
        EXPECT_EQ(fs::status(current + "/FIFO").type(), fs::file_type::fifo);
        ExpectSavesKept();
    }
    // The good files of these cases run.
    ProgramRun run = Headless({"--frames", "3", "--image", "DISC.BIN", "--toc", "DISC.TOC", "--wav", "run.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
}

// A WAV file that cannot grow (a file size limit, as a full disk) ends the run with status 2
// and the reason, instead of the signal such a write raises.
TEST_F(HeadlessOptionsTest, AWavFileThatCannotBeWrittenIsReported) {
    ProgramRun run = Headless({"--frames", "30", "--wav", "run.wav"}, 16384);
    EXPECT_TRUE(run.hasExited) << "signal " << run.signal;
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write " + current + "/run.wav: File too large"), std::string::npos) << run.err;
}

}  // namespace
