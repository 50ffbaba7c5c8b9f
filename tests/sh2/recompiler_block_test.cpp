// The block cache and the translator: reuse, invalidation, code without a lookup, the code
// store and its emptying, where blocks end, where interrupts are tested, and the debug translator.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "sh2/block_translator.h"
#include "sh2/generated_code_entries.h"
#include "sh2/memory_routines.h"
#include "sh2/template_table.h"
#include "tests/sh2/recompiler_rig.h"
#include "tests/sh2/sh2_encoder.h"

namespace {

constexpr uint32_t kCode = 0x06004000;
constexpr uint32_t kStack = 0x06002000;
constexpr uint32_t kVectors = 0x06000000;
constexpr uint32_t kHandler = 0x06005000;

class RecompilerBlockTest : public RecompilerTest {
protected:
    void SetUp() override {
        RecompilerTest::SetUp();
    }
    // Runs one block from `pc`; returns the block that ran where a lookup holds it.
    CompiledBlock* RunFrom(uint32_t pc) {
        rig.registers.PC = pc;
        rig.RunBlock();
        CompiledBlock** entry = jit->LookupEntry(pc);
        return entry ? *entry : nullptr;
    }
    // A store of 64 KB past what it keeps free, so that tests fill it with a few hundred blocks.
    void MakeStoreSmall() {
        jit->storeBytes = sizeof(CompiledBlockHeader) + kBlockCodeCapacity + kInCodeReserveBytes + 0x10000;
        ASSERT_NE(jit->Reset(), nullptr);
    }
    // An interrupt of `level` waiting, with its handler at kHandler and a stack to push on.
    void QueueInterrupt(uint8_t vector, uint8_t level) {
        rig.registers.VBR = kVectors;
        rig.registers.R[15] = kStack;
        Sh2WriteLong(kVectors + vector * 4u, kHandler, rig.cpu.get());
        rig.cpu->QueueInterrupt(vector, level);
    }

