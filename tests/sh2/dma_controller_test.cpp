#include "sh2/dma_controller.h"

#include <vector>

#include "tests/sh2/sh2_rig.h"

namespace {

constexpr uint32_t kSar0 = 0xFFFFFF80, kDar0 = 0xFFFFFF84, kTcr0 = 0xFFFFFF88, kChcr0 = 0xFFFFFF8C;
constexpr uint32_t kVcrDma0 = 0xFFFFFFA0;
constexpr uint32_t kSar1 = 0xFFFFFF90, kDar1 = 0xFFFFFF94, kTcr1 = 0xFFFFFF98, kChcr1 = 0xFFFFFF9C;
constexpr uint32_t kVcrDma1 = 0xFFFFFFA8;
constexpr uint32_t kDmaor = 0xFFFFFFB0;
constexpr uint8_t kLevel = 6;

// Work RAM high holds the bytes 0, 1, 2, ... so that a copy shows where it read.
class DmaControllerTest : public Sh2Rig {
protected:
    DmaControllerTest() {
        for (uint32_t i = 0; i < 0x10000; ++i) bus->WorkRamHigh()[i] = uint8_t(i);
        for (Sh2Processor* cpu : {&master, &slave}) cpu->Write(0xFFFFFEE2, 0xA000 | kLevel << 8, kSizeWord);
    }

