/*
 * Programs the two DMA channels through their registers and checks the bytes moved, the registers
 * afterwards and the interrupt requests. A channel runs inside the register write that makes it
 * ready, be it CHCR or DMAOR, so source, destination and count are written first and the results
 * can be read straight after. The two channels of a controller share a bound on the bytes moved
 * per frame; what lies past it waits for RenewFrameBounds. End interrupts from either CPU's
 * controller are looked for in the master's requests.
 */
#include "sh2/dma_controller.h"

#include <vector>

#include "tests/frame_change.h"
#include "tests/sh2/sh2_rig.h"

namespace {

constexpr uint32_t kSar0 = 0xFFFFFF80, kDar0 = 0xFFFFFF84, kTcr0 = 0xFFFFFF88, kChcr0 = 0xFFFFFF8C;
constexpr uint32_t kVcrDma0 = 0xFFFFFFA0;
constexpr uint32_t kSar1 = 0xFFFFFF90, kDar1 = 0xFFFFFF94, kTcr1 = 0xFFFFFF98, kChcr1 = 0xFFFFFF9C;
constexpr uint32_t kVcrDma1 = 0xFFFFFFA8;
constexpr uint32_t kDmaor = 0xFFFFFFB0;
// The DMA priority that the fixture puts into bits 8 to 11 of both CPUs' IPRA.
constexpr uint8_t kLevel = 6;

// Work RAM high holds the bytes 0, 1, 2, ... so that a copy shows where it read.
class DmaControllerTest : public Sh2Rig {
protected:
    DmaControllerTest() {
        for (uint32_t i = 0; i < 0x10000; ++i) bus->WorkRamHigh()[i] = uint8_t(i);
        for (Sh2Processor* cpu : {&master, &slave}) cpu->Write(0xFFFFFEE2, 0xA000 | kLevel << 8, kSizeWord);
    }