    CpuRig rig{jit.get()};
};

TEST_F(RecompilerBlockTest, TheSamePcReusesItsSlot) {
    rig.StoreCode(kCode, {enc::AddImmediate(1, 1), 0});
    CompiledBlock* first = RunFrom(kCode);
    EXPECT_EQ(first->StartAddress(), kCode);
    EXPECT_EQ(RunFrom(kCode), first);
    EXPECT_EQ(jit->translations, 1u);
    EXPECT_EQ(rig.registers.R[1], 2u);
}

// A store to a block's start drops it, whoever writes, on every store path: the SH-2's memory
// routines, a store in generated code (in either form of the pieces, and in a loop kept in
// host registers), the processor's own store, the interpreter's step and plain run, and
// another writer (DMA, the DSP) through the bus. A store into the middle keeps the block with
// its old code, and so does a store of the words already there.
TEST_F(RecompilerBlockTest, AStoreToTheStartDropsTheBlock) {
    struct Writer {
        const char* what;
        void (*store)(CpuRig&, uint32_t address, uint32_t value);
    };
    static constexpr uint32_t kStorer = 0x06006000;
    // MOV.L R1, @R2 at kStorer, run by `run` with R1 the value and R2 the address.
    static constexpr auto runStorer = [](CpuRig& r, uint32_t a, uint32_t v, const std::vector<uint16_t>& code,
                                         void (*run)(CpuRig&)) {
        r.StoreCode(kStorer, code);
        r.registers.R[1] = v;
        r.registers.R[2] = a;
        r.registers.R[3] = 1;
        r.registers.PC = kStorer;
        run(r);
    };
    const Writer writers[] = {
        {"the memory routine", [](CpuRig& r, uint32_t a, uint32_t v) { Sh2WriteLong(a, v, r.cpu.get()); }},
        {"a MOV.L block", [](CpuRig& r, uint32_t a, uint32_t v) {
             runStorer(r, a, v, {enc::MovLStore(1, 2), 0}, [](CpuRig& c) { c.RunBlock(); });
         }},
        // MOV.L R1, @R2; DT R3; BF back to the MOV.L: one pass with R3 = 1.
        {"a loop", [](CpuRig& r, uint32_t a, uint32_t v) {
             runStorer(r, a, v, {enc::MovLStore(1, 2), enc::Dt(3), enc::Bf(-4), 0}, [](CpuRig& c) { c.RunBlock(); });
         }},
        {"the processor", [](CpuRig& r, uint32_t a, uint32_t v) { r.cpu->Write(a, v, kSizeLong); }},
        {"an interpreted step", [](CpuRig& r, uint32_t a, uint32_t v) {
             runStorer(r, a, v, {enc::MovLStore(1, 2), 0}, [](CpuRig& c) { c.Step(); });
         }},
        {"a plain run", [](CpuRig& r, uint32_t a, uint32_t v) {
             runStorer(r, a, v, {enc::MovLStore(1, 2), 0}, [](CpuRig& c) { EXPECT_EQ(c.cpu->RunPlainSteps(1), 1); });
         }},
        {"the bus", [](CpuRig& r, uint32_t a, uint32_t v) { r.bus->Write(a, v, kSizeLong); }},
        {"the bus's work RAM high", [](CpuRig& r, uint32_t a, uint32_t v) {
             r.bus->WriteWorkRamHigh(a & 0xFFFFF, v, kSizeLong);
         }},
    };
    ForEachPieceForm([&] {
        for (const Writer& writer : writers) {
            SCOPED_TRACE(writer.what);
            rig.StoreCode(kCode, {enc::MovImmediate(1, 1), enc::MovImmediate(2, 2), 0});
            CompiledBlock* old = RunFrom(kCode);
            writer.store(rig, kCode + 2, uint32_t(enc::MovImmediate(7, 2)) << 16);
            EXPECT_EQ(RunFrom(kCode), old);
            EXPECT_EQ(rig.registers.R[2], 2u) << "a store into the middle keeps the old code";
            const uint32_t changed = uint32_t(enc::MovImmediate(5, 1)) << 16 | enc::MovImmediate(7, 2);
            writer.store(rig, kCode, changed);
            EXPECT_EQ(*jit->LookupEntry(kCode), nullptr);
            CompiledBlock* translated = RunFrom(kCode);
            EXPECT_NE(translated, old);
            EXPECT_EQ(rig.registers.R[1], 5u);
            EXPECT_EQ(rig.registers.R[2], 7u);
            writer.store(rig, kCode, changed);
            EXPECT_EQ(*jit->LookupEntry(kCode), translated) << "the words it holds, stored again, keep the block";
        }
    }, {&rig});
}

// A generated store of each size near a block's start clears its entry exactly when one of
// its bytes is the start, in either form of the pieces (the twins test the store map of the
// bytes and store in place where none is marked). The map is marked where the block is filed;
// an entry cleared by another writer leaves its mark, which sends the next store there to the
// routine, and that store leaves its bytes' marks as their entries are, so the one after it
// is made in place again.
TEST_F(RecompilerBlockTest, GeneratedStoresNearABlockStartClearItsEntryExactly) {
    static constexpr uint32_t kStorer = 0x06006000;
    struct Case {
        const char* what;
        uint16_t store;  // Rm = R1, Rn = R2
        uint32_t bytes;
        int32_t from;    // the store's address from the block's start
        bool isCleared;
    } cases[] = {
        {"byte at the start", enc::TwoRegisters(0x2000, 1, 2), 1, 0, true},
        {"byte before it", enc::TwoRegisters(0x2000, 1, 2), 1, -1, false},
        {"byte after it", enc::TwoRegisters(0x2000, 1, 2), 1, 1, false},
        {"word at the start", enc::TwoRegisters(0x2001, 1, 2), 2, 0, true},
        {"word ending at it", enc::TwoRegisters(0x2001, 1, 2), 2, -1, true},
        {"word ending before it", enc::TwoRegisters(0x2001, 1, 2), 2, -2, false},
        {"long at the start", enc::MovLStore(1, 2), 4, 0, true},
        {"long ending at it", enc::MovLStore(1, 2), 4, -3, true},
        {"long ending before it", enc::MovLStore(1, 2), 4, -4, false},
        {"long after it", enc::MovLStore(1, 2), 4, 1, false},
    };
    ForEachPieceForm([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const uint32_t address = kCode + uint32_t(c.from);
            const auto runStore = [&](uint32_t value) {
                rig.StoreCode(kStorer, {c.store, 0});
                rig.registers.R[1] = value;
                rig.registers.R[2] = address;
                RunFrom(kStorer);
                EXPECT_EQ(rig.bus->Read(address, kSizeByte), value >> (8 * (c.bytes - 1)) & 0xFF);
            };
            rig.StoreCode(kCode, {enc::MovImmediate(1, 1), 0});
            CompiledBlock* block = RunFrom(kCode);
            const uint8_t* map = HighRamStoreMap(jit->highRamLookup.get());
            EXPECT_NE(map[kCode & 0xFFFFF], 0);
            runStore(0x11223344);
            EXPECT_EQ(*jit->LookupEntry(kCode), c.isCleared ? nullptr : block);
            EXPECT_EQ(map[kCode & 0xFFFFF] != 0, !c.isCleared);
            *jit->LookupEntry(kCode) = nullptr;  // as another writer clears it
            runStore(0x55667788);
            for (uint32_t i = 0; i < c.bytes; ++i) EXPECT_EQ(map[(address + i) & 0xFFFFF], 0) << "byte " << i;
            runStore(0x99AABBCC);
        }
    }, {&rig});
}

