// vestrel-headless with option values that make no sense: each is refused before the machine
// runs, with status 2 and a message that names the problem, and the user's saves keep their
// bytes; a write that fails while it runs is reported, not ended by a signal.

#include "tests/file_shapes.h"
#include "tests/headless/program_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <tuple>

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
        WriteFile(current + "/DISC.BIN", std::string(2 * kSector, '\0'));
        WriteFile(current + "/DISC.TOC", kToc);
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
    static constexpr size_t kSector = 2352;
    // Two tracks, at FAD 150 and 151, and the lead-out at 152.
    const std::string kToc = std::string("\x01\x41\x00\x00\x96\x02\x01\x00\x00\x97\xAA\x01\x00\x00\x98", 15);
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

// The disc image and the TOC are checked by name before the machine is built: only the
// runner's own line names each, and nothing of the power-on (the CD block's message) follows.
TEST_F(HeadlessOptionsTest, TheDiscImageAndTocAreCheckedByNameBeforeThePowerOn) {
    // Bytes with no lead-out record at any record's start.
    std::string noise;
    for (int i = 0; i < 40; ++i) noise += char(0x11 + i * 37 % 0x90);
    WriteFile(current + "/NOISE.TOC", noise);
    WriteFile(current + "/SHORT.TOC", kToc.substr(0, 3));
    WriteFile(current + "/CUT.TOC", kToc.substr(0, 10));
    WriteFile(current + "/SHORT.BIN", "BIN");
    WriteFile(current + "/ALMOST.BIN", std::string(kSector - 1, '\0'));
    const auto less = [](const char* name, size_t bytes) {
        return std::string("--image: ") + name + " holds " + std::to_string(bytes) +
               " bytes, less than one 2352-byte sector";
    };
    const auto noToc = [](const char* name, size_t bytes) {
        return std::string("--toc: ") + name + " is no TOC: its " + std::to_string(bytes) +
               " bytes end before a lead-out record (5 bytes, the first 0xAA)";
    };
    const struct {
        const char* image;
        const char* toc;
        std::string err;  // the one line on stderr, after "vestrel-headless: "; none: it runs
    } cases[] = {
        {"EMPTY.BIN", "DISC.TOC", less("EMPTY.BIN", 0)},
        {"SHORT.BIN", "DISC.TOC", less("SHORT.BIN", 3)},
        {"ALMOST.BIN", "DISC.TOC", less("ALMOST.BIN", kSector - 1)},
        {"MISSING.BIN", "DISC.TOC", "--image: cannot open MISSING.BIN: No such file or directory"},
        {"FIFO", "DISC.TOC", "--image: FIFO is not a regular file"},
        {"FOLDER", "DISC.TOC", "--image: FOLDER is a folder"},
        {"/dev/zero", "DISC.TOC", "--image: /dev/zero is not a regular file"},
        {"DISC.BIN", "SHORT.TOC", noToc("SHORT.TOC", 3)},
        {"DISC.BIN", "NOISE.TOC", noToc("NOISE.TOC", noise.size())},
        {"DISC.BIN", "CUT.TOC", noToc("CUT.TOC", 10)},
        {"DISC.BIN", "DISC.TOC", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.toc);
        ProgramRun run = Headless({"--frames", "1", "--image", c.image, "--toc", c.toc});
        EXPECT_TRUE(run.hasExited);
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 2);
        EXPECT_EQ(run.err, c.err.empty() ? "" : "vestrel-headless: " + c.err + "\n");
        ExpectSavesKept();
    }
}

