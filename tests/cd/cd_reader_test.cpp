#include "cd_rig.h"
#include "tests/frame_change.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace {

using Clock = std::chrono::steady_clock;

// A rig with its reader thread, the disc accepted and filter 0 connected.
struct CdReader : ::testing::Test {
    void SetUp() override {
        rig.InsertDisc();
        rig.Command(0x3000, 0, 0x0000);
        rig.block.SetReadWait(0, true);
    }
    // PlayDisk of `count` sectors from FAD `fad` on the data track.
    Reply Play(uint32_t fad, uint16_t count) {
        return rig.Command(uint16_t(0x1080 | fad >> 16), uint16_t(fad), 0x0000, count);
    }
    bool WaitForPause() {
        return rig.WaitFor([this] { return (rig.Get(&CdBlock::status) & 0x0F) == kCdStatusPaused; });
    }
    uint32_t LbaOfSector(uint32_t partition, size_t sector) {
        uint32_t lba = 0;
        for (int i = 3; i >= 0; --i) lba = lba << 8 | rig.ByteOf(partition, sector * 2048 + i);
        return lba;
    }
    int32_t WaitsLeft() { return rig.block.Locked([this] { return rig.block.ReaderWaitsLeft(); }); }
    bool IsReaderWaiting() { return rig.block.Locked([this] { return rig.block.Rom().IsWaitingForSpace(); }); }
    // Until the reader has reported a sector (CSCT) `count` times more: each report of a
    // reader waiting for room comes with its look at the buffers.
    bool WaitForReports(int count) {
        for (int i = 0; i < count; ++i) {
            rig.block.WriteRegister(kCdHirq, uint16_t(~HirqMask(kHirqCsct)), 1);
            if (!rig.WaitFor([this] { return (rig.Hirq() & HirqMask(kHirqCsct)) != 0; })) return false;
        }
        return true;
    }
    CdRig rig{true};
};

TEST_F(CdReader, PlayDeliversItsSectorsAndEnds) {
    rig.ClearHirq();
    const Reply reply = rig.Command(0x1080, 0x0096, 0x0000, 0x0010);
    EXPECT_EQ(reply.cr1, 0x0380);
    ASSERT_TRUE(WaitForPause());
    EXPECT_EQ(rig.SectorsIn(0), 16u);
    EXPECT_EQ(LbaOfSector(0, 0), 0u);
    EXPECT_EQ(LbaOfSector(0, 15), 15u);
    EXPECT_EQ(rig.Get(&CdBlock::positionFad), 166u);
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqPend));
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqCsct));
    EXPECT_FALSE(rig.Get(&CdBlock::isPlayInProgress));
    EXPECT_EQ(rig.FadOf(0, 0), 150u);
    EXPECT_EQ(rig.FadOf(0, 15), 165u);
}

TEST_F(CdReader, ReadWaitPacesTwoSectors) {
    rig.block.SetReadWait(10, true);
    const auto start = Clock::now();
    Play(150, 20);
    ASSERT_TRUE(WaitForPause());
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(rig.SectorsIn(0), 20u);
    EXPECT_GE(milliseconds, 95);  // ten pairs of at least 10 ms each
}

TEST_F(CdReader, FullBuffersHoldTheReader) {
    Play(150, 300);
    ASSERT_TRUE(rig.WaitFor([this] { return IsReaderWaiting(); }));
    EXPECT_EQ(rig.SectorsIn(0), 200u);
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqBful));
    // One sector taken leaves 199: still no room; the state clears but the reader waits.
    rig.Command(0x6300, 0, 0x0000, 1);
    EXPECT_FALSE(rig.Get(&CdBlock::bfulState));
    // Two looks later a reader that took the room for enough would have delivered a sector.
    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(rig.SectorsIn(0), 199u);
    EXPECT_TRUE(IsReaderWaiting());
    // Two more make room: the reader goes on until the buffers are full again.
    rig.Command(0x6300, 0, 0x0000, 2);
    ASSERT_TRUE(rig.WaitFor([this] { return rig.SectorsIn(0) == 200; }));
    EXPECT_EQ(LbaOfSector(0, 199), 202u);
}

