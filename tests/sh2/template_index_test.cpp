/*
 * Checks how a 16-bit SH-2 instruction word is matched to its recompiler record. The search is
 * pinned on chosen words, then serves as the reference for the prebuilt table, and last the
 * records themselves are checked. A word has a template only if its index is below
 * kSh2RecompilerOpcodeCount.
 */
#include <gtest/gtest.h>

#include "sh2/template_index.h"

namespace {

TEST(Sh2TemplateIndex, FindsTheFirstFittingRecord) {
    // 0x300C and 0x3FFC differ only in their register fields, so both give 55.
    const struct {
        uint32_t word;
        int index;
    } cases[] = {
        {0x0009, 3},   {0x4020, 16},  {0x4000, 18},  {0x0000, 142}, {0xFFFF, 142},
        {0x0008, 0},   {0xE3FF, 141}, {0x7F80, 140}, {0x8BFE, 122}, {0x8DFE, 125},
        {0x300C, 55},  {0x3FFC, 55},  {0x000F, 95},  {0x400F, 96},  {0xC320, 139},
        {0x5123, 114}, {0x1123, 113}, {0xAFFF, 126}, {0xBFFF, 127}, {0x402B, 45},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindSh2TemplateIndex(c.word), c.index) << std::hex << c.word;
}

TEST(Sh2TemplateIndex, BuiltTableMatchesTheSearchFor53752Words) {
    BuildSh2TemplateIndex();
    int withTemplate = 0;
    // The counter is wider than the word: a uint16_t would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (uint32_t word = 0; word < 0x10000; ++word) {
        ASSERT_EQ(gSh2TemplateIndex[word], FindSh2TemplateIndex(word)) << std::hex << word;
        withTemplate += gSh2TemplateIndex[word] < kSh2RecompilerOpcodeCount;
    }
    EXPECT_EQ(withTemplate, 53752);
}

TEST(Sh2TemplateIndex, RecordsEndWithAnAllZeroTerminatorAndUseTheEmptyHook) {
    const Sh2RecompilerOpcode& terminator = Sh2RecompilerOpcodeTable[kSh2RecompilerOpcodeCount];
    EXPECT_EQ(terminator.mask, 0);
    EXPECT_EQ(terminator.match, 0);
    EXPECT_EQ(terminator.text, nullptr);
    EXPECT_EQ(terminator.handler, nullptr);
    for (int i = 0; i < kSh2RecompilerOpcodeCount; ++i) {
        EXPECT_EQ(Sh2RecompilerOpcodeTable[i].handler, &EmptyHook) << i;
        EXPECT_LE(Sh2RecompilerOpcodeTable[i].format, 11u) << i;
    }
    EXPECT_STREQ(Sh2RecompilerOpcodeTable[16].text, "shal r%d");
    EXPECT_STREQ(Sh2RecompilerOpcodeTable[141].text, "mov #0x%02X, r%d");
}

}  // namespace