// Code without a lookup (the cartridge area, a BIOS address past its image, cache-RAM
// addresses past its 32 KB) is translated on every entry; its bytes go back to the store once
// it has run, so it never fills the store.
TEST_F(RecompilerBlockTest, CodeWithoutALookupIsTranslatedOnEveryEntry) {
    rig.StoreCode(kCode, {enc::Nop(), 0});
    RunFrom(kCode);
    const size_t used = jit->storeUsed;
    for (uint32_t pc : {0x02000000u, 0x00090000u, 0xC0008000u}) {
        SCOPED_TRACE(pc);
        EXPECT_EQ(jit->LookupEntry(pc), nullptr);
        const uint64_t translations = jit->translations;
        RunFrom(pc);
        RunFrom(pc);
        EXPECT_EQ(jit->translations, translations + 2);
        EXPECT_EQ(jit->storeUsed, used);
        EXPECT_EQ(jit->StoredBlockCount(), 1u);
    }
    // Nothing is there, so each entry skipped one invalid word.
    EXPECT_EQ(rig.registers.PC, 0xC0008002u);
    EXPECT_EQ(rig.registers.cycles, 2u + 6u);
    EXPECT_NE(jit->LookupEntry(0xC0007FFE), nullptr);
    EXPECT_NE(jit->LookupEntry(0x2007FFFE), nullptr);
}

// A block that branches to a compiled block jumps into it directly once it has gone there
// through the lookup; the link goes when the block it leads to is rewritten by a store and
// compiled again, or when the store is emptied, so the linked way always runs the code that
// the lookup holds.
TEST_F(RecompilerBlockTest, ALinkedExitFollowsItsBlockThroughStoresAndEmptyings) {
    MakeStoreSmall();
    constexpr uint32_t kTarget = kCode + 0x20;
    rig.StoreCode(kTarget, {enc::AddImmediate(1, 2), enc::Sleep()});
    rig.StoreCode(kCode, {enc::AddImmediate(1, 1), enc::Bra(0x0D), enc::Nop()});  // to kTarget
    rig.registers.chain.deadline = UINT32_MAX;
    // R2 as the target's ADDs left it, and the links the cache holds.
    const auto expect = [this](uint32_t r2, size_t links, const char* what) {
        EXPECT_EQ(rig.registers.R[2], r2) << what;
        EXPECT_EQ(jit->LinkedExitCount(), links) << what;
    };
    RunFrom(kTarget);
    RunFrom(kCode);
    RunFrom(kCode);
    expect(3, 1, "the second time through the link");

    Sh2WriteWord(kTarget, enc::AddImmediate(5, 2), rig.cpu.get());
    RunFrom(kTarget);
    RunFrom(kCode);
    expect(13, 1, "rewritten and compiled again: the new code, not the old slot's");

    Sh2WriteWord(kTarget, enc::AddImmediate(7, 2), rig.cpu.get());
    RunFrom(kCode);
    EXPECT_EQ(rig.registers.PC, kTarget);
    expect(13, 0, "rewritten: the store undid the link, the exit stops at the target");
    RunFrom(kTarget);
    RunFrom(kCode);
    expect(27, 1, "compiled again and linked anew");

    // Blocks of other code until the store is emptied: every block and link goes with it.
    for (uint32_t pc = 0x06010000; jit->storeEmptyings == 0; pc += 2) {
        rig.StoreCode(pc, {enc::Nop()});
        RunFrom(pc);
    }
    EXPECT_EQ(*jit->LookupEntry(kCode), nullptr);
    EXPECT_EQ(*jit->LookupEntry(kTarget), nullptr);
    expect(27, 0, "the store emptied");
    RunFrom(kTarget);
    RunFrom(kCode);
    RunFrom(kCode);
    expect(48, 1, "both compiled again and linked anew");
}

constexpr uint32_t kScratch = 0x06007000;

// Runs a block of `store` (storing R4 at @R5) with R4 = `value` and R5 = `address`; R5 then
// points at scratch memory again.
void StoreByBlock(CpuRig& rig, uint16_t store, uint32_t address, uint32_t value) {
    constexpr uint32_t kStorer = 0x06006000;
    rig.StoreCode(kStorer, {store, 0});
    rig.registers.R[4] = value;
    rig.registers.R[5] = address;
    rig.registers.PC = kStorer;
    rig.RunBlock();
    rig.registers.R[5] = kScratch;
}

