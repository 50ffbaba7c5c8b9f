/*
 * Checks how a Vdp2 stores, reads back and decodes its registers, both through WriteRegister and
 * ReadRegister and through the window that shares one address range with colour RAM. Most tests
 * run a table of cases, each on a new Vdp2, so a dropped write shows as the zero the register
 * started with. A TVMD write also sets width, height, interlace and hiRes, and the result can
 * depend on the writes before it, so those tests run sequences on one object. The Reset test fills
 * registers, memories and window state first, then checks which of them survive.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recording_listener.h"
#include "vdp2/vdp2.h"

namespace {

namespace reg = Vdp2Register;

// The size is a code, not a byte count: 0 is a byte, 1 a 16-bit word, 2 a 32-bit long.
struct Write {
    uint32_t offset, value;
    int size;
};

TEST(Vdp2Registers, WritesByOffsetAndSize) {
    struct Case {
        const char* what;
        Write write;
        uint32_t readOffset;
        uint32_t expected;
    };
    // A long is two word writes: 0x12345678 at SCXIN0 leaves 0x1234 there and 0x5678 two bytes on.
    // A byte is not placed in one half of its register: 0x12 at BGON's even offset gives 0x0012,
    // with the upper half zero.
    const Case cases[] = {
        {"word write stores the word", {reg::BGON, 0x0013, 1}, reg::BGON, 0x0013},
        {"byte at an even offset is the whole register", {reg::BGON, 0x12, 0}, reg::BGON, 0x0012},
        {"byte at an odd offset is dropped", {reg::BGON + 1, 0x12, 0}, reg::BGON, 0x0000},
        {"word at an odd offset is dropped", {reg::SCXIN0 + 1, 0x1234, 1}, reg::SCXIN0, 0x0000},
        {"long: low half to offset + 2", {reg::SCXIN0, 0x12345678, 2}, reg::SCXDN0, 0x5678},
        {"long: high half to offset", {reg::SCXIN0, 0x12345678, 2}, reg::SCXIN0, 0x1234},
        {"long at 0x004: low half into VRSIZE", {reg::TVSTAT, 0xABCD1234, 2}, reg::VRSIZE, 0x1234},
        {"long at 0x004: high half into TVSTAT", {reg::TVSTAT, 0xABCD1234, 2}, reg::TVSTAT, 0xABCD},
        {"long at the last register keeps its high half", {reg::COBB, 0x01230456, 2}, reg::COBB, 0x0123},
        {"HCNT takes the written value", {reg::HCNT, 0x0456, 1}, reg::HCNT, 0x0456},
        {"VCNT takes the written value", {reg::VCNT, 0x0020, 1}, reg::VCNT, 0x0020},
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        vdp2.WriteRegister(c.write.offset, c.write.value, c.write.size);
        EXPECT_EQ(vdp2.ReadRegister(c.readOffset, 1), c.expected) << c.what;
    }
}

TEST(Vdp2Registers, WritesOutsideTheBlockChangeNothing) {
    Vdp2 vdp2;
    // The first two offsets lie just past the block. 0xFFFFFFFE is the wrapping case: the low half
    // of a long goes to offset + 2, which is 0 in 32-bit arithmetic, so a range check made after
    // the addition would let it into the first register.
    for (uint32_t offset : {0x120u, 0x122u, 0x1FFFEu, 0xFFFFFFFEu}) {
        vdp2.WriteRegister(offset, 0xFFFF, 1);
        vdp2.WriteRegister(offset, 0xFFFFFFFF, 2);
    }
    for (uint32_t offset = 0; offset < reg::kEnd; offset += 2)
        EXPECT_EQ(vdp2.ReadRegister(offset, 1), 0u) << std::hex << offset;
}

// Reads are not the mirror of writes. A long at SCXIN0 gives that register alone, without SCXDN0's
// 0xAB00, and a long at TVMD gives EXTEN. A byte read of TVMD gives its upper half, 0x81, while a
// byte read of SCXIN0 gives the whole word. Odd offsets and offsets past the block read as all
// ones.
TEST(Vdp2Registers, ReadsByOffsetAndSize) {
    Vdp2 vdp2;
    vdp2.WriteRegister(reg::TVMD, 0x8123, 1);
    vdp2.WriteRegister(reg::EXTEN, 0x0456, 1);
    vdp2.WriteRegister(reg::SCXIN0, 0x0789, 1);
    vdp2.WriteRegister(reg::SCXDN0, 0xAB00, 1);
    // Set directly, with bits above 15, to show that even a word or byte read returns the full
    // 32-bit field.
    vdp2.TVSTAT = 0x0001000A;
    vdp2.VCNT = 0x00012345;
    struct Case {
        uint32_t offset;
        int size;
        uint32_t expected;
    };
    const Case cases[] = {
        {reg::TVMD, 0, 0x81},       {reg::TVMD, 1, 0x8123},     {reg::TVMD, 2, 0x0456},
        {reg::SCXIN0, 2, 0x0789},   {reg::SCXIN0, 0, 0x0789},   {reg::TVSTAT, 0, 0x0001000A},
        {reg::VCNT, 1, 0x00012345}, {0x001, 1, 0xFFFFFFFF},     {0x120, 1, 0xFFFFFFFF},
        {0x11F, 0, 0xFFFFFFFF},     {0x1FFFE, 2, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vdp2.ReadRegister(c.offset, c.size), c.expected)
            << std::hex << "offset " << c.offset << " size " << c.size;
}

TEST(Vdp2Registers, HcntReadsScaledAndTruncated) {
    struct Case {
        uint32_t hcnt;
        float scale;
        uint32_t expected;
    };
    // 1000 x 1.02325583 is about 1023.26 and is cut to 1023. The fourth case needs more precision
    // than float: 0xFFFFFFFF would round to 2^32 and the low 32 bits of the doubled value would be
    // 0, not 0xFFFFFFFE. The negative product has to be caught before the conversion, since
    // converting it straight to an unsigned type is undefined in C++.
    const Case cases[] = {
        {101, 2.0f, 202},
        {1000, 1.02325583f, 1023},
        {0, 3.5f, 0},
        {0xFFFFFFFF, 2.0f, 0xFFFFFFFE},  // the low 32 bits of the product
        {100, -1.0f, 0},                 // no retiming sets such a scale; it must still read
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        vdp2.HCNT = c.hcnt;
        vdp2.hcntScale = c.scale;
        for (int size : {0, 1, 2}) EXPECT_EQ(vdp2.ReadRegister(reg::HCNT, size), c.expected) << c.hcnt;
    }
}

TEST(Vdp2Registers, TvmdDecodesTheDisplaySize) {
    struct Case {
        uint16_t tvmd;
        int32_t width, height;
        bool interlace, hiRes;
    };
    // Bits 1-0 choose the width (320, 352, 640, 704), with hiRes set for the last two. Bits 5-4
    // choose 224, 240 or 256 lines. Bits 7-6 set interlace at 2 and 3, and 3 also doubles the
    // height: 0x80C3 gives 704 wide and 224 x 2 = 448 lines.
    const Case cases[] = {
        {0x8000, 320, 224, false, false}, {0x80C3, 704, 448, true, true},
        {0x0011, 352, 240, false, false}, {0x0022, 640, 256, false, true},
        {0x0004, 320, 224, false, false},  // HRESO bit 2 makes no difference
        {0x0007, 704, 224, false, true},  {0x0080, 320, 224, true, false},
        {0x00E1, 352, 512, true, false},  // 256 lines in double density
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        vdp2.WriteRegister(reg::TVMD, c.tvmd, 1);
        EXPECT_EQ(vdp2.width, c.width) << std::hex << c.tvmd;
        EXPECT_EQ(vdp2.height, c.height) << std::hex << c.tvmd;
        EXPECT_EQ(vdp2.interlace, c.interlace) << std::hex << c.tvmd;
        EXPECT_EQ(vdp2.hiRes, c.hiRes) << std::hex << c.tvmd;
        EXPECT_EQ(vdp2.lastTvmd, c.tvmd);
    }
}

TEST(Vdp2Registers, TvmdSequencesKeepWhatTheirFieldsKeep) {
    struct Step {
        uint16_t tvmd;
        int32_t height;
        bool interlace;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // In the third sequence 0x00F0 doubles the kept 256 to 512, and the next write would reach
    // 1024 but for the limit. Its last three values differ in the width bits on purpose, because a
    // TVMD equal to the one before is not decoded at all.
    const Case cases[] = {
        {"VRESO 3 keeps the height", {{0x0010, 240, false}, {0x0030, 240, false}}},
        {"LSMD 1 keeps interlace", {{0x0080, 224, true}, {0x0040, 224, true}, {0x0000, 224, false}}},
        {"double density of a kept height doubles it again, held at 512 lines",
         {{0x0020, 256, false}, {0x00F0, 512, true}, {0x00F1, 512, true}, {0x00F2, 512, true}}},
        {"VRESO 3 after double density keeps the doubled height",
         {{0x00D0, 480, true}, {0x00B0, 480, true}}},
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        for (const Step& step : c.steps) {
            vdp2.WriteRegister(reg::TVMD, step.tvmd, 1);
            EXPECT_EQ(vdp2.height, step.height) << c.what << ", TVMD " << std::hex << step.tvmd;
            EXPECT_EQ(vdp2.interlace, step.interlace) << c.what << ", TVMD " << std::hex << step.tvmd;
        }
    }
}

TEST(Vdp2Registers, TvmdEqualToTheLastDecodedChangesNothingButTheFirstAfterResetDecodes) {
    Vdp2 vdp2;
    vdp2.height = 300;  // marks whether a decode ran
    vdp2.WriteRegister(reg::TVMD, 0x0000, 1);
    EXPECT_EQ(vdp2.height, 224) << "the first TVMD, even 0, is decoded";
    vdp2.height = 300;
    vdp2.WriteRegister(reg::TVMD, 0x0000, 0);
    EXPECT_EQ(vdp2.height, 300) << "the same value again is not";

    vdp2.WriteRegister(reg::TVMD, 0x0010, 1);
    // Reset leaves 0 in TVMD, so a comparison with the stored register would skip the next write
    // of 0. The decode runs because Reset puts kNoTvmd in lastTvmd, which no earlier write of 0
    // can match.
    vdp2.Reset();
    EXPECT_EQ(vdp2.ReadRegister(reg::TVMD, 1), 0u);
    vdp2.height = 300;
    vdp2.WriteRegister(reg::TVMD, 0x0000, 1);
    EXPECT_EQ(vdp2.height, 224) << "after Reset, TVMD 0 (already stored) is decoded";
}

TEST(Vdp2Registers, ResetClearsItsRegistersAndTheColorCacheOnly) {
    Vdp2 vdp2;
    RecordingListener listener(vdp2);
    vdp2.WriteRegister(reg::TVMD, 0x80C3, 1);
    // The list mixes registers that Reset clears with four that it leaves alone; the checks after
    // Reset split them the same way.
    for (uint32_t offset : {reg::EXTEN, reg::BGON, reg::MPABN0, reg::MPOPRA, reg::MPABRB, reg::CYCA0L,
                            reg::RAMCTL, reg::COBB})
        vdp2.WriteRegister(offset, 0x1111, 1);
    vdp2.TVSTAT = 0xA;
    vdp2.HCNT = 5;
    vdp2.hcntScale = 1.5f;
    vdp2.logEnabled = true;
    vdp2.WriteCram(0x10, 0x7C00, 1);
    vdp2.WriteVram(0x10, 0xAB, 0);
    vdp2.windowChanged[1] = true;
    vdp2.windowTables[0].resize(3);

    vdp2.Reset();

    for (uint32_t offset : {reg::TVMD, reg::EXTEN, reg::BGON, reg::MPABN0, reg::MPOPRA})
        EXPECT_EQ(vdp2.Register(offset), 0u) << std::hex << offset;
    EXPECT_EQ(vdp2.TVSTAT, 0u);
    for (uint32_t offset : {reg::MPABRB, reg::CYCA0L, reg::RAMCTL, reg::COBB})
        EXPECT_EQ(vdp2.Register(offset), 0x1111u) << std::hex << offset;
    EXPECT_EQ(vdp2.HCNT, 5u);
    EXPECT_EQ(vdp2.width, 320);
    EXPECT_EQ(vdp2.height, 224);
    EXPECT_FALSE(vdp2.interlace || vdp2.hiRes || vdp2.logEnabled);
    EXPECT_EQ(vdp2.lastTvmd, Vdp2::kNoTvmd);
    EXPECT_FLOAT_EQ(vdp2.hcntScale, 1.5f);
    EXPECT_EQ(vdp2.listener, &listener);
    EXPECT_TRUE(vdp2.windowChanged[1]);
    EXPECT_EQ(vdp2.windowTables[0].size(), 3u);
    // Colour RAM byte 0x10 is entry 0x10 / 2 = 8. After Reset the cache holds 0 there while colour
    // RAM still holds 0x7C00, so the two no longer agree.
    EXPECT_EQ(vdp2.colorCache[8], 0u) << "the cache is cleared";
    EXPECT_EQ(vdp2.ReadCram(0x10, 1), 0x7C00u) << "colour RAM is kept";
    EXPECT_EQ(vdp2.ReadVram(0x10, 0), 0xABu);
}

}  // namespace

namespace {

TEST(Vdp2RegisterWindow, ChoosesColourRamOrRegistersByBits16To19) {
    Vdp2 vdp2;
    vdp2.WriteRegisterWindow(0x80020, 0x0003, 1);  // BGON
    vdp2.WriteRegisterWindow(0x00010, 0x7C00, 1);  // colour RAM 0x010
    vdp2.WriteRegisterWindow(0x40000, 0xFFFF, 1);  // nothing there
    vdp2.WriteRegisterWindow(0xF0000, 0xFFFF, 1);
    struct Case {
        uint32_t offset;
        uint32_t expected;
    };
    // Bits 19-16 equal to 8 select the registers and 0 selects colour RAM; the other values tried
    // read as 0. That differs from a bad offset inside the register part: 0x8FF20 reads all ones,
    // 0x9FF20 reads 0.
    const Case cases[] = {
        {0x80020, 0x0003}, {0x8FF20, 0xFFFFFFFF},  // past the last register
        {0x00010, 0x7C00}, {0x0F010, 0x7C00},  // colour RAM repeats every 4 KB
        {0x40000, 0},      {0xF0000, 0},      {0x9FF20, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(vdp2.ReadRegisterWindow(c.offset, 1), c.expected) << std::hex << c.offset;
    // Both stray writes have low 16 bits of 0, so ignoring the upper bits would have put 0xFFFF
    // into TVMD.
    EXPECT_EQ(vdp2.Register(Vdp2Register::TVMD), 0u);
}

}  // namespace
