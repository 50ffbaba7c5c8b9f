// MOVEQ, SWAP, EXT and EXG: results, the flags they set (X always kept) and the exchange
// with the active stack pointer.
#include <gtest/gtest.h>

#include "m68k/core.h"
#include "tests/m68k/move_fixture.h"

namespace {

using RegisterOperationsTest = MoveFixture;

// Started with X, V and C set: each clears V and C, keeps X and sets N and Z from its result.
TEST_F(RegisterOperationsTest, ResultsAndFlags) {
    const struct {
        const char* name;
        uint16_t word;
        unsigned reg;
        uint32_t before, after;
        uint32_t nz;  // SR bits 3-2
    } kCases[] = {
        {"MOVEQ #-1,D0", 0x70FF, 0, 0x12345678, 0xFFFFFFFF, 0x8},
        {"MOVEQ #0,D7", 0x7E00, 7, 0x12345678, 0, 0x4},
        {"MOVEQ #127,D1", 0x727F, 1, 0, 0x7F, 0x0},
        {"MOVEQ #-128,D1", 0x7280, 1, 0, 0xFFFFFF80, 0x8},
        {"SWAP D0 low half", 0x4840, 0, 0x0000FFFF, 0xFFFF0000, 0x8},
        {"SWAP D0 high half", 0x4840, 0, 0xFFFF0000, 0x0000FFFF, 0x0},
        {"SWAP D0 sign bit", 0x4840, 0, 0x80000000, 0x00008000, 0x0},
        {"SWAP D0 zero", 0x4840, 0, 0, 0, 0x4},
        {"EXT.W D2 negative", 0x4882, 2, 0x00000080, 0x0000FF80, 0x8},
        {"EXT.W D2 high word ignored", 0x4882, 2, 0xFFFF0000, 0xFFFF0000, 0x4},
        {"EXT.W D2 positive", 0x4882, 2, 0x0000007F, 0x0000007F, 0x0},
        {"EXT.L D2 negative", 0x48C2, 2, 0x00008000, 0xFFFF8000, 0x8},
        {"EXT.L D2 zero", 0x48C2, 2, 0xFFFF0000, 0, 0x4},
    };
    for (const auto& test : kCases) {
        int32_t cycles = RunOne({test.word}, [&](M68kContext& context) { context.D[test.reg] = test.before; }, 1, 0x2713);
        EXPECT_EQ(After().D[test.reg], test.after) << test.name;
        EXPECT_EQ(After().SR & 0x1F, 0x10 | test.nz) << test.name;
        EXPECT_EQ(cycles, 4) << test.name;
    }
}

// EXG swaps whole registers, A7 being the active stack pointer, and touches no flag.
TEST_F(RegisterOperationsTest, ExchangeSwapsWholeRegistersAndNoFlags) {
    const struct {
        const char* name;
        uint16_t word;
        unsigned x, y;  // register numbers 0-15
    } kCases[] = {
        {"EXG D1,D6", 0xC346, 1, 6},
        {"EXG A2,A5", 0xC54D, 10, 13},
        {"EXG D0,A7", 0xC18F, 0, 15},
        {"EXG D3,D3", 0xC743, 3, 3},
        {"EXG A3,A3", 0xC74B, 11, 11},
    };
    for (uint32_t sr : {0x2700u, 0x271Fu, 0x0715u}) {
        for (const auto& test : kCases) {
            int32_t cycles = RunOne({test.word}, [](M68kContext& context) {
                for (unsigned i = 0; i < 16; ++i)
                    context.R[i] = 0x01010101 * i;
            }, 1, sr);
            M68kContext after = After();
            for (unsigned i = 0; i < 16; ++i) {
                unsigned from = i == test.x ? test.y : i == test.y ? test.x : i;
                EXPECT_EQ(after.R[i], 0x01010101 * from) << test.name << " R" << i;
            }
            EXPECT_EQ(after.InactiveSP, sr & 0x2000 ? 0x6000u : kStack) << test.name;
            EXPECT_EQ(after.SR, sr) << test.name;
            EXPECT_EQ(cycles, 6) << test.name;
        }
    }
}

}  // namespace