// A store into the first instruction of a block that an exit is linked into undoes the link
// at once, whoever stores: the SH-2's memory routines, the bus, a store in generated code (in
// either form of the pieces, by word and by byte), or the linked block itself before it
// leaves; the exit then stops at the target instead of running its old code.
TEST_F(RecompilerBlockTest, AStoreIntoALinkedBlocksStartUndoesTheLink) {
    constexpr uint32_t kTarget = kCode + 0x20;
    struct Writer {
        const char* what;
        void (*store)(CpuRig&, uint32_t address, uint16_t value);
    };
    const Writer writers[] = {
        {"the SH-2", [](CpuRig& r, uint32_t a, uint16_t v) { Sh2WriteWord(a, v, r.cpu.get()); }},
        {"the bus", [](CpuRig& r, uint32_t a, uint16_t v) { r.bus->Write(a, v, kSizeWord); }},
        {"a MOV.W block", [](CpuRig& r, uint32_t a, uint16_t v) { StoreByBlock(r, 0x2541 /* MOV.W R4, @R5 */, a, v); }},
        {"a MOV.B block", [](CpuRig& r, uint32_t a, uint16_t v) { StoreByBlock(r, 0x2540 /* MOV.B R4, @R5 */, a, v >> 8); }},
        // Only sets the registers: the branching block stores R4 at @R5 before its exit.
        {"the linked block", [](CpuRig& r, uint32_t a, uint16_t v) {
             r.registers.R[4] = v;
             r.registers.R[5] = a;
         }},
    };
    ForEachPieceForm([&] {
        for (const Writer& writer : writers) {
            SCOPED_TRACE(writer.what);
            rig.registers = {};
            rig.registers.chain.deadline = UINT32_MAX;
            rig.registers.R[5] = kScratch;
            rig.StoreCode(kTarget, {enc::AddImmediate(1, 2), enc::Sleep()});
            rig.StoreCode(kCode, {0x2541 /* MOV.W R4, @R5 */, enc::Bra(0x0D), enc::Nop()});  // to kTarget
            RunFrom(kTarget);
            RunFrom(kCode);
            RunFrom(kCode);
            ASSERT_EQ(jit->LinkedExitCount(), 1u);
            EXPECT_EQ(rig.registers.R[2], 3u);

            writer.store(rig, kTarget, enc::MovImmediate(5, 2));
            RunFrom(kCode);
            rig.registers.R[5] = kScratch;
            EXPECT_EQ(jit->LinkedExitCount(), 0u);
            EXPECT_EQ(rig.registers.PC, kTarget) << "the exit stops at the target";
            EXPECT_EQ(rig.registers.R[2], 3u) << "the old code did not run";
            RunFrom(kTarget);
            RunFrom(kCode);
            EXPECT_EQ(jit->LinkedExitCount(), 1u) << "compiled again and linked anew";
        }
    }, {&rig});
}

// A block that branches back to its own start runs round until the deadline: straight back
// into itself while nothing in it stores, through its lookup entry when it stores, so a store
// that rewrites its start ends the round and the new code runs next. Alike with links off.
TEST_F(RecompilerBlockTest, ABlockThatLoopsOnItselfRunsToTheDeadline) {
    constexpr uint16_t kAddTwo = enc::AddImmediate(2, 1);
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "links" : "no links");
        Remake({.linkChainedExits = links}, {&rig});
        rig.registers = {};
        rig.registers.chain.deadline = 30;
        rig.StoreCode(kCode, {enc::AddImmediate(1, 1), enc::Bra(0xFFD), enc::Nop()});
        RunFrom(kCode);
        EXPECT_EQ(rig.registers.R[1], 10u);
        EXPECT_EQ(rig.registers.cycles, 30u);
        EXPECT_EQ(rig.registers.PC, kCode);

        rig.registers = {};
        rig.registers.chain.deadline = 30;
        rig.registers.R[4] = kAddTwo;
        rig.registers.R[5] = kCode;
        rig.StoreCode(kCode, {0x2541 /* MOV.W R4, @R5 */, enc::AddImmediate(1, 1), enc::Bra(0xFFC), enc::Nop()});
        RunFrom(kCode);
        EXPECT_EQ(rig.registers.R[1], 1u) << "the store ended the round";
        EXPECT_EQ(rig.registers.cycles, 4u);
        RunFrom(kCode);
        EXPECT_EQ(rig.registers.R[1], 1u + 7 * 3) << "then the new code ran round to the deadline";
        EXPECT_EQ(rig.registers.cycles, 32u);
    }
}

// A block entered from a branching block's exit finds that branch's target still in the
// pending word; a TRAPA there must go to its handler all the same.
TEST_F(RecompilerBlockTest, ATrapaEnteredFromABranchGoesToItsHandler) {
    constexpr uint32_t kTrap = kCode + 0x20;
    rig.StoreCode(kTrap, {enc::Trapa(0x20)});
    rig.StoreCode(kCode, {enc::Bra(0x0E), enc::Nop()});  // to kTrap
    rig.registers.VBR = kVectors;
    rig.registers.R[15] = kStack;
    Sh2WriteLong(kVectors + 0x20 * 4, kHandler, rig.cpu.get());
    rig.registers.chain.deadline = UINT32_MAX;
    RunFrom(kTrap);
    rig.registers.R[15] = kStack;
    RunFrom(kCode);
    EXPECT_EQ(rig.registers.PC, kHandler);
    EXPECT_EQ(Sh2ReadLong(kStack - 8, rig.cpu.get()), kTrap + 2) << "it returns past the TRAPA";
}