// A move gives up the places of the sectors it takes: out of buffers the reader filled, a
// move carries every sector with its bytes and FAD, into another partition or to the end of
// its own, and the reader goes on waiting, the places all held. A copy stays bounded.
TEST_F(CdReader, MoveOutOfFullBuffersMovesEverySector) {
    Play(150, 300);
    ASSERT_TRUE(rig.WaitFor([this] { return IsReaderWaiting(); }));
    ASSERT_EQ(rig.SectorsIn(0), 200u);
    rig.Command(0x4601, 0x0400, 0x0300);  // filter 3 into partition 4
    rig.Command(0x6503, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.SectorsIn(4), 0u);
    rig.Command(0x6603, 0, 0x0000, 0xFFFF);
    ASSERT_EQ(rig.SectorsIn(4), 200u);
    EXPECT_EQ(rig.SectorsIn(0), 0u);
    rig.Command(0x6604, 5, 0x0400, 10);  // sectors 5-14 to the end of partition 4, through filter 4
    ASSERT_EQ(rig.SectorsIn(4), 200u);
    EXPECT_EQ(rig.block.Locked([this] { return rig.block.SectorsHeld(); }), 200u);
    EXPECT_TRUE(IsReaderWaiting());
    std::vector<uint32_t> lbas;
    for (uint32_t lba = 0; lba < 200; ++lba) {
        if (lba < 5 || lba >= 15) lbas.push_back(lba);
    }
    for (uint32_t lba = 5; lba < 15; ++lba) lbas.push_back(lba);
    rig.Command(0x6100, 0, 0x0400, 0xFFFF);
    const std::vector<uint8_t> got = rig.ReadFifo(200 * 2048);
    for (size_t i = 0; i < lbas.size(); ++i) {
        uint8_t raw[kRawSectorSize];
        rig.drive->makeSector(int32_t(lbas[i]), raw);
        ASSERT_TRUE(std::equal(raw + 16, raw + 16 + 2048, got.begin() + std::ptrdiff_t(i * 2048))) << "sector " << i;
        EXPECT_EQ(rig.FadOf(4, i), 150 + lbas[i]) << "sector " << i;
    }
}

// Sectors put by the program took every place: the reader delivers nothing and waits, its
// sector kept for when the program makes room, so the buffers never hold more than 200.
TEST_F(CdReader, ReaderStopsAtPlacesPutDataTook) {
    rig.Command(0x6400, 0, 0x0500, 200);  // 200 sectors put through filter 5
    for (int i = 0; i < 200 * 512; ++i) rig.block.WriteRegister(kCdDataPort, 0xA5A5A5A5u, 2);
    rig.Command(0x0600);
    const auto held = [this] { return rig.block.Locked([this] { return rig.block.SectorsHeld(); }); };
    ASSERT_EQ(held(), 200u);
    Play(150, 10);
    ASSERT_TRUE(rig.WaitFor([this] { return IsReaderWaiting(); }));
    EXPECT_EQ(rig.SectorsIn(0), 0u);
    EXPECT_EQ(held(), 200u);
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqBful));
    EXPECT_EQ(rig.Get(&CdBlock::readerWaitsRunOut), 0u);
    // Three places made: the reader fills them from the play's first sector on, and waits again.
    rig.Command(0x6200, 0, 0x0500, 3);
    ASSERT_TRUE(rig.WaitFor([this] { return rig.SectorsIn(0) == 3 && IsReaderWaiting(); }));
    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(rig.SectorsIn(0), 3u);
    EXPECT_EQ(held(), 200u);
    EXPECT_EQ(LbaOfSector(0, 0), 0u);
    EXPECT_EQ(LbaOfSector(0, 2), 2u);
}

// A PlayDisk by FAD waits for the reader to let its first sector in, but never for room in
// buffers that only the program can empty: with the buffers full (a long play never emptied)
// and with buffers that fill while the command waits, every command answers at once with its
// play started, and no wait lasts its whole bound. A command waiting on the full buffers would
// hold the emulation thread for the bound, and twenty of them one frame for forty seconds.
TEST_F(CdReader, PlayCommandsNeverWaitForBuffersTheProgramLeavesFull) {
    const auto expectAnswered = [this](uint32_t fad, const char* when) {
        rig.block.WriteRegister(kCdHirq, uint16_t(~HirqMask(kHirqCmok)), 1);
        const Reply reply = Play(fad, 300);
        EXPECT_EQ(reply.cr1, 0x0380) << when << " FAD " << fad;
        EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqCmok)) << when << " FAD " << fad;
    };
    // 198 sectors in, below the level at which the reader waits: the command waits until the
    // reader has filled the buffers, and then no longer.
    Play(150, 198);
    ASSERT_TRUE(WaitForPause());
    ASSERT_EQ(rig.SectorsIn(0), 198u);
    expectAnswered(400, "buffers filling");
    ASSERT_TRUE(rig.WaitFor([this] { return IsReaderWaiting(); }));
    EXPECT_EQ(rig.SectorsIn(0), 200u);
    // Full: twenty plays, each starts and answers.
    for (uint32_t i = 0; i < 20; ++i) {
        expectAnswered(500 + 10 * i, "buffers full");
        EXPECT_EQ(rig.Get(&CdBlock::playStartFad), 500 + 10 * i);
    }
    EXPECT_EQ(rig.Get(&CdBlock::readerWaitsRunOut), 0u);
    // The program empties the buffers: the last play goes on.
    rig.Command(0x4800, 0, 0);  // ResetSelector: partition 0 emptied
    ASSERT_TRUE(rig.WaitFor([this] { return rig.SectorsIn(0) > 0 && rig.FadOf(0, 0) >= 690; }));
}

