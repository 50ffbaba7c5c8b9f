#include "machine/smpc/smpc.h"
#include "machine/memory/backup_ram.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/frame_change.h"
#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"
#include "tests/xorshift.h"

namespace fs = std::filesystem;

namespace {

// Records what the SMPC asks of the machine, with a fixed clock and fixed pads.
class RecordingSmpcHost : public SmpcHost {
public:
    void StartSlave() override { events.push_back("StartSlave"); }
    void StopSlave() override { events.push_back("StopSlave"); }
    void SoundOn() override { events.push_back("SoundOn"); }
    void SoundOff() override { events.push_back("SoundOff"); }
    void ClearPendingInterrupts() override { events.push_back("ClearPendingInterrupts"); }
    void ChangeMasterClock(int32_t clockHz) override {
        events.push_back("Clock " + std::to_string(clockHz));
    }
    void RequestMasterInterrupt(uint8_t vector, uint8_t level) override {
        events.push_back("Interrupt " + std::to_string(vector) + "," + std::to_string(level));
    }
    void RequestSmpcInterrupt() override { events.push_back("SmpcInterrupt"); }
    void ClearSmpcInterruptStatus() override { events.push_back("ClearSmpcStatus"); }
    void ReadPadData(uint8_t& p1a, uint8_t& p1b, uint8_t& p2a, uint8_t& p2b) override {
        if (!hasPads) return;
        p1a = pads[0];
        p1b = pads[1];
        p2a = pads[2];
        p2b = pads[3];
    }
    std::tm LocalTime() override {
        std::tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 10;  // November
        t.tm_mday = 9;
        t.tm_hour = 13;
        t.tm_min = 5;
        t.tm_sec = 59;
        return t;
    }

    size_t Count(const std::string& event) const {
        return size_t(std::count(events.begin(), events.end(), event));
    }

