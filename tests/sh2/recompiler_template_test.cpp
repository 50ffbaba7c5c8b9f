// The code templates: their headers, their kinds, and what each one does against the
// interpreter, plus the edge cases of single instructions.
#include <cstring>
#include <functional>
#include <vector>

#include "sh2/memory_routines.h"
#include "sh2/template_table.h"
#include "tests/sh2/recompiler_differential.h"
#include "tests/sh2/sh2_encoder.h"

namespace {

constexpr int kSleepRecord = int(Sh2Op::Sleep);
constexpr int kMacWordRecord = int(Sh2Op::MacW);
constexpr int kTrialsPerTemplate = 300;

TEST(TemplateTableTest, EveryPlaceSitsOnItsPlaceholder) {
    EXPECT_EQ(BuildSh2TemplateTable(), "");
    EXPECT_EQ(Sh2TemplateTableError(), "");
}

TEST(TemplateTableTest, KindsFollowTheRecords) {
    const std::vector<std::pair<std::vector<int>, uint8_t>> kinds = {
        {{122, 124}, kSh2KindBranch},
        {{126, 127}, kSh2KindDelayedByDisplacement},
        {{123, 125, 45}, kSh2KindDelayedConditional},
        {{4, 5, 46, 53, 54}, kSh2KindDelayedByRegister},
        {{139}, kSh2KindTrap},
        {{26, 31, 33, 38, 39, 44, 47, 52}, kSh2KindSystemTransfer},
        {{0, 7, 25, 32, 55, 121, 128, 138, 141}, kSh2KindPlain},
    };
    for (const auto& [records, kind] : kinds) {
        for (int record : records)
            EXPECT_EQ(gSh2Templates[record].kind, kind) << "record " << record;
    }
    // SHAL and SHLL share a template, as do BT and BT/S; the record after the last has no code.
    EXPECT_EQ(gSh2Templates[16].code, gSh2Templates[18].code);
    EXPECT_EQ(gSh2Templates[124].code, gSh2Templates[125].code);
    EXPECT_FALSE(gSh2Templates[142].HasCode());
    EXPECT_EQ(gSh2Templates[142].Length(), 0u);
}

TEST(TemplateTableTest, PatchingWritesTheOperandFields) {
    uint8_t code[256];
    // MOV.L Rm, @(disp, Rn) with n = 10, m = 5, disp = 12: places 1, 2 and 3.
    const Sh2Template& store = gSh2Templates[113];
    ASSERT_EQ(CopyPatchedTemplate(store, 0x1A5C, code, nullptr), store.Length());
    EXPECT_EQ(code[store.Place(0)], 5 * 4);
    EXPECT_EQ(code[store.Place(1)], 10 * 4);
    EXPECT_EQ(code[store.Place(2)], 12);
    // BRA with displacement 0x923: place 5 gets the 12 bits, little-endian.
    const Sh2Template& bra = gSh2Templates[126];
    CopyPatchedTemplate(bra, 0xA923, code, nullptr);
    EXPECT_EQ(code[bra.Place(4)], 0x23);
    EXPECT_EQ(code[bra.Place(4) + 1], 0x09);
    // MOV #imm, Rn: place 4 gets the low byte.
    const Sh2Template& mov = gSh2Templates[141];
    CopyPatchedTemplate(mov, 0xE3F0, code, nullptr);
    EXPECT_EQ(code[mov.Place(3)], 0xF0);
    EXPECT_EQ(code[mov.Place(1)], 3 * 4);
    // The store's twin checks the store map of its recompiler's lookup, whose address it
    // gets; the exit's way on gets the lookup's, in both forms. The store itself calls the
    // memory routine and has none.
    CompiledBlock* lookup[1] = {};
    const auto patchedLookup = [&](const Sh2Template& piece) {
        CopyPatchedTemplate(piece, 0x1A5C, code, lookup);
        std::vector<const void*> found;
        for (int i = 0; i < piece.lookupPlaceCount; ++i) {
            const void* address;
            std::memcpy(&address, code + piece.lookupPlaces[i], sizeof address);
            found.push_back(address);
        }
        return found;
    };
    using Found = std::vector<const void*>;
    EXPECT_EQ(patchedLookup(store), Found{});
    EXPECT_EQ(patchedLookup(gSh2TemplateTwins[113]), Found{HighRamStoreMap(lookup)});
    EXPECT_EQ(patchedLookup(GluePiece(Sh2Glue::BlockEpilogue, false)), Found{lookup});
    EXPECT_EQ(patchedLookup(GluePiece(Sh2Glue::BranchExit, true)), Found{lookup});
}

// How one case of a record is laid out and how far each engine runs: a plain instruction is
// followed by an invalid word, which ends the block and counts one instruction more on the
// recompiler; a delayed branch by a NOP in its slot, which the interpreter steps as well.
struct CaseShape {
    std::vector<uint16_t> code;
    uint32_t interpreterSteps;
    uint32_t recompilerCycles;
    bool isPastInvalidWord;
};

CaseShape ShapeOf(int record, uint16_t word) {
    const uint8_t kind = gSh2Templates[record].kind;
    if (IsDelayedBranch(kind)) return {{word, enc::Nop()}, 2, 2, false};
    if (EndsWithExit(kind) || record == kSleepRecord) return {{word}, 1, 1, false};
    return {{word, 0x0000}, 1, 2, true};
}

// Each of the 142 templates on random operand fields, registers and memory: registers, SR,
// MACH, MACL, PR, PC, cycles and the data window must come out as the interpreter leaves
// them. Where the engines differ by design the recompiler's side is expected: MAC.W marks a
// saturation in MACH bit 0.
TEST_F(RecompilerTest, EveryTemplateDoesWhatTheInterpreterDoes) {
    ForEachPieceForm([&] {
        EnginePair engines(*jit);
        for (int record = 0; record < kSh2RecompilerOpcodeCount; ++record) {
            const uint32_t seed = 1000 + record;
            std::mt19937 random(seed);
            engines.RandomiseMemory(random);
            for (int trial = 0; trial < kTrialsPerTemplate; ++trial) {
                const uint16_t word = RandomWordOf(record, random);
                ASSERT_EQ(gSh2TemplateIndex[word], record);
                const CaseShape shape = ShapeOf(record, word);
                engines.StoreCode(shape.code);
                engines.SetState(RandomRegisters(random));
                engines.RunRecompiler();
                engines.RunInterpreter(shape.interpreterSteps);
                uint32_t pc = engines.interpreter.cpu->PC;
                if (shape.isPastInvalidWord) pc += 2;
                const std::string differences =
                    engines.Differences(pc, shape.recompilerCycles, record == kMacWordRecord);
                if (!differences.empty()) {
                    ADD_FAILURE() << "record " << record << " \""
                                  << Sh2RecompilerOpcodeTable[record].text << "\", trial " << trial
                                  << " of seed " << seed << ":\n"
                                  << engines.Describe() << differences;
                    break;
                }
            }
        }
    });
}

// Single instructions with a known answer.
struct EdgeCase {
    const char* what;
    uint32_t address;
    std::vector<uint16_t> code;
    std::function<void(CpuRig&)> setUp;
    std::function<void(CpuRig&)> check;
    int blocks = 1;
};

constexpr uint32_t kStack = 0x06002000;

TEST_F(RecompilerTest, TemplateEdgeCases) {
    const EdgeCase cases[] = {
        {"BT with displacement 0xFE branches to itself", 0x06000100, {enc::Bt(0xFE)},
         [](CpuRig& rig) { rig.registers.SR = kSrT; },
         [](CpuRig& rig) { EXPECT_EQ(rig.registers.PC, 0x06000100u); }},
        {"BT with T clear leaves at the next instruction", 0x06000140, {enc::Bt(0x10)},
         [](CpuRig&) {},
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.PC, 0x06000142u);
             EXPECT_EQ(rig.registers.cycles, 1u);
         }},
        {"BRA 0x800 goes back to 0x06000004", 0x06001000, {enc::Bra(0x800), enc::Nop()},
         [](CpuRig&) {},
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.PC, 0x06000004u);
             EXPECT_EQ(rig.registers.cycles, 2u);
         }},
        {"CMP/EQ #0xFF, R0 sign-extends its immediate", 0x06000200, {enc::CmpEqImmediate(0xFF), 0},
         [](CpuRig& rig) { rig.registers.R[0] = 0xFFFFFFFF; },
         [](CpuRig& rig) { EXPECT_EQ(rig.registers.SR & kSrT, kSrT); }},
        {"TST #0xFF, R0 zero-extends its immediate", 0x06000210, {enc::TstImmediate(0xFF), 0},
         [](CpuRig& rig) { rig.registers.R[0] = 0xFFFFFF00; },
         [](CpuRig& rig) { EXPECT_EQ(rig.registers.SR & kSrT, kSrT); }},
        {"MOV #0x80, R3 sign-extends", 0x06000220, {enc::MovImmediate(0x80, 3), 0},
         [](CpuRig&) {},
         [](CpuRig& rig) { EXPECT_EQ(rig.registers.R[3], 0xFFFFFF80u); }},
        {"AND #0x80, R0 keeps only bit 7", 0x06000230, {enc::AndImmediate(0x80), 0},
         [](CpuRig& rig) { rig.registers.R[0] = 0xFFFFFFFF; },
         [](CpuRig& rig) { EXPECT_EQ(rig.registers.R[0], 0x80u); }},
        // A pending branch is marked apart from its target, so address 0 is a target like any.
        {"RTS with PR = 0 returns to address 0", 0x06000240, {enc::Rts(), enc::Nop()},
         [](CpuRig&) {},
         [](CpuRig& rig) { EXPECT_EQ(rig.registers.PC, 0u); }},
        {"a jump to 0 goes to 0 after its slot", 0x06000250, {enc::Jmp(1), enc::Nop()},
         [](CpuRig&) {},
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.PC, 0u);
             EXPECT_EQ(rig.registers.cycles, 2u);
         }},
        {"BT to address 0 is taken", 0x000000FC, {enc::Bt(0x80)},
         [](CpuRig& rig) { rig.registers.SR = kSrT; },
         [](CpuRig& rig) { EXPECT_EQ(rig.registers.PC, 0u); }},
        {"RTE to address 0", 0x000002A0, {enc::Rte(), enc::Nop()},
         [](CpuRig& rig) {
             rig.registers.R[15] = kStack;
             Sh2WriteLong(kStack, 0, rig.cpu.get());
             Sh2WriteLong(kStack + 4, 0xF0, rig.cpu.get());
         },
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.PC, 0u);
             EXPECT_EQ(rig.registers.SR, 0xF0u);
         }},
        {"BSR sets PR to the address after its slot", 0x06000260, {enc::Bsr(0x10), enc::Nop()},
         [](CpuRig&) {},
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.PR, 0x06000264u);
             EXPECT_EQ(rig.registers.PC, 0x06000284u);
         }},
        {"RTE takes PC and SR before its slot runs", 0x06000270, {enc::Rte(), enc::Movt(2)},
         [](CpuRig& rig) {
             rig.registers.R[15] = kStack;
             Sh2WriteLong(kStack, 0x06004000, rig.cpu.get());
             Sh2WriteLong(kStack + 4, 0xFFFFFFFF, rig.cpu.get());
         },
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.PC, 0x06004000u);
             EXPECT_EQ(rig.registers.SR, 0x3F3u);
             EXPECT_EQ(rig.registers.R[15], kStack + 8);
             EXPECT_EQ(rig.registers.R[2], 1u);  // the slot sees the T bit of the new SR
         }},
        {"MAC.W with S saturates MACL and sets MACH bit 0", 0x06000280, {enc::MacW(1, 2), 0},
         [](CpuRig& rig) {
             rig.registers.SR = kSrS;
             rig.registers.MACL = 0x7FFFFFFF;
             rig.registers.R[1] = 0x06010000;
             rig.registers.R[2] = 0x06010002;
             Sh2WriteLong(0x06010000, 0x00010001, rig.cpu.get());
         },
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.MACL, 0x7FFFFFFFu);
             EXPECT_EQ(rig.registers.MACH, 1u);
             EXPECT_EQ(rig.registers.R[1], 0x06010002u);
             EXPECT_EQ(rig.registers.R[2], 0x06010004u);
         }},
        {"MAC.L with S keeps a sum whose high word is exactly 0x7FFF", 0x06000290,
         {enc::MacL(1, 1), 0},
         [](CpuRig& rig) {
             rig.registers.SR = kSrS;
             rig.registers.MACH = 0x7FFE;
             rig.registers.MACL = 0xFFFFFFFF;
             rig.registers.R[1] = 0x06010000;
             Sh2WriteLong(0x06010000, 1, rig.cpu.get());
             Sh2WriteLong(0x06010004, 1, rig.cpu.get());
         },
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.MACH, 0x7FFFu);
             EXPECT_EQ(rig.registers.MACL, 0u);
             EXPECT_EQ(rig.registers.R[1], 0x06010008u);  // m = n: the second read is 4 further
         }},
        {"TRAPA stacks SR and its own address + 2", 0x060002A0, {enc::Trapa(0x20)},
         [](CpuRig& rig) {
             rig.registers.VBR = 0x06000000;
             rig.registers.R[15] = kStack;
             rig.registers.SR = 0x0F1;
             Sh2WriteLong(0x06000080, 0x06004000, rig.cpu.get());
         },
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.PC, 0x06004000u);
             EXPECT_EQ(rig.registers.R[15], kStack - 8);
             EXPECT_EQ(Sh2ReadLong(kStack - 8, rig.cpu.get()), 0x060002A2u);
             EXPECT_EQ(Sh2ReadLong(kStack - 4, rig.cpu.get()), 0x0F1u);
             EXPECT_EQ(rig.registers.cycles, 1u);
         }},
        {"SLEEP with nothing waiting costs one instruction per block", 0x060002B0,
         {enc::Sleep()},
         [](CpuRig&) {},
         [](CpuRig& rig) {
             EXPECT_EQ(rig.registers.PC, 0x060002B0u);
             EXPECT_EQ(rig.registers.cycles, 3u);
         },
         3},
    };
    CpuRig rig{jit.get()};
    ForEachPieceForm([&] {
        for (const EdgeCase& edge : cases) {
            SCOPED_TRACE(edge.what);
            rig.registers = {};
            rig.StoreCode(edge.address, edge.code);
            edge.setUp(rig);
            rig.registers.PC = edge.address;
            for (int i = 0; i < edge.blocks; ++i) rig.RunBlock();
            edge.check(rig);
        }
    }, {&rig});
}

}  // namespace