// A frame's plays wait for the reader's first sectors only so many times: a program that
// plays in a loop gets the later plays answered at once, their plays started, and the next
// frame waits again.
TEST_F(CdReader, PlaysWaitForTheReaderAtMostAFramesWaits) {
    for (uint32_t i = 0; i < CdBlock::kFrameReaderWaits + 3; ++i) {
        rig.block.WriteRegister(kCdHirq, uint16_t(~HirqMask(kHirqCmok)), 1);
        EXPECT_EQ(Play(150 + 10 * i, 2).cr1, 0x0380) << "play " << i;
        EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqCmok)) << "play " << i;
        EXPECT_EQ(rig.Get(&CdBlock::playStartFad), 150 + 10 * i);
        const int32_t waitsLeft = std::max(CdBlock::kFrameReaderWaits - int32_t(i) - 1, 0);
        EXPECT_EQ(WaitsLeft(), waitsLeft) << "play " << i;
        ASSERT_TRUE(WaitForPause());
    }
    RenewFrameBounds(rig.block);
    EXPECT_EQ(WaitsLeft(), CdBlock::kFrameReaderWaits);
    Play(300, 2);
    EXPECT_EQ(WaitsLeft(), CdBlock::kFrameReaderWaits - 1);
    EXPECT_EQ(rig.Get(&CdBlock::readerWaitsRunOut), 0u);
}

TEST_F(CdReader, DeletingTheBlockWhileTheReaderWaitsEndsTheThread) {
    auto rigWithThread = std::make_unique<CdRig>(true);
    CdRig& waiting = *rigWithThread;
    waiting.InsertDisc();
    waiting.Command(0x3000, 0, 0x0000);
    waiting.block.SetReadWait(0, true);
    waiting.Command(0x1080, 0x0096, 0x0000, 300);
    ASSERT_TRUE(waiting.WaitFor(
        [&] { return waiting.block.Locked([&] { return waiting.block.Rom().IsWaitingForSpace(); }); }));
    // Deleted on a thread of its own, so that a reader that never ends fails the test.
    std::atomic<bool> isDeleted{false};
    std::thread deleting([&] {
        rigWithThread.reset();
        isDeleted = true;
    });
    const bool hasEnded = WaitUntil([&] { return isDeleted.load(); });
    if (!hasEnded) deleting.detach();
    ASSERT_TRUE(hasEnded) << "the reader never ended";
    deleting.join();
}

TEST_F(CdReader, EveryReadOfTheBootHeaderReachesTheHost) {
    Play(150, 1);
    ASSERT_TRUE(WaitForPause());
    Play(150, 2);
    ASSERT_TRUE(WaitForPause());
    EXPECT_EQ(rig.host.BootHeaderCount(), 2u);
    std::lock_guard lock(rig.host.headerLock);
    EXPECT_EQ(rig.host.bootHeaders[1][4], uint8_t(4));  // byte 4 of LBA 0's user data
}

TEST_F(CdReader, ReadErrorReportsTheDiscGone) {
    std::vector<std::string> captions;
    std::mutex captionsLock;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](std::string_view, std::string_view caption) {
        std::lock_guard lock(captionsLock);
        captions.emplace_back(caption);
    });
    rig.drive->FailAt(5);
    Play(150, 10);
    ASSERT_TRUE(WaitForPause());
    SetMessageBoxHandler(previous);
    EXPECT_EQ(captions, (std::vector<std::string>{"Fatal Error"}));
    EXPECT_EQ(rig.SectorsIn(0), 5u);
    EXPECT_TRUE(rig.Get(&CdBlock::dchgState));
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqDchg));
}

TEST_F(CdReader, PlayWithoutConnectionReadsNothingAndEndsAfterASecond) {
    rig.Command(0x3000, 0, 0xFF00);
    const int reads = rig.drive->reads;
    Play(150, 10);
    ASSERT_TRUE(rig.WaitFor([this] { return (rig.Get(&CdBlock::status) & 0x0F) == kCdStatusPaused; }));
    EXPECT_EQ(rig.drive->reads, reads);
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqPend));
}