    std::vector<std::string> events;
    bool hasPads = true;
    uint8_t pads[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};

constexpr uint32_t kSr = Smpc::kSr;
constexpr uint32_t kSf = Smpc::kSf;
constexpr uint32_t kComreg = Smpc::kComreg;
uint32_t Ireg(int n) { return Smpc::Ireg(n); }
uint32_t Oreg(int n) { return Smpc::Oreg(n); }

class SmpcTest : public ::testing::Test {
protected:
    SmpcTest() {
        folder = fs::temp_directory_path() /
                 ("vestrel-smpc-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "SMEM.BIN").string();
    }
    ~SmpcTest() override { fs::remove_all(folder); }

    std::vector<uint8_t> FileBytes() {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void WriteFile(const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    void Write(Smpc& smpc, uint32_t offset, uint8_t value) {
        smpc.WriteRegister(nullptr, offset, value, 0);
    }
    uint8_t Read(Smpc& smpc, uint32_t offset) { return smpc.ReadRegister(nullptr, offset, 0); }
    // IREG0 and IREG1, then the INTBACK command.
    void Intback(Smpc& smpc, uint8_t ireg0, uint8_t ireg1) {
        Write(smpc, Ireg(0), ireg0);
        Write(smpc, Ireg(1), ireg1);
        Write(smpc, kComreg, Smpc::kIntback);
    }

    fs::path folder;
    std::string path;
    RecordingSmpcHost host;
};

TEST_F(SmpcTest, MissingBatteryFileIsCreatedWithTheDefaults) {
    Smpc smpc(host, path);
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{0x00, 0x00, 0x03, 0x05}));
    EXPECT_EQ(Read(smpc, Oreg(31)), 0xF0);
    EXPECT_EQ(Read(smpc, kSr), 0xFF);
    EXPECT_EQ(Read(smpc, 0x7F), 0xFF);
}

TEST_F(SmpcTest, BatteryFileOfOtherLengthsIsReadAndLeftAsItIs) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short: missing bytes read 0xFF", {0x11, 0x22}, {0x11, 0x22, 0xFF, 0xFF}},
        {"empty", {}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"long: the first four", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.file);
        Smpc smpc(host, path);
        EXPECT_EQ(std::vector<uint8_t>(smpc.batteryBytes, smpc.batteryBytes + 4), c.bytes);
        EXPECT_EQ(FileBytes(), c.file);
    }
}

// A save writes the four bytes whole over a file of four bytes or fewer (a shorter one is a
// part of the battery memory, made whole). A longer file, this program never wrote: it is left
// as it is, a sparse 2 GiB one too, and the save is said once on stderr while it repeats; the
// next status result reads the file's own bytes. Through a link the file it names counts, and
// the link stays.
TEST_F(SmpcTest, ASaveWritesFourBytesWholeAndNeverCutsALongerFile) {
    const std::string target = (folder / "elsewhere.bin").string();
    struct Case {
        const char* what;
        std::function<void()> make;
        bool isSaved;
    };
    const Case cases[] = {
        {"missing", [] {}, true},
        {"empty", [&] { WriteFile({}); }, true},
        {"two bytes", [&] { WriteFile({1, 2}); }, true},
        {"three bytes", [&] { WriteFile({1, 2, 3}); }, true},
        {"four bytes", [&] { WriteFile({1, 2, 3, 4}); }, true},
        {"five bytes", [&] { WriteFile({1, 2, 3, 4, 5}); }, false},
        {"2 GiB", [&] { WriteFile({1, 2, 3, 4}); fs::resize_file(path, uintmax_t(2) << 30); }, false},
        {"a link to four bytes", [&] { std::ofstream(target) << "abcd"; fs::create_symlink("elsewhere.bin", path); }, true},
        {"a link to eight bytes", [&] { std::ofstream(target) << "abcdefgh"; fs::create_symlink("elsewhere.bin", path); }, false},
    };
    const std::vector<uint8_t> saved = {0xA0, 0xA1, 0xA2, 0xA3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        fs::remove(target);
        c.make();
        const bool isLink = fs::is_symlink(path);
        const std::string file = isLink ? target : path;
        const uintmax_t oldSize = fs::exists(file) ? fs::file_size(file) : 0;
        std::vector<uint8_t> start(4);
        std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(start.data()), 4);
        testing::internal::CaptureStderr();
        {
            Smpc smpc(host, path);
            for (int save = 0; save < 2; ++save) {
                for (int n = 0; n < 4; ++n) Write(smpc, Ireg(n), saved[n]);
                Write(smpc, kComreg, 0x17);
                smpc.FlushBatteryMemory();
                Intback(smpc, 1, 0);
                smpc.ProcessPendingIntback();
                std::vector<uint8_t> status;
                for (int n = 0; n < 4; ++n) status.push_back(Read(smpc, Oreg(12 + n)));
                EXPECT_EQ(status, c.isSaved ? saved : start);
            }
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::is_symlink(path), isLink);
        if (c.isSaved) {
            EXPECT_EQ(FileBytes(), saved);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(fs::file_size(file), oldSize);
            std::vector<uint8_t> now(4);
            std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(now.data()), 4);
            EXPECT_EQ(now, start);
            const std::string named = isLink ? path + ", a link to " + fs::canonical(target).string() + "," : path;
            EXPECT_EQ(said, "vestrel: " + named + " holds " + std::to_string(oldSize) +
                                " bytes, more than the 4 of the battery memory; it is left as it is and the battery "
                                "memory is not saved\n");
        }
    }
    fs::remove(path);
}

TEST_F(SmpcTest, UnusableBatteryPathKeepsTheDefaultsAndSavesNothing) {
    const std::string unusable = (folder / "missing" / "SMEM.BIN").string();
    Smpc smpc(host, unusable);
    EXPECT_EQ(std::vector<uint8_t>(smpc.batteryBytes, smpc.batteryBytes + 4),
              (std::vector<uint8_t>{0x00, 0x00, 0x03, 0x05}));
    Write(smpc, kComreg, 0x17);
    EXPECT_EQ(Read(smpc, Oreg(31)), 0x17);
    EXPECT_FALSE(fs::exists(unusable));
}

