// MULU, MULS, DIVU and DIVS.
#include "tests/m68k/arith_test.h"

namespace {

using namespace ArithCcr;
constexpr uint16_t kMuluD1D0 = 0xC0C1, kMulsD1D0 = 0xC1C1, kMuluD0D0 = 0xC0C0;
constexpr uint16_t kDivuD1D0 = 0x80C1, kDivsD1D0 = 0x81C1;

// D0 is the destination, D1 the source; each case starts with X, N, Z and C set, so the
// expectations show X kept and the others written.
struct Case {
    const char* name;
    uint16_t opcode;
    uint32_t d0, d1;
    uint32_t expectedD0;
    uint32_t expectedCcr;
    int32_t cycles;
};

constexpr uint32_t kCcrBefore = kX | kN | kZ | kC;

const Case kMultiplyCases[] = {
    {"MULU 0xFFFF by 0xFFFF", kMuluD1D0, 0xFFFF, 0xFFFF, 0xFFFE0001, kX | kN, 70},
    {"MULS -1 by -1", kMulsD1D0, 0xFFFF, 0xFFFF, 1, kX, 70},
    {"MULS 0x8000 by 0x8000", kMulsD1D0, 0x8000, 0x8000, 0x40000000, kX, 70},
    {"MULS 0x8000 by 0x7FFF is negative", kMulsD1D0, 0x8000, 0x7FFF, 0xC0008000, kX | kN, 70},
    {"MULU D0,D0 squares the low word", kMuluD0D0, 0xFFFF1234, 0, 0x014B5A90, kX, 70},
    {"MULU ignores the upper word of Dx", kMuluD1D0, 0xABCD0003, 5, 15, kX, 70},
    {"MULU to zero", kMuluD1D0, 0x12340000, 7, 0, kX | kZ, 70},
};

const Case kDivideCases[] = {
    {"DIVU 100000 by 3", kDivuD1D0, 100000, 3, 0x00018235, kX | kN, 144},
    {"DIVS 100000 by 3 overflows", kDivsD1D0, 100000, 3, 100000, kX | kV, 158},
    {"DIVU 0x10000 by 1 overflows", kDivuD1D0, 0x00010000, 1, 0x00010000, kX | kV, 144},
    {"DIVU 0xFFFFFFFF by 1 overflows", kDivuD1D0, 0xFFFFFFFF, 1, 0xFFFFFFFF, kX | kV, 144},
    {"DIVU 0xFFFF by 1", kDivuD1D0, 0x0000FFFF, 1, 0x0000FFFF, kX | kN, 144},
    {"DIVS -32768 by 1", kDivsD1D0, 0xFFFF8000, 1, 0x00008000, kX | kN, 158},
    {"DIVS 32768 by 1 overflows", kDivsD1D0, 0x00008000, 1, 0x00008000, kX | kV, 158},
    {"DIVS -7 by 2", kDivsD1D0, uint32_t(-7), 2, 0xFFFFFFFD, kX | kN, 158},
    {"DIVS 7 by -2", kDivsD1D0, 7, 0xFFFE, 0x0001FFFD, kX | kN, 158},
    {"DIVS 0x80000000 by -1 overflows", kDivsD1D0, 0x80000000, 0xFFFF, 0x80000000, kX | kV, 158},
    {"DIVS 0x80000000 by 1 overflows", kDivsD1D0, 0x80000000, 1, 0x80000000, kX | kV, 158},
    {"DIVU 0 by 5", kDivuD1D0, 0, 5, 0, kX | kZ, 144},
    {"DIVS 0 by -5", kDivsD1D0, 0, 0xFFFB, 0, kX | kZ, 158},
};

class MultiplyDivideTest : public ArithTest {
protected:
    template <size_t N>
    void RunCases(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            M68kContext after = RunWithData({c.opcode}, kCcrBefore, {c.d0, c.d1});
            EXPECT_EQ(after.D[0], c.expectedD0);
            EXPECT_EQ(Ccr(after), c.expectedCcr);
            EXPECT_EQ(cycles, c.cycles);
        }
    }
};

TEST_F(MultiplyDivideTest, Products) { RunCases(kMultiplyCases); }

TEST_F(MultiplyDivideTest, QuotientsRemaindersAndOverflows) {
    RunCases(kDivideCases);
}

// Every signed dividend against the divisors that stress the host's division: none may trap.
TEST_F(MultiplyDivideTest, SignedDivisionNeverTrapsTheHost) {
    for (uint32_t dividend : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0u}) {
        for (uint32_t divisor : {0xFFFFu, 0x8000u, 0x0001u, 0x7FFFu}) {
            SCOPED_TRACE(testing::Message() << std::hex << dividend << " / " << divisor);
            RunWithData({kDivsD1D0}, 0, {dividend, divisor});
            EXPECT_EQ(cycles, 158);
        }
    }
}

TEST_F(MultiplyDivideTest, ZeroDivisorTrapsAfterTheOperand) {
    const uint32_t kHandler = TestMachine::HandlerOf(5);
    // DIVU #0,D1: N, Z, V and C cleared, X and D1 kept, the next instruction's address stacked.
    M68kContext after = Run({0x82FC, 0x0000}, kX | kN | kZ | kV | kC,
                            [](M68kContext& context) { context.D[1] = 0x12345678; });
    EXPECT_EQ(after.D[1], 0x12345678u);
    EXPECT_EQ(after.PC, kHandler);
    EXPECT_EQ(Ccr(after), kX);
    EXPECT_EQ(machine.Word(after.A[7]) & 0x1F, kX);
    EXPECT_EQ(machine.Long(after.A[7] + 2), kProgram + 4);
    EXPECT_EQ(cycles, 4 + 40);

    // DIVS (A0)+,D1 with a zero word there: A0 is stepped before the trap.
    machine.SetWord(0x3000, 0);
    after = Run({0x83D8}, 0, [](M68kContext& context) { context.A[0] = 0x3000; });
    EXPECT_EQ(after.A[0], 0x3002u);
    EXPECT_EQ(after.PC, kHandler);
    EXPECT_EQ(machine.Long(after.A[7] + 2), kProgram + 2);
    EXPECT_EQ(cycles, 4 + 40);

    // Dn source: no operand time, the entry's 40 alone.
    after = Run({kDivuD1D0}, 0, [](M68kContext& context) { context.D[1] = 0x10000; });
    EXPECT_EQ(after.PC, kHandler);
    EXPECT_EQ(cycles, 40);
}

TEST_F(MultiplyDivideTest, SourceStepsAndUnmappedSource) {
    machine.SetWord(0x2FFE, 3);
    M68kContext after = Run({0xC1E2}, 0, [](M68kContext& context) {  // MULS -(A2),D0
        context.A[2] = 0x3000;
        context.D[0] = 5;
    });
    EXPECT_EQ(after.A[2], 0x2FFEu);
    EXPECT_EQ(after.D[0], 15u);
    EXPECT_EQ(cycles, 76);

    after = Run({0xC0DF}, 0, [](M68kContext& context) { context.D[0] = 2; });  // MULU (A7)+,D0
    EXPECT_EQ(after.A[7], 0x7002u);

    // DIVU (0x8000).W,D0 reads 0xFFFF from outside the map: a non-zero divisor.
    after = Run({0x80F8, 0x8000}, 0, [](M68kContext& context) { context.D[0] = 0xFFFF * 3 + 2; });
    EXPECT_EQ(after.D[0], 0x00020003u);
    EXPECT_EQ(cycles, 144 + 8);
}

}  // namespace