    uint32_t Ram(uint32_t address, int size) { return bus->Read(address, size); }
    // The master's channels, read directly to see a register without going through the bus window.
    Sh2DmaChannel& Channel(int n) { return master.dmac->channel[n]; }
};

// CHCR is written while DME is clear, so here the DMAOR write is what starts the transfer. Four
// longs go from 0x06000100 to 0x06008000, which moves SAR on by 0x10. At the end TE is set and DE
// cleared: 0x5805 becomes 0x5802 on channel 0, which loses IE too, and 0x5806 on channel 1.
TEST_F(DmaControllerTest, ChannelsRunAtTheWriteThatMakesThemReady) {
    struct Case { const char* name; uint32_t sar, dar, tcr, chcr, vcr; uint32_t chcrAfter; } cases[] = {
        {"channel 0 clears its IE", kSar0, kDar0, kTcr0, kChcr0, kVcrDma0, 0x5802},
        {"channel 1 keeps its IE", kSar1, kDar1, kTcr1, kChcr1, kVcrDma1, 0x5806},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases expect exactly one request, so the first one's must be gone.
        masterRequests().clear();
        for (uint32_t i = 0; i < 0x20; ++i) bus->WorkRamHigh()[0x8000 + i] = 0xEE;
        // Clears the DME left by the case before, or the CHCR write below would start the transfer
        // at once.
        master.Write(kDmaor, 0, kSizeLong);
        master.Write(c.sar, 0x06000100, kSizeLong);
        master.Write(c.dar, 0x06008000, kSizeLong);
        master.Write(c.tcr, 4, kSizeLong);
        // The request has just the low byte, 0x7A, as its vector.
        master.Write(c.vcr, 0x1234567A, kSizeLong);
        master.Write(c.chcr, 0x5805, kSizeLong);  // DM 1, SM 1, long, IE, DE
        EXPECT_EQ(Ram(0x06008000, kSizeLong), 0xEEEEEEEEu) << "nothing moves while DME is clear";
        master.Write(kDmaor, 1, kSizeLong);
        // The source starts at a multiple of 256, so the byte at offset i is i.
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(Ram(0x06008000 + i, kSizeByte), i) << i;
        EXPECT_EQ(Ram(0x06008010, kSizeByte), 0xEEu) << "no byte past the count";
        EXPECT_EQ(master.Read(c.chcr, kSizeLong), c.chcrAfter);
        EXPECT_EQ(master.Read(c.tcr, kSizeLong), 0u);
        EXPECT_EQ(master.Read(c.sar, kSizeLong), 0x06000110u);
        EXPECT_EQ(masterRequests(), (Requests{{0x7A, kLevel}}));
        // An ended channel stays ended until TE is cleared.
        master.Write(kDmaor, 1, kSizeLong);
        // Writing DMAOR again would start the channel anew, and add a request, if TE did not hold
        // it back.
        EXPECT_EQ(masterRequests().size(), 1u);
    }
}

// CHCR holds DM in bits 14 and 15, SM in 12 and 13 (0 fixed, 1 up, 2 down) and the unit in 10 and
// 11. With the source going down, 0x6401 reads the word at 0x100, then the one at 0xFE, and leaves
// SAR at 0xFC. In 16-byte units the count is in longs and rounds up to whole units: 5 moves two
// units, 32 bytes.
TEST_F(DmaControllerTest, UnitsAndSteps) {
    std::vector<uint8_t> sixteenByteUnits;
    for (uint8_t i = 0; i < 32; ++i) sixteenByteUnits.push_back(i);
    // Each expected list ends with the filler byte, which shows that nothing was written past the
    // last unit.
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
        // Filler that none of the copied source bytes equals.
        for (uint32_t i = 0; i < 0x40; ++i) bus->WorkRamHigh()[0x9000 + i] = 0xEE;
        master.Write(kDmaor, 1, kSizeLong);
        master.Write(kSar0, 0x06000100, kSizeLong);
        master.Write(kDar0, 0x06009000, kSizeLong);
        master.Write(kTcr0, c.tcr, kSizeLong);
        // DME is already set, so this write starts the transfer; it also clears the TE that the
        // last case left.
        master.Write(kChcr0, c.chcr, kSizeLong);
        EXPECT_EQ(Channel(0).SAR, c.sarAfter);
        EXPECT_EQ(Channel(0).DAR, c.darAfter);
        EXPECT_EQ(Channel(0).TCR, 0u);
        EXPECT_EQ(Channel(0).CHCR, (c.chcr | Sh2DmaController::kTe) & ~Sh2DmaController::kDe);
        for (size_t i = 0; i < c.destination.size(); ++i)
            EXPECT_EQ(Ram(0x06009000 + uint32_t(i), kSizeByte), c.destination[i]) << "byte " << i;
    }
}

// In DMAOR, bit 0 is DME, bit 1 the NMI flag and bit 2 the address error flag; either flag stops
// the channels even with DME set.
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
        // Clears the last case's CHCR, so that writing the addresses and the count finds a
        // disabled channel.
        Channel(0) = Sh2DmaChannel{};
        master.Write(kSar0, 0x06000100, kSizeLong);
        master.Write(kDar0, 0x06009000, kSizeLong);
        master.Write(kTcr0, 1, kSizeLong);
        // Set in the field and not by a register write, so that the CHCR write below is the one
        // place where the transfer could start.
        master.dmac->DMAOR = c.dmaor;
        master.Write(kChcr0, c.chcr, kSizeLong);
        // The count is one long: 0 if it moved, still 1 if the channel never ran.
        EXPECT_EQ(Channel(0).TCR, c.isRun ? 0u : 1u);
    }
}

TEST_F(DmaControllerTest, TheEndInterruptGoesToTheMaster) {
    // The slave's controller, with its own vector and level; count 0 still ends the channel.
    slave.Write(0xFFFFFEE2, 0x0300, kSizeWord);
    // Vector 0x55 and level 3 differ from what the fixture gave the master, so the request shows
    // whose settings were used.
    slave.Write(kVcrDma0, 0x55, kSizeLong);
    slave.Write(kTcr0, 0, kSizeLong);
    slave.Write(kDmaor, 1, kSizeLong);
    slave.Write(kChcr0, 0x5805, kSizeLong);
    EXPECT_EQ(masterRequests(), (Requests{{0x55, 3}}));
    EXPECT_TRUE(slaveRequests().empty());
    EXPECT_EQ(slave.dmac->channel[0].CHCR, 0x5802u);
}