// An existing SMEM.BIN that cannot be read (write-only, read by a user other than root, who
// could read it anyway; or a link that leads to nothing) keeps its bytes, or stays a link, and
// is reported; the SMPC runs on the defaults, and a SETSMEM does not write the file. The SMPC
// is built in a child process that gives up root first, in a folder that user may write.
TEST_F(SmpcTest, UnreadableBatteryFileIsLeftUntouchedAndReported) {
    const std::string target = (folder / "gone.bin").string();
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"write-only", [&] { WriteFile({0x11, 0x22, 0x33, 0x44}); ::chmod(path.c_str(), 0200); }, "cannot open"},
        {"a link to nothing", [&] { fs::create_symlink("gone.bin", path); }, "is a link to a missing file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        c.make();
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        EXPECT_TRUE(InChildProcess(RLIM_INFINITY, true, [&] {
            Smpc smpc(host, path);
            const bool keepsDefaults =
                std::equal(smpc.batteryBytes, smpc.batteryBytes + 4, Smpc::kDefaultBatteryBytes);
            const bool isReported = smpc.batteryFileError.find(path) != std::string::npos &&
                                    smpc.batteryFileError.find(c.reason) != std::string::npos &&
                                    smpc.batteryFileError.ends_with("; it is left as it is");
            for (int n = 0; n < 4; ++n) Write(smpc, Ireg(n), uint8_t(0xA0 + n));
            Write(smpc, kComreg, 0x17);
            smpc.FlushBatteryMemory();
            return keepsDefaults && isReported && Read(smpc, Oreg(31)) == 0x17;
        }));
        if (fs::is_symlink(path)) {
            EXPECT_EQ(fs::read_symlink(path), "gone.bin");
            EXPECT_FALSE(fs::exists(target));
        } else {
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
            EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
        }
    }
}

TEST_F(SmpcTest, CommandsReportThemselvesAndActOnTheMachine) {
    struct Case {
        uint8_t command;
        std::vector<std::string> events;
    } cases[] = {
        {0x00, {}},
        {0x02, {"StartSlave"}},
        {0x03, {"StopSlave"}},
        {0x06, {"SoundOn"}},
        {0x07, {"SoundOff"}},
        {0x08, {}},
        {0x09, {}},
        {0x0D, {}},
        {0x0E, {"ClearPendingInterrupts", "StopSlave", "Clock 28636400", "Interrupt 11,31"}},
        {0x0F, {"ClearPendingInterrupts", "StopSlave", "Clock 26874100", "Interrupt 11,31"}},
        {0x18, {}},
        {0x19, {}},
        {0x1A, {}},
        {0x1B, {}},
        {0xFF, {}},
    };
    Smpc smpc(host, path);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(c.command));
        host.events.clear();
        Write(smpc, kSf, 1);
        Write(smpc, kComreg, c.command);
        EXPECT_EQ(host.events, c.events);
        EXPECT_EQ(Read(smpc, Oreg(31)), c.command);
        EXPECT_EQ(Read(smpc, kSf), 0);
    }
}

TEST_F(SmpcTest, CommandRunsOnceAtItsComregWrite) {
    Smpc smpc(host, path);
    Write(smpc, kComreg, 0x02);
    Write(smpc, Ireg(2), 0);
    Write(smpc, kComreg + 2, 0);
    EXPECT_EQ(host.Count("StartSlave"), 1u);
}

TEST_F(SmpcTest, SetTimeMarksTheClockAsSet) {
    Smpc smpc(host, path);
    Intback(smpc, 1, 0);
    smpc.ProcessPendingIntback();
    EXPECT_EQ(Read(smpc, Oreg(0)) & 0xC0, 0x40);
    Write(smpc, kComreg, 0x16);
    EXPECT_EQ(Read(smpc, Oreg(31)), 0x16);
    Intback(smpc, 1, 0);
    smpc.ProcessPendingIntback();
    EXPECT_EQ(Read(smpc, Oreg(0)) & 0xC0, 0xC0);
}

