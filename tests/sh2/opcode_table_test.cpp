#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "sh2/interpreter_arithmetic.h"
#include "sh2/interpreter_branch.h"
#include "sh2/interpreter_moves.h"
#include "sh2/opcode_table.h"
#include "sh2/template_index.h"

namespace {

TEST(Sh2OpcodeTable, NoTwoRecordsFitOneWordAnd53752WordsHaveOne) {
    int wordsWithInstruction = 0;
    for (uint32_t word = 0; word < 0x10000; ++word) {
        int fitting = 0;
        for (const Sh2OpcodeEntry& entry : Sh2OpcodeTable) fitting += entry.Fits(word);
        ASSERT_LE(fitting, 1) << std::hex << word;
        wordsWithInstruction += fitting;
    }
    EXPECT_EQ(wordsWithInstruction, 53752);
    EXPECT_EQ(0x10000 - wordsWithInstruction, 11784);
}

TEST(Sh2OpcodeTable, RecordsPerOperandFormat) {
    std::map<uint32_t, int> perFormat;
    for (const Sh2OpcodeEntry& entry : Sh2OpcodeTable) ++perFormat[entry.format];
    const std::map<uint32_t, int> expected = {{0, 8},  {1, 31}, {2, 16}, {3, 54}, {4, 2},
                                              {5, 2},  {6, 1},  {7, 11}, {8, 2},  {9, 2},
                                              {10, 10}, {11, 2}, {12, 1}};
    EXPECT_EQ(perFormat, expected);
}

TEST(Sh2OpcodeTable, OnlyShalAndShllShareAHandler) {
    std::map<Sh2OpcodeEntry::Handler, std::string> owners;
    for (const Sh2OpcodeEntry& entry : Sh2OpcodeTable) {
        auto [it, isNew] = owners.emplace(entry.handler, entry.text);
        if (!isNew) {
            EXPECT_EQ(it->second + "/" + entry.text, "SHAL R%d/SHLL R%d");
        }
    }
    EXPECT_EQ(owners.size(), 141u);
    EXPECT_EQ(owners.count(kSh2InvalidOpcodeEntry.handler), 0u);
}

TEST(Sh2OpcodeTable, WordsWithoutInstructionDecodeAsInvalid) {
    static Sh2OpcodeEntry decode[0x10000];
    BuildSh2DecodeTable(decode);
    for (uint32_t word : {0x0000u, 0xFFFFu, 0x0001u, 0xF000u}) {
        EXPECT_EQ(decode[word].handler, kSh2InvalidOpcodeEntry.handler) << std::hex << word;
        EXPECT_STREQ(decode[word].text, "UNIMPLEMENTED/INVALID");
        EXPECT_EQ(decode[word].mask, 0);
        EXPECT_EQ(decode[word].format, 0u);
    }
    EXPECT_STREQ(decode[0x300C].text, "ADD R%d, R%d");
    EXPECT_STREQ(decode[0x4020].text, "SHAL R%d");
}

// The lower-case mnemonic of a text: its first word, with the few names the two tables
// spell differently brought together.
std::string Mnemonic(const char* text) {
    std::string word;
    for (const char* p = text; *p && *p != ' '; ++p) word += char(std::tolower(*p));
    static const std::map<std::string, std::string> aliases = {
        {"cmp/im", "cmp/eq"}, {"muls(.w)", "muls.w"}, {"mulu(.w)", "mulu.w"}};
    if (auto it = aliases.find(word); it != aliases.end()) return it->second;
    if (word == "bra" && std::string(text).find("R%d") != std::string::npos) return "braf";
    return word;
}

// The interpreter's and the recompiler's tables describe the same instruction set: every
// interpreter record has a recompiler record with the same encoding and mnemonic.
TEST(Sh2OpcodeTable, AgreesWithTheRecompilerTable) {
    std::set<int> templatesSeen;
    for (const Sh2OpcodeEntry& entry : Sh2OpcodeTable) {
        const int index = FindSh2TemplateIndex(entry.match);
        ASSERT_LT(index, kSh2RecompilerOpcodeCount) << entry.text;
        const Sh2RecompilerOpcode& record = Sh2RecompilerOpcodeTable[index];
        EXPECT_EQ(record.mask, entry.mask) << entry.text;
        EXPECT_EQ(record.match, entry.match) << entry.text;
        EXPECT_EQ(Mnemonic(record.text), Mnemonic(entry.text)) << entry.text;
        templatesSeen.insert(index);
    }
    EXPECT_EQ(templatesSeen.size(), 142u);
}

// The handler's name, so that a digest does not depend on where the handlers were linked.
const char* HandlerName(Sh2OpcodeEntry::Handler handler) {
#define SH2_NAME_IF(name) \
    if (handler == static_cast<Sh2OpcodeEntry::Handler>(&sh2_handler::name)) return #name;
    SH2_HANDLER_NAMES(SH2_NAME_IF)
#undef SH2_NAME_IF
    return "?";
}

struct Digest {
    uint64_t value = 0xCBF29CE484222325;
    void Add(uint64_t number) {
        for (int i = 0; i < 8; ++i) value = (value ^ ((number >> (8 * i)) & 0xFF)) * 0x100000001B3;
    }
    void Add(const char* text) {
        for (const char* p = text ? text : "(none)"; *p; ++p) Add(uint64_t(uint8_t(*p)));
        Add(uint64_t(0));
    }
};

// Both tables as they were, every field of every record in order, and each of the 65,536 words'
// handler, interpreter record and template: the digest was taken once from the tables when
// each was a list of its own, so any change to what a word decodes to shows here.
TEST(Sh2OpcodeTable, TablesAndEveryWordDecodeAsBefore) {
    Digest tables;
    for (const Sh2OpcodeEntry& entry : Sh2OpcodeTable) {
        tables.Add(entry.mask);
        tables.Add(entry.match);
        tables.Add(entry.format);
        tables.Add(HandlerName(entry.handler));
        tables.Add(entry.text);
    }
    for (const Sh2RecompilerOpcode& record : Sh2RecompilerOpcodeTable) {
        tables.Add(record.format);
        tables.Add(record.text);
        tables.Add(record.mask);
        tables.Add(record.match);
        tables.Add(record.scale);
        tables.Add(record.handler == &EmptyHook ? 1 : record.handler ? 2 : 0);
    }
    EXPECT_EQ(tables.value, 6835819349562216712u);

    BuildSh2TemplateIndex();
    BuildSh2HandlerTable();
    static Sh2OpcodeEntry decode[0x10000];
    BuildSh2DecodeTable(decode);
    Digest words;
    for (uint32_t word = 0; word < 0x10000; ++word) {
        words.Add(gSh2TemplateIndex[word]);
        ASSERT_STRNE(HandlerName(gSh2HandlerOf[word]), "?") << std::hex << word;
        words.Add(HandlerName(gSh2HandlerOf[word]));
        words.Add(decode[word].text);
        ASSERT_EQ(decode[word].handler, gSh2HandlerOf[word]) << std::hex << word;
    }
    EXPECT_EQ(words.value, 11177132191466574821u);
}

}  // namespace