// The linked way of a direct exit leaves the register file's PC as it was (here the chain's
// first block's start): the block it goes on into sets PC where something reads it, at the
// address each such place has. An interrupt taken after its first plain instruction returns
// past that one, and MOVA reads its own address, as in a block entered with PC set.
TEST_F(RecompilerBlockTest, ABlockEnteredByALinkedExitSetsPcWhereItIsRead) {
    constexpr uint32_t kNext = kCode + 0x20;
    struct Case {
        const char* name;
        std::vector<uint16_t> next;
        bool isTaken;
    };
    const Case cases[] = {
        {"LDC lowers the mask, then the test after MOV", {enc::LdcSr(3), enc::MovImmediate(2, 2), 0}, true},
        {"MOVA first", {enc::Mova(1), enc::MovImmediate(2, 2), 0}, false},
    };
    ForEachPieceForm([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            rig.registers = {};
            rig.cpu->pendingList.Clear();
            rig.StoreCode(kNext, c.next);
            rig.StoreCode(kCode, {enc::MovImmediate(1, 1), enc::Bra(0x0D), enc::Nop()});  // to kNext
            rig.registers.chain.deadline = UINT32_MAX;
            rig.registers.SR = 0xF0;
            rig.registers.R[3] = 0xF0;
            RunFrom(kNext);
            RunFrom(kCode);  // links the exit
            ASSERT_EQ(jit->LinkedExitCount(), 1u);
            rig.registers.R[2] = rig.registers.R[3] = 0;
            rig.registers.SR = 0xF0;
            QueueInterrupt(0x40, 5);
            RunFrom(kCode);
            EXPECT_EQ(rig.registers.R[1], 1u);
            EXPECT_EQ(rig.registers.R[2], 2u);
            if (c.isTaken) {
                EXPECT_EQ(rig.registers.PC, kHandler);
                EXPECT_EQ(Sh2ReadLong(kStack - 8, rig.cpu.get()), kNext + 4) << "past the MOV";
            } else {
                EXPECT_EQ(rig.registers.R[0], (kNext & ~3u) + 4 + 4) << "MOVA at its own address";
            }
        }
    }, {&rig});
}

// A run of NOPs fills the block up to the limit; the next block starts at the first NOP not
// translated.
TEST_F(RecompilerBlockTest, ALongBlockEndsAtTheCodeLimit) {
    rig.StoreCode(kCode, std::vector<uint16_t>(1000, enc::Nop()));
    const uint32_t prologue = Sh2GlueRoom(Sh2Glue::BlockPrologue);
    const uint32_t first = Sh2GlueRoom(Sh2Glue::FirstInstructionGlue);
    const uint32_t next = Sh2GlueRoom(Sh2Glue::InstructionGlue);
    uint32_t expected = 1;
    while (prologue + first + (expected - 1) * next < BlockCodeLimit()) ++expected;
    RunFrom(kCode);
    EXPECT_EQ(rig.registers.cycles, expected);
    EXPECT_EQ(rig.registers.PC, kCode + 2 * expected);
    EXPECT_GT(expected, 350u);  // a few hundred instructions fill a block
    RunFrom(rig.registers.PC);
    EXPECT_EQ(rig.registers.cycles, 2 * expected);
}

// Runs of the largest template, entered at every offset, so that the return with a division
// step in its delay slot that follows them comes at every distance from the limit: the room
// test ends each block before its code could pass the code area, and the store keeps the
// bytes its code took and not one more.
TEST_F(RecompilerBlockTest, TheLargestTemplatesNeverOverrunTheCodeArea) {
    std::vector<uint16_t> code(60, enc::MacL(1, 2));
    code.push_back(enc::Rts());
    code.push_back(enc::Div1(3, 4));
    rig.StoreCode(kCode, code);
    for (uint32_t pc = kCode; pc < kCode + 2 * 60; pc += 2) {
        const CompiledBlock* block = RunFrom(pc);
        ASSERT_EQ(block, jit->NewestBlock());
        EXPECT_EQ(block->StartAddress(), pc);
        const uint32_t size = block->Header().size;
        EXPECT_EQ(jit->store + jit->storeUsed, block->code + size);
        for (uint32_t at = size; at < kBlockCodeCapacity + kBlockAlignment; ++at)
            ASSERT_EQ(block->code[at], 0) << "untouched past the code, at " << at;
    }
}

TEST_F(RecompilerBlockTest, BlocksEndAtBranchesWithTheirDelaySlot) {
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t sr;
        uint32_t pc;
        uint32_t cycles;
    };
    const Case cases[] = {
        {"BT taken", {enc::Bt(0x10), enc::Nop()}, kSrT, kCode + 4 + 0x20, 1},
        {"BT not taken", {enc::Bt(0x10), enc::Nop()}, 0, kCode + 2, 1},
        {"BF/S taken runs its slot", {enc::BfS(0x10), enc::AddImmediate(1, 1)}, 0, kCode + 0x24, 2},
        {"BT/S not taken ends after the next instruction",
         {enc::BtS(0x10), enc::AddImmediate(1, 1), enc::Nop()}, 0, kCode + 4, 2},
        {"BRA with an invalid slot ends without its branch", {enc::Bra(0x10), 0}, 0, kCode + 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.registers = {};
        rig.registers.SR = c.sr;
        rig.StoreCode(kCode, c.code);
        RunFrom(kCode);
        EXPECT_EQ(rig.registers.PC, c.pc);
        EXPECT_EQ(rig.registers.cycles, c.cycles);
    }
}