TEST_F(SmpcTest, IntbackWaitsForTheFrameLoopThenGivesStatusAndPadsInTwoSteps) {
    WriteFile({0xA1, 0xA2, 0xA3, 0xA4});
    Smpc smpc(host, path);
    smpc.areaCode = 4;
    host.pads[0] = 0x7F;
    host.pads[1] = 0xBF;

    Intback(smpc, 1, 0x08);
    EXPECT_EQ(host.events, (std::vector<std::string>{"ClearSmpcStatus"}));
    EXPECT_NE(Read(smpc, Oreg(31)), 0x10);  // INTBACK does not report itself
    host.events.clear();

    smpc.ProcessPendingIntback();
    const uint8_t status[] = {0x20, 0x24, 11, 0x09, 0x13, 0x05, 0x59, 0, 4, 0x3F, 0x42,
                              0xA1, 0xA2, 0xA3, 0xA4};
    for (int n = 1; n <= 15; ++n) EXPECT_EQ(Read(smpc, Oreg(n)), status[n - 1]) << "OREG" << n;
    EXPECT_EQ(Read(smpc, kSr), 0x60);
    EXPECT_EQ(Read(smpc, kSf), 0);
    EXPECT_EQ(host.events, (std::vector<std::string>{"SmpcInterrupt"}));
    EXPECT_EQ(smpc.intbackScheduled, -1);

    Write(smpc, Ireg(0), 0x80);
    const uint8_t pads[] = {0xF1, 0x02, 0x7F, 0xBF, 0x00, 0x00, 0xFF, 0xFF};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(Read(smpc, Oreg(n)), pads[n]) << "OREG" << n;
    EXPECT_EQ(Read(smpc, kSr), 0xC0);
    EXPECT_EQ(host.Count("SmpcInterrupt"), 2u);
    EXPECT_EQ(smpc.intbackState, 0);
}

