#include <gtest/gtest.h>

#include "tests/frame_change.h"
#include "tests/machine/scu_test_rig.h"

namespace {

using Request = RecordingScuHost::Request;

constexpr uint32_t kHigh = ScuRig::kHigh;
constexpr uint32_t kLow = ScuRig::kLow;
constexpr uint32_t kIndirect = 1u << 24;
constexpr uint32_t kKeepWrite = 1u << 8;
constexpr uint32_t kKeepRead = 1u << 16;

class ScuDmaTest : public ::testing::Test, protected ScuRig {
protected:
    void Write(uint32_t offset, uint32_t value) { scu.WriteRegister(nullptr, offset, value, kSizeLong); }
    uint32_t Read(uint32_t offset) { return scu.ReadRegister(nullptr, offset, kSizeLong); }

    // Sets a level's registers except its enable register.
    void Program(int level, uint32_t read, uint32_t write, uint32_t count, uint32_t addSetting,
                 uint32_t mode) {
        const uint32_t base = 0x20 * uint32_t(level);
        Write(base + 0x00, read);
        Write(base + 0x04, write);
        Write(base + 0x08, count);
        Write(base + 0x0C, addSetting);
        Write(base + 0x14, mode);
    }
    void Enable(int level, uint32_t value) { Write(0x20 * uint32_t(level) + 0x10, value); }