// No output is written over a file the run reads, nor over the other output: the run is
// refused before anything is written, naming both, and every file keeps its bytes. Files are
// told apart by what they are (links and other names seen through); outputs not there yet
// by the place they would be made.
TEST_F(HeadlessOptionsTest, NoOutputOverwritesAnInputOrTheOtherOutput) {
    WriteFile(current + "/PROG.BIN", "\xAF\xFE\x00\x09");
    WriteFile(current + "/KEYS.TXT", "0 1 A\n");
    WriteFile(current + "/OLD.WAV", "an old recording");
    fs::create_symlink("DISC.BIN", current + "/LINK.BIN");
    fs::create_hard_link(current + "/DISC.TOC", current + "/HARD.TOC");
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(current))
        if (entry.is_regular_file()) before[entry.path().filename()] = ReadFile(entry.path());
    const std::vector<std::string> disc = {"--image", "DISC.BIN", "--toc", "DISC.TOC"};
    const auto with = [&disc](std::vector<std::string> outputs) {
        outputs.insert(outputs.begin(), disc.begin(), disc.end());
        return outputs;
    };
    const struct {
        std::vector<std::string> arguments;
        std::string err;  // after "vestrel-headless: "
    } cases[] = {
        {with({"--wav", "DISC.BIN"}), "--wav DISC.BIN would overwrite --image DISC.BIN (the same file)"},
        {with({"--screenshot", "DISC.TOC"}), "--screenshot DISC.TOC would overwrite --toc DISC.TOC (the same file)"},
        {{"--screenshot", "BIOS.BIN"}, "--screenshot BIOS.BIN would overwrite --bios BIOS.BIN (the same file)"},
        {{"--load", "PROG.BIN@06004000", "--wav", "./PROG.BIN"},
         "--wav ./PROG.BIN would overwrite --load PROG.BIN (the same file)"},
        {{"--keys", "KEYS.TXT", "--wav", current + "/KEYS.TXT"},
         "--wav " + current + "/KEYS.TXT would overwrite --keys KEYS.TXT (the same file)"},
        {with({"--wav", "LINK.BIN"}), "--wav LINK.BIN would overwrite --image DISC.BIN (the same file)"},
        {with({"--screenshot", "HARD.TOC"}), "--screenshot HARD.TOC would overwrite --toc DISC.TOC (the same file)"},
        {{"--wav", "OLD.WAV", "--screenshot", "OLD.WAV"}, "--wav OLD.WAV and --screenshot OLD.WAV name the same file"},
        {{"--wav", "NEW.OUT", "--screenshot", "FOLDER/../NEW.OUT"},
         "--wav NEW.OUT and --screenshot FOLDER/../NEW.OUT name the same file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramRun run = Headless(c.arguments);
        EXPECT_TRUE(run.hasExited);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "vestrel-headless: " + c.err + "\n");
        for (const auto& [name, bytes] : before) EXPECT_TRUE(ReadFile(current + "/" + name) == bytes) << name;
        EXPECT_FALSE(fs::exists(current + "/NEW.OUT"));
        ExpectSavesKept();
    }
    // Two new outputs of their own, beside the inputs, are written.
    ProgramRun run = Headless(with({"--frames", "3", "--wav", "NEW.WAV", "--screenshot", "NEW.PNG"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(current + "/NEW.WAV") && fs::exists(current + "/NEW.PNG"));
}

// Nor is an output written over a file of the caller's folders that the run itself reads and
// writes: the current folder's BASE.INI and the user folder's settings and saves, which the
// emulator finds whatever the case of their names, by any other name, or not there yet.
TEST_F(HeadlessOptionsTest, NoOutputOverwritesAFileOfTheCallersFolders) {
    const ScopedVariable windir("VESTREL_WINDIR", windows.c_str());
    const ScopedVariable tmpdir("TMPDIR", (folder / "tmp").c_str());
    const std::vector<std::pair<std::string, std::string>> kept = {
        {current + "/BASE.INI", "the current folder's"}, {user + "/USER.INI", "the user folder's"},
        {user + "/BKRAM1.BIN", "the user folder's"}, {user + "/SMEM.BIN", "the user folder's"}};
    for (const auto& [path, role] : kept) {
        for (const char* output : {"--wav", "--screenshot"}) {
            for (const FileShape& shape : kFileShapes) {
                if (shape.family != FileShape::kNamesKeptFile && shape.family != FileShape::kKeptInOtherCase) continue;
                SCOPED_TRACE(std::string(output) + " naming " + path + " by " + shape.name);
                const MadeShape made = shape.Make(current + "/out.bin", path);
                const FolderSnapshot before = SnapshotOf(folder.path);
                const ShapedRun run = RunUnderShape(shape, current, {"vestrel-headless", "--bios", "BIOS.BIN", output, made.path});
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.err.find("vestrel-headless: " + std::string(output) + " " + made.path +
                                       " would overwrite " + role + " "),
                          0u)
                    << run.err;
                EXPECT_EQ(LostOrChanged(before, SnapshotOf(folder.path)), "");
                fs::remove(current + "/out.bin");
            }
        }
    }
    // A save the run would make, named before it is there (run as the first shape runs: with
    // no limit, as the test's user).
    fs::remove(user + "/SMEM.BIN");
    const ShapedRun run =
        RunUnderShape(kFileShapes[0], current, {"vestrel-headless", "--bios", "BIOS.BIN", "--wav", user + "/smem.bin"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vestrel-headless: --wav " + user + "/smem.bin would overwrite the user folder's " + user +
                           "/SMEM.BIN (the same file)\n");
    EXPECT_FALSE(fs::exists(user + "/SMEM.BIN") || fs::exists(user + "/smem.bin"));
}

// Each file is known by the name it had when the run began: outputs named through the
// current folder (/proc/self/cwd, ".", a linked folder) are written where they were named,
// though the run works in a folder of its own without VESTREL_WINDIR; and with it, an output
// that names the disc image or TOC file BASE.INI gives the run to play is refused.
TEST_F(HeadlessOptionsTest, EveryFileIsKnownByTheNameItHadWhenTheRunBegan) {
    fs::create_directory_symlink(current, folder / "linked");
    fs::create_directory(current + "/sub");
    const std::string outputs[][2] = {
        {"/proc/self/cwd/out.wav", "/proc/self/cwd/out.png"},
        {"./sub/../out.wav", "./out.png"},
        {folder / "linked/out.wav", folder / "linked/out.png"},
    };
    for (const auto& [wav, png] : outputs) {
        SCOPED_TRACE(wav);
        ProgramRun run = RunProgram({"vestrel-headless", "--bios", "BIOS.BIN", "--frames", "3", "--wav", wav,
                                     "--screenshot", png},
                                    {"VESTREL_WINDIR", "TMPDIR=" + folder / "tmp"}, current, folder / "stderr");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_GT(fs::file_size(current + "/out.wav"), 44u);
        EXPECT_GT(fs::file_size(current + "/out.png"), 0u);
        EXPECT_NE(run.out.find("wav=" + current + "/out.wav seconds="), std::string::npos) << run.out;
        fs::remove(current + "/out.wav");
        fs::remove(current + "/out.png");
    }

    WriteFile(current + "/BASE.INI", "[BASEINFO]\r\nAREA=1\r\nUSERDIR=profiles\\saturn\r\nDISK1IMG=DISC.BIN\r\n"
                                     "DISK1TOC=" + current + "/DISC.TOC\r\n");
    const std::string image = ReadFile(current + "/DISC.BIN");
    for (const auto& [output, role, name] :
         {std::tuple<const char*, const char*, std::string>{"--wav", "BASE.INI's disc image", "./DISC.BIN"},
          {"--screenshot", "BASE.INI's disc image", "/proc/self/cwd/DISC.BIN"},
          {"--wav", "BASE.INI's TOC file", "DISC.TOC"}}) {
        SCOPED_TRACE(name);
        ProgramRun run = Headless({"--frames", "1", output, name});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.find("vestrel-headless: " + std::string(output) + " " + name + " would overwrite " + role),
                  0u) << run.err;
        EXPECT_TRUE(ReadFile(current + "/DISC.BIN") == image);
        EXPECT_EQ(ReadFile(current + "/DISC.TOC"), kToc);
    }
}