TEST_F(SmpcTest, IntbackPadModes) {
    struct Case {
        const char* name;
        uint8_t ireg1;
        uint8_t sr;           // SR afterwards
        bool hasPadResult;
    } cases[] = {
        {"mode 0", 0x08, 0xC0, true},
        {"mode 1: no pad bytes", 0x18, 0xC1, false},
        {"mode 2: nothing queued", 0x28, 0xFF & ~0x20, false},
        {"mode 3", 0x38, 0xC3, true},
        {"no pads asked for", 0x30, 0xFF & ~0x20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSmpcHost fresh;
        Smpc smpc(fresh, path);
        smpc.pad2Present = true;
        fresh.pads[2] = 0x12;
        Intback(smpc, 0, c.ireg1);
        smpc.ProcessPendingIntback();
        EXPECT_EQ(Read(smpc, kSr), c.sr);
        EXPECT_EQ(smpc.intbackState, 0);
        EXPECT_EQ(fresh.Count("SmpcInterrupt"), c.hasPadResult ? 1u : 0u);
        EXPECT_EQ(Read(smpc, Oreg(0)), c.hasPadResult ? 0xF1 : 0xFF);
        if (c.hasPadResult) {
            EXPECT_EQ(Read(smpc, Oreg(4)), 0xF1);
            EXPECT_EQ(Read(smpc, Oreg(6)), 0x12);
        }
    }
}

TEST_F(SmpcTest, BreakEndsTheExchangeWithoutAResult) {
    struct Case {
        const char* name;
        bool breaksTheOpenExchange;
    } cases[] = {{"at the first step", false}, {"while results remain", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSmpcHost fresh;
        Smpc smpc(fresh, path);
        Intback(smpc, c.breaksTheOpenExchange ? 1 : 0x40, 0x08);
        smpc.ProcessPendingIntback();
        if (c.breaksTheOpenExchange) Write(smpc, Ireg(0), 0x40);
        EXPECT_EQ(Read(smpc, Ireg(0)), 0);
        EXPECT_EQ(Read(smpc, kSr) & 0x20, 0);
        EXPECT_EQ(smpc.intbackState, 0);
        EXPECT_TRUE(smpc.intbackSteps.empty());
        EXPECT_EQ(fresh.Count("SmpcInterrupt"), c.breaksTheOpenExchange ? 1u : 0u);
    }
}

TEST_F(SmpcTest, UnchangedContinueBitClosesTheExchangeAndKeepsTheRestForTheNextIntback) {
    Smpc smpc(host, path);
    Intback(smpc, 1, 0x08);
    smpc.ProcessPendingIntback();
    Write(smpc, Ireg(0), 0x01);  // bit 7 still clear
    EXPECT_EQ(smpc.intbackState, 0);
    EXPECT_EQ(host.Count("SmpcInterrupt"), 1u);

    // The next INTBACK queues its own steps behind the left-over pad step, which runs first.
    Intback(smpc, 1, 0);
    smpc.ProcessPendingIntback();
    EXPECT_EQ(Read(smpc, Oreg(0)), 0xF1);
    EXPECT_EQ(Read(smpc, kSr), 0xE0);  // pad result, and the status result still to come
    Write(smpc, Ireg(0), 0x81);
    EXPECT_EQ(Read(smpc, Oreg(10)), 0x3F);
    EXPECT_EQ(Read(smpc, kSr), 0x40);
    EXPECT_EQ(host.Count("SmpcInterrupt"), 3u);
}

// Exchanges closed early again and again leave one of each step waiting, not one more each.
TEST_F(SmpcTest, IntbacksClosedEarlyHoldAtMostOneOfEachStep) {
    Smpc smpc(host, path);
    for (int exchange = 0; exchange < 100; ++exchange) {
        Intback(smpc, 1, 0x08);
        smpc.ProcessPendingIntback();
        Write(smpc, Ireg(0), 0x01);  // bit 7 unchanged: closed with a step left
    }
    EXPECT_EQ(smpc.intbackSteps.size(), 1u);
    EXPECT_EQ(host.Count("SmpcInterrupt"), 100u) << "every INTBACK still gives a result";
}

// A frame runs its bound of commands other than INTBACK at their COMREG writes; one written
// past it waits with SF set, the last one written (INTBACK too) taking its place, and runs at
// the next frame start, the first of that frame's bound.
TEST_F(SmpcTest, CommandsPastTheFramesBoundWaitBusyForTheNextFrame) {
    Smpc smpc(host, path);
    RenewFrameBounds(smpc);
    for (uint32_t n = 0; n < Smpc::kFrameCommands; ++n) Write(smpc, kComreg, 0x02);
    EXPECT_EQ(host.Count("StartSlave"), size_t(Smpc::kFrameCommands));
    Intback(smpc, 1, 0);
    EXPECT_EQ(host.Count("ClearSmpcStatus"), 1u) << "INTBACK is not held";
    Write(smpc, kComreg, 0x06);
    Write(smpc, kComreg, 0x03);
    EXPECT_EQ(host.Count("SoundOn") + host.Count("StopSlave"), 0u);
    EXPECT_EQ(Read(smpc, kSf), 1);

    RenewFrameBounds(smpc);
    EXPECT_EQ(host.Count("StopSlave"), 1u);
    EXPECT_EQ(host.Count("SoundOn"), 0u);
    EXPECT_EQ(Read(smpc, Oreg(31)), 0x03);
    EXPECT_EQ(Read(smpc, kSf), 0);
    for (uint32_t n = 1; n < Smpc::kFrameCommands; ++n) Write(smpc, kComreg, 0x02);
    EXPECT_EQ(host.Count("StartSlave"), size_t(2 * Smpc::kFrameCommands - 1));
    Write(smpc, kComreg, 0x02);
    EXPECT_EQ(host.Count("StartSlave"), size_t(2 * Smpc::kFrameCommands - 1));
}

TEST_F(SmpcTest, PendingIntbackRunsOnceAndAnIdleCallDoesNothing) {
    Smpc smpc(host, path);
    smpc.ProcessPendingIntback();
    Intback(smpc, 1, 0);
    smpc.ProcessPendingIntback();
    smpc.ProcessPendingIntback();
    EXPECT_EQ(host.Count("SmpcInterrupt"), 1u);
}

TEST_F(SmpcTest, SetSmemRewritesTheFileAndTheNextStatusReadsItBack) {
    Smpc smpc(host, path);
    for (int n = 0; n < 4; ++n) Write(smpc, Ireg(n), uint8_t(n + 1));
    Write(smpc, kComreg, 0x17);
    smpc.FlushBatteryMemory();
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Read(smpc, Oreg(31)), 0x17);

    Intback(smpc, 1, 0);
    smpc.ProcessPendingIntback();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Read(smpc, Oreg(12 + n)), n + 1);

    // Only the first status result after SETSMEM reads the file.
    WriteFile({9, 9, 9, 9});
    Intback(smpc, 1, 0);
    smpc.ProcessPendingIntback();
    EXPECT_EQ(Read(smpc, Oreg(12)), 1);
}