// An invalid word met while translating for the slave switches the slave off before the block
// runs; translating it for the master never does, even when the slave later runs the block.
TEST_F(RecompilerBlockTest, AnInvalidWordStopsTheSlaveWhenTranslatedForIt) {
    static int stops;
    static uint32_t cyclesAtStop;
    static Sh2Registers* slaveRegisters;
    stops = 0;
    Sh2Processor slave(rig.bus.get());
    slave.isSlave = true;
    jit->Attach(slave);
    slave.invalidWordMet.Connect([](void*) { ++stops, cyclesAtStop = slaveRegisters->cycles; }, nullptr);
    Sh2Registers& registers = slave;
    slaveRegisters = &registers;
    rig.StoreCode(kCode, {enc::Nop(), 0});
    rig.StoreCode(kCode + 0x100, {enc::Nop(), 0});

    registers.PC = kCode;
    jit->RunBlock(slave);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(cyclesAtStop, 0u) << "during translation, before the block ran";
    EXPECT_EQ(registers.PC, kCode + 4) << "at run time the word is skipped";

    RunFrom(kCode + 0x100);  // the master translates it
    registers.PC = kCode + 0x100;
    jit->RunBlock(slave);
    EXPECT_EQ(stops, 1);
}

TEST_F(RecompilerBlockTest, AnInterruptIsTakenAfterTheFirstPlainInstruction) {
    rig.StoreCode(kCode, {enc::MovImmediate(1, 1), enc::MovImmediate(2, 2), 0});
    QueueInterrupt(0x40, 5);
    RunFrom(kCode);
    EXPECT_EQ(rig.registers.R[1], 1u);
    EXPECT_EQ(rig.registers.R[2], 0u);
    EXPECT_EQ(rig.registers.PC, kHandler);
    EXPECT_EQ(rig.registers.cycles, 1u);
    EXPECT_EQ(Sh2ReadLong(kStack - 8, rig.cpu.get()), kCode + 2) << "it returns to the next instruction";
    EXPECT_EQ(InterruptMask(rig.registers.SR), 5u);
    EXPECT_EQ(rig.registers.pending, 0u);
}

// System-register transfers never carry the test, so a block that lowers the mask with
// LDC R0, SR first tests after the MOV that follows.
TEST_F(RecompilerBlockTest, ABlockStartingWithLdcTestsAfterTheNextInstruction) {
    rig.StoreCode(kCode, {enc::LdcSr(0), enc::Mov(1, 2), enc::Mov(1, 3), 0});
    QueueInterrupt(0x40, 5);
    rig.registers.SR = 0xF0;
    rig.registers.R[1] = 9;
    RunFrom(kCode);
    EXPECT_EQ(rig.registers.R[2], 9u);
    EXPECT_EQ(rig.registers.R[3], 0u);
    EXPECT_EQ(rig.registers.PC, kHandler);
    EXPECT_EQ(rig.registers.cycles, 2u);
    EXPECT_EQ(Sh2ReadLong(kStack - 8, rig.cpu.get()), kCode + 4);
}