// What was at an output's name stays when the run cannot write it there, runs out of room
// or is refused for another reason; no part of a new file is left.
TEST_F(HeadlessOptionsTest, WhatWasAtAnOutputsNameStaysWhenTheRunCannotWriteIt) {
    const ScopedVariable windir("VESTREL_WINDIR", windows.c_str());
    const ScopedVariable tmpdir("TMPDIR", (folder / "tmp").c_str());
    for (const char* output : {"--wav", "--screenshot"}) {
        for (const FileShape& shape : kFileShapes) {
            if (shape.family == FileShape::kNamesKeptFile || shape.family == FileShape::kKeptInOtherCase) continue;
            SCOPED_TRACE(std::string(output) + " at " + shape.name);
            const MadeShape made = shape.Make(current + "/out.bin", current + "/BIOS.BIN");
            // As nobody the run keeps its own files in folders nobody may write.
            if (shape.asNobody)
                for (const std::string& open : {folder.path, windows, windows + "/profiles", user, folder / "tmp"})
                    file_shapes::OpenToNobody(open);
            const FolderSnapshot before = SnapshotOf(folder.path);
            const bool isRefused = shape.family == FileShape::kRefusedRun;
            const ShapedRun run = RunUnderShape(shape, current,
                                                {"vestrel-headless", "--bios", "BIOS.BIN", "--frames", "3", "--image",
                                                 isRefused ? "MISSING.BIN" : "DISC.BIN", "--toc", "DISC.TOC", output,
                                                 made.path});
            const FolderSnapshot after = SnapshotOf(folder.path);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find("vestrel-headless: "), std::string::npos) << run.err;
            EXPECT_EQ(LostOrChanged(before, after), "");
            // The run makes the saves it lacks (as nobody, in the folder it may then write).
            std::string left = NewNames(before, after);
            for (const char* save : {"windows/profiles/saturn/BKRAM2.BIN\n", "windows/profiles/saturn/USER.INI\n"})
                if (const size_t at = left.find(save); at != std::string::npos) left.erase(at, std::strlen(save));
            EXPECT_EQ(left, "");
            ::chmod((current + "/read-only").c_str(), 0755);
            fs::remove_all(current + "/out.bin");
            fs::remove_all(current + "/read-only");
        }
    }
}