TEST_F(CdReader, SeekStopsAPlay) {
    Play(150, 300);
    ASSERT_TRUE(rig.WaitFor([this] { return rig.SectorsIn(0) > 2; }));
    rig.Command(0x1180, 0x012C);  // seek to FAD 300
    const uint32_t sectors = rig.SectorsIn(0);
    rig.block.Rom().StopThread();  // a turn the seek met is over once the reader has ended
    EXPECT_LE(rig.SectorsIn(0), sectors + 1);
    EXPECT_EQ(rig.Get(&CdBlock::status), kCdStatusPaused);
    EXPECT_EQ(rig.Get(&CdBlock::positionFad), 300u);
}

// Holds the reader inside its read of one LBA until the test lets it go on.
class ReadGate {
public:
    void Enter() {
        std::unique_lock lock(mutex);
        isEntered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return isOpen; });
    }
    bool WaitUntilEntered() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHangGuard, [this] { return isEntered; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        isOpen = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isEntered = false, isOpen = false;
};

// A command that stops, resets or moves the play while the reader is inside a read: the
// sector of that read never arrives and the position stays where the command left it.
TEST(CdReaderTurn, EndsWithTheCommandThatStopsIt) {
    struct Case {
        const char* name;
        Reply command;
        bool isEmptied;        // the buffers are emptied by the command
        int64_t positionFad;   // -1: where the command left it
    };
    const Case cases[] = {
        {"InitSystem", {0x0400, 0, 0, 0}, true, -1},
        {"AbortFile", {0x7500, 0, 0, 0}, false, -1},
        {"DiskSeek to FAD 300", {0x1180, 0x012C, 0, 0}, false, 300},
    };
    for (const Case& c : cases) {
        auto memoryDrive = std::make_unique<MemoryDrive>();
        ReadGate gate;
        const MemoryDrive::SectorMaker make = memoryDrive->makeSector;
        memoryDrive->makeSector = [&gate, make](int32_t lba, uint8_t* raw) {
            if (lba == 3) gate.Enter();
            make(lba, raw);
        };
        CdRig rig(std::move(memoryDrive), true);
        rig.InsertDisc();
        rig.Command(0x3000, 0, 0x0000);
        rig.block.SetReadWait(0, false);
        rig.Command(0x1080, 0x0096, 0x0000, 50);
        ASSERT_TRUE(gate.WaitUntilEntered()) << c.name;
        rig.Command(c.command.cr1, c.command.cr2, c.command.cr3, c.command.cr4);
        const uint32_t sectors = rig.SectorsIn(0);
        const uint32_t fad = rig.Get(&CdBlock::positionFad);
        gate.Open();
        rig.block.Rom().StopThread();  // the reader's turn is over once it has ended
        EXPECT_EQ(rig.SectorsIn(0), c.isEmptied ? 0u : 3u) << c.name;
        EXPECT_EQ(rig.SectorsIn(0), sectors) << c.name;
        EXPECT_EQ(rig.block.positionFad, c.positionFad < 0 ? fad : uint32_t(c.positionFad)) << c.name;
        EXPECT_NE(rig.block.status & 0x0F, kCdStatusPlaying) << c.name;
    }
}

// Sector reports from another thread never touch a command being entered: every command
// gets CMOK and runs with its own parameters.
TEST(CdReaderReports, NeverMixWithACommandBeingEntered) {
    CdRig rig;
    rig.InsertDisc();
    std::atomic<bool> isReporting{true};
    std::thread reporter([&] {
        while (isReporting) rig.block.Locked([&] { rig.block.ReportSector(); });
    });
    int lost = 0, mixed = 0;
    for (uint32_t i = 0; i < 20000; ++i) {
        const uint16_t filter = uint16_t(i % kCdFilterCount << 8);
        const uint8_t fileNumber = uint8_t(i), channel = uint8_t(i >> 8);
        const uint16_t masks = uint16_t(i * 7), values = uint16_t(i * 13);
        rig.block.WriteRegister(kCdHirq, uint16_t(~HirqMask(kHirqCmok)), 1);
        rig.Command(uint16_t(0x4200 | channel), masks, uint16_t(filter | fileNumber), values);
        if (!(rig.Hirq() & HirqMask(kHirqCmok))) ++lost;
        rig.block.WriteRegister(kCdHirq, uint16_t(~HirqMask(kHirqCmok)), 1);
        const Reply reply = rig.Command(0x4300, 0, filter);
        if (!(rig.Hirq() & HirqMask(kHirqCmok))) ++lost;
        if (!(uint8_t(reply.cr1) == channel && reply.cr2 == masks && reply.cr3 == fileNumber && reply.cr4 == values))
            ++mixed;
    }
    isReporting = false;
    reporter.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(mixed, 0);
}

}  // namespace
