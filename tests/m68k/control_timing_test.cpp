// The control family's charges that the vectors cannot check, since they differ from the
// chip's: CMP, AND and OR into a data register without operand time, AND, OR and EOR to
// memory, the immediate forms, the bit operations, DBT, TAS on memory and the privilege
// violation.
#include "tests/m68k/arith_test.h"

namespace {

using ControlTimingTest = ArithTest;

struct Case {
    const char* name;
    std::vector<uint16_t> words;
    uint32_t sr;
    int32_t cycles;
};

constexpr uint32_t kSupervisor = 0x2700;

const Case kCases[] = {
    {"CMP.B D1,D0", {0xB001}, kSupervisor, 4},
    {"CMP.L D1,D0", {0xB081}, kSupervisor, 8},
    {"CMP.W A1,D0", {0xB049}, kSupervisor, 8},
    {"CMP.L A1,D0", {0xB089}, kSupervisor, 14},
    {"CMP.W d16(A0),D0", {0xB068, 0x0010}, kSupervisor, 8},
    {"CMP.L (A0),D0", {0xB090}, kSupervisor, 12},
    {"CMP.L #imm,D0", {0xB0BC, 0x0000, 0x0001}, kSupervisor, 14},
    {"CMPI.B #,D0", {0x0C00, 0x0001}, kSupervisor, 14},
    {"CMPI.W #,(A0)", {0x0C50, 0x0001}, kSupervisor, 18},
    {"CMPI.L #,d16(A0)", {0x0CA8, 0x0000, 0x0001, 0x0010}, kSupervisor, 26},
    {"AND.W d16(A0),D0", {0xC068, 0x0010}, kSupervisor, 8},
    {"OR.L (A0),D0", {0x8090}, kSupervisor, 12},
    {"AND.L #imm,D0", {0xC0BC, 0x0000, 0x0001}, kSupervisor, 14},
    {"OR.B D1,D0", {0x8001}, kSupervisor, 4},
    {"EOR.W D0,abs.L", {0xB179, 0x0000, 0x3000}, kSupervisor, 8},
    {"OR.L D0,d8(A0,D1.W)", {0x81B0, 0x1000}, kSupervisor, 12},
    {"EOR.L D3,D3", {0xB783}, kSupervisor, 8},
    {"ORI.B #,(A0)", {0x0010, 0x0001}, kSupervisor, 12},
    {"EORI.L #,D0", {0x0A80, 0x0000, 0x0001}, kSupervisor, 16},
    {"ORI.L #,-(A0)", {0x00A0, 0x0000, 0x0001}, kSupervisor, 26},
    {"ANDI.L #,D0", {0x0280, 0x0000, 0x0001}, kSupervisor, 8},
    {"ANDI.L #,(A0)", {0x0290, 0x0000, 0x0001}, kSupervisor, 16},
    {"ANDI.W #,abs.W", {0x0278, 0x0001, 0x3000}, kSupervisor, 16},
    {"BTST D0,(A0)", {0x0110}, kSupervisor, 4},
    {"BTST D0,abs.L", {0x0139, 0x0000, 0x3000}, kSupervisor, 16},
    {"BTST D0,#imm", {0x013C, 0x0080}, kSupervisor, 8},
    {"BTST #n,d16(PC)", {0x083A, 0x0000, 0x0010}, kSupervisor, 16},
    {"BSET #1,d16(A0)", {0x08E8, 0x0001, 0x0010}, kSupervisor, 12},
    {"BSET #1,abs.L", {0x08F9, 0x0001, 0x0000, 0x3000}, kSupervisor, 24},
    {"BCHG D1,D0", {0x0340}, kSupervisor, 8},
    {"BCLR D1,D0", {0x0380}, kSupervisor, 10},
    {"BCLR #0,D0", {0x0880, 0x0000}, kSupervisor, 14},
    {"DBT D0", {0x50C8, 0x0000}, kSupervisor, 10},
    {"TAS D0", {0x4AC0}, kSupervisor, 4},
    {"TAS (A0)", {0x4AD0}, kSupervisor, 18},
    {"TAS abs.L", {0x4AF9, 0x0000, 0x3000}, kSupervisor, 26},
    {"MOVE #,SR in user mode", {0x46FC, 0x2700}, 0x0000, 40},
};

TEST_F(ControlTimingTest, ChargesByForm) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Run(c.words, 0, [&c](M68kContext& context) {
            context.SR = c.sr;
            for (uint32_t& d : context.D)
                d = 3;
            for (int reg = 0; reg < 7; ++reg)
                context.A[reg] = 0x3000;
        });
        EXPECT_EQ(cycles, c.cycles);
    }
}

}  // namespace