// A TMPDIR that cannot be used is passed over for /tmp, as the system's tools do: the run
// goes on without a word.
TEST_F(HeadlessOptionsTest, ABrokenTmpdirFallsBackToTmp) {
    const std::string unusable[] = {"TMPDIR", "TMPDIR=", "TMPDIR=" + folder / "none",
                                    "TMPDIR=" + current + "/BIOS.BIN", "TMPDIR=FOLDER"};
    for (const std::string& tmpdir : unusable) {
        SCOPED_TRACE(tmpdir);
        ProgramRun run = RunProgram({"vestrel-headless", "--bios", "BIOS.BIN", "--frames", "1"},
                                    {"VESTREL_WINDIR=" + windows, tmpdir}, current, folder / "stderr");
        EXPECT_TRUE(run.hasExited) << "signal " << run.signal;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fs::exists(folder / "none"));
        ExpectSavesKept();
    }
}

// --help prints the usage on stdout and ends with 0 wherever it stands; an option the runner
// does not know prints it on stderr and ends with 2.
TEST_F(HeadlessOptionsTest, HelpPrintsTheUsageOnStdout) {
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"--help"}, 0},
        {{"--frames", "5", "--help"}, 0},
        {{"--help", "--frames", "x"}, 0},
        {{"--helps"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramRun run = Headless(c.arguments);
        EXPECT_EQ(run.status, c.status);
        const std::string& usage = c.status == 0 ? run.out : run.err;
        EXPECT_NE(usage.find("usage: vestrel-headless [--bios FILE]"), std::string::npos) << usage;
        EXPECT_NE(usage.find("[--help]"), std::string::npos) << usage;
        EXPECT_EQ(c.status == 0 ? run.err : run.out, "");
    }
}

}  // namespace
