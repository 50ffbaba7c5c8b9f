/*
 * Checks the SH-2 instruction table against the recompiler's template table, which is indexed by
 * the same Sh2Op. CheckSh2InstructionTable returns a text, empty when the table agrees with the
 * templates. One test expects that empty text for the real table, the next damages one record at a
 * time in a copy and looks for the matching complaint, and the last goes from an instruction word
 * through Sh2OpOf to its record and texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <string>

#include "sh2/instruction_table.h"
#include "sh2/template_table.h"

namespace {

using Table = std::array<Sh2Instruction, kSh2InstructionCount + 1>;

// Copies through std::end of the global table, so Table must have at least as many elements as it;
// hence the extra one beyond kSh2InstructionCount.
Table CopyOfTheTable() {
    Table table;
    std::copy(std::begin(gSh2Instructions), std::end(gSh2Instructions), table.begin());
    return table;
}

TEST(Sh2InstructionTable, WhatItDeclaresAgreesWithTheTemplates) {
    // An ASSERT, because the comparison below means nothing if the templates themselves are
    // faulty.
    ASSERT_EQ(Sh2TemplateTableError(), "");
    EXPECT_EQ(CheckSh2InstructionTable(gSh2Instructions), "");
}

// Each case plants one wrong declaration in a copy of the table; the check must name the
// instruction and what is wrong.
TEST(Sh2InstructionTable, AWrongDeclarationIsFound) {
    struct Case {
        const char* what;
        Sh2Op op;
        std::function<void(Sh2Instruction&)> plant;
        const char* fault;
    };
    // XOR lets one helper plant both kinds of error: with kSh2Stores it takes the property from
    // MovLStore, which has it, and gives it to Add, which lacks it. The property is captured by
    // value since the returned lambda outlives this call.
    const auto toggle = [](uint16_t property) {
        return [property](Sh2Instruction& instruction) { instruction.properties ^= property; };
    };
    const Case cases[] = {
        {"a store that does not store", Sh2Op::MovLStore, toggle(kSh2Stores), "stores, or not, unlike its template"},
        {"an addition that stores", Sh2Op::Add, toggle(kSh2Stores), "stores, or not, unlike its template"},
        {"TAS.B without its store", Sh2Op::TasB, toggle(kSh2Stores), "stores, or not, unlike its template"},
        {"a PC-relative load that does not read PC", Sh2Op::MovLLoadPcRelative, toggle(kSh2ReadsPc),
         "reads PC, or not, unlike its template"},
        {"SLEEP, whose call reads PC, without it", Sh2Op::Sleep, toggle(kSh2ReadsPc),
         "reads PC, or not, unlike its template"},
        {"a move that reads PC", Sh2Op::Mov, toggle(kSh2ReadsPc), "reads PC, or not, unlike its template"},
        {"a compare that sets no T", Sh2Op::CmpEq, toggle(kSh2SetsT), "reads or sets T, or not, unlike its twin"},
        {"MOVT without reading T", Sh2Op::Movt, toggle(kSh2ReadsT), "reads or sets T, or not, unlike its twin"},
        {"a move that sets T", Sh2Op::Mov, toggle(kSh2SetsT), "its template does not touch SR"},
        {"MAC.W (reads SR's S) said to read T", Sh2Op::MacW, toggle(kSh2ReadsT), "unlike its twin"},
        {"a load that may be a loop's slot", Sh2Op::MovBLoad, toggle(kSh2MaySitInLoopSlot),
         "may sit in a kept loop's slot"},
        {"a loop's slot outside loops", Sh2Op::Nop, toggle(kSh2MayLoop), "may sit in a kept loop's slot"},
        {"a branch in a kept loop", Sh2Op::Bra, toggle(kSh2MayLoop), "may sit in a kept loop but"},
        {"a load without its access", Sh2Op::MovWLoad, [](Sh2Instruction& i) { i.access = {}; },
         "has a data access, or not"},
        {"a load that neither loads nor has its access", Sh2Op::MovLLoad,
         [](Sh2Instruction& i) {
             // Clearing the access alone gives the "has a data access, or not" fault of the case
             // before; with kSh2Loads cleared too, the two declarations agree and the read routine
             // in the template has to give the error away.
             i.access = {};
             i.properties &= ~kSh2Loads;
         },
         "calls a read routine without a data access"},
        {"TRAPA without reading PC", Sh2Op::Trapa, [](Sh2Instruction& i) { i.properties &= ~kSh2ReadsPc; },
         "reads PC"},
        {"out of order", Sh2Op::Clrt, [](Sh2Instruction& i) { i.op = Sh2Op::Nop; }, "out of template order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps faults from adding up and leaves the global table
        // intact for other tests.
        Table table = CopyOfTheTable();
        c.plant(table[int(c.op)]);
        const std::string fault = CheckSh2InstructionTable(table.data());
        // The expected name comes from the template at the record's index, not from the record,
        // whose op may be the planted error: Clrt's record marked Nop must still be reported as
        // clrt.
        EXPECT_NE(fault.find(Sh2RecompilerOpcodeTable[int(c.op)].text), std::string::npos) << fault;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

// The names say which records they are: the table is in template order, its texts are the
// views', and a word finds its record by name.
TEST(Sh2InstructionTable, NamedRecordsAreTheirTemplatesAndWords) {
    BuildSh2TemplateIndex();
    const struct {
        Sh2Op op;
        uint16_t word;
        const char* text;
        const char* templateText;
    } cases[] = {
        {Sh2Op::Clrt, 0x0008, "CLRT", "clrt"},
        {Sh2Op::Shal, 0x4320, "SHAL R%d", "shal r%d"},
        {Sh2Op::Shll, 0x4300, "SHLL R%d", "shll r%d"},
        {Sh2Op::MovLStore, 0x2122, "MOV.L R%d, @R%d", "mov.l r%d, @r%d"},
        {Sh2Op::Bf, 0x8BFE, "BF %08X", "bf 0x%08X"},
        {Sh2Op::Bra, 0xAFFE, "BRA %03X", "bra 0x%08X"},
        {Sh2Op::Braf, 0x0123, "BRA R%d", "braf r%d"},
        {Sh2Op::Trapa, 0xC320, "TRAPA %02X", "trapa #0x%X"},
        {Sh2Op::MovImmediate, 0xE3FF, "MOV %02X, R%d", "mov #0x%02X, r%d"},
        {Sh2Op::None, 0xFFFF, "UNIMPLEMENTED/INVALID", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Sh2OpOf(c.word), c.op);
        const Sh2Instruction& instruction = Sh2InstructionOf(c.op);
        EXPECT_EQ(instruction.op, c.op);
        EXPECT_STREQ(instruction.text, c.text);
        // For Sh2Op::None both sides are null, which EXPECT_STREQ accepts as equal.
        EXPECT_STREQ(Sh2RecompilerOpcodeTable[int(c.op)].text, c.templateText);
        EXPECT_EQ(FindSh2OpcodeEntry(c.word).text, instruction.text);
    }
}

}  // namespace
