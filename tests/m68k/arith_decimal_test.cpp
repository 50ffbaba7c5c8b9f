// ABCD, SBCD and NBCD.
#include "m68k/arith/arith_operations.h"
#include "tests/m68k/arith_test.h"

namespace {

using namespace ArithCcr;
using DecimalTest = ArithTest;

constexpr uint16_t kAbcdD1D0 = 0xC101, kSbcdD1D0 = 0x8101, kNbcdD0 = 0x4800;

// D0's low byte is the destination (NBCD's operand), D1's the source. Every case starts with
// Z set, so a zero result shows Z kept and any other shows it cleared.
struct Case {
    const char* name;
    uint16_t opcode;
    uint32_t destination, source, extend;
    uint32_t expected;
    uint32_t expectedCcr;
};

const Case kCases[] = {
    {"ABCD 99 + 01", kAbcdD1D0, 0x99, 0x01, 0, 0x00, kX | kZ | kC},
    {"ABCD 45 + 38 + X", kAbcdD1D0, 0x45, 0x38, 1, 0x84, kN | kV},
    {"ABCD 50 + 50", kAbcdD1D0, 0x50, 0x50, 0, 0x00, kX | kZ | kC},
    {"ABCD 0A + 00", kAbcdD1D0, 0x0A, 0x00, 0, 0x10, 0},
    {"ABCD FF + 01", kAbcdD1D0, 0xFF, 0x01, 0, 0x66, kX | kC},
    {"ABCD 9A + 00", kAbcdD1D0, 0x9A, 0x00, 0, 0x00, kX | kZ | kC},
    {"ABCD 3F + 3F", kAbcdD1D0, 0x3F, 0x3F, 0, 0x84, kN | kV},
    {"SBCD 00 - 01", kSbcdD1D0, 0x00, 0x01, 0, 0x99, kX | kN | kC},
    {"SBCD 10 - 09 - X", kSbcdD1D0, 0x10, 0x09, 1, 0x00, kZ},
    {"SBCD 80 - 01", kSbcdD1D0, 0x80, 0x01, 0, 0x79, 0},
    {"SBCD 10 - 0B", kSbcdD1D0, 0x10, 0x0B, 0, 0xFF, kX | kN | kC},
    {"NBCD 00", kNbcdD0, 0x00, 0, 0, 0x00, kZ},
    {"NBCD 00 - X", kNbcdD0, 0x00, 0, 1, 0x99, kX | kN | kC},
    {"NBCD 99", kNbcdD0, 0x99, 0, 0, 0x01, kX | kC},
    {"NBCD 80", kNbcdD0, 0x80, 0, 0, 0x20, kX | kV | kC},
    {"NBCD 0A", kNbcdD0, 0x0A, 0, 0, 0x90, kX | kN | kC},
};

TEST_F(DecimalTest, ResultsAndFlags) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        M68kContext after = RunWithData({c.opcode}, kZ | (c.extend ? kX : 0),
                                        {0xABCDEF00 | c.destination, 0x12345600 | c.source});
        EXPECT_EQ(after.D[0], 0xABCDEF00 | c.expected);
        EXPECT_EQ(Ccr(after), c.expectedCcr);
        EXPECT_EQ(cycles, 6);
    }
}

// Decimal operands give decimal arithmetic modulo 100, with a carry or borrow exactly when
// the result left 0-99.
TEST(DecimalArithmetic, DecimalOperandsGiveDecimalResults) {
    auto packed = [](uint32_t value) { return (value / 10) << 4 | value % 10; };
    for (uint32_t a = 0; a < 100; ++a) {
        for (uint32_t b = 0; b < 100; ++b) {
            for (uint32_t extend = 0; extend < 2; ++extend) {
                M68kCore::DecimalResult sum = M68kCore::DecimalAdd(packed(a), packed(b), extend);
                ASSERT_EQ(sum.value, packed((a + b + extend) % 100)) << a << " + " << b << " + " << extend;
                ASSERT_EQ(sum.carry, uint32_t(a + b + extend >= 100)) << a << " + " << b;
                int difference = int(a) - int(b) - int(extend);
                M68kCore::DecimalResult result = M68kCore::DecimalSubtract(packed(a), packed(b), extend);
                ASSERT_EQ(result.value, packed(uint32_t((difference + 100) % 100))) << a << " - " << b << " - " << extend;
                ASSERT_EQ(result.carry, uint32_t(difference < 0)) << a << " - " << b;
            }
        }
    }
}

// ABCD D2,D0 then ABCD D3,D1: Z survives the chain only when every byte came out zero.
TEST_F(DecimalTest, ChainKeepsZOnlyWhenEveryByteIsZero) {
    struct Chain {
        const char* name;
        uint32_t d0, d1, d2, d3;
        uint32_t expectedCcr;
    };
    const Chain kChains[] = {
        {"99 + 01 carries into 99 + 00", 0x99, 0x99, 0x01, 0x00, kX | kZ | kC},
        {"the high byte is not zero", 0x99, 0x98, 0x01, 0x00, kN},
        {"the low byte is not zero", 0x01, 0x00, 0x00, 0x00, 0},
    };
    for (const Chain& c : kChains) {
        SCOPED_TRACE(c.name);
        M68kContext after = RunWithData({0xC102, 0xC303}, kZ, {c.d0, c.d1, c.d2, c.d3}, 6);
        EXPECT_EQ(cycles, 12);
        EXPECT_EQ(Ccr(after), c.expectedCcr);
    }
}

TEST_F(DecimalTest, MemoryFormsStepAndAddressInOrder) {
    // ABCD -(A0),-(A0): the byte just below A0 is added to the byte below that.
    SetByte(0x2FFF, 0x19);
    SetByte(0x2FFE, 0x23);
    M68kContext after = Run({0xC108}, 0, [](M68kContext& context) { context.A[0] = 0x3000; });
    EXPECT_EQ(after.A[0], 0x2FFEu);
    EXPECT_EQ(Byte(0x2FFE), 0x42u);
    EXPECT_EQ(Byte(0x2FFF), 0x19u);
    EXPECT_EQ(cycles, 18);

    // SBCD -(A7),-(A1): A7 steps by 2 for a byte, A1 by 1; the result goes to A1's byte.
    SetByte(0x6FFE, 0x01);
    SetByte(0x2FFF, 0x50);
    after = Run({0x830F}, 0, [](M68kContext& context) { context.A[1] = 0x3000; });
    EXPECT_EQ(after.A[7], 0x6FFEu);
    EXPECT_EQ(after.A[1], 0x2FFFu);
    EXPECT_EQ(Byte(0x2FFF), 0x49u);

    // NBCD (A7)+ negates the byte at A7 in place and steps A7 by 2.
    SetByte(0x7000, 0x01);
    after = Run({0x481F}, 0);
    EXPECT_EQ(after.A[7], 0x7002u);
    EXPECT_EQ(Byte(0x7000), 0x99u);
    EXPECT_EQ(cycles, 12);
}

}  // namespace
