#include "cd_rig.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <chrono>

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
    void Play(uint32_t fad, uint16_t count) {
        rig.Command(uint16_t(0x1080 | fad >> 16), uint16_t(fad), 0x0000, count);
    }
    bool WaitForPause() {
        return rig.WaitFor([this] { return (rig.Get(&CdBlock::status) & 0x0F) == kCdStatusPaused; });
    }
    uint32_t LbaOfSector(uint32_t partition, size_t sector) {
        uint32_t lba = 0;
        for (int i = 3; i >= 0; --i) lba = lba << 8 | rig.ByteOf(partition, sector * 2048 + i);
        return lba;
    }
    bool IsReaderWaiting() { return rig.block.Locked([this] { return rig.block.Rom().IsWaitingForSpace(); }); }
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
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(rig.SectorsIn(0), 199u);
    EXPECT_TRUE(IsReaderWaiting());
    // Two more make room: the reader goes on until the buffers are full again.
    rig.Command(0x6300, 0, 0x0000, 2);
    ASSERT_TRUE(rig.WaitFor([this] { return rig.SectorsIn(0) == 200; }));
    EXPECT_EQ(LbaOfSector(0, 199), 202u);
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
    const auto start = Clock::now();
    rigWithThread.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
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
    ASSERT_TRUE(rig.WaitFor([this] { return (rig.Get(&CdBlock::status) & 0x0F) == kCdStatusPaused; }, 5000));
    EXPECT_EQ(rig.drive->reads, reads);
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqPend));
}

TEST_F(CdReader, SeekStopsAPlay) {
    Play(150, 300);
    ASSERT_TRUE(rig.WaitFor([this] { return rig.SectorsIn(0) > 2; }));
    rig.Command(0x1180, 0x012C);  // seek to FAD 300
    const uint32_t sectors = rig.SectorsIn(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_LE(rig.SectorsIn(0), sectors + 1);
    EXPECT_EQ(rig.Get(&CdBlock::status), kCdStatusPaused);
    EXPECT_EQ(rig.Get(&CdBlock::positionFad), 300u);
}

}  // namespace