// A block without a plain instruction (system-register transfers and a branch, or a branch
// alone) tests at its end, with PC where it goes on, and returns there after the handler, as
// the SH-2 takes an interrupt before that instruction: a loop of such blocks takes it too. It
// never tests right after a transfer (in a BRA's or JSR's slot here). A block with a plain
// instruction after the transfers tests after that one.
TEST_F(RecompilerBlockTest, ABlockOfTransfersAndBranchesTestsAtItsEnd) {
    constexpr uint32_t kTarget = kCode + 0x40;
    constexpr uint16_t kLdcGbr = 0x451E, kStsMacl = 0x061A;  // LDC R5, GBR; STS MACL, R6
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        bool isTSet;
        uint32_t returnAddress;  // 0: not taken, the block ends at kTarget
        uint32_t cycles;
    };
    const Case cases[] = {
        {"LDS, BF back taken", {enc::LdsMacl(5), enc::Bf(-3)}, false, kCode, 2},
        {"LDS, BF back not taken", {enc::LdsMacl(5), enc::Bf(-3)}, true, kCode + 4, 2},
        {"BF alone", {enc::Bf(-2)}, false, kCode, 1},
        {"BT alone, not taken", {enc::Bt(0x1E)}, false, kCode + 2, 1},
        {"LDC, BT to the next", {kLdcGbr, enc::Bt(-1)}, true, kCode + 4, 2},
        {"two transfers, BT out", {kStsMacl, enc::LdsMach(6), enc::Bt(0x1C)}, true, kTarget, 3},
        {"LDS, BRA, NOP", {enc::LdsMacl(5), enc::Bra(0x1D), enc::Nop()}, false, kTarget, 3},
        {"LDS, BRA, STS in the slot", {enc::LdsMacl(5), enc::Bra(0x1D), kStsMacl}, false, 0, 3},
        {"BRA, NOP", {enc::Bra(0x1E), enc::Nop()}, false, kTarget, 2},
        {"BSR, NOP", {enc::Bsr(0x1E), enc::Nop()}, true, kTarget, 2},
        {"JMP, NOP", {enc::Jmp(6), enc::Nop()}, false, kTarget, 2},
        {"LDS, RTS, NOP", {enc::LdsMacl(5), enc::Rts(), enc::Nop()}, true, kTarget, 3},
        {"JSR, STS in the slot", {enc::Jsr(6), kStsMacl}, false, 0, 2},
        {"LDS, ADD, BT", {enc::LdsMacl(5), enc::AddImmediate(1, 6), enc::Bt(0)}, false, kCode + 4, 2},
    };
    for (const bool defers : {true, false}) {
        ForEachPieceForm([&] {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << (defers ? ", deferred" : ", full glue"));
                rig.registers = {};
                rig.cpu->pendingList.Clear();
                std::vector<uint16_t> area(0x20, 0);
                // Cleared first: a store of the words already there would keep the last case's block.
                rig.StoreCode(kCode, area);
                std::copy(c.code.begin(), c.code.end(), area.begin());
                rig.StoreCode(kCode, area);
                QueueInterrupt(0x40, 5);
                rig.registers.R[5] = 0x1234;
                rig.registers.R[6] = kTarget;
                rig.registers.PR = kTarget;
                rig.registers.SR = c.isTSet ? 1 : 0;
                RunFrom(kCode);
                EXPECT_EQ(rig.registers.cycles, c.cycles);
                EXPECT_EQ(rig.registers.MACL, c.code[0] == enc::LdsMacl(5) ? 0x1234u : 0u);
                if (c.code[0] == enc::Bsr(0x1E) || c.code[0] == enc::Jsr(6)) {
                    EXPECT_EQ(rig.registers.PR, kCode + 4);
                }
                if (!c.returnAddress) {
                    EXPECT_EQ(rig.registers.PC, kTarget);
                    EXPECT_EQ(rig.registers.pending, 5u * 16);
                    continue;
                }
                EXPECT_EQ(rig.registers.PC, kHandler);
                EXPECT_EQ(Sh2ReadLong(kStack - 8, rig.cpu.get()), c.returnAddress);
                EXPECT_EQ(Sh2ReadLong(kStack - 4, rig.cpu.get()) & 1, c.isTSet ? 1u : 0u) << "T as it was";
                EXPECT_EQ(InterruptMask(rig.registers.SR), 5u);
            }
        }, {&rig}, {.deferPcAndCycles = defers});
    }
}

// The test compares the pending field (level * 16) with SR's low byte: a level above the mask
// is taken, and the NMI (31) at any mask, 15 included.
TEST_F(RecompilerBlockTest, TheInterruptTestTakesLevelsAboveTheMaskAndTheNmiAlways) {
    struct Case {
        uint8_t level;
        uint32_t sr;
        bool isTaken;
    };
    const Case cases[] = {
        {5, 0x53, false}, {5, 0x43, true}, {15, 0xE3, true}, {15, 0xF0, false},
        {31, 0xF0, true}, {31, 0xF3, true}, {31, 0xE3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " SR " << c.sr);
        rig.registers = {};
        rig.cpu->pendingList.Clear();
        rig.StoreCode(kCode, {enc::Nop(), 0});
        QueueInterrupt(11, c.level);
        rig.registers.SR = c.sr;
        RunFrom(kCode);
        EXPECT_EQ(rig.registers.PC, c.isTaken ? kHandler : kCode + 4);
        if (c.isTaken) {
            EXPECT_EQ(InterruptMask(rig.registers.SR), c.level & 0xFu);
        }
    }
}

TEST_F(RecompilerBlockTest, SleepTakesTheNmiUnderTheHighestMask) {
    rig.StoreCode(kCode, {enc::Sleep()});
    QueueInterrupt(11, 31);
    rig.registers.SR = 0xF3;
    RunFrom(kCode);
    EXPECT_EQ(rig.registers.PC, kHandler);
    EXPECT_EQ(InterruptMask(rig.registers.SR), 15u);
    EXPECT_EQ(Sh2ReadLong(kStack - 8, rig.cpu.get()), kCode + 2);
}

TEST_F(RecompilerBlockTest, SleepTakesAWaitingInterruptAndReturnsPastItself) {
    rig.StoreCode(kCode, {enc::Sleep()});
    rig.registers.R[15] = kStack;
    RunFrom(kCode);
    RunFrom(kCode);
    EXPECT_EQ(rig.registers.PC, kCode);
    QueueInterrupt(0x41, 3);
    RunFrom(kCode);
    EXPECT_EQ(rig.registers.PC, kHandler);
    EXPECT_EQ(rig.registers.cycles, 3u);
    EXPECT_EQ(Sh2ReadLong(kStack - 8, rig.cpu.get()), kCode + 2);
}

