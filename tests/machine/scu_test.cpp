/*
 * Drives an Scu through its registers and interrupt calls and checks what reaches the host. A
 * source raised by RequestInterrupt is delivered at once or stays as a bit in the status word at
 * 0xA4; a write to the mask at 0xA0 or the acknowledge at 0xA8 then releases what it allows, and
 * the delivery clears the bit. RecordingScuHost keeps adding deliveries to one list, so clear it
 * before checking a second one. The Scu here has no bus, so these tests must stay with paths that
 * do without one.
 */
#include "machine/scu/scu.h"

#include <gtest/gtest.h>

#include "tests/machine/scu_test_rig.h"

namespace {

using Request = RecordingScuHost::Request;

class ScuInterruptTest : public ::testing::Test {
protected:
    void Write(uint32_t offset, uint32_t value, int size = kSizeLong) {
        scu.WriteRegister(nullptr, offset, value, size);
    }
    uint32_t Read(uint32_t offset, int size = kSizeLong) {
        return scu.ReadRegister(nullptr, offset, size);
    }

    // Declared before scu, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    RecordingScuHost host;
    Scu scu{host, nullptr};
};

TEST(ScuInterruptSources, VectorIsSourcePlus0x40AndLevelsFollowTheTable) {
    // Indexed by source number. Source 17, for example, has status bit 17, vector 0x40 + 17 = 0x51
    // and level 7.
    const uint8_t levels[32] = {15, 14, 13, 12, 11, 10, 9, 8, 8, 6, 6, 5, 3, 2, 0, 0,
                                7,  7,  7,  7,  4,  4,  4, 4, 1, 1, 1, 1, 1, 1, 1, 1};
    for (uint32_t n = 0; n < 32; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ScuInterruptSources[n].statusBit, n);
        EXPECT_EQ(ScuInterruptSources[n].vector, 0x40 + n);
        EXPECT_EQ(ScuInterruptSources[n].level, levels[n]);
    }
    EXPECT_STREQ(ScuInterruptSources[11].name, "DMA-LEVEL0End");
    EXPECT_STREQ(ScuInterruptSources[17].name, "A-Bus 2(CDDV_DRDY)");
}

TEST_F(ScuInterruptTest, MaskAfterResetHoldsSourceZeroUntilTheMaskOpens) {
    EXPECT_EQ(Read(0xA0), 0xBFFFu);
    scu.RequestInterrupt(kScuVBlankIn);
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(Read(0xA4), 1u);

    // A set mask bit holds its source back. 0xBFFF sets bits 0 to 15 except 14; 0xBFFE opens bit 0
    // too, and the write itself delivers what was pending.
    Write(0xA0, 0xBFFE);
    EXPECT_EQ(host.requests, (std::vector<Request>{{0x40, 15}}));
    EXPECT_EQ(Read(0xA4), 0u);
}

TEST_F(ScuInterruptTest, SourceFourteenIsTheOnlyOneUnmaskedAfterReset) {
    // The sixteen requests leave 0xBFFF pending, the same bits as the mask; only 14 gets through,
    // as vector 0x40 + 14 = 0x4E.
    for (int n = 0; n < 16; ++n) scu.RequestInterrupt(n);
    EXPECT_EQ(host.requests, (std::vector<Request>{{0x4E, 0}}));
    EXPECT_EQ(scu.InterruptStatus(), 0xBFFFu);
}

TEST_F(ScuInterruptTest, MaskWriteDeliversPendingSourcesInAscendingOrderAndKeepsMaskedOnes) {
    // Raised as 3, 1, 7 but delivered as 1, 3: the order comes from the bit numbers, not from the
    // requests.
    scu.RequestInterrupt(kScuTimer0);
    scu.RequestInterrupt(kScuVBlankOut);
    scu.RequestInterrupt(kScuSmpc);
    Write(0xA0, 0xFFF5);  // opens 1 and 3; 7 stays masked
    EXPECT_EQ(host.Vectors(), (std::vector<uint8_t>{0x41, 0x43}));
    EXPECT_EQ(scu.InterruptStatus(), 1u << kScuSmpc);
}

TEST_F(ScuInterruptTest, ABusSourcesWaitForTheAcknowledgeWrite) {
    Write(0xA0, 0);
    // The mask is fully open, so only the missing acknowledge holds source 17 back.
    scu.RequestInterrupt(17);
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(scu.InterruptStatus(), 1u << 17);

    Write(0xA8, 1);
    EXPECT_EQ(host.requests, (std::vector<Request>{{0x51, 7}}));
    // The 1 written above is gone once the source is delivered.
    EXPECT_EQ(Read(0xA8), 0u);
    EXPECT_EQ(scu.InterruptStatus(), 0u);
}

TEST_F(ScuInterruptTest, SourceSixteenIsNotHeldAndAZeroAcknowledgeDeliversOnlyIt) {
    Write(0xA0, 0);
    scu.RequestInterrupt(16);
    EXPECT_EQ(host.requests, (std::vector<Request>{{0x50, 7}}));

    host.requests.clear();
    // Sets the bits without a delivery, unlike RequestInterrupt, so the zero write finds both
    // pending.
    scu.SetInterruptStatusBits((1u << 16) | (1u << 17));
    Write(0xA8, 0);
    EXPECT_EQ(host.requests, (std::vector<Request>{{0x50, 7}}));
    EXPECT_EQ(scu.InterruptStatus(), 1u << 17);
}

