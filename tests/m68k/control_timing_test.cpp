// The control family's charges that the vectors cannot check, since they differ from the
// chip's: CMP, AND and OR into a data register without operand time, AND, OR and EOR to
// memory, the immediate forms, the bit operations, DBT, TAS on memory and the privilege
// violation.
#include "tests/m68k/arith_test.h"

namespace {

using ControlTimingTest = ArithTest;

const ChargeCase kCases[] = {
    {"CMP.B D1,D0", {0xB001}, 4},
    {"CMP.L D1,D0", {0xB081}, 8},
    {"CMP.W A1,D0", {0xB049}, 8},
    {"CMP.L A1,D0", {0xB089}, 14},
    {"CMP.W d16(A0),D0", {0xB068, 0x0010}, 8},
    {"CMP.L (A0),D0", {0xB090}, 12},
    {"CMP.L #imm,D0", {0xB0BC, 0x0000, 0x0001}, 14},
    {"CMPI.B #,D0", {0x0C00, 0x0001}, 14},
    {"CMPI.W #,(A0)", {0x0C50, 0x0001}, 18},
    {"CMPI.L #,d16(A0)", {0x0CA8, 0x0000, 0x0001, 0x0010}, 26},
    {"AND.W d16(A0),D0", {0xC068, 0x0010}, 8},
    {"OR.L (A0),D0", {0x8090}, 12},
    {"AND.L #imm,D0", {0xC0BC, 0x0000, 0x0001}, 14},
    {"OR.B D1,D0", {0x8001}, 4},
    {"EOR.W D0,abs.L", {0xB179, 0x0000, 0x3000}, 8},
    {"OR.L D0,d8(A0,D1.W)", {0x81B0, 0x1000}, 12},
    {"EOR.L D3,D3", {0xB783}, 8},
    {"ORI.B #,(A0)", {0x0010, 0x0001}, 12},
    {"EORI.L #,D0", {0x0A80, 0x0000, 0x0001}, 16},
    {"ORI.L #,-(A0)", {0x00A0, 0x0000, 0x0001}, 26},
    {"ANDI.L #,D0", {0x0280, 0x0000, 0x0001}, 8},
    {"ANDI.L #,(A0)", {0x0290, 0x0000, 0x0001}, 16},
    {"ANDI.W #,abs.W", {0x0278, 0x0001, 0x3000}, 16},
    {"BTST D0,(A0)", {0x0110}, 4},
    {"BTST D0,abs.L", {0x0139, 0x0000, 0x3000}, 16},
    {"BTST D0,#imm", {0x013C, 0x0080}, 8},
    {"BTST #n,d16(PC)", {0x083A, 0x0000, 0x0010}, 16},
    {"BSET #1,d16(A0)", {0x08E8, 0x0001, 0x0010}, 12},
    {"BSET #1,abs.L", {0x08F9, 0x0001, 0x0000, 0x3000}, 24},
    {"BCHG D1,D0", {0x0340}, 8},
    {"BCLR D1,D0", {0x0380}, 10},
    {"BCLR #0,D0", {0x0880, 0x0000}, 14},
    {"DBT D0", {0x50C8, 0x0000}, 10},
    {"TAS D0", {0x4AC0}, 4},
    {"TAS (A0)", {0x4AD0}, 18},
    {"TAS abs.L", {0x4AF9, 0x0000, 0x3000}, 26},
    {"MOVE #,SR in user mode", {0x46FC, 0x2700}, 40, 0x0000},
};

TEST_F(ControlTimingTest, ChargesByForm) {
    for (const ChargeCase& c : kCases)
        EXPECT_EQ(ChargeOf(c.words, c.sr), c.cycles) << c.name;
}

}  // namespace
