/*
 * Looks instruction words up in the opcode table, formats them at a given address and compares the
 * text, with at least one word for each operand format. The address matters for the PC-relative
 * forms, whose text holds the computed target and not the displacement. Further tests cover a
 * format number the formatter does not know, a buffer too short for the text, and the breakpoint
 * list's lookup.
 */
#include <gtest/gtest.h>

#include "sh2/breakpoint_list.h"
#include "sh2/disassembler.h"

namespace {

// The lookup supplies the entry whose format number picks the operand layout; the word itself
// supplies the operands.
std::string Format(uint32_t word, uint32_t address) {
    char text[512];
    FormatSh2Instruction(FindSh2OpcodeEntry(word), word, address, text, sizeof text);
    return text;
}

// PC-relative longs drop the address's low two bits first: 0xD105 at 0x06000002 gives 0x06000000 +
// 4 + 5 * 4 = 0x06000018. Words keep them, and branches add a signed count of words: 0x8BFE at
// 0x06000010 is 0x10 + 4 - 4, a branch to itself.
TEST(Sh2Disassembler, FormatsEveryOperandForm) {
    const struct {
        uint32_t word;
        uint32_t address;
        const char* text;
    } cases[] = {
        {0x300C, 0, "ADD R0, R0"},
        {0xE1FF, 0, "MOV FF, R1"},
        {0xAFFE, 0x06000100, "BRA 6000100"},           // %03X prints a wide target in full
        {0xC5FF, 0, "MOV.W @(1FE, GBR), R0"},
        {0x8BFE, 0x06000010, "BF 06000010"},
        {0x0000, 0, "UNIMPLEMENTED/INVALID"},
        {0xFFFF, 0, "UNIMPLEMENTED/INVALID"},
        {0x002B, 0, "RTE"},
        {0x4A15, 0, "CMP/PL R10"},                       // 1: Rn
        {0x432B, 0, "JMP @R3"},                          // 2: Rm in bits 8-11
        {0x0023, 0, "BRA R0"},                           // BRAF prints as BRA Rm
        {0x312D, 0, "DMULS.L R2, R1"},                   // 3: Rm, Rn
        {0x8523, 0, "MOV.W @(3, R2), R0"},               // 4: displacement not scaled
        {0x8112, 0, "MOV.W R0, @(2, R1)"},               // 5
        {0x1234, 0, "MOV.L R3, @(4, R2)"},               // 6
        {0xC4FF, 0, "MOV.B @(FF, GBR), R0"},             // 7: scaled by the access size
        {0xC2FF, 0, "MOV.L R0, @(3FC, GBR)"},
        {0xC702, 0x06000002, "MOVA @(0600000C, PC), R0"},
        {0x8905, 0x100, "BT 0000010E"},
        {0x8D80, 0x06000000, "BT/S 05FFFF04"},
        {0xA800, 0x06001000, "BRA 6000004"},             // 8
        {0xB001, 0, "BSR 006"},
        {0x9105, 0x06000000, "MOV.W @(0600000E, PC), R1"},  // 9
        {0xD105, 0x06000002, "MOV.L @(06000018, PC), R1"},
        {0xC320, 0, "TRAPA 20"},                         // 10
        {0xCC0F, 0, "TST.B 0F, (R0, GBR)"},
        {0x8880, 0, "CMP/IM 80, R0"},
        {0x70FF, 0, "ADD FF, R0"},                       // 11: not sign-extended
        {0x5123, 0, "MOV.L @(3, R2), R1"},               // 12
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.word, c.address), c.text) << std::hex << c.word;
}

TEST(Sh2Disassembler, UnknownFormatAndShortBuffer) {
    // A copy, so that the changed format number stays out of the opcode table.
    Sh2OpcodeEntry broken = FindSh2OpcodeEntry(0x0009);
    broken.format = 13;
    char text[80];
    FormatSh2Instruction(broken, 0x0009, 0, text, sizeof text);
    EXPECT_STREQ(text, "There is an error with sh2_format_instruction_string(0009)");

    // Room for three characters and the closing zero, so the text is cut and still terminated.
    char shortText[4];
    FormatSh2Instruction(FindSh2OpcodeEntry(0x300C), 0x300C, 0, shortText, sizeof shortText);
    EXPECT_STREQ(shortText, "ADD");
}

// The addresses go in out of order, and the one an instruction past an entry must not match.
TEST(BreakpointList, ContainsOnlyWhatWasAdded) {
    BreakpointList list;
    EXPECT_EQ(list.Contains(0), 0);
    list.Add(0x06004000);
    list.Add(0x00000200);
    EXPECT_EQ(list.Contains(0x06004000), 1);
    EXPECT_EQ(list.Contains(0x00000200), 1);
    EXPECT_EQ(list.Contains(0x06004002), 0);
}

}  // namespace