    // An indirect table entry at `address`.
    void Entry(uint32_t address, uint32_t count, uint32_t destination, uint32_t source) {
        WriteLong(address, count);
        WriteLong(address + 4, destination);
        WriteLong(address + 8, source);
    }
};

// The megabyte is four frames' bound: it arrives whole over four frames and ends once.
TEST_F(ScuDmaTest, CountZeroOnLevelZeroCopiesOneMegabyteAtTheStartBit) {
    FillCounting(kHigh, 0x100000, 1);
    Write(0xA0, 0);
    Program(0, kHigh, kLow, 0, 0x101, 7);
    Enable(0, 0x101);
    static_assert(0x100000 % Scu::kDmaFrameBytes == 0);
    for (uint32_t frame = 1; frame < 0x100000 / Scu::kDmaFrameBytes; ++frame) {
        EXPECT_TRUE(scu.IsDmaHeld(scu.dma[0])) << "frame " << frame;
        EXPECT_TRUE(host.requests.empty()) << "frame " << frame;
        RenewFrameBounds(scu);
    }

    EXPECT_EQ(ReadLong(kLow), ReadLong(kHigh));
    EXPECT_EQ(ReadLong(kLow + 0x80000), ReadLong(kHigh + 0x80000));
    EXPECT_EQ(ReadLong(kLow + 0xFFFFC), ReadLong(kHigh + 0xFFFFC));
    EXPECT_EQ(Read(0x08), 0x100000u);
    EXPECT_EQ(Read(0x10), 0x001u);  // a start-bit transfer disables its level
    EXPECT_EQ(Read(0x00), kHigh);   // both addresses put back
    EXPECT_EQ(Read(0x04), kLow);
    EXPECT_EQ(host.requests, (std::vector<Request>{{0x4B, 5}}));
}

TEST_F(ScuDmaTest, DirectCopiesByLongsAndThenBytes) {
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t addSetting;
        uint32_t mode;
        std::vector<uint8_t> expected;  // bytes at the write address afterwards
        uint32_t readAfter;             // offsets of the registers afterwards
        uint32_t writeAfter;
    } cases[] = {
        {"two longs", 8, 0x101, 0, {1, 2, 3, 4, 5, 6, 7, 8, 0xEE}, 0, 0},
        {"a long, then two bytes", 6, 0x102, 0, {1, 2, 3, 4, 5, 6, 0xEE}, 0, 0},
        {"write step 0 overwrites one long", 12, 0x100, 0, {9, 10, 11, 12, 0xEE}, 0, 0},
        {"write step 8 leaves gaps", 8, 0x103, 0, {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 5}, 0, 0},
        {"read step 0 repeats one long", 8, 0x001, 0, {1, 2, 3, 4, 1, 2, 3, 4, 0xEE}, 0, 0},
        {"addresses kept advanced", 8, 0x101, kKeepRead | kKeepWrite, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 8},
        {"level 1 count masked to 12 bits", 0x1004, 0x101, 0, {1, 2, 3, 4, 0xEE}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScuRig rig;
        rig.FillCounting(kHigh, 16, 1);
        for (uint32_t i = 0; i < 16; ++i) rig.bus->Write(kLow + i, 0xEE, kSizeByte);
        const uint32_t level = 0x20;
        rig.scu.WriteRegister(nullptr, level + 0x00, kHigh, kSizeLong);
        rig.scu.WriteRegister(nullptr, level + 0x04, kLow, kSizeLong);
        rig.scu.WriteRegister(nullptr, level + 0x08, c.count, kSizeLong);
        rig.scu.WriteRegister(nullptr, level + 0x0C, c.addSetting, kSizeLong);
        rig.scu.WriteRegister(nullptr, level + 0x14, c.mode | 7, kSizeLong);
        rig.scu.WriteRegister(nullptr, level + 0x10, 0x101, kSizeLong);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(rig.ReadByte(kLow + uint32_t(i)), c.expected[i]) << "byte " << i;
        EXPECT_EQ(rig.scu.dma[1].readAddress, kHigh + c.readAfter);
        EXPECT_EQ(rig.scu.dma[1].writeAddress, kLow + c.writeAfter);
    }
}

TEST_F(ScuDmaTest, IndirectTableCopiesEveryEntryUpToTheMarkedOne) {
    const uint32_t table = kHigh + 0x1000;
    FillCounting(kHigh, 16, 1);
    for (uint32_t keep : {0u, kKeepWrite}) {
        SCOPED_TRACE(keep ? "mode bit 8 set" : "mode bit 8 clear");
        Entry(table, 4, kLow, kHigh);
        Entry(table + 12, 3, kLow + 0x100, (kHigh + 8) | 0x80000000);
        Program(1, 0x12345678, table, 0, 0x101, kIndirect | keep | 7);
        Enable(1, 0x101);
        EXPECT_EQ(ReadLong(kLow), 0x01020304u);
        EXPECT_EQ(ReadLong(kLow + 0x100), 0x090A0B00u);
        EXPECT_EQ(scu.dma[1].writeAddress, keep ? table + 24 : table);
        EXPECT_EQ(scu.dma[1].readAddress, 0x12345678u);  // not used by an indirect transfer
        EXPECT_EQ(scu.InterruptStatus(), 1u << kScuDmaLevel1End);  // masked end source
        scu.ClearInterruptStatus(kScuDmaLevel1End);
    }
}

TEST_F(ScuDmaTest, IndirectEntryOfCountZeroCopies64KilobytesOnLevelZeroToo) {
    FillCounting(kHigh, 0x20000, 1);
    Entry(kHigh + 0xF0000, 0, kLow, kHigh);  // source ends the table: bit 31 below
    WriteLong(kHigh + 0xF0008, kHigh | 0x80000000);
    Program(0, 0, kHigh + 0xF0000, 0, 0x101, kIndirect | 7);
    Enable(0, 0x101);
    EXPECT_EQ(ReadLong(kLow + 0xFFFC), ReadLong(kHigh + 0xFFFC));
    EXPECT_EQ(ReadLong(kLow + 0x10000), 0u);
}

TEST_F(ScuDmaTest, IndirectTablesWithoutAnEndAreBounded) {
    struct Case {
        const char* name;
        uint32_t entryCount;      // the count word of every entry
        uint32_t entriesCopied;   // where the table walk stops
        int frameChanges;         // the walk goes on over them
    } cases[] = {
        {"small entries: the entry bound", 4, Scu::kIndirectDmaMaximumEntries, 0},
        // 4 GB counts are cut to 20 bits; the table's 16 MB end the walk in the 17th entry,
        // which the frame's DMA bound (the entries read and their copies, 256 KiB a frame)
        // spreads over 65 frames.
        {"huge entries: the table's bytes", 0xFFFFFFFF, 17, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScuRig rig;
        // All of work RAM high holds entries that never end the table.
        for (uint32_t a = 0; a + 12 <= 0x100000; a += 12) {
            rig.WriteLong(kHigh + a, c.entryCount);
            rig.WriteLong(kHigh + a + 4, kLow);
            rig.WriteLong(kHigh + a + 8, kHigh + 4);
        }
        rig.scu.dma[0].writeAddress = kHigh;
        rig.scu.dma[0].addSetting = 0x101;
        rig.scu.dma[0].mode = kIndirect | kKeepWrite | 7;
        rig.scu.WriteRegister(nullptr, 0x10, 0x101, kSizeLong);
        int frameChanges = 0;
        for (; rig.scu.IsDmaHeld(rig.scu.dma[0]) && frameChanges < 100; ++frameChanges) {
            EXPECT_EQ(rig.scu.InterruptStatus(), 0u);
            RenewFrameBounds(rig.scu);
        }
        EXPECT_EQ(frameChanges, c.frameChanges);
        EXPECT_EQ(rig.scu.dma[0].writeAddress, kHigh + 12 * c.entriesCopied);
        EXPECT_EQ(rig.scu.InterruptStatus(), 1u << kScuDmaLevel0End);
    }
}

// An indirect table restarted within one frame walks its entries only while the frame's DMA
// bound lasts: reading an entry is 12 bytes of it and its copy its count, so with entries of
// 16 bytes the bound holds 9,362 of them (8 bytes left over, too few for another entry).
// The walk the bound cuts waits, busy, with no end; the frame change walks the rest of it.
TEST_F(ScuDmaTest, IndirectRestartsWithinOneFrameWaitAtTheBoundAndGoOnAtTheFrameChange) {
    constexpr uint32_t kCopyBytes = 16;
    static_assert(Scu::kDmaFrameBytes % (12 + kCopyBytes) < 12);
    constexpr uint32_t kEntriesInBound = Scu::kDmaFrameBytes / (12 + kCopyBytes);
    constexpr uint32_t kWholeWalks = kEntriesInBound / Scu::kIndirectDmaMaximumEntries;
    constexpr uint32_t kLastWalk = kEntriesInBound % Scu::kIndirectDmaMaximumEntries;
    static_assert(kLastWalk > 0);
    for (uint32_t entry = 0; entry < Scu::kIndirectDmaMaximumEntries; ++entry)
        Entry(kHigh + 12 * entry, kCopyBytes, kLow, kHigh + 0x20000);
    Write(0xA0, 0);
    auto walk = [&] {
        Program(0, 0, kHigh, 0, 0x101, kIndirect | kKeepWrite | 7);
        Enable(0, 0x101);
        return (Read(0x04) - kHigh) / 12;
    };
    for (uint32_t n = 0; n < kWholeWalks; ++n) ASSERT_EQ(walk(), Scu::kIndirectDmaMaximumEntries) << "walk " << n;
    EXPECT_EQ(walk(), kLastWalk) << "the write address shows the entry the walk waits at";
    EXPECT_TRUE(scu.IsDmaHeld(scu.dma[0]));
    EXPECT_EQ(Read(0x7C), 0x3000u) << "DSTA shows level 0 busy";
    EXPECT_EQ(host.requests.size(), size_t(kWholeWalks)) << "the waiting walk has not ended";
    RenewFrameBounds(scu);
    EXPECT_EQ(Read(0x04), kHigh + 12 * Scu::kIndirectDmaMaximumEntries);
    EXPECT_FALSE(scu.IsDmaHeld(scu.dma[0]));
    EXPECT_EQ(Read(0x7C), 0u);
    EXPECT_EQ(host.requests.size(), size_t(kWholeWalks + 1)) << "it ends once";
}

TEST_F(ScuDmaTest, FactorStartedLevelRunsBeforeItsSourceAndIsNotRestartedByItsOwnEnd) {
    Write(0xA0, 0);
    FillCounting(kHigh, 8, 1);
    Program(0, kHigh, kLow, 4, 0x101, kKeepWrite | 0);  // factor 0: V-Blank-In
    Enable(0, 0x100);
    scu.RequestInterrupt(kScuVBlankIn);
    // The end source is delivered first, from inside the transfer, then V-Blank-In.
    EXPECT_EQ(host.Vectors(), (std::vector<uint8_t>{0x4B, 0x40}));
    EXPECT_EQ(scu.dma[0].writeAddress, kLow + 4);  // one transfer only
    EXPECT_EQ(Read(0x10), 0x100u);                 // a factor start keeps its level enabled
}

TEST_F(ScuDmaTest, LevelWhoseSourceStaysMaskedRepeatsAtEveryDelivery) {
    Write(0xA0, ~1u);  // only V-Blank-In open; Timer 0 and the level-0 end stay masked
    FillCounting(kHigh, 8, 1);
    Program(0, kHigh, kLow, 4, 0x101, kKeepWrite | 3);  // factor 3: Timer 0
    Enable(0, 0x100);
    scu.RequestInterrupt(kScuTimer0);
    EXPECT_EQ(scu.dma[0].writeAddress, kLow);  // a masked source delivers nothing
    scu.RequestInterrupt(kScuVBlankIn);
    scu.RequestInterrupt(kScuVBlankIn);
    EXPECT_EQ(scu.dma[0].writeAddress, kLow + 8);
}

TEST_F(ScuDmaTest, IndirectLevelNeedsItsFactorSourceUnmasked) {
    Write(0xA0, ~1u);
    Entry(kHigh + 0x100, 4, kLow, kHigh | 0x80000000);
    WriteLong(kHigh, 0x11223344);
    Program(0, 0, kHigh + 0x100, 0, 0x101, kIndirect | 3);
    Enable(0, 0x100);
    scu.RequestInterrupt(kScuTimer0);    // masked and pending
    scu.RequestInterrupt(kScuVBlankIn);  // delivered: the check finds Timer 0 masked
    EXPECT_EQ(ReadLong(kLow), 0u);
}

TEST_F(ScuDmaTest, LevelTwoIsExaminedAtTheThirdTickAfterItsDelay) {
    FillCounting(kHigh, 4, 1);
    Program(2, kHigh, kLow, 4, 0x101, 7);
    Enable(2, 0x101);
    EXPECT_EQ(scu.level2StartDelay, 3);
    scu.TickLevel2Delay();
    scu.TickLevel2Delay();
    EXPECT_EQ(ReadLong(kLow), 0u);
    scu.TickLevel2Delay();
    EXPECT_EQ(ReadLong(kLow), 0x01020304u);
    EXPECT_EQ(scu.level2StartDelay, -1);
    EXPECT_EQ(Read(0x50), 0x001u);
    EXPECT_EQ(scu.InterruptStatus(), 1u << kScuDmaLevel2End);
}

TEST_F(ScuDmaTest, LevelTwoStartsOnlyIfItsSourceIsStillPendingAfterTheDelay) {
    struct Case {
        const char* name;
        uint32_t mask;
        bool isCopied;
    } cases[] = {
        {"V-Blank-Out delivered: its bit is clear again", 0, false},
        {"V-Blank-Out masked: its bit stays set", 0x2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScuRig rig;
        rig.FillCounting(kHigh, 4, 1);
        rig.scu.IMS = c.mask;
        ScuDmaLevel& level = rig.scu.dma[2];
        level.readAddress = kHigh;
        level.writeAddress = kLow;
        level.count = 4;
        level.addSetting = 0x101;
        level.enable = 0x100;
        level.mode = 1;  // factor 1: V-Blank-Out
        rig.scu.RequestInterrupt(kScuVBlankOut);
        rig.scu.RequestInterrupt(kScuVBlankIn);  // any delivery sets the delay
        for (int tick = 0; tick < 3; ++tick) rig.scu.TickLevel2Delay();
        EXPECT_EQ(rig.ReadLong(kLow) == 0x01020304u, c.isCopied);
    }
}

}  // namespace

TEST_F(ScuDmaTest, TransfersNeverReachTheScusOwnRegisters) {
    bus->Attach(BusPort::Scu, BusDeviceOf<&Scu::Read, &Scu::Write>(scu));
    // Level 0 copies a value aimed at level 1's enable register with a write step of 0, so
    // every long (as two words: its low word lands on D1EN) would start level 1 again if the
    // SCU's own page were on the transfer's bus.
    FillCounting(kHigh, 0x400, 1);
    WriteLong(kHigh, 0x101);
    Program(1, kHigh, kLow, 0x100, 0x101, 7);
    Program(0, kHigh, 0x25FE002E, 0x400, 0x100, 7);
    Enable(0, 0x101);

    EXPECT_EQ(ReadLong(kLow), 0u) << "level 1 was started by level 0's writes";
    EXPECT_EQ(Read(0x30), 0u);
    // A read of the register page gives 0, not the register's value.
    Program(0, 0x25FE0020, kLow + 0x100, 4, 0x101, 7);
    Enable(0, 0x101);
    EXPECT_EQ(ReadLong(kLow + 0x100), 0u);
}

namespace {

// A level restarted again and again within one frame (from its own end interrupt, say)
// copies at most the frame's bound of bytes; the start past it waits, busy, so later starts
// find the level busy, and the frame change copies it whole and ends it once.
TEST_F(ScuDmaTest, RestartsWithinOneFrameWaitPastTheBoundAndEndAtTheFrameChange) {
    constexpr uint32_t kCopyBytes = 0x10000;
    FillCounting(kHigh, kCopyBytes, 1);
    Write(0xA0, 0);
    constexpr uint32_t kStartsInBound = Scu::kDmaFrameBytes / kCopyBytes;
    static_assert(kStartsInBound > 1);
    for (uint32_t start = 0; start < kStartsInBound + 3; ++start) {
        if (start == kStartsInBound) WriteLong(kLow, 0);
        Program(0, kHigh, kLow, kCopyBytes, 0x101, 7);
        Enable(0, 0x101);
    }
    EXPECT_TRUE(scu.dmaBytes.IsSpent());
    EXPECT_EQ(ReadLong(kLow), 0u) << "the start past the bound waits";
    EXPECT_EQ(Read(0x10), 0x101u) << "still enabled, in progress";
    EXPECT_EQ(host.requests.size(), size_t(kStartsInBound));
    RenewFrameBounds(scu);
    EXPECT_EQ(ReadLong(kLow), ReadLong(kHigh));
    EXPECT_EQ(ReadLong(kLow + kCopyBytes - 4), ReadLong(kHigh + kCopyBytes - 4));
    EXPECT_EQ(ReadLong(kLow + kCopyBytes), 0u);
    EXPECT_EQ(Read(0x10), 0x001u);
    EXPECT_EQ(host.requests.size(), size_t(kStartsInBound + 1));
}

// Awaited chains of more than a frame's bound, each transfer started once the one before has
// ended (DSTA clear and its end interrupt seen), arrive whole over as many frames as they
// need, each ending once, on every level and in both modes.
TEST_F(ScuDmaTest, AwaitedChainsPastTheFrameBoundArriveWholeEachEndingOnce) {
    struct Case {
        const char* name;
        int level;
        bool isIndirect;
        std::vector<uint32_t> counts;
    };
    const Case cases[] = {
        {"level 0, six 512 KB direct", 0, false, std::vector<uint32_t>(6, 0x80000)},
        {"level 0, two 1 MB and 64 bytes direct", 0, false, {0x100000, 0x100000, 64}},
        {"level 1, 4 KB direct", 1, false, std::vector<uint32_t>(600, 0)},
        {"level 2, 4 KB direct", 2, false, std::vector<uint32_t>(600, 0)},
        {"level 0, six 512 KB indirect", 0, true, std::vector<uint32_t>(6, 0x80000)},
        // A table entry's count is 20 bits wide: 1 MB less a long.
        {"level 2, two 1 MB and 64 bytes indirect", 2, true, {0xFFFFC, 0xFFFFC, 64}},
    };
    constexpr uint32_t kTable = kHigh + 0xF0000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScuRig rig;
        auto write = [&](uint32_t offset, uint32_t value) { rig.scu.WriteRegister(nullptr, offset, value, kSizeLong); };
        auto read = [&](uint32_t offset) { return rig.scu.ReadRegister(nullptr, offset, kSizeLong); };
        const uint32_t base = 0x20 * uint32_t(c.level);
        const uint32_t busyBits = 3u << (rig.scu.dma[c.level].statusBit - 1);
        write(0xA0, 0);
        int frames = 0;
        for (size_t n = 0; n < c.counts.size(); ++n) {
            const uint32_t bytes = c.counts[n] == 0 ? 0x1000 : c.counts[n];
            // Each copy writes its own pattern over work RAM low's first megabyte.
            const uint32_t source = kHigh + uint32_t(n % 2) * 4;
            if (c.isIndirect) {
                rig.WriteLong(kTable, c.counts[n]);
                rig.WriteLong(kTable + 4, kLow);
                rig.WriteLong(kTable + 8, source | 0x80000000u);
            }
            write(base + 0x00, source);
            write(base + 0x04, c.isIndirect ? kTable : kLow);
            write(base + 0x08, c.counts[n]);
            write(base + 0x0C, 0x001);  // the read address fixed: every long is the source's first
            write(base + 0x14, (c.isIndirect ? kIndirect : 0) | 7);
            rig.WriteLong(source, 0xA0000000u + uint32_t(n));
            write(base + 0x10, 0x101);
            // Level 2 is examined at the third tick after its enable.
            for (int tick = 0; tick < 3 && c.level == 2; ++tick) rig.scu.TickLevel2Delay();
            // The program polls DSTA; each frame change lets the transfer go on.
            while (read(0x7C) & busyBits) {
                ASSERT_EQ(rig.host.requests.size(), n) << "no end while in progress";
                RenewFrameBounds(rig.scu);
                ASSERT_LT(++frames, 40);
            }
            ASSERT_EQ(rig.host.requests.size(), n + 1) << "copy " << n << " ends once";
            EXPECT_EQ(rig.ReadLong(kLow), 0xA0000000u + n) << "copy " << n;
            EXPECT_EQ(rig.ReadLong(kLow + bytes - 4), 0xA0000000u + n) << "copy " << n << " arrived whole";
        }
        uint64_t total = 0;
        for (uint32_t count : c.counts) total += count == 0 ? 0x1000 : count;
        EXPECT_GE(uint64_t(frames) + 1, (total + Scu::kDmaFrameBytes - 1) / Scu::kDmaFrameBytes)
            << "the bound held each frame to its bytes";
    }
}

}  // namespace
