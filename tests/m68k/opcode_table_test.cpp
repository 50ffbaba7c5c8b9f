/*
 * Checks the 65536-entry M68k dispatch table against the rule that describes opcodes.
 * M68kCore::Init runs once for the suite; the tests then walk the 16-bit opcode words and compare
 * three views of a word: the routine number from RoutineIndexOf, the description from
 * ClassifyOpcode and the handler in M68kOpcodeTable. A routine is a group of words served by one
 * handler, commonly the eight that differ in a register field. The expected counts are literals
 * that depend on one another, so a change in how words are grouped has to be carried through
 * several tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "m68k/core.h"
#include "m68k/opcode_table.h"

namespace {

class OpcodeTableTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the suite's first test, so the tests share one built
    // table and must leave it unmodified.
    static void SetUpTestSuite() { M68kCore::Init(); }
};

// Words per routine, routine by routine.
std::map<uint32_t, uint32_t> WordsPerRoutine() {
    std::map<uint32_t, uint32_t> words;
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // never end.
    for (uint32_t word = 0; word < 65536; ++word)
        ++words[M68kCore::RoutineIndexOf(uint16_t(word))];
    return words;
}

TEST_F(OpcodeTableTest, RoutinesFallIntoTheCategoriesOfTheirWordCounts) {
    // Turns the map around: from a word count to the number of routines that have it.
    std::map<uint32_t, uint32_t> routinesByWords;
    for (auto [routine, words] : WordsPerRoutine())
        ++routinesByWords[words];
    // The products fill the opcode space: 8 * 4638 + 2568 + 255 * 16 + 256 * 8 + 16 + 4096 * 2 +
    // 11528 = 65536. The 16 routines of 255 words are the Bcc conditions with a nonzero
    // displacement byte, the 8 of 256 are MOVEQ, one per data register, and the one of 16 is TRAP.
    std::map<uint32_t, uint32_t> expected = {{8, 4638}, {1, 2568}, {255, 16}, {256, 8},
                                             {16, 1},   {4096, 2}, {11528, 1}};
    EXPECT_EQ(routinesByWords, expected);
    EXPECT_EQ(WordsPerRoutine().size(), M68kCore::kRoutineCount);
}

TEST_F(OpcodeTableTest, InvalidWordsPerLineMatchTheEncodingMap) {
    // Indexed by the top four bits of the word. The numbers agree with the per-instruction counts
    // below: 0x5000-0x5FFF holds ADDQ and SUBQ (2656), Scc (800) and DBcc (128), which leaves 4096
    // - 3584 = 512. The sixteen add up to 11528.
    const uint32_t expected[16] = {1108, 1446, 558, 558, 2138, 512, 0, 2048,
                                   840,  328,  0,   328, 648,  328, 688, 0};
    for (uint32_t line = 0; line < 16; ++line) {
        uint32_t invalid = 0;
        // Reads the handlers in the table rather than ClassifyOpcode, so this checks what would
        // really be dispatched.
        for (uint32_t low = 0; low < 0x1000; ++low)
            invalid += M68kOpcodeTable[line << 12 | low] == &M68kCore::InvalidOpcode;
        EXPECT_EQ(invalid, expected[line]) << "line " << line;
    }
}

struct FormCount {
    const char* name;
    // std::function lets plain lambdas and the capturing ones from Form and FormOfSize stand in
    // the same array.
    std::function<bool(const M68kRoutine&)> matches;
    uint32_t routines;
    uint32_t words;
};

bool IsForm(const M68kRoutine& routine, std::initializer_list<M68kForm> forms) {
    for (M68kForm form : forms)
        if (routine.form == form)
            return true;
    return false;
}

// Captures the form by value, so the predicate stays valid after this call returns.
auto Form(M68kForm form) {
    return [form](const M68kRoutine& routine) { return routine.form == form; };
}

// Needed where the sizes of one form have different counts, as MOVE.B and MOVE.W do.
auto FormOfSize(M68kForm form, M68kSize size) {
    return [form, size](const M68kRoutine& routine) { return routine.form == form && routine.size == size; };
}

TEST_F(OpcodeTableTest, EachInstructionHasItsRoutinesAndWords) {
    using enum M68kForm;
    // The counts are products of addressing modes. MOVE.W has 12 source modes and 50 destinations,
    // so 600 routines; seven of the modes take eight registers, so 7 * 8 + 5 = 61 sources give
    // 3050 words. MOVE.B loses An as a source: 11 * 50 = 550 and 53 * 50 = 2650. The bit
    // instructions share two forms and are told apart by variant.
    const FormCount kCounts[] = {
        {"ORI ANDI SUBI ADDI EORI CMPI", [](const M68kRoutine& r) { return IsForm(r, {OrImmediate, AndImmediate, Subi, Addi, EorImmediate, CmpImmediate}); }, 144, 900},
        {"CCR and SR immediates", [](const M68kRoutine& r) { return IsForm(r, {OrToCcr, AndToCcr, EorToCcr, OrToSr, AndToSr, EorToSr}); }, 6, 6},
        {"BTST Dn", [](const M68kRoutine& r) { return r.form == BitRegister && r.variant == 0; }, 88, 424},
        {"BTST #n", [](const M68kRoutine& r) { return r.form == BitImmediate && r.variant == 0; }, 10, 52},
        {"BCHG", [](const M68kRoutine& r) { return IsForm(r, {BitRegister, BitImmediate}) && r.variant == 1; }, 72, 450},
        {"BCLR", [](const M68kRoutine& r) { return IsForm(r, {BitRegister, BitImmediate}) && r.variant == 2; }, 72, 450},
        {"BSET", [](const M68kRoutine& r) { return IsForm(r, {BitRegister, BitImmediate}) && r.variant == 3; }, 72, 450},
        {"MOVEP", Form(Movep), 32, 256},
        {"MOVE.B", FormOfSize(Move, M68kSize::Byte), 550, 2650},
        {"MOVE.W", FormOfSize(Move, M68kSize::Word), 600, 3050},
        {"MOVE.L", FormOfSize(Move, M68kSize::Long), 600, 3050},
        {"MOVEA.W", FormOfSize(Movea, M68kSize::Word), 96, 488},
        {"MOVEA.L", FormOfSize(Movea, M68kSize::Long), 96, 488},
        {"NEGX", Form(Negx), 24, 150},
        {"CLR", Form(Clr), 24, 150},
        {"NEG", Form(Neg), 24, 150},
        {"NOT", Form(Not), 24, 150},
        {"MOVE from SR", Form(MoveFromSr), 50, 50},
        {"MOVE to CCR", Form(MoveToCcr), 11, 53},
        {"MOVE to SR", Form(MoveToSr), 11, 53},
        {"NBCD", Form(Nbcd), 8, 50},
        {"SWAP", Form(Swap), 1, 8},
        {"PEA", Form(Pea), 7, 28},
        {"EXT", Form(Ext), 2, 16},
        {"MOVEM to memory", Form(MovemToMemory), 12, 68},
        {"TST", Form(Tst), 24, 150},
        {"TAS", Form(Tas), 8, 50},
        {"ILLEGAL", Form(Illegal), 1, 1},
        {"MOVEM to registers", Form(MovemToRegisters), 16, 72},
        {"TRAP", Form(Trap), 1, 16},
        {"LINK", Form(Link), 1, 8},
        {"UNLK", Form(Unlk), 1, 8},
        {"MOVE An,USP", Form(MoveToUsp), 1, 8},
        {"MOVE USP,An", Form(MoveFromUsp), 1, 8},
        {"RESET NOP STOP RTE RTS TRAPV RTR", [](const M68kRoutine& r) { return IsForm(r, {Reset, Nop, Stop, Rte, Rts, Trapv, Rtr}); }, 7, 7},
        {"JSR", Form(Jsr), 7, 28},
        {"JMP", Form(Jmp), 7, 28},
        {"CHK", Form(Chk), 88, 424},
        {"LEA", Form(Lea), 56, 224},
        {"ADDQ", Form(Addq), 208, 1328},
        {"SUBQ", Form(Subq), 208, 1328},
        {"Scc", Form(Scc), 128, 800},
        {"DBcc", Form(Dbcc), 16, 128},
        {"Bcc", Form(Bcc), 32, 4096},
        {"MOVEQ", Form(Moveq), 8, 2048},
        {"OR ea,Dn", Form(OrToRegister), 264, 1272},
        {"OR Dn,ea", Form(OrToMemory), 168, 1008},
        {"AND ea,Dn", Form(AndToRegister), 264, 1272},
        {"AND Dn,ea", Form(AndToMemory), 168, 1008},
        {"DIVU", Form(Divu), 88, 424},
        {"DIVS", Form(Divs), 88, 424},
        {"MULU", Form(Mulu), 88, 424},
        {"MULS", Form(Muls), 88, 424},
        {"SBCD", Form(Sbcd), 16, 128},
        {"ABCD", Form(Abcd), 16, 128},
        {"EXG", Form(Exg), 24, 192},
        {"SUB ea,Dn", Form(SubToRegister), 280, 1400},
        {"ADD ea,Dn", Form(AddToRegister), 280, 1400},
        {"SUB Dn,ea", Form(SubToMemory), 168, 1008},
        {"ADD Dn,ea", Form(AddToMemory), 168, 1008},
        {"SUBX", Form(Subx), 48, 384},
        {"ADDX", Form(Addx), 48, 384},
        {"SUBA", Form(Suba), 192, 976},
        {"ADDA", Form(Adda), 192, 976},
        {"CMPA", Form(Cmpa), 192, 976},
        {"CMP", Form(Cmp), 280, 1400},
        {"EOR", Form(Eor), 192, 1200},
        {"CMPM", Form(Cmpm), 24, 192},
        {"shifts on Dn", Form(ShiftRegister), 384, 3072},
        {"shifts on memory", Form(ShiftMemory), 56, 336},
        {"line A", Form(LineA), 1, 4096},
        {"line F", Form(LineF), 1, 4096},
        {"invalid", Form(Invalid), 1, 11528},
    };
    // These add up the expected columns, not the measured ones, so the last two checks test the
    // list itself: a row left out makes the totals fall short.
    uint32_t totalRoutines = 0, totalWords = 0;
    for (const FormCount& count : kCounts) {
        // The set collapses the words of one routine into one number, while the counter takes them
        // singly: TRAP gives 1 and 16.
        std::set<uint32_t> routines;
        uint32_t words = 0;
        for (uint32_t word = 0; word < 65536; ++word) {
            if (count.matches(ClassifyOpcode(uint16_t(word)))) {
                routines.insert(M68kCore::RoutineIndexOf(uint16_t(word)));
                ++words;
            }
        }
        EXPECT_EQ(routines.size(), count.routines) << count.name;
        EXPECT_EQ(words, count.words) << count.name;
        totalRoutines += count.routines;
        totalWords += count.words;
    }
    EXPECT_EQ(totalRoutines, M68kCore::kRoutineCount);
    EXPECT_EQ(totalWords, 65536u);
}

TEST_F(OpcodeTableTest, RoutinesPerSubsystem) {
    // The frame and control instructions, MOVE.B and MOVE.W, the other moves, arithmetic.
    std::map<int, std::set<uint32_t>> routines;
    for (uint32_t word = 0; word < 65536; ++word) {
        M68kRoutine routine = ClassifyOpcode(uint16_t(word));
        int subsystem = 7;
        switch (FamilyOf(routine.form)) {
        case M68kFamily::Traps:
        case M68kFamily::Control: subsystem = 7; break;
        case M68kFamily::Move:
            // MOVE.B and MOVE.W give 550 + 600 = 1150 routines; MOVE.L stays with the rest of the
            // family.
            subsystem = routine.form == M68kForm::Move && routine.size != M68kSize::Long ? 8 : 9;
            break;
        case M68kFamily::Arith: subsystem = 10; break;
        }
        routines[subsystem].insert(M68kCore::RoutineIndexOf(uint16_t(word)));
    }
    // The four sizes sum to 7234, the full number of routines, so no routine is split between two
    // subsystems.
    EXPECT_EQ(routines[7].size(), 2828u);
    EXPECT_EQ(routines[8].size(), 1150u);
    EXPECT_EQ(routines[9].size(), 976u);
    EXPECT_EQ(routines[10].size(), 2280u);
}

TEST_F(OpcodeTableTest, SpotWords) {
    using enum M68kForm;
    // Single words at the borders of encodings. For example, 0x7100 is invalid because MOVEQ needs
    // bit 8 clear, and 0x60FF is a plain Bcc with a displacement byte of -1.
    const std::pair<uint16_t, M68kForm> kWords[] = {
        {0x4E71, Nop}, {0x4E74, Invalid}, {0x42C0, Invalid}, {0xA000, LineA}, {0xAFFF, LineA},
        {0xFFFF, LineF}, {0x4AFC, Illegal}, {0x60FF, Bcc}, {0x61FF, Bcc}, {0x6000, Bcc},
        // Byte forms on An, PC-relative and immediate operands where the instruction has none.
        {0x1008, Invalid}, {0x5008, Invalid}, {0xB008, Invalid}, {0x0C3A, Invalid},
        {0x4A3A, Invalid}, {0x3008, Move}, {0xB048, Cmp}, {0x083A, BitImmediate},
        {0x013C, BitRegister}, {0x1040, Invalid}, {0x103D, Invalid}, {0x15FC, Invalid},
        {0x207D, Invalid}, {0x41C0, Invalid}, {0x4848, Invalid}, {0x48BA, Invalid},
        {0x4CBC, Invalid}, {0x7100, Invalid}, {0xC180, Invalid}, {0x3040, Movea},
        {0x13FC, Move}, {0x4E50, Link},
        // Words of later processors of the family.
        {0x4E7A, Invalid}, {0x4E7B, Invalid}, {0x49C0, Invalid}, {0x4100, Invalid},
        {0x4C00, Invalid}, {0x4C40, Invalid}, {0x0E10, Invalid}, {0x00D0, Invalid},
        {0x0AD0, Invalid}, {0x50FA, Invalid}, {0x50FB, Invalid}, {0x50FC, Invalid},
        {0x4808, Invalid}, {0x8140, Invalid}, {0x8180, Invalid}, {0xE8C0, Invalid},
        {0xEFFF, Invalid},
    };
    for (auto [word, form] : kWords)
        EXPECT_EQ(ClassifyOpcode(word).form, form) << std::hex << word;

    EXPECT_EQ(M68kOpcodeTable[0x4E74], &M68kCore::InvalidOpcode);
    EXPECT_EQ(M68kOpcodeTable[0xA000], M68kOpcodeTable[0xAFFF]);
    EXPECT_NE(M68kOpcodeTable[0xA000], M68kOpcodeTable[0xF000]);
    // ILLEGAL is a defined instruction with its own routine, so it must not share the handler of
    // the invalid words.
    EXPECT_NE(M68kOpcodeTable[0x4AFC], &M68kCore::InvalidOpcode);
    // A zero displacement byte means the displacement follows in the next word, so 0x6000 needs a
    // routine apart from the other 255 words of its condition.
    EXPECT_NE(M68kCore::RoutineIndexOf(0x60FF), M68kCore::RoutineIndexOf(0x6000));
}

TEST_F(OpcodeTableTest, EveryWordOfARoutineSharesOneHandlerAndBuiltRoutinesAreDistinct) {
    // The first map shows that a routine has one handler, the second that a handler serves one
    // routine.
    std::map<uint32_t, M68kOpcodeHandler> handlerOf;
    std::map<M68kOpcodeHandler, uint32_t> routineOf;
    for (uint32_t word = 0; word < 65536; ++word) {
        uint32_t routine = M68kCore::RoutineIndexOf(uint16_t(word));
        M68kOpcodeHandler handler = M68kOpcodeTable[word];
        ASSERT_TRUE(handler);
        // emplace leaves an existing entry alone, so known holds the first handler seen for this
        // routine.
        auto [known, added] = handlerOf.emplace(routine, handler);
        ASSERT_EQ(known->second, handler) << std::hex << word;
        if (handler == &M68kCore::UnbuiltInstruction)
            continue;
        auto [owner, fresh] = routineOf.emplace(handler, routine);
        EXPECT_EQ(owner->second, routine) << "two routines share a handler at " << std::hex << word;
    }
}

// The instruction set is complete: no word is left to the stand-in of an unbuilt family.
TEST_F(OpcodeTableTest, EveryRoutineHasItsFamilysHandler) {
    for (uint32_t word = 0; word < 65536; ++word)
        ASSERT_TRUE(M68kCore::IsBuilt(uint16_t(word))) << std::hex << word;
}

// The words of a routine are consecutive (the invalid words apart), and the rule gives all of
// them the same fixed fields.
TEST_F(OpcodeTableTest, RoutinesAreRunsOfEqualRoutineDescriptions) {
    // From a routine number to its lowest and highest word.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> span;
    for (uint32_t word = 0; word < 65536; ++word) {
        uint32_t routine = M68kCore::RoutineIndexOf(uint16_t(word));
        // The pair is stored at the routine's first word; after that only the second half moves,
        // and the ascending loop leaves it at the highest word.
        auto [entry, fresh] = span.emplace(routine, std::pair{word, word});
        entry->second.second = word;
        EXPECT_EQ(ClassifyOpcode(uint16_t(word)), ClassifyOpcode(uint16_t(entry->second.first)));
    }
    for (auto [routine, words] : WordsPerRoutine()) {
        // Invalid words lie scattered between the valid encodings, so their span says nothing.
        if (ClassifyOpcode(uint16_t(span[routine].first)).form == M68kForm::Invalid)
            continue;
        // Holds when the run has no gap: TRAP goes from 0x4E40 to 0x4E4F, a span of 16 for 16
        // words.
        EXPECT_EQ(span[routine].second - span[routine].first + 1, words);
    }
}

// The routines a family registers for a form are exactly the table's routines of that form.
template <size_t... I>
uint32_t CheckFormRoutines(std::index_sequence<I...>) {
    uint32_t total = 0;
    // The call has no argument from which F could be deduced, hence the explicit template
    // operator() in the fold below.
    auto check = [&]<M68kForm F>() {
        std::set<uint32_t> numbers;
        for (const M68kFormRoutine& entry : kFormRoutines<F>) {
            EXPECT_EQ(ClassifyOpcode(entry.firstWord), entry.routine);
            // The word before must have another description, which makes firstWord the start of
            // its run; word 0 has no predecessor.
            EXPECT_TRUE(entry.firstWord == 0 || ClassifyOpcode(uint16_t(entry.firstWord - 1)) != entry.routine);
            numbers.insert(M68kCore::RoutineIndexOf(entry.firstWord));
        }
        // Two entries for the same routine would collapse in the set and make it smaller than the
        // list.
        EXPECT_EQ(numbers.size(), kFormRoutines<F>.size());
        total += uint32_t(numbers.size());
    };
    (check.template operator()<M68kForm(I + 1)>(), ...);
    return total;
}

TEST_F(OpcodeTableTest, FormRoutinesCoverEveryRoutineButTheInvalidOne) {
    constexpr size_t kForms = size_t(M68kForm::Count) - 1;
    // I + 1 runs from 1 to Count - 1, skipping the form numbered 0, so the total is one short.
    EXPECT_EQ(CheckFormRoutines(std::make_index_sequence<kForms>()), M68kCore::kRoutineCount - 1);
}

}  // namespace
