/*
 * Checks the rotation arithmetic in the order a renderer needs it: reading a parameter table from
 * VRAM, finding and reading the coefficient table, and turning a screen dot into a map coordinate.
 * The table tests write raw words and go through ReadRotationParameters, while the reader and
 * coordinate tests fill a RotationParameters by hand so that one rule can be seen alone. Registers
 * matter only to the coefficient table, whose place and format come from KTCTL, KTAOF and RAMCTL
 * together with the table's own kast. A coordinate keeps a pointer to its parameter set, and a
 * null pointer there marks a transparent dot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vdp2/rotation_parameters.h"
#include "vdp2/vdp2.h"

namespace {

using namespace Vdp2Register;

constexpr uint32_t kTable = 0x10000;

// Stores the words two bytes apart from `at` upward, so a pair {hi, lo} forms one 32-bit table
// field with the integer part first.
void WriteWords(Vdp2& vdp2, uint32_t at, std::initializer_list<uint16_t> words) {
    for (uint16_t word : words) {
        vdp2.WriteVram(at, word, 1);
        at += 2;
    }
}

TEST(RotationTable, FixedPointFieldsAsTheTableHoldsThem) {
    struct Case {
        uint32_t offset;
        uint16_t hi, lo;
        // A pointer to member, so that one loop can check a different field in each row.
        float RotationParameters::*field;
        float value;
        const char* why;
    };
    // The integer part is sign-extended from the field's own width, and the fraction is then
    // added, also to negative values: 0x1FFF with 512 gives -1 + 512 / 1023, about -0.4995. The
    // usual fraction is lo bits 15-6 over 1023, not 1024, so a full fraction adds exactly 1 and
    // deltaXst reads 4.0. kx and ky use all 16 bits of lo over 65,535 instead.
    const Case cases[] = {
        {0x00, 0x1FFF, 0x0000, &RotationParameters::xst, -1.0f, "13-bit integer all ones, fraction 0"},
        {0x00, 0x1FFF, 512 << 6, &RotationParameters::xst, -1.0f + 512.0f / 1023.0f, "the fraction is added"},
        {0x04, 0xE005, 0x003F, &RotationParameters::yst, 5.0f, "bits above 12 and lo bits 5-0 are not read"},
        {0x0C, 0x0003, 0xFFC0, &RotationParameters::deltaXst, 3.0f + 1023.0f / 1023.0f, "3-bit integer, full fraction"},
        {0x1C, 0x0008, 0x0000, &RotationParameters::a, -8.0f, "the matrix's 4-bit integer"},
        {0x30, 0x0001, 0x4000, &RotationParameters::f, 1.0f + 256.0f / 1023.0f, "F, the last of the matrix"},
        {0x44, 0x2000, 0x0000, &RotationParameters::mx, -8192.0f, "14-bit shift"},
        {0x4C, 0x0001, 0xFFFF, &RotationParameters::kx, 2.0f, "kx's fraction is lo over 65,535"},
        {0x50, 0x00FF, 0x8000, &RotationParameters::ky, -1.0f + 32768.0f / 65535.0f, "8-bit signed ky"},
        {0x58, 0x0200, 0x0040, &RotationParameters::deltaKast, -512.0f + 1.0f / 1023.0f, "10-bit signed"},
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        WriteWords(vdp2, kTable + c.offset, {c.hi, c.lo});
        RotationParameters set;
        ReadRotationParameters(vdp2, set, true, kTable);
        EXPECT_FLOAT_EQ(set.*c.field, c.value) << c.why;
    }
}

TEST(RotationTable, IntegerWordsKastAndSetBFurtherOn) {
    Vdp2 vdp2;
    // These fields are single words without a fraction, 14 bits wide and signed: 0x3FFF is -1 and
    // 0x2000 is -8192.
    WriteWords(vdp2, kTable + 0x34, {0x3FFF, 0xC001, 0x2000, 0x7777, 0x0010});  // Px Py Pz, unused, Cx
    WriteWords(vdp2, kTable + 0x54, {0xFFFE});
    // Set B's table starts 0x80 bytes after set A's, from the same base address.
    WriteWords(vdp2, kTable + 0x80 + 0x4C, {0x0003, 0x0000});
    RotationParameters a, b;
    ReadRotationParameters(vdp2, a, true, kTable);
    ReadRotationParameters(vdp2, b, false, kTable);
    EXPECT_EQ(a.px, -1.0f);
    EXPECT_EQ(a.py, 1.0f) << "bits 15-14 are not read";
    EXPECT_EQ(a.pz, -8192.0f);
    EXPECT_EQ(a.cx, 16.0f);
    // kast stays a raw unsigned word; as a signed value it would be -2.
    EXPECT_EQ(a.kast, 0xFFFE);
    EXPECT_EQ(b.kx, 3.0f);
    EXPECT_FALSE(b.isSetA);
    EXPECT_FALSE(a.coefficientsOn);
}

TEST(RotationTable, CoefficientTableLocation) {
    struct Case {
        uint16_t ktctl, ktaof, ramctl, kast;
        bool isSetA;
        bool isInCram, isOneWord;
        uint32_t offset;
        uint8_t mode;
    };
    // The offset is the KTAOF bank plus kast, both scaled by the entry size. With 4-byte entries,
    // KTAOF 1 and kast 0x100 give 0x40000 + 0x400; with 2-byte entries the steps are halved, and
    // KTAOF 7 lands on 0x60000 after wrapping at the 512 KB of VRAM. The third case wraps too,
    // from 0xE0000 to 0x60000. Set B takes its settings from the upper bytes: 0x0901 gives it mode
    // 2 while the lower byte would give mode 0. RAMCTL bit 15 moves the table to colour RAM.
    const Case cases[] = {
        {0x0001, 0x0001, 0, 0x100, true, false, false, 0x40000 + 0x400, 0},
        {0x0003, 0x0007, 0, 0x100, true, false, true, 0x60000 + 0x200, 0},
        {0x000D, 0x0003, 0, 0x8000, true, false, false, (0xC0000 + 0x20000) % 0x80000, 3},
        {0x0500, 0x0200, 0x8000, 0x10, false, true, false, 0x40, 1},
        {0x0901, 0, 0, 0, false, false, false, 0, 2},
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        vdp2.WriteRegister(KTCTL, c.ktctl, 1);
        vdp2.WriteRegister(KTAOF, c.ktaof, 1);
        vdp2.WriteRegister(RAMCTL, c.ramctl, 1);
        WriteWords(vdp2, kTable + (c.isSetA ? 0 : 0x80) + 0x54, {c.kast});
        RotationParameters set;
        ReadRotationParameters(vdp2, set, c.isSetA, kTable);
        ASSERT_TRUE(set.coefficientsOn) << std::hex << c.ktctl;
        EXPECT_EQ(set.coefficientMemory, c.isInCram ? vdp2.Cram() : vdp2.Vram()) << std::hex << c.ktctl;
        EXPECT_EQ(set.oneWordCoefficients, c.isOneWord) << std::hex << c.ktctl;
        EXPECT_EQ(set.coefficientOffset, c.offset) << std::hex << c.ktctl;
        EXPECT_EQ(set.coefficientMode, c.mode) << std::hex << c.ktctl;
    }
    Vdp2 vdp2;
    vdp2.WriteRegister(KTCTL, 0x0001, 1);
    RotationParameters setB;
    ReadRotationParameters(vdp2, setB, false, kTable);
    EXPECT_FALSE(setB.coefficientsOn) << "set B reads the upper byte";
}

// A set whose table is `bytes` in VRAM at `offset`, with table scaling kx 4, ky 5.
RotationParameters SetWithTable(Vdp2& vdp2, bool isOneWord, uint8_t mode, uint32_t offset = 0x100) {
    RotationParameters set;
    set.coefficientsOn = true;
    // Points into the Vdp2 passed in, so that object has to outlive the returned set.
    set.coefficientMemory = vdp2.Vram();
    set.coefficientMask = Vdp2::kVramMask;
    set.oneWordCoefficients = isOneWord;
    set.coefficientOffset = offset;
    set.coefficientMode = mode;
    set.kx = 4.0f;
    set.ky = 5.0f;
    return set;
}

TEST(CoefficientReaders, EntriesModesAndTransparency) {
    struct Case {
        bool isOneWord;
        uint32_t entry;
        uint8_t mode;
        int result;
        float kx, ky;
        const char* why;
    };
    const float kHalfAbove = -1.0f + 32768.0f / 65535.0f;
    // One-word entries hold a transparency bit, a signed 5-bit integer and a 10-bit fraction:
    // 0x0BFF is 2 + 1023 / 1023 = 3. Two-word entries hold a signed integer in bits 23-16 and a
    // fraction over 65,535 below it. Mode 0 replaces both scales, mode 1 only kx and mode 2 only
    // ky; the other one keeps the table's 4 or 5. A reader returns 0 for a usable entry and 1 for
    // a transparent one.
    const Case cases[] = {
        {true, 0x7C00, 0, 0, -1.0f, -1.0f, "signed 5-bit all ones"},
        {true, 0x0400, 0, 0, 1.0f, 1.0f, "1.0"},
        {true, 0x0BFF, 1, 0, 3.0f, 5.0f, "2 + 1023 / 1023, kx only"},
        {true, 0x0200, 2, 0, 4.0f, 512.0f / 1023.0f, "ky only: kx keeps the table's"},
        {true, 0x8000, 0, 1, 0, 0, "bit 15: transparent"},
        {false, 0xFF000000u, 0, 1, 0, 0, "bit 31: transparent"},
        {false, 0x00FF8000u, 0, 0, kHalfAbove, kHalfAbove, "signed 8-bit plus 32,768 / 65,535"},
        {false, 0x7F01FFFFu, 1, 0, 2.0f, 5.0f, "bits 30-24 are not read"},
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        RotationParameters set = SetWithTable(vdp2, c.isOneWord, c.mode);
        // Not 0, so a wrong entry size would miss the entry: it lies at 0x106 for one word and at
        // 0x10C for two.
        const int32_t index = 3;
        const uint32_t at = 0x100 + uint32_t(index) * (c.isOneWord ? 2 : 4);
        vdp2.WriteVram(at, c.entry, c.isOneWord ? 1 : 2);
        const CoefficientReader reader = SelectCoefficientReader(set);
        EXPECT_EQ(reader, c.isOneWord ? ReadCoefficient1Word : ReadCoefficient2Word);
        EXPECT_EQ(reader(set, index), c.result) << c.why;
        if (c.result == 0) {
            EXPECT_FLOAT_EQ(set.kxInUse, c.kx) << c.why;
            EXPECT_FLOAT_EQ(set.kyInUse, c.ky) << c.why;
        }
    }
}

TEST(CoefficientReaders, ModeThreeReadsNothingAndEveryReadStaysInItsMemory) {
    Vdp2 vdp2;
    RotationParameters none = SetWithTable(vdp2, true, 3);
    EXPECT_EQ(SelectCoefficientReader(none), ReadNoCoefficient);
    none.kxInUse = 9;
    EXPECT_EQ(ReadNoCoefficient(none, 0), 1);
    EXPECT_EQ(none.kxInUse, 0.0f);

    // A colour RAM table at an offset past its 4 KB, read with indices before and after it.
    vdp2.WriteCram(0xFFC, 0x0800, 1);
    RotationParameters cram = SetWithTable(vdp2, true, 0, 0x7FFFC);
    cram.coefficientMemory = vdp2.Cram();
    cram.coefficientMask = 0xFFF;
    EXPECT_EQ(ReadCoefficient1Word(cram, 0), 0);
    EXPECT_EQ(cram.kxInUse, 2.0f) << "0x7FFFC wraps to colour RAM byte 0xFFC";
    // Only the completed call matters here, not the value. Index 2 reaches 0x7FFFC + 4 = 0x80000,
    // which masks to byte 0, and the extreme indices times 2 or 4 do not fit in int32_t, where
    // signed multiplication would be undefined.
    for (int32_t index : {-1, 2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        EXPECT_GE(ReadCoefficient1Word(cram, index), 0);
        EXPECT_GE(ReadCoefficient2Word(cram, index), 0);
    }
}

// A plain cast of NaN or of a float outside the int32_t range is undefined in C++, so these inputs
// give 0 or the nearest limit. 2147483520 is the largest float below 2^31 and must pass unchanged.
TEST(RotationCoordinates, TruncationIsDefinedForEveryFloat) {
    const float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        int32_t result;
    } cases[] = {
        {1.9f, 1},           {-1.9f, -1},           {std::nanf(""), 0}, {kInf, INT32_MAX}, {-kInf, INT32_MIN},
        {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {2147483520.0f, 2147483520},
    };
    for (const auto& c : cases) EXPECT_EQ(TruncateToInt32(c.value), c.result) << c.value;
}

// One dot right adds 1 to x, one line down adds 1 to y, and nothing is shifted or scaled. Tests
// change single fields from here.
RotationParameters Identity() {
    RotationParameters set;
    set.a = set.e = 1;
    set.deltaX = 1;
    set.deltaYst = 1;
    set.kx = set.ky = 1;
    return set;
}

// Passes the set's own kx and ky where a coefficient could supply other ones. The result points to
// `set`, so a temporary must not be passed if that pointer is used later.
RotationCoord CoordinateOf(const RotationParameters& set, int32_t x, int32_t y) {
    return MapCoordinate(set, LineStart(set, y), SetStep(set), set.kx, set.ky, x);
}

TEST(RotationCoordinates, IdentityMapsEachDotToItself) {
    const RotationParameters set = Identity();
    for (auto [x, y] : {std::pair{0, 0}, {5, 7}, {319, 223}, {703, 511}}) {
        const RotationCoord c = CoordinateOf(set, x, y);
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(c.parameters, &set);
    }
}

TEST(RotationCoordinates, RotationScalingAndViewpoint) {
    // 90 degrees about a centre (100, 50), scaled by 2 in x, shifted by Mx 3.
    RotationParameters set = Identity();
    set.a = 0, set.b = -1, set.d = 1, set.e = 0;
    // P is subtracted before the matrix and C is added after it, so equal values turn the picture
    // about that point.
    set.px = set.cx = 100;
    set.py = set.cy = 50;
    set.mx = 3;
    set.kx = 2;
    // Xs = -(y - 50), Ys = x0 - 100 with x0 = 0; dX = 0, dY = 1.
    const RotationCoord c = CoordinateOf(set, 10, 20);
    EXPECT_EQ(c.x, int32_t(2.0f * 30.0f + 100.0f + 3.0f));
    EXPECT_EQ(c.y, int32_t(-100.0f + 10.0f + 50.0f) & 2047) << "screen-over mode 0 wraps -40";
}

TEST(RotationCoordinates, ScreenOverModes) {
    struct Case {
        uint8_t mode;
        int32_t x, y;
        bool isShown;
        int32_t mapX, mapY;
        const char* why;
    };
    // Mode 0 wraps with the map size, so 2053 becomes 5 and -1 becomes 2047. Mode 3 has an
    // inclusive limit: 512 is still shown although a 512-dot area would end at 511.
    const Case cases[] = {
        {0, 2048 + 5, 4096 + 7, true, 5, 7, "a 1 x 1 plane map repeats every 2,048 dots"},
        {0, -1, -2048, true, 2047, 0, "and below 0"},
        {1, 2047, 2047, true, 2047, 2047, "inside the map"},
        {1, 2048, 0, false, 0, 0, "outside: transparent"},
        {2, 0, -1, false, 0, 0, "mode 2 as mode 1"},
        {3, 512, 512, true, 512, 512, "mode 3 keeps 512"},
        {3, 513, 0, false, 0, 0, "and drops 513"},
        {3, 0, -1, false, 0, 0, "and anything below 0"},
    };
    for (const Case& c : cases) {
        RotationParameters set = Identity();
        set.screenOverMode = c.mode;
        // At dot (0, 0) the identity set gives 0, so Mx and My alone are the coordinate under
        // test.
        set.mx = float(c.x);
        set.my = float(c.y);
        const RotationCoord coord = CoordinateOf(set, 0, 0);
        EXPECT_EQ(coord.parameters != nullptr, c.isShown) << c.why;
        if (c.isShown) {
            EXPECT_EQ(coord.x, c.mapX) << c.why;
            EXPECT_EQ(coord.y, c.mapY) << c.why;
        }
    }
}

TEST(RotationCoordinates, CoefficientIndexTruncatesTheLineTermFirst) {
    RotationParameters set;
    set.deltaKast = 0.5f;
    set.deltaKax = 0.75f;
    EXPECT_EQ(CoefficientIndex(set, 3, 0), 1);
    EXPECT_EQ(CoefficientIndex(set, 3, 1), 1) << "trunc(1.5) + 0.75 = 1.75";
    EXPECT_EQ(CoefficientIndex(set, 3, 2), 2) << "not trunc(1.5 + 1.5) = 3";
    set.deltaKast = -0.5f;
    EXPECT_EQ(CoefficientIndex(set, 3, 0), -1) << "toward zero";
}

}  // namespace