    uint32_t Ram(uint32_t address, int size) { return bus->Read(address, size); }
    Sh2DmaChannel& Channel(int n) { return master.dmac->channel[n]; }
};

TEST_F(DmaControllerTest, ChannelsRunAtTheWriteThatMakesThemReady) {
    struct Case { const char* name; uint32_t sar, dar, tcr, chcr, vcr; uint32_t chcrAfter; } cases[] = {
        {"channel 0 clears its IE", kSar0, kDar0, kTcr0, kChcr0, kVcrDma0, 0x5802},
        {"channel 1 keeps its IE", kSar1, kDar1, kTcr1, kChcr1, kVcrDma1, 0x5806},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        masterRequests().clear();
        for (uint32_t i = 0; i < 0x20; ++i) bus->WorkRamHigh()[0x8000 + i] = 0xEE;
        master.Write(kDmaor, 0, kSizeLong);
        master.Write(c.sar, 0x06000100, kSizeLong);
        master.Write(c.dar, 0x06008000, kSizeLong);
        master.Write(c.tcr, 4, kSizeLong);
        master.Write(c.vcr, 0x1234567A, kSizeLong);
        master.Write(c.chcr, 0x5805, kSizeLong);  // DM 1, SM 1, long, IE, DE
        EXPECT_EQ(Ram(0x06008000, kSizeLong), 0xEEEEEEEEu) << "nothing moves while DME is clear";
        master.Write(kDmaor, 1, kSizeLong);
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(Ram(0x06008000 + i, kSizeByte), i) << i;
        EXPECT_EQ(Ram(0x06008010, kSizeByte), 0xEEu) << "no byte past the count";
        EXPECT_EQ(master.Read(c.chcr, kSizeLong), c.chcrAfter);
        EXPECT_EQ(master.Read(c.tcr, kSizeLong), 0u);
        EXPECT_EQ(master.Read(c.sar, kSizeLong), 0x06000110u);
        EXPECT_EQ(masterRequests(), (Requests{{0x7A, kLevel}}));
        // An ended channel stays ended until TE is cleared.
        master.Write(kDmaor, 1, kSizeLong);
        EXPECT_EQ(masterRequests().size(), 1u);
    }
}

TEST_F(DmaControllerTest, UnitsAndSteps) {
    std::vector<uint8_t> sixteenByteUnits;
    for (uint8_t i = 0; i < 32; ++i) sixteenByteUnits.push_back(i);
    sixteenByteUnits.push_back(0xEE);
    struct Case {
        const char* name; uint32_t chcr; uint32_t tcr;
        uint32_t sarAfter, darAfter; std::vector<uint8_t> destination;
    } cases[] = {
        {"bytes, both up", 0x5001, 3, 0x06000103, 0x06009003, {0x00, 0x01, 0x02, 0xEE}},
        {"words, both up", 0x5401, 3, 0x06000106, 0x06009006, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xEE}},
        {"words, source down", 0x6401, 2, 0x060000FC, 0x06009004, {0x00, 0x01, 0xFE, 0xFF, 0xEE}},
        {"longs, destination fixed", 0x1801, 2, 0x06000108, 0x06009000, {0x04, 0x05, 0x06, 0x07, 0xEE}},
        {"16-byte units, count 5", 0x5C01, 5, 0x06000120, 0x06009020, sixteenByteUnits},
        {"count 0 moves nothing", 0x5801, 0, 0x06000100, 0x06009000, {0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 0x40; ++i) bus->WorkRamHigh()[0x9000 + i] = 0xEE;
        master.Write(kDmaor, 1, kSizeLong);
        master.Write(kSar0, 0x06000100, kSizeLong);
        master.Write(kDar0, 0x06009000, kSizeLong);
        master.Write(kTcr0, c.tcr, kSizeLong);
        master.Write(kChcr0, c.chcr, kSizeLong);
        EXPECT_EQ(Channel(0).SAR, c.sarAfter);
        EXPECT_EQ(Channel(0).DAR, c.darAfter);
        EXPECT_EQ(Channel(0).TCR, 0u);
        EXPECT_EQ(Channel(0).CHCR, (c.chcr | Sh2DmaController::kTe) & ~Sh2DmaController::kDe);
        for (size_t i = 0; i < c.destination.size(); ++i)
            EXPECT_EQ(Ram(0x06009000 + uint32_t(i), kSizeByte), c.destination[i]) << "byte " << i;
    }
}

TEST_F(DmaControllerTest, NothingRunsUnlessEveryEnableAgrees) {
    struct Case { const char* name; uint32_t dmaor; uint32_t chcr; bool isRun; } cases[] = {
        {"ready", 0x1, 0x5801, true},
        {"address error", 0x5, 0x5801, false},
        {"NMI flag", 0x3, 0x5801, false},
        {"no master enable", 0x0, 0x5801, false},
        {"transfer end still set", 0x1, 0x5803, false},
        {"channel disabled", 0x1, 0x5800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel(0) = Sh2DmaChannel{};
        master.Write(kSar0, 0x06000100, kSizeLong);
        master.Write(kDar0, 0x06009000, kSizeLong);
        master.Write(kTcr0, 1, kSizeLong);
        master.dmac->DMAOR = c.dmaor;
        master.Write(kChcr0, c.chcr, kSizeLong);
        EXPECT_EQ(Channel(0).TCR, c.isRun ? 0u : 1u);
    }
}

TEST_F(DmaControllerTest, TheEndInterruptGoesToTheMaster) {
    // The slave's controller, with its own vector and level; count 0 still ends the channel.
    slave.Write(0xFFFFFEE2, 0x0300, kSizeWord);
    slave.Write(kVcrDma0, 0x55, kSizeLong);
    slave.Write(kTcr0, 0, kSizeLong);
    slave.Write(kDmaor, 1, kSizeLong);
    slave.Write(kChcr0, 0x5805, kSizeLong);
    EXPECT_EQ(masterRequests(), (Requests{{0x55, 3}}));
    EXPECT_TRUE(slaveRequests().empty());
    EXPECT_EQ(slave.dmac->channel[0].CHCR, 0x5802u);
}

TEST_F(DmaControllerTest, RegistersAreStoredWholeAndCountsMasked) {
    master.Write(kTcr0, 0xFFFFFFFF, kSizeLong);
    EXPECT_EQ(master.Read(kTcr0, kSizeLong), 0x00FFFFFFu);
    master.Write(0xFFFFFE71, 0x1FF, kSizeWord);
    EXPECT_EQ(master.Read(0xFFFFFE71, kSizeByte), 0xFFu);
    master.Write(0xFFFFFE72, 0x02, kSizeByte);
    EXPECT_EQ(Channel(1).DRCR, 0x02);
    master.Write(0xFFFFFF84, 0xABCD, kSizeWord);
    EXPECT_EQ(master.Read(0xFFFFFF84, kSizeByte), 0xABCDu);
    // The window repeats in every 64 KB page from 0xFF000000; offsets without a register read 0.
    EXPECT_EQ(master.Read(0xFF12FF84, kSizeLong), 0xABCDu);
    master.Write(0xFFFFFFA4, 0x1234, kSizeLong);
    EXPECT_EQ(master.Read(0xFFFFFFA4, kSizeLong), 0u);
}

TEST_F(DmaControllerTest, ATransferThatWritesItsOwnRegistersEnds) {
    // Source words that re-arm channel 0 with the largest count, written to TCR0 and CHCR0.
    WriteBigEndian32(bus->WorkRamHigh() + 0x2000, 0x00FFFFFF);
    WriteBigEndian32(bus->WorkRamHigh() + 0x2004, 0x00001801);
    master.Write(kDmaor, 1, kSizeLong);
    master.Write(kSar0, 0x06002000, kSizeLong);
    master.Write(kDar0, kTcr0, kSizeLong);
    master.Write(kTcr0, 2, kSizeLong);
    master.Write(kChcr0, 0x5801, kSizeLong);  // longs, both up: TCR0 then CHCR0
    EXPECT_EQ(Channel(0).TCR, 0u);
    EXPECT_EQ(Channel(0).CHCR & 3, 2u);
    EXPECT_EQ(Channel(0).SAR, 0x06002008u);
}

TEST_F(DmaControllerTest, AFrameMovesNoMoreThanItsBoundHoweverOftenTheChannelsRestart) {
    // Each start asks for the largest count of longs from an address that counts up, so the
    // source address shows the bytes moved; the destination stays put.
    constexpr uint32_t kSource = 0x06000000;
    struct Start { const char* name; uint32_t chcr, sar, tcr; uint32_t movedBytes; } starts[] = {
        {"channel 0, the whole bound", kChcr0, kSar0, kTcr0, Sh2DmaController::kFrameByteBudget},
        {"channel 0 again: nothing left", kChcr0, kSar0, kTcr0, 0},
        {"channel 1 shares the bound", kChcr1, kSar1, kTcr1, 0},
    };
    master.dmac->StartFrame();
    master.Write(kDmaor, 1, kSizeLong);
    master.Write(kDar0, 0x06008000, kSizeLong);
    master.Write(kDar1, 0x06008000, kSizeLong);
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        master.Write(start.sar, kSource, kSizeLong);
        master.Write(start.tcr, Sh2DmaController::kCountMask, kSizeLong);
        master.Write(start.chcr, 0x1801, kSizeLong);  // longs, the source up
        EXPECT_EQ(master.Read(start.sar, kSizeLong) - kSource, start.movedBytes);
        EXPECT_EQ(master.Read(start.tcr, kSizeLong), 0u) << "the transfer ends as usual";
        EXPECT_EQ(master.Read(start.chcr, kSizeLong) & 3, 2u);
    }
    // The next frame moves again, a small count whole.
    master.dmac->StartFrame();
    master.Write(kSar0, kSource, kSizeLong);
    master.Write(kTcr0, 16, kSizeLong);
    master.Write(kChcr0, 0x1801, kSizeLong);
    EXPECT_EQ(Channel(0).SAR - kSource, 64u);
    EXPECT_EQ(master.dmac->frameBytesLeft, Sh2DmaController::kFrameByteBudget - 64);
}

}  // namespace