// The debug translator calls the debugger after every instruction and tests interrupts
// after every plain one.
TEST_F(RecompilerBlockTest, TheDebugTranslatorCallsTheHookAfterEveryInstruction) {
    static int calls;
    calls = 0;
    rig.cpu->debuggerStep.Connect([](void*, Sh2Processor&) { ++calls; }, nullptr);
    jit->useDebugTranslator = true;
    rig.StoreCode(kCode, {enc::MovImmediate(1, 1), enc::LdcVbr(1), enc::Bra(0x10), enc::Nop()});
    RunFrom(kCode);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(rig.registers.cycles, 4u);
    EXPECT_EQ(rig.registers.PC, kCode + 4 + 4 + 0x20);

    rig.StoreCode(kCode + 0x100, {enc::MovImmediate(1, 1), enc::MovImmediate(2, 2), 0});
    rig.registers = {};
    QueueInterrupt(0x40, 5);
    Sh2WriteLong(kVectors + 0x42 * 4, kHandler + 0x10, rig.cpu.get());
    rig.cpu->pendingList.Append(0x42, 9);  // out of order: the hook sorts first
    RunFrom(kCode + 0x100);
    EXPECT_EQ(rig.registers.PC, kHandler + 0x10);
    EXPECT_EQ(InterruptMask(rig.registers.SR), 9u);
    jit->useDebugTranslator = false;
}

// A reset maps a fresh cache and forgets every block, the cache-RAM ones included.
TEST_F(RecompilerBlockTest, AResetForgetsEveryBlock) {
    rig.StoreCode(0xC0000100, {enc::Nop(), 0});
    rig.StoreCode(kCode, {enc::Nop(), 0});
    RunFrom(0xC0000100);
    RunFrom(kCode);
    ASSERT_NE(jit->Reset(), nullptr);
    EXPECT_EQ(*jit->LookupEntry(0xC0000100), nullptr);
    EXPECT_EQ(*jit->LookupEntry(kCode), nullptr);
    EXPECT_EQ(jit->StoredBlockCount(), 0u);
    EXPECT_EQ(jit->storeUsed, 0u);
    RunFrom(kCode);
    EXPECT_EQ(jit->StoredBlockCount(), 1u);
}

// Without the address space for the cache, the reset says why and nothing runs.
TEST_F(RecompilerBlockTest, AFailedMappingIsReportedNotFatal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own mappings need the address space limit lifted";
#else
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        jit->Release();
        // What the process maps now, and 1 MB more: less than the cache needs.
        unsigned long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t bytes = rlim_t(pages) * uint64_t(sysconf(_SC_PAGESIZE)) + (1u << 20);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        std::string error;
        const bool isMapped = jit->Reset(&error) != nullptr;
        rig.registers.PC = kCode;
        rig.RunBlock();  // does nothing without a cache
        _exit(!isMapped && error.find("cannot map the block cache") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

// The lookups follow the bus's page map: where the bus reads nothing (0x46xxxxxx, 0x40xxxxxx)
// there is no lookup, so a block translated at the real address is never run there; a true
// mirror (0x16xxxxxx, 0x20xxxxxx) shares the lookup of its memory. Either way both engines
// run what the bus reads at the address.
struct Case { uint32_t real, alias; bool isMirror; };
constexpr Case kAliasCases[] = {
    {kCode, 0x46000000 | (kCode & 0xFFFFF), false},
    {kCode, 0xC6000000 | (kCode & 0xFFFFF), false},
    {0x00001100, 0x40001100, false},
    {kCode, 0x16000000 | (kCode & 0xFFFFF), true},
    {0x00001100, 0x20001100, true},
};

TEST_F(RecompilerBlockTest, EnginesAgreeAtAliasedAddresses) {
    for (const Case& c : kAliasCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.alias);
        rig.StoreCode(c.real, {enc::MovImmediate(5, 0), 0x0000});
        RunFrom(c.real);  // the block of the real address is in its lookup now
        rig.registers.R[0] = 0;
        RunFrom(c.alias);
        rig.cpu->R[0] = 0;
        rig.cpu->PC = c.alias;
        rig.Step();
        EXPECT_EQ(rig.registers.R[0], rig.cpu->R[0]);
        EXPECT_EQ(rig.registers.R[0], c.isMirror ? 5u : 0u);
        EXPECT_EQ(jit->LookupEntry(c.alias) != nullptr, c.isMirror);
    }
}

// The same through a chained exit, which looks work RAM high up without the page map: a jump
// to an address with the bits of work RAM high but above the mirrors reaches no block there.
TEST_F(RecompilerBlockTest, AChainedJumpToAnAliasRunsNoBlockOfTheRealAddress) {
    constexpr uint32_t kJump = kCode + 0x100;
    for (const Case& c : kAliasCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.alias);
        rig.StoreCode(c.real, {enc::MovImmediate(5, 0), 0x0000});
        RunFrom(c.real);
        rig.StoreCode(kJump, {enc::Jmp(1), enc::Nop()});
        rig.registers.R[0] = 0;
        rig.registers.R[1] = c.alias;
        rig.registers.cycles = 0;
        rig.registers.chain.deadline = 100;
        RunFrom(kJump);
        EXPECT_EQ(rig.registers.R[0], c.isMirror ? 5u : 0u);
        if (!c.isMirror) {
            EXPECT_EQ(rig.registers.PC, c.alias) << "the chain returns at the alias";
        }
    }
}

}  // namespace