// A program repeating SETSMEM costs one file write per flush (the frame's end), with the
// bytes of the last command; a status result before the flush, and the exit, write them too.
// A frame runs as many commands as its bound lets it.
TEST_F(SmpcTest, SetSmemIsWrittenOncePerFlushWithTheLastBytes) {
    constexpr uint8_t kSaves = uint8_t(Smpc::kFrameCommands);
    WriteFile({9, 9, 9, 9});
    // Each write puts a new file in the old one's place.
    const auto written = [&] {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    };
    {
        Smpc smpc(host, path);
        for (uint8_t n = 1; n <= kSaves; ++n) {
            for (int i = 0; i < 4; ++i) Write(smpc, Ireg(i), n);
            Write(smpc, kComreg, 0x17);
        }
        EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{9, 9, 9, 9}));
        smpc.FlushBatteryMemory();
        EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{kSaves, kSaves, kSaves, kSaves}));
        const ino_t first = written();
        smpc.FlushBatteryMemory();  // nothing new: the file is not touched
        EXPECT_EQ(written(), first);
        RenewFrameBounds(smpc);

        for (int i = 0; i < 4; ++i) Write(smpc, Ireg(i), 7);
        Write(smpc, kComreg, 0x17);
        Intback(smpc, 1, 0);
        smpc.ProcessPendingIntback();
        EXPECT_EQ(Read(smpc, Oreg(12)), 7);
        EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{7, 7, 7, 7}));

        for (int i = 0; i < 4; ++i) Write(smpc, Ireg(i), 8);
        Write(smpc, kComreg, 0x17);
    }
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{8, 8, 8, 8}));
}

TEST_F(SmpcTest, PortDataMergesTheButtonsSelectedByThAndTr) {
    struct Case {
        uint8_t written;
        uint8_t first, second;  // port bytes, active low
        uint8_t read;
    } cases[] = {
        {0x40, 0xF6, 0xFF, 0x56},  // Start and B held: 0x40 | 0x10 | 0x06
        {0x20, 0x5F, 0xFF, 0x35},  // Right, Down held
        {0x00, 0xFF, 0xAF, 0x1A},  // X, Z held
        {0x60, 0xFF, 0xF7, 0x74},  // L held
        {0x60, 0xFF, 0xFF, 0x7C},  // L released
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "PDR 0x" << std::hex << int(c.written));
        Smpc smpc(host, path);
        host.pads[0] = host.pads[2] = c.first;
        host.pads[1] = host.pads[3] = c.second;
        Write(smpc, Smpc::kPdr1, c.written);
        Write(smpc, Smpc::kPdr2, c.written);
        EXPECT_EQ(Read(smpc, Smpc::kPdr1), c.read);
        EXPECT_EQ(Read(smpc, Smpc::kPdr2), c.read);
    }
}