TEST_F(DmaControllerTest, RegistersAreStoredWholeAndCountsMasked) {
    // The transfer count has 24 bits.
    master.Write(kTcr0, 0xFFFFFFFF, kSizeLong);
    EXPECT_EQ(master.Read(kTcr0, kSizeLong), 0x00FFFFFFu);
    // DRCR keeps 8 bits, even of a word write.
    master.Write(0xFFFFFE71, 0x1FF, kSizeWord);
    EXPECT_EQ(master.Read(0xFFFFFE71, kSizeByte), 0xFFu);
    master.Write(0xFFFFFE72, 0x02, kSizeByte);
    EXPECT_EQ(Channel(1).DRCR, 0x02);
    // For these registers the access size is ignored: a word write sets the register and a byte
    // read returns it whole.
    master.Write(0xFFFFFF84, 0xABCD, kSizeWord);
    EXPECT_EQ(master.Read(0xFFFFFF84, kSizeByte), 0xABCDu);
    // The window repeats in every 64 KB page from 0xFF000000; offsets without a register read 0.
    EXPECT_EQ(master.Read(0xFF12FF84, kSizeLong), 0xABCDu);
    master.Write(0xFFFFFFA4, 0x1234, kSizeLong);
    EXPECT_EQ(master.Read(0xFFFFFFA4, kSizeLong), 0u);
}

// The running transfer goes by the count it started with. Its first long puts 0xFFFFFF into TCR0
// and its second sets DE with TE clear in CHCR0, yet it stops after two longs, with SAR 8 further
// on, and its own end state replaces what it wrote.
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

// A transfer past the frame's bound stays in progress (DE set, TE clear, SAR and TCR where
// it stands) and goes on at the frame change; the other channel shares the bound.
TEST_F(DmaControllerTest, AFrameMovesNoMoreThanItsBoundAndTheRestWaitsForTheFrameChange) {
    constexpr uint32_t kSource = 0x06000000;
    // 16 longs, 64 bytes, more than one frame may move.
    constexpr uint32_t kLongs = Sh2DmaController::kFrameBytes / 4 + 16;
    master.Write(kDmaor, 1, kSizeLong);
    master.Write(kDar0, 0x06008000, kSizeLong);
    master.Write(kDar1, 0x06008000, kSizeLong);
    for (uint32_t sar : {kSar0, kSar1}) master.Write(sar, kSource, kSizeLong);
    master.Write(kTcr0, kLongs, kSizeLong);
    master.Write(kTcr1, 4, kSizeLong);
    // The destination is fixed, so however long the transfer is, it overwrites one long only.
    master.Write(kChcr0, 0x1805, kSizeLong);  // longs, the source up, IE
    // Enabled like channel 0, but the bound is already spent, so its 16 bytes have to wait.
    master.Write(kChcr1, 0x1801, kSizeLong);
    EXPECT_TRUE(master.dmac->bytes.IsSpent());
    EXPECT_EQ(Channel(0).SAR - kSource, Sh2DmaController::kFrameBytes);
    EXPECT_EQ(Channel(0).TCR, 16u);
    EXPECT_EQ(Channel(0).CHCR & 3, 1u) << "DE set, TE clear";
    EXPECT_EQ(Channel(1).SAR, kSource) << "channel 1 waits: nothing left";
    EXPECT_TRUE(masterRequests().empty());
    // Stands for the frame change: channel 0 moves its last 64 bytes and channel 1 its 16, the 80
    // spent below.
    RenewFrameBounds(*master.dmac);
    EXPECT_EQ(Channel(0).SAR - kSource, Sh2DmaController::kFrameBytes + 64);
    EXPECT_EQ(Channel(1).SAR - kSource, 16u);
    for (int n : {0, 1}) EXPECT_EQ(Channel(n).CHCR & 3, 2u) << n;
    EXPECT_EQ(masterRequests().size(), 1u) << "channel 0 ends once";
    EXPECT_EQ(master.dmac->bytes.Spent(), 80u);
}

