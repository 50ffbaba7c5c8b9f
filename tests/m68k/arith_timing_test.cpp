// The arithmetic charges that the vectors cannot check: where the core's times differ from the
// chip's (ADD and SUB without operand time, ADDI and SUBI to memory, ADDQ.W to An, the fixed
// multiply and divide times) and the divide-by-zero entry.
#include "tests/m68k/arith_test.h"

namespace {

using ArithTimingTest = ArithTest;

const ChargeCase kCases[] = {
    {"ADD.B (A0),D0", {0xD010}, 8},
    {"ADD.W -(A0),D1", {0xD260}, 8},
    {"ADD.L d8(A0,D1.W),D2", {0xD4B0, 0x1000}, 12},
    {"ADD.L #imm,D0", {0xD0BC, 0x1234, 0x5678}, 14},
    {"ADD.W A1,D0", {0xD049}, 8},
    {"ADD.L A1,D0", {0xD089}, 8},
    {"SUB.W D0,abs.L", {0x9179, 0x0000, 0x3000}, 8},
    {"SUB.L D0,abs.L", {0x91B9, 0x0000, 0x3000}, 12},
    {"ADDI.B #,(A0)", {0x0610, 0x0001}, 12},
    {"ADDI.L #,D0", {0x0680, 0x0000, 0x0001}, 16},
    {"ADDI.L #,(A0)", {0x0690, 0x0000, 0x0001}, 24},
    {"ADDI.L #,abs.L", {0x06B9, 0x0000, 0x0001, 0x0000, 0x3000}, 32},
    {"SUBQ.W #1,A0", {0x5348}, 4},
    {"ADDQ.L #8,A0", {0x5088}, 8},
    {"ADDQ.L #1,(A0)", {0x5290}, 20},
    {"MULU D0,D1", {0xC2C0}, 70},
    {"MULS -(A2),D0", {0xC1E2}, 76},
    {"MULU #3,D0", {0xC0FC, 0x0003}, 74},
    {"DIVU D0,D1", {0x82C0}, 144},
    {"DIVS D0,D1", {0x83C0}, 158},
    {"DIVU (A0),D1", {0x82D0}, 148},
    {"DIVS d8(PC,D0.W),D1", {0x83FB, 0x0000}, 168},
    {"DIVU #0,D1", {0x82FC, 0x0000}, 4 + 40},
    {"ABCD -(A0),-(A1)", {0xC308}, 18},
    {"NBCD (A0)", {0x4810}, 12},
};

TEST_F(ArithTimingTest, ChargesByForm) {
    for (const ChargeCase& c : kCases)
        EXPECT_EQ(ChargeOf(c.words), c.cycles) << c.name;
}

}  // namespace