TEST_F(SmpcTest, PortBitsStickUntilWrittenAndNoPadsReadReleased) {
    Smpc smpc(host, path);
    host.pads[0] = 0xF6;
    Write(smpc, Smpc::kPdr1, 0x40);
    EXPECT_EQ(Read(smpc, Smpc::kPdr1), 0x56);
    host.pads[0] = 0xF9;  // now A and C held, Start and B released
    EXPECT_EQ(Read(smpc, Smpc::kPdr1), 0x5F);

    host.hasPads = false;
    Write(smpc, Smpc::kPdr1, 0x40);
    EXPECT_EQ(Read(smpc, Smpc::kPdr1), 0x5F);
}

TEST_F(SmpcTest, OffsetsFrom0x80AreIgnored) {
    Smpc smpc(host, path);
    smpc.WriteRegister(nullptr, 0x80, 0x12, 0);
    smpc.WriteRegister(nullptr, 0x7FFFF, 0x12, 0);
    EXPECT_EQ(smpc.ReadRegister(nullptr, 0x80, 0), 0);
    EXPECT_EQ(smpc.ReadRegister(nullptr, 0x7FFFF, 0), 0);
    smpc.WriteRegister(nullptr, 0x79, 0x1234, 2);  // DDR1: plain storage of the low byte
    EXPECT_EQ(smpc.ReadRegister(nullptr, 0x79, 0), 0x34);
}

// Random register traffic of emulated code, with the frame loop's INTBACK calls among it:
// every command, INTBACK exchanges opened, continued, closed and broken at random. Nothing
// leaves the register file, and no exchange is left open with nothing to give.
TEST_F(SmpcTest, RandomRegisterTrafficNeverHarmsTheHost) {
    Smpc smpc(host, path);
    XorShift32 next{0x2545F491};
    for (int n = 0; n < 20000; ++n) {
        uint32_t offset = next() % 0x90;
        uint32_t value = next();
        if (n % 4 == 0) {
            offset = kComreg;
            value = (next() % 4 == 0) ? Smpc::kIntback : value % 0x20;
            if (value == 0x17 || value == 0x0E || value == 0x0F) value = Smpc::kIntback;
        } else if (n % 4 == 1) {
            offset = Ireg(int(next() % 2));
        }
        smpc.WriteRegister(nullptr, offset, value, int(next() % 3));
        smpc.ReadRegister(nullptr, next() % 0x90, 0);
        if (next() % 8 == 0) smpc.ProcessPendingIntback();
        EXPECT_TRUE(smpc.intbackState == 0 || !smpc.intbackSteps.empty());
    }
}

// A process killed at any point of a loop of SETSMEM commands and backup-RAM saves leaves
// both files whole: SMEM.BIN four bytes written by one command, BKRAM1.BIN at its length.
TEST_F(SmpcTest, AKillAtAnyPointLeavesTheSavesWhole) {
    const std::string backup = (folder / "BKRAM1.BIN").string();
    XorShift32 random{0x5EED1234};
    for (int kill = 0; kill < 30; ++kill) {
        SCOPED_TRACE(kill);
        // The child tells through a pipe when its first loop has written both files: a kill
        // before that finds no saves to keep, however slow the start (a sanitizer build).
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            Smpc smpc(host, path);
            BackupRam ram(backup);
            for (uint8_t n = 0;; ++n) {
                for (int i = 0; i < 4; ++i) Write(smpc, Ireg(i), n);
                Write(smpc, kComreg, 0x17);
                smpc.FlushBatteryMemory();
                for (uint32_t offset = 0; offset < 0x10000; offset += 4) ram.Write(0x00180000 + offset, n, 2);
                ram.Flush();
                if (n == 0 && (::write(ready[1], "r", 1) != 1 || ::close(ready[1]) != 0)) ::_exit(1);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        pollfd wait = {ready[0], POLLIN, 0};
        EXPECT_TRUE(::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &byte, 1) == 1);
        ::close(ready[0]);
        ::usleep(1000 + random() % 20000);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::vector<uint8_t> battery = FileBytes();
        ASSERT_EQ(battery.size(), 4u);
        EXPECT_TRUE(std::all_of(battery.begin(), battery.end(), [&](uint8_t b) { return b == battery[0]; }));
        EXPECT_EQ(fs::file_size(backup), BackupRam::kFileSize);
    }
}

}  // namespace