TEST_F(ScuInterruptTest, StatusSetByTheCdBlockIsDeliveredByTheNextAcknowledge) {
    // Opens only 18 and 20; one acknowledge then delivers both.
    Write(0xA0, ~(1u << 18) & ~(1u << 20));
    scu.SetInterruptStatusBits((1u << 18) | (1u << 19) | (1u << 20));
    EXPECT_TRUE(host.requests.empty());
    Write(0xA8, 1);
    EXPECT_EQ(host.Vectors(), (std::vector<uint8_t>{0x52, 0x54}));
    EXPECT_EQ(scu.InterruptStatus(), 1u << 19);  // masked: still pending
}

TEST_F(ScuInterruptTest, ClearInterruptStatusClearsOneBitOnly) {
    scu.SetInterruptStatusBits(0x81);
    // Takes a source number, not a mask: 7 removes 0x80 from 0x81.
    scu.ClearInterruptStatus(kScuSmpc);
    EXPECT_EQ(scu.InterruptStatus(), 0x01u);
}

TEST_F(ScuInterruptTest, RegistersStoreWholeValuesAtTheirExactOffsetOnly) {
    struct Case {
        uint32_t offset;
        uint32_t value;
        int size;
        uint32_t readOffset;
        uint32_t expected;
    } cases[] = {
        {0x90, 0x12345, kSizeLong, 0x90, 0x345},        // T0C keeps 10 bits
        {0xA3, 0x01, kSizeByte, 0xA0, 0xBFFF},          // inside IMS: no register
        {0xA0, 0x1234, kSizeByte, 0xA0, 0x1234},        // whole value, whatever the size
        {0xA4, 0xFFFF, kSizeLong, 0xA4, 0},             // IST is read only
        {0x94, 0xABCDEF01, kSizeLong, 0x94, 0xABCDEF01},  // T1S
        {0x98, 0x101, kSizeWord, 0x98, 0x101},          // T1MD
        {0x60, 7, kSizeLong, 0x60, 7},                  // DSTP
        {0x7C, 0x2200, kSizeLong, 0x7C, 0x2200},        // DSTA
        {0xB0, 1, kSizeLong, 0xB0, 1},                  // ASR0
        {0xB4, 2, kSizeLong, 0xB4, 2},                  // ASR1
        {0xB8, 3, kSizeLong, 0xB8, 3},                  // AREF
        {0xC4, 4, kSizeLong, 0xC4, 4},                  // RSEL
        {0xC8, 5, kSizeLong, 0xC8, 5},                  // VER
        {0x00, 0x06001000, kSizeLong, 0x00, 0x06001000},  // D0R
        {0x4C, 0x101, kSizeLong, 0x4C, 0x101},          // D2AD
        {0x54, 0x1000007, kSizeLong, 0x54, 0x1000007},  // D2MD
        {0x58, 9, kSizeLong, 0x58, 0},                  // no register
        {0xCC, 9, kSizeLong, 0xCC, 0},                  // no register
        {0x1FFFC, 9, kSizeLong, 0x1FFFC, 0},            // no register
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "offset 0x" << c.offset);
        // A new Scu for each row, so the 0xA3 row can expect the reset mask whatever the rows
        // before it wrote.
        Scu fresh(host, nullptr);
        fresh.WriteRegister(nullptr, c.offset, c.value, c.size);
        EXPECT_EQ(fresh.ReadRegister(nullptr, c.readOffset, kSizeLong), c.expected);
    }
}

TEST_F(ScuInterruptTest, StatusReadsWholeAtA4AndItsLowByteAtA7) {
    scu.SetInterruptStatusBits(0x12345);
    EXPECT_EQ(Read(0xA4), 0x12345u);
    EXPECT_EQ(Read(0xA7, kSizeByte), 0x45u);
    // Bits 16 to 23 hold 0x01, yet a byte read at 0xA5 gives 0.
    EXPECT_EQ(Read(0xA5, kSizeByte), 0u);
}

TEST_F(ScuInterruptTest, ResetRestoresRegistersAndKeepsDmaLevelsAndProgramRam) {
    Write(0x00, 0x06000000);
    Write(0x90, 5);
    Write(0xA0, 0);
    scu.dsp.programRam[3] = 0x12345678;
    scu.dsp.dataRam[2][7] = 9;
    scu.dsp.RX = 4;
    scu.SetInterruptStatusBits(1);
    scu.level2StartDelay = 2;

    scu.Reset();
    EXPECT_EQ(Read(0x00), 0x06000000u);
    EXPECT_EQ(Read(0x90), 0u);
    EXPECT_EQ(Read(0xA0), 0xBFFFu);
    EXPECT_EQ(scu.InterruptStatus(), 0u);
    EXPECT_EQ(scu.level2StartDelay, -1);
    // The reset treats the DSP's parts differently: programRam and RX keep their values, while
    // dataRam is cleared and cachedRX goes to its start value.
    EXPECT_EQ(scu.dsp.programRam[3], 0x12345678u);
    EXPECT_EQ(scu.dsp.dataRam[2][7], 0u);
    EXPECT_EQ(scu.dsp.RX, 4u);
    EXPECT_EQ(scu.dsp.cachedRX, 0x00FFFFFFu);
    EXPECT_EQ(scu.dsp.cachedRY, 0x00FFFFFFu);
    EXPECT_EQ(scu.dma[1].endSource, 10u);
    EXPECT_EQ(scu.dma[2].statusBit, 5u);
}

}  // namespace
