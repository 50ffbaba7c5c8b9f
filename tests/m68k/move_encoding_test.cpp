// The encoding spaces of the data-movement instructions: which words the family serves and
// which are no instruction, and what those do when executed.
#include <gtest/gtest.h>

#include <functional>

#include "m68k/core.h"
#include "m68k/opcode_table.h"
#include "tests/m68k/move_fixture.h"

namespace {

using MoveEncodingTest = MoveFixture;

// One row of the table: contains picks the opcode words of the space, and served + invalid must
// add up to words.
struct Space {
    const char* name;
    std::function<bool(uint32_t word)> contains;
    uint32_t words, served, invalid;
};

// Bits 5-3, the addressing mode of the operand in the low six bits.
unsigned ModeBits(uint32_t word) { return (word >> 3) & 7; }

// The counts follow from the legal addressing modes. MOVE.B has 53 sources (no address register)
// and 50 destinations, so 53 * 50 = 2650 words are served. Rows may overlap: the MOVEA row lies
// inside the MOVE.W and MOVE.L rows, so the sums over the table count its words twice.
const Space kSpaces[] = {
    {"MOVE.B", [](uint32_t w) { return w >> 12 == 1; }, 4096, 2650, 1446},
    {"MOVE.W and MOVEA.W", [](uint32_t w) { return w >> 12 == 3; }, 4096, 3538, 558},
    {"MOVE.L and MOVEA.L", [](uint32_t w) { return w >> 12 == 2; }, 4096, 3538, 558},
    {"MOVEA (destination mode 1)", [](uint32_t w) { return (w >> 12 == 2 || w >> 12 == 3) && ((w >> 6) & 7) == 1; }, 1024, 976, 48},
    {"LEA", [](uint32_t w) { return (w & 0xF1C0) == 0x41C0; }, 512, 224, 288},
    {"PEA and SWAP", [](uint32_t w) { return w >= 0x4840 && w <= 0x487F; }, 64, 36, 28},
    {"MOVEM to memory and EXT", [](uint32_t w) { return w >= 0x4880 && w <= 0x48FF; }, 128, 84, 44},
    {"MOVEM to registers", [](uint32_t w) { return w >= 0x4C80 && w <= 0x4CFF; }, 128, 72, 56},
    {"CLR", [](uint32_t w) { return w >= 0x4200 && w <= 0x42FF; }, 256, 150, 106},
    {"MOVEQ", [](uint32_t w) { return w >> 12 == 7; }, 4096, 2048, 2048},
    {"EXG", [](uint32_t w) {
         // Bits 7-3 select the kind of exchange: 0x08, 0x09 and 0x11 are the three legal ones with
         // 64 words each, and 0x10 supplies the 64 invalid words.
         unsigned bits73 = (w >> 3) & 0x1F;
         return (w & 0xF100) == 0xC100 && (bits73 == 0x08 || bits73 == 0x09 || bits73 == 0x10 || bits73 == 0x11);
     }, 256, 192, 64},
    {"MOVEP", [](uint32_t w) { return (w & 0xF100) == 0x0100 && ModeBits(w) == 1; }, 256, 256, 0},
    {"LINK and UNLK", [](uint32_t w) { return w >= 0x4E50 && w <= 0x4E5F; }, 16, 16, 0},
};

// Every word of a space is either served by a handler of this family or invalid.
TEST_F(MoveEncodingTest, EachSpaceSplitsIntoServedAndInvalidWords) {
    for (const Space& space : kSpaces) {
        uint32_t words = 0, served = 0, invalid = 0;
        // The counter is wider than an opcode because a 16-bit one would wrap before reaching
        // 65536 and never end the loop.
        for (uint32_t word = 0; word < 65536; ++word) {
            if (!space.contains(word))
                continue;
            ++words;
            if (M68kOpcodeTable[word] == &M68kCore::InvalidOpcode) {
                ++invalid;
            } else if (FamilyOf(ClassifyOpcode(uint16_t(word)).form) == M68kFamily::Move &&
                       M68kCore::IsBuilt(uint16_t(word))) {
                // A word that is valid but of another family, or not built, is counted in neither
                // total, so the served check fails.
                ++served;
            }
        }
        EXPECT_EQ(words, space.words) << space.name;
        EXPECT_EQ(served, space.served) << space.name;
        EXPECT_EQ(invalid, space.invalid) << space.name;
    }
}

// An invalid word takes the illegal-instruction exception with its own address stacked and
// changes no register but the stack pointer that receives the frame.
TEST_F(MoveEncodingTest, InvalidWordsTakeTheIllegalInstructionException) {
    // Gives R0 to R14 distinct values, up to 0xFFFFFFFF for R14. R15 is A7, which RunOne sets and
    // the frame moves, so it is checked separately.
    auto numbered = [](M68kContext& context) {
        for (unsigned i = 0; i < 15; ++i)
            context.R[i] = 0x11111111 * (i + 1);
    };
    uint32_t tried = 0, expected = 0;
    for (const Space& space : kSpaces) {
        expected += space.invalid;
        for (uint32_t word = 0; word < 65536; ++word) {
            if (!space.contains(word) || M68kOpcodeTable[word] != &M68kCore::InvalidOpcode)
                continue;
            ++tried;
            // The two zero words stand where extension words would be. The slice of 1 cycle is
            // used up by the exception, so PC is still on the handler's first word.
            int32_t cycles = RunOne({uint16_t(word), 0x0000, 0x0000}, numbered);
            M68kContext after = After();
            // ASSERT ends the test at the first bad word, which keeps one fault from being
            // reported for thousands of words.
            ASSERT_EQ(after.PC, TestMachine::HandlerOf(4)) << std::hex << word;
            ASSERT_EQ(machine.Long(kStack - 4), kStart) << std::hex << word;
            ASSERT_EQ(after.A[7], kStack - 6) << std::hex << word;
            ASSERT_EQ(cycles, 40) << std::hex << word;
            for (unsigned i = 0; i < 15; ++i)
                ASSERT_EQ(after.R[i], 0x11111111 * (i + 1)) << std::hex << word << " R" << i;
        }
    }
    // Shows that the loop really ran the invalid words; words in overlapping rows are counted
    // twice on both sides.
    EXPECT_EQ(tried, expected);
}

// Pins single words, since the totals above would still match if one legal and one illegal word
// changed places. 0x1008, for example, is a byte move from A0, and 0x7100 is MOVEQ with bit 8 set.
TEST_F(MoveEncodingTest, SpotWords) {
    for (uint16_t word : {0x1008, 0x1040, 0x15C0, 0x103D, 0x15FC, 0x35C0, 0x3FFF, 0x303D, 0x33FD,
                          0x25C0, 0x203D, 0x2FFF, 0x207D, 0x3E7F, 0x41C0, 0x41D8, 0x41FC, 0x4848,
                          0x4858, 0x487C, 0x48BA, 0x4898, 0x4CBC, 0x4CA0, 0x4208, 0x423A, 0x423C,
                          0x42C0, 0x7100, 0xC180})
        EXPECT_EQ(M68kOpcodeTable[word], &M68kCore::InvalidOpcode) << std::hex << word;
    // Legal neighbours of the words above: 0xC18F has 0x11 in bits 7-3 and is an EXG, while 0xC180
    // has 0x10 and is invalid.
    for (uint16_t word : {0x3040, 0x307C, 0x13FC, 0x21FC, 0x2E7C, 0x3E7C, 0x2040, 0x4E50, 0x4FFB,
                          0x4840, 0x4880, 0x48C0, 0x4CFB, 0x0F0F, 0xC18F})
        EXPECT_TRUE(M68kOpcodeTable[word] != &M68kCore::InvalidOpcode && M68kCore::IsBuilt(word)) << std::hex << word;
}

}  // namespace