// Awaited chains of more than a frame's bound, each transfer started once the one before has
// ended (TE polled), arrive whole over as many frames as they need, each ending once, on both
// channels of both controllers and in every unit.
TEST_F(DmaControllerTest, AwaitedChainsPastTheFrameBoundArriveWholeEachEndingOnce) {
    struct Case {
        const char* name;
        bool isSlave;
        int channel;
        uint32_t unit;  // TS: 0 byte, 1 word, 2 long, 3 16 bytes
        std::vector<uint32_t> bytes;
    };
    const Case cases[] = {
        {"master channel 0, six 512 KB in longs", false, 0, 2, std::vector<uint32_t>(6, 0x80000)},
        {"master channel 1, two 1 MB and 64 bytes in 16-byte units", false, 1, 3, {0x100000, 0x100000, 64}},
        {"slave channel 0, two 1 MB and 64 bytes in words", true, 0, 1, {0x100000, 0x100000, 64}},
        {"slave channel 1, six 512 KB in 16-byte units", true, 1, 3, std::vector<uint32_t>(6, 0x80000)},
    };
    // The last 16 bytes of work RAM high. A 1 MB transfer writes over them too, which changes
    // nothing because it writes the pattern they already hold.
    constexpr uint32_t kSource = 0x060FFFF0;  // fixed: every move reads the same bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sh2Processor& cpu = c.isSlave ? slave : master;
        // Channel 1's registers lie 0x10 above channel 0's.
        const uint32_t offset = 0x10 * uint32_t(c.channel);
        const uint32_t unitBytes = c.unit == 3 ? 16 : 1u << c.unit;
        masterRequests().clear();
        cpu.Write(kDmaor, 1, kSizeLong);
        // Counts frame changes over the whole chain, not per transfer.
        int frames = 0;
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            // Every byte of the source alike, so that every unit reads the same pattern.
            const uint32_t pattern = (0xA0u + uint32_t(n)) * 0x01010101u;
            for (uint32_t i = 0; i < 16; i += 4) WriteBigEndian32(bus->WorkRamHigh() + 0xFFFF0 + i, pattern);
            cpu.Write(kSar0 + offset, kSource, kSizeLong);
            cpu.Write(kDar0 + offset, 0x06000000, kSizeLong);
            // A 16-byte unit counts 4; the source stays put, the destination goes up.
            cpu.Write(kTcr0 + offset, c.bytes[n] / (c.unit == 3 ? 4 : unitBytes), kSizeLong);
            // Destination up, source fixed, IE and DE: 0x4805 for longs. IE has to be given each
            // time, since channel 0 loses it at the end.
            cpu.Write(kChcr0 + offset, 0x4000u | c.unit << 10 | 5, kSizeLong);
            while (!(cpu.Read(kChcr0 + offset, kSizeLong) & Sh2DmaController::kTe)) {
                // The n transfers before this one have raised one request each, and this one may
                // raise its own only at its end.
                ASSERT_EQ(masterRequests().size(), n) << "no end while in progress";
                RenewFrameBounds(*cpu.dmac);
                // Stops the loop if a transfer never sets TE.
                ASSERT_LT(++frames, 10);
            }
            ASSERT_EQ(masterRequests().size(), n + 1) << "transfer " << n << " ends once";
            EXPECT_EQ(Ram(0x06000000, kSizeLong), pattern) << n;
            // The last long of the destination, written by the final unit.
            EXPECT_EQ(Ram(0x06000000 + c.bytes[n] - 4, kSizeLong), pattern) << n << " arrived whole";
            // Clears TE and IE, so the channel is idle while the next transfer's addresses and
            // count are written.
            cpu.Write(kChcr0 + offset, 0, kSizeLong);
        }
        // Without a single wait the chain would have stayed within the bound and shown nothing
        // about going on.
        EXPECT_GE(frames, 1);
        // Gives the next case a full bound, since two cases run on each controller.
        RenewFrameBounds(*cpu.dmac);
    }
}

}  // namespace
