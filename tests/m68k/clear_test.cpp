// CLR: the part of Dn the size names, the byte step of A7, flags, and no read.
#include <gtest/gtest.h>

#include "m68k/core.h"
#include "tests/m68k/move_fixture.h"

namespace {

using ClearTest = MoveFixture;

TEST_F(ClearTest, ClearsTheSizesPartAndStepsA7ByTwoForBytes) {
    const struct {
        const char* name;
        std::initializer_list<uint16_t> words;
        unsigned reg;
        uint32_t after;
        int32_t cycles;
    } kCases[] = {
        {"CLR.B D0", {0x4200}, 0, 0xFFFFFF00, 4},
        {"CLR.W D0", {0x4240}, 0, 0xFFFF0000, 4},
        {"CLR.L D0", {0x4280}, 0, 0, 6},
        {"CLR.B (A7)+", {0x421F}, 15, 0x3002, 12},
        {"CLR.B (A3)+", {0x421B}, 11, 0x3001, 12},
        {"CLR.B -(A7)", {0x4227}, 15, 0x2FFE, 14},
        {"CLR.B -(A3)", {0x4223}, 11, 0x2FFF, 14},
        {"CLR.W -(A7)", {0x4267}, 15, 0x2FFE, 14},
        {"CLR.L -(A7)", {0x42A7}, 15, 0x2FFC, 22},
        {"CLR.L (d8,A1,D2.W)", {0x42B1, 0x2000}, 9, 0x3000, 26},
        {"CLR.W (xxx).L", {0x4279, 0x0000, 0x3000}, 15, 0x3000, 20},
    };
    for (const auto& test : kCases) {
        machine.Fill(0x2F00, 0x3100, 0xFFFF);
        int32_t cycles = RunOne(test.words, [](M68kContext& context) {
            context.D[0] = 0xFFFFFFFF;
            context.A[1] = 0x3000;
            context.A[3] = 0x3000;
            context.A[7] = 0x3000;
        }, 1, 0x271B);
        M68kContext after = After();
        EXPECT_EQ(after.R[test.reg], test.after) << test.name;
        EXPECT_EQ(after.SR & 0x1F, 0x14u) << test.name;  // X kept, Z set, N V C clear
        EXPECT_EQ(cycles, test.cycles) << test.name;
    }
    EXPECT_EQ(machine.Word(0x3000), 0u);  // the last case
    EXPECT_EQ(machine.Word(0x3002), 0xFFFFu);
}

// An unmapped destination drops the write, but the step, the flags and the charge stand.
TEST_F(ClearTest, AnUnmappedDestinationStillSteps) {
    int32_t cycles = RunOne({0x4258}, [](M68kContext& context) { context.A[0] = 0x00100000; });  // CLR.W (A0)+
    EXPECT_EQ(After().A[0], 0x00100002u);
    EXPECT_EQ(After().SR & 0x0F, 0x4u);
    EXPECT_EQ(cycles, 12);
}

}  // namespace
