#include "sh2/block_translator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "sh2/block_cache.h"
#include "sh2/instruction_table.h"
#include "sh2/loop_translator.h"
#include "sh2/memory_routines.h"
#include "sh2/sh2_processor.h"
#include "sh2/template_table.h"

namespace {

// The glue a translator appends: after the block's first plain instruction, after the other
// plain ones, after every other instruction (system-register transfers, branches, delay
// slots), and in place of an invalid word. The plain translator leaves out the glue that
// only moves PC and counts (`defersState`): it keeps both in the translation and writes them
// to the register file only where something looks at them.
struct GlueChoice {
    Sh2Glue firstPlain;
    Sh2Glue plain;
    Sh2Glue other;
    Sh2Glue invalidWord;
    bool defersState;
    // Exits whose ways out are known addresses go to them directly (DirectExit below).
    bool exitsDirectly;
    // A block without a plain instruction tests for interrupts at its end (EndInterruptTest).
    bool testsAtEnd;
};
constexpr GlueChoice kPlainGlue{Sh2Glue::FirstInstructionGlue, Sh2Glue::InstructionGlue,
                                Sh2Glue::InstructionGlue, Sh2Glue::FirstInstructionGlue, true, true, true};
constexpr GlueChoice kFullGlue{Sh2Glue::FirstInstructionGlue, Sh2Glue::InstructionGlue,
                               Sh2Glue::InstructionGlue, Sh2Glue::FirstInstructionGlue, false, false, true};
constexpr GlueChoice kDebugGlue{Sh2Glue::DebugInstructionGlue, Sh2Glue::DebugInstructionGlue,
                                Sh2Glue::DebugBranchGlue, Sh2Glue::DebugInstructionGlue, false, false, false};

uint32_t LengthOf(Sh2Glue glue, bool keepsT) { return GluePiece(glue, keepsT).Length(); }
// What blocks are measured by: the larger form's length (Sh2GlueRoom).
uint32_t RoomOf(Sh2Glue glue) { return Sh2GlueRoom(glue); }

// The longest glue one instruction may get, with the PC and cycle updates before it.
uint32_t LongestGlueLength() {
    uint32_t longest = 0;
    for (Sh2Glue glue : {Sh2Glue::FirstInstructionGlue, Sh2Glue::InstructionGlue, Sh2Glue::InterruptTestGlue,
                         Sh2Glue::InterruptTestAtGlue, Sh2Glue::DebugInstructionGlue, Sh2Glue::DebugBranchGlue})
        longest = std::max(longest, RoomOf(glue));
    return longest + RoomOf(Sh2Glue::SetPc) + RoomOf(Sh2Glue::AddCycles);
}

// The tail after the last instruction: the cycles, then the exit, PC and the epilogue, or a
// direct exit, or PC, the pending branch's PC, the interrupt test and the epilogue.
uint32_t TailLength() {
    const uint32_t exit = RoomOf(Sh2Glue::BranchExit) + RoomOf(Sh2Glue::SetPc) + RoomOf(Sh2Glue::BlockEpilogue);
    const uint32_t directExit = RoomOf(Sh2Glue::JumpIfTClear) + 2 * RoomOf(Sh2Glue::ChainTo);
    const uint32_t testedExit = RoomOf(Sh2Glue::SetPc) + RoomOf(Sh2Glue::PendingBranchPc) +
                                RoomOf(Sh2Glue::EndInterruptTest) + RoomOf(Sh2Glue::BlockEpilogue);
    const uint32_t pendingExit = std::max(RoomOf(Sh2Glue::PendingExit), RoomOf(Sh2Glue::TestedPendingExit));
    return RoomOf(Sh2Glue::AddCycles) + std::max({exit, directExit, testedExit, pendingExit});
}

// The bytes one instruction may still need after it starts: its own code and glue, for a
// delayed branch the longest template with its glue in the delay slot, and the tail.
uint32_t RoomFor(int record) {
    const Sh2Template& piece = gSh2Templates[record];
    const uint32_t glue = LongestGlueLength();
    if (!piece.HasCode()) return glue + TailLength();
    uint32_t room = Sh2TemplateRoom(record) + glue + TailLength();
    if (IsDelayedBranch(piece.kind)) room += LongestTemplateLength() + glue;
    if (piece.kind == kSh2KindTrap) room += RoomOf(Sh2Glue::ClearPending);
    return room;
}

// Appends pieces to a slot's code area, never past its end.
class CodeWriter {
public:
    CodeWriter(uint8_t* code, bool keepsT, CompiledBlock* const* highRamLookup)
        : code(code), keepsT(keepsT), highRamLookup(highRamLookup) {}

    bool KeepsT() const { return keepsT; }

    uint32_t Used() const { return used; }
    bool HasRoomFor(uint32_t count) const { return count <= kBlockCodeCapacity - used; }

    void Append(const Sh2Template& piece, uint32_t word = 0) {
        // Never taken: the room test before each instruction leaves room for all it appends.
        if (!HasRoomFor(piece.Length())) return;
        used += CopyPatchedTemplate(piece, word, code + used, highRamLookup);
    }
    void Append(Sh2Glue glue) { Append(GluePiece(glue, keepsT)); }
    // PC = `pc`, then on into the block that `entry` holds (ChainTo), or, with `self`, into
    // the code at `self` without the lookup.
    void AppendChain(uint32_t pc, CompiledBlock** entry, const uint8_t* self = nullptr) {
        const uint32_t length = LengthOf(Sh2Glue::ChainTo, keepsT);
        if (!HasRoomFor(length)) return;
        Append(Sh2Glue::ChainTo);
        uint8_t* chain = code + used - length;
        std::memcpy(chain + kSh2ChainEntryPlace, &entry, sizeof entry);
        std::memcpy(chain + kSh2ChainPcPlace, &pc, sizeof pc);
        std::memcpy(chain + kSh2ChainDeadlinePcPlace, &pc, sizeof pc);
        if (!self) return;
        uint8_t* link = chain + kSh2ChainLinkPlace;
        const int32_t displacement = int32_t(self - (link + 4));
        std::memcpy(link, &displacement, sizeof displacement);
    }
    // A glue piece whose last four bytes are its immediate, or, with `place`, whose
    // immediate is there.
    void Append(Sh2Glue glue, uint32_t immediate, int place = -1) {
        const uint32_t length = LengthOf(glue, keepsT);
        if (!HasRoomFor(length)) return;
        Append(glue);
        std::memcpy(code + used - (place < 0 ? 4 : length - uint32_t(place)), &immediate, 4);
    }

private:
    uint8_t* code;
    bool keepsT;
    CompiledBlock* const* highRamLookup;
    uint32_t used = 0;
};

// PC and the cycle count as the running block has them: the PC the register file holds
// (pcKnown false once a template set it, as TRAPA does) and the instructions not yet added.
// A block is entered with the PC of the register file wherever the exit that went on into it
// left it (ChainTo sets none on its linked way), so the PC it holds there (storedPc, the
// block's start at first) is written only where something reads it (isPcInFile): a template
// that reads PC, a read routine (a device's trace shows PC), an interrupt taken, a way out.
// It also measures the block as if every instruction had its full glue (`Nominal`): blocks end
// where that measure reaches the code limit, so that they hold the same instructions whether
// PC and the count are deferred or not.
class BlockState {
public:
    BlockState(CodeWriter& writer, bool defers, uint32_t start)
        : writer(writer), defers(defers), storedPc(start), nominal(RoomOf(Sh2Glue::BlockPrologue)) {}

    uint32_t Nominal() const { return nominal; }
    // Whether `count` more bytes fit, by both measures.
    bool HasRoomFor(uint32_t count) const {
        return count <= kBlockCodeSize - nominal && writer.HasRoomFor(count);
    }
    void Measure(uint32_t bytes) { nominal += bytes; }

    // PC = `pc` in the register file before a template that reads it.
    void StorePc(uint32_t pc) {
        if (!defers || (pcKnown && isPcInFile && storedPc == pc)) return;
        writer.Append(Sh2Glue::SetPc, pc);
        storedPc = pc;
        pcKnown = true;
        isPcInFile = true;
    }
    // The PC the register file holds so far into it, before a template that may call a read
    // routine (which hands the register file over without setting PC).
    void WritePc() {
        if (pcKnown) StorePc(storedPc);
    }
    // The interrupt test after the instruction at `pc` (deferring): it sets PC = `pc` itself
    // before a take, and the register file holds `pc` from there on as far as a read sees.
    void TestAt(uint32_t pc) {
        writer.Append(Sh2Glue::InterruptTestAtGlue, pc, int(kSh2InterruptPcPlace));
        if (pcKnown && storedPc == pc) return;
        storedPc = pc;
        pcKnown = true;
        isPcInFile = false;
    }
    void StoreCycles() {
        if (!defers || uncounted == 0) return;
        writer.Append(Sh2Glue::AddCycles, uncounted);
        uncounted = 0;
    }
    // After an instruction at `pc` with no glue of its own.
    void Count() { ++uncounted; }
    // After glue that counted the instruction at `pc` and moved PC past it.
    void Counted(uint32_t pc) {
        storedPc = pc + 2;
        isPcInFile = true;
    }
    void PcSetByTemplate() { pcKnown = false; }
    // A template that may store (or otherwise call out to code that might) ran, which could
    // clear the block's own lookup entry.
    void MayHaveStored() { mayHaveStored = true; }
    bool CannotHaveStored() const { return !mayHaveStored; }
    bool IsPcKnown() const { return pcKnown; }
    bool Defers() const { return defers; }

private:
    CodeWriter& writer;
    bool defers;
    uint32_t storedPc;
    bool pcKnown = true;
    bool isPcInFile = false;
    bool mayHaveStored = false;
    uint32_t uncounted = 0;
    uint32_t nominal;
};

int RecordOf(uint32_t word) {
    return int(std::min<uint32_t>(gSh2TemplateIndex[word & 0xFFFF], kSh2TemplateCount - 1));
}
const Sh2Template& TemplateOf(uint32_t word, bool keepsT) { return Sh2TemplateOf(RecordOf(word), keepsT); }

// Whether the piece has code and sets no pending branch (a delay slot's instruction).
bool IsNoBranch(const Sh2Template& piece) {
    return piece.HasCode() && (piece.kind == kSh2KindPlain || piece.kind == kSh2KindSystemTransfer);
}

// Whether the delayed branch `word` always sets the pending word (BRA, BSR, JMP, JSR, RTS, RTE,
// BRAF, BSRF), so that with a slot that is no branch its exit finds a branch pending.
bool AlwaysBranches(uint32_t word, uint8_t kind) {
    return kind == kSh2KindDelayedByDisplacement || kind == kSh2KindDelayedByRegister || Sh2OpOf(word) == Sh2Op::Jmp;
}

// One instruction's template with what it needs of PC and the cycle count stored first.
void AppendInstruction(CodeWriter& writer, BlockState& state, uint32_t word, uint32_t pc) {
    const Sh2Instruction& instruction = Sh2InstructionOfWord(word);
    if (instruction.ReadsPc()) state.StorePc(pc);
    else if (instruction.HasAccess()) state.WritePc();
    if (instruction.NeedsCycles()) {
        state.StoreCycles();
        state.MayHaveStored();
    }
    writer.Append(TemplateOf(word, writer.KeepsT()), word);
    state.Measure(Sh2TemplateRoom(RecordOf(word)));
}

// Glue that counts the instruction at `pc` and moves PC (the full glue, where PC and the
// count are not deferred or the glue tests for interrupts).
void AppendCountingGlue(CodeWriter& writer, BlockState& state, Sh2Glue glue, uint32_t pc) {
    state.StorePc(pc);
    state.StoreCycles();
    writer.Append(glue);
    state.Counted(pc);
    state.Measure(RoomOf(glue));
}

// The glue an instruction gets when PC and the count are deferred: none, only counted and
// measured as the full glue.
void DeferGlue(BlockState& state, Sh2Glue glue) {
    state.Count();
    state.Measure(RoomOf(glue));
}

// The first plain instruction's interrupt test. Deferring, only the test is written: the
// count and PC it finds are those before the instruction, and a take counts it.
void AppendInterruptTest(CodeWriter& writer, BlockState& state, Sh2Glue glue, uint32_t pc) {
    if (!state.Defers()) {
        AppendCountingGlue(writer, state, glue, pc);
        return;
    }
    state.StoreCycles();
    state.TestAt(pc);
    DeferGlue(state, glue);
}

// A block's way out where both of its addresses are known when it is translated: after BF,
// BT, BF/S, BT/S, BRA and BSR, and at the end of a block without a branch. It goes straight
// to the ways' lookup entries, which is where the epilogue's run-time lookup of PC would
// find the same blocks. Code without a lookup exits through the pending word as before.
struct DirectExit {
    Sh2Glue test;           // the two-way test, or SetPc for one way
    uint32_t notTaken = 0;  // the way when the test fails (the only way when there is no test)
    uint32_t taken = 0;
    // What the branch itself leaves for the exit when its slot (if it has one) is no branch,
    // in place of its template (`atBranch`): BF, BT and BRA nothing (their test reads T, or
    // there is none), BF/S and BT/S whether the branch is taken, as T stands before the slot,
    // and BSR its return address in PR.
    Sh2Glue atBranch = Sh2Glue::SetPc;  // SetPc: no glue
    uint32_t returnAddress = 0;         // with SetPr
};

uint32_t Target8(uint32_t word, uint32_t at) { return at + 4 + uint32_t(int32_t(int8_t(word)) * 2); }
uint32_t Target12(uint32_t word, uint32_t at) {
    return at + 4 + uint32_t((int32_t(word << 20) >> 20) * 2);
}

// The direct exit of the branch `word` at `at`, when it has one.
bool DirectExitOf(Sh2Recompiler& recompiler, uint32_t word, uint32_t at, DirectExit& exit) {
    switch (Sh2OpOf(word)) {
    case Sh2Op::Bf: exit = {Sh2Glue::JumpIfTClear, at + 2, Target8(word, at)}; break;
    case Sh2Op::Bt: exit = {Sh2Glue::JumpIfTSet, at + 2, Target8(word, at)}; break;
    case Sh2Op::BfS:
        exit = {Sh2Glue::JumpIfPending, at + 4, Target8(word, at), Sh2Glue::PendingIfTClear};
        break;
    case Sh2Op::BtS:
        exit = {Sh2Glue::JumpIfPending, at + 4, Target8(word, at), Sh2Glue::PendingIfTSet};
        break;
    case Sh2Op::Bra: exit = {Sh2Glue::SetPc, Target12(word, at), 0}; break;
    case Sh2Op::Bsr: exit = {Sh2Glue::SetPc, Target12(word, at), 0, Sh2Glue::SetPr, at + 4}; break;
    default: return false;
    }
    return recompiler.LookupEntry(exit.notTaken) &&
           (exit.test == Sh2Glue::SetPc || recompiler.LookupEntry(exit.taken));
}

// `self` is where a way back to the block's own start goes without the lookup, or null. The
// lookup entry of a running block cannot be cleared while nothing in it stores (a store
// elsewhere, or by another writer, happens only while no block runs), so such a way needs
// neither the entry's test nor a link.
void AppendDirectExit(Sh2Recompiler& recompiler, CodeWriter& writer, const DirectExit& exit, uint32_t start,
                      const uint8_t* self) {
    const auto chain = [&](uint32_t way) {
        writer.AppendChain(way, recompiler.LookupEntry(way), way == start ? self : nullptr);
    };
    if (exit.test != Sh2Glue::SetPc) writer.Append(exit.test);
    chain(exit.notTaken);
    if (exit.test != Sh2Glue::SetPc) chain(exit.taken);
}

// The glue after the instruction at `pc`: deferring, none but the count (DeferGlue), unless
// `isCounting` (TRAPA's glue, which moves PC to its handler).
void AppendGlueAfter(CodeWriter& writer, BlockState& state, Sh2Glue glue, uint32_t pc, bool isCounting = false) {
    if (state.Defers() && !isCounting) DeferGlue(state, glue);
    else AppendCountingGlue(writer, state, glue, pc);
}

// Translates one block from templates and glue into its slot, in its steps: the prologue, each
// instruction (Instruction) with a delayed branch's slot (DelaySlot), then the interrupt test at
// the end of a block without a plain instruction (EndInterruptTest), or else the block's exit
// (Exit). At most one exit per block: every kind that has one ends the block. With `from`, the
// words from the start address on are taken from there instead of memory, as far as it goes.
class ChainedBlockTranslator {
public:
    ChainedBlockTranslator(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot, const GlueChoice& glue,
                           const std::vector<uint32_t>* from)
        : recompiler(recompiler), cpu(cpu), slot(slot), glue(glue), from(from),
          keepsT(recompiler.switches.keepTInRegister), writer(slot->code, keepsT, recompiler.highRamLookup.get()),
          state(writer, glue.defersState, slot->StartAddress()), pc(slot->StartAddress()) {}

    void Translate() {
        Prologue();
        const uint32_t limit = BlockCodeLimit();
        while (state.Nominal() < limit && Instruction()) {}
        state.StoreCycles();
        if (!hasExit) isDirect = false;  // a branch without its slot instruction has no exit
        if (TestsAtEnd()) EndInterruptTest();
        else Exit();
        recompiler.NoteBlockSize(slot, writer.Used());
    }

private:
    uint32_t WordAt(uint32_t at) const {
        const uint32_t index = (at - slot->StartAddress()) / 2;
        return from && index < from->size() ? (*from)[index] & 0xFFFF : Sh2ReadWord(at, &cpu);
    }

    void Prologue() {
        writer.Append(Sh2Glue::BlockPrologue);
        if (recompiler.countsTimerSteps) writer.Append(Sh2Glue::TimerStepAtEntry);
        // Glue that moves PC on from what the register file holds needs it there from the start.
        if (!glue.defersState) writer.Append(Sh2Glue::SetPc, slot->StartAddress());
    }

    // The instruction at pc with its glue, and a delayed branch's slot after it. False where
    // the block ends with it, or before it where its room is not left.
    bool Instruction() {
        const uint32_t word = WordAt(pc);
        if (!state.HasRoomFor(BlockRoomFor(word))) return false;
        const uint32_t at = pc;
        pc += 2;
        recompiler.NoteTranslatedWord(slot, word);
        const Sh2Template& piece = TemplateOf(word, keepsT);
        if (!piece.HasCode()) {
            // An invalid word stops the slave's run at once; in the block it is skipped,
            // counting one instruction.
            cpu.invalidWordMet();
            AppendCountingGlue(writer, state, glue.invalidWord, at);
            isTested = true;
            return false;
        }
        lastKind = piece.kind;
        const uint32_t slotWord = InstructionCode(word, at, piece.kind);
        if (piece.kind == kSh2KindPlain && !isTested) {
            AppendInterruptTest(writer, state, glue.firstPlain, at);
            isTested = true;
            return true;
        }
        AppendGlueAfter(writer, state, piece.kind == kSh2KindPlain ? glue.plain : glue.other, at,
                        piece.kind == kSh2KindTrap);
        // TRAPA leaves PC at its handler less 2, and its glue moves it there.
        if (piece.kind == kSh2KindTrap) state.PcSetByTemplate();
        if (piece.kind == kSh2KindPlain || piece.kind == kSh2KindSystemTransfer) return true;
        hasExit = !IsDelayedBranch(piece.kind) || DelaySlot(slotWord);
        return false;
    }

    // The code of the instruction `word` at `at` before its glue: its template, or, for a branch
    // that goes out directly, what it leaves for the exit. Gives a delayed branch's slot word,
    // read once, here (a read may be seen, as on a bus that logs fetches).
    uint32_t InstructionCode(uint32_t word, uint32_t at, uint8_t kind) {
        isDirect = GoesOutDirectly(word, at, kind);
        if (kind == kSh2KindTrap) writer.Append(Sh2Glue::ClearPending);
        const uint32_t slotWord = IsDelayedBranch(kind) ? WordAt(pc) : 0;
        // One whose slot is a branch as well exits through the pending word that its template
        // writes.
        const bool slotIsNoBranch = !IsDelayedBranch(kind) || IsNoBranch(TemplateOf(slotWord, keepsT));
        isPendingSure = IsDelayedBranch(kind) && slotIsNoBranch && AlwaysBranches(word, kind);
        if (isDirect && slotIsNoBranch) AppendAtBranch(word);
        else AppendInstruction(writer, state, word, at);
        return slotWord;
    }

    // Whether the block ends at the branch `word` at `at` with a direct exit (`direct`). BF and
    // BT only mark their branch for the exit, which a direct exit does itself. A block that
    // tests at its end goes one way only directly (BRA, BSR: its PC is known for the test); its
    // two ways exit through the pending word.
    bool GoesOutDirectly(uint32_t word, uint32_t at, uint8_t kind) {
        return glue.exitsDirectly && EndsWithExit(kind) && DirectExitOf(recompiler, word, at, direct) &&
               !(glue.testsAtEnd && !isTested && direct.test != Sh2Glue::SetPc);
    }

    // In place of the template of a branch that goes out directly: what it leaves for the exit
    // (DirectExit::atBranch), measured as the template.
    void AppendAtBranch(uint32_t word) {
        if (direct.atBranch == Sh2Glue::SetPr) writer.Append(Sh2Glue::SetPr, direct.returnAddress);
        else if (direct.atBranch != Sh2Glue::SetPc) writer.Append(direct.atBranch);
        state.Measure(Sh2TemplateRoom(RecordOf(word)));
    }

    // The delayed branch's slot instruction `slotWord`, at pc, with its glue. False without a
    // slot instruction: then the branch has no exit, and the next block starts at the slot,
    // where the invalid word is skipped.
    bool DelaySlot(uint32_t slotWord) {
        const Sh2Template& slotPiece = TemplateOf(slotWord, keepsT);
        if (!slotPiece.HasCode()) return false;
        const uint32_t slotAt = pc;
        pc += 2;
        recompiler.NoteTranslatedWord(slot, slotWord);
        lastKind = slotPiece.kind;
        // A branch or TRAPA in the slot sets the pending word itself.
        if (!IsNoBranch(slotPiece)) isDirect = false;
        AppendInstruction(writer, state, slotWord, slotAt);
        AppendGlueAfter(writer, state, glue.other, slotAt);
        return true;
    }

    // A block without a plain instruction (system-register transfers and a branch, or a
    // branch alone) tests at its end, with PC where it goes on: the SH-2 holds an interrupt
    // off for the one instruction after a transfer only, and for none after a branch's slot,
    // so a loop of such blocks takes interrupts too. Not after a transfer, nor between a
    // branch and its slot.
    bool TestsAtEnd() const {
        return glue.testsAtEnd && !isTested && lastKind != kSh2KindSystemTransfer &&
               !(IsDelayedBranch(lastKind) && !hasExit);
    }

    // The end's interrupt test with the exit after it.
    void EndInterruptTest() {
        // A direct exit (one way) tests with PC at its address, then goes on as it goes.
        if (isDirect) {
            state.StorePc(direct.notTaken);
            writer.Append(Sh2Glue::EndInterruptTest);
            AppendDirectExit(recompiler, writer, direct, slot->StartAddress(), nullptr);
            return;
        }
        if (hasExit && isPendingSure) {
            writer.Append(Sh2Glue::TestedPendingExit);
            return;
        }
        if (state.IsPcKnown()) state.StorePc(pc);
        if (hasExit) writer.Append(Sh2Glue::PendingBranchPc);
        writer.Append(Sh2Glue::EndInterruptTest);
        writer.Append(Sh2Glue::BlockEpilogue);
    }

    // The exit of a block without the end's test: directly where both ways are known (a block
    // that ends without a branch goes on to the instruction after it), through the pending
    // word after a branch, else through PC.
    void Exit() {
        if (!hasExit && glue.exitsDirectly && state.IsPcKnown() && recompiler.LookupEntry(pc)) {
            direct = {Sh2Glue::SetPc, pc, 0};
            isDirect = true;
        }
        if (isDirect) {
            const bool selfLinks = recompiler.switches.linkChainedExits && state.CannotHaveStored();
            AppendDirectExit(recompiler, writer, direct, slot->StartAddress(),
                             selfLinks ? slot->code + LengthOf(Sh2Glue::BlockPrologue, keepsT) : nullptr);
            return;
        }
        if (hasExit && isPendingSure) {
            writer.Append(Sh2Glue::PendingExit);
            return;
        }
        if (hasExit) writer.Append(Sh2Glue::BranchExit);
        if (state.IsPcKnown()) state.StorePc(pc);
        writer.Append(Sh2Glue::BlockEpilogue);
    }

    Sh2Recompiler& recompiler;
    Sh2Processor& cpu;
    CompiledBlock* slot;
    const GlueChoice& glue;
    const std::vector<uint32_t>* from;
    bool keepsT;
    CodeWriter writer;
    BlockState state;
    uint32_t pc;                   // the next word's address
    bool isTested = false;         // the first plain instruction's interrupt test is in
    uint8_t lastKind = kSh2KindPlain;  // of the last instruction translated, the delay slot's after a branch
    bool hasExit = false;
    DirectExit direct{};
    bool isDirect = false;
    bool isPendingSure = false;  // the exit finds a branch pending
};

void Translate(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot, const GlueChoice& glue,
               const std::vector<uint32_t>* from = nullptr) {
    ChainedBlockTranslator(recompiler, cpu, slot, glue, from).Translate();
}

// The longest block kept in host registers: far inside the code limit, so that the block of
// the same start holds the same instructions.
constexpr uint32_t kLongestKeptBlock = 32;
// What the room test before each instruction leaves aside beyond the measure: the deferred
// pieces (the count before a store, the interrupt test) may take a few bytes more than the
// glue they are measured as.
constexpr uint32_t kKeptBlockSpare = 64;

// Reads the block at `start` into `words` (after what they hold) and, where it is made of the
// instructions Sh2KeptBlockTakes names and ends well inside the code limit at a branch with a
// direct exit or at RTS, JMP, JSR, BRAF or BSRF (and its slot, a plain instruction a kept loop
// may hold), gives its exit; else nothing.
std::optional<Sh2KeptBlockExit> ReadKeptBlock(Sh2Recompiler& recompiler, Sh2Processor& cpu, uint32_t start,
                                              std::vector<uint32_t>& words) {
    const uint32_t limit = BlockCodeLimit();
    uint32_t nominal = RoomOf(Sh2Glue::BlockPrologue);
    const size_t first = words.size();
    // Words are read where Translate would read them: while the measure is below the limit.
    for (uint32_t pc = start; words.size() - first <= kLongestKeptBlock && nominal < limit; pc += 2) {
        const uint32_t word = Sh2ReadWord(pc, &cpu) & 0xFFFF;
        words.push_back(word);
        const int record = RecordOf(word);
        if (nominal + RoomFor(record) + kKeptBlockSpare > kBlockCodeSize) return {};
        const Sh2Instruction& instruction = Sh2InstructionOfWord(word);
        const bool isFirst = words.size() - first == 1;
        // A block that starts with a transfer tests for interrupts past its first instruction,
        // where the kept block does not: the templates' block takes it.
        if (isFirst && instruction.kind != kSh2KindPlain) return {};
        if (Sh2KeptBlockTakes(instruction)) {
            nominal += Sh2TemplateRoom(record) +
                       RoomOf(isFirst ? Sh2Glue::FirstInstructionGlue : Sh2Glue::InstructionGlue);
            continue;
        }
        if (isFirst) return {};
        DirectExit direct{};
        if (Sh2KeptBlockEndsComputed(Sh2OpOf(word))) direct = {Sh2Glue::BranchExit, pc + 4, 0};
        else if (!DirectExitOf(recompiler, word, pc, direct)) return {};
        Sh2KeptBlockExit exit{direct.test, direct.notTaken, direct.taken,
                              direct.atBranch == Sh2Glue::SetPr ? direct.returnAddress : 0};
        if (IsDelayedBranch(Sh2InstructionOfWord(word).kind)) {
            const uint32_t slotWord = Sh2ReadWord(pc + 2, &cpu) & 0xFFFF;
            words.push_back(slotWord);
            const Sh2Instruction& slotInstruction = Sh2InstructionOfWord(slotWord);
            if (!slotInstruction.MayLoop() || slotInstruction.kind != kSh2KindPlain) return {};
            // BF/S and BT/S test T itself, unless the slot sets it: then, as the templates'
            // block does, whether the branch is pending, noted before the slot.
            if (direct.test == Sh2Glue::JumpIfPending && slotInstruction.SetsT()) exit.atBranch = direct.atBranch;
        }
        if (direct.test == Sh2Glue::JumpIfPending && exit.atBranch == Sh2Glue::SetPc)
            exit.test = direct.atBranch == Sh2Glue::PendingIfTClear ? Sh2Glue::JumpIfTClear : Sh2Glue::JumpIfTSet;
        return exit;
    }
    return {};
}

// The most words of a run of kept blocks: as many as the block cache notes of a slot, so that
// its copies can be checked against what each block was translated from.
constexpr uint32_t kLongestKeptRun = Sh2Recompiler::kNotedWords;

// Reads the block at the slot's start into `words` and, where ReadKeptBlock gives its exit,
// translates it with its registers in host registers (TranslateKeptBlock) and returns true,
// with the blocks after it that its way on goes into (the block after it in memory where its
// BF, BT, BF/S or BT/S is not taken, the target of its BRA), as far as each is such a block,
// none is there twice and they fit kLongestKeptRun. `words` holds what was read of the first
// block either way, so that the words are read once.
bool TranslateInRegisters(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot,
                          std::vector<uint32_t>& words) {
    const std::optional<Sh2KeptBlockExit> exit = ReadKeptBlock(recompiler, cpu, slot->StartAddress(), words);
    if (!exit) return false;
    std::vector<uint32_t> run = words;
    std::vector<Sh2KeptBlockPart> parts = {{slot->StartAddress(), uint32_t(words.size()), *exit}};
    for (;;) {
        const Sh2KeptBlockPart& last = parts.back();
        const bool isTwoWay = last.exit.test == Sh2Glue::JumpIfTClear || last.exit.test == Sh2Glue::JumpIfTSet;
        const bool isBra = last.exit.test == Sh2Glue::SetPc && last.exit.returnAddress == 0;
        const uint32_t on = last.exit.notTaken;
        if (!(isBra || (isTwoWay && on == last.address + 2 * last.count)) ||
            std::any_of(parts.begin(), parts.end(), [&](const Sh2KeptBlockPart& part) { return part.address == on; }))
            break;
        std::vector<uint32_t> next;
        const std::optional<Sh2KeptBlockExit> nextExit = ReadKeptBlock(recompiler, cpu, on, next);
        if (!nextExit || run.size() + next.size() > kLongestKeptRun) break;
        run.insert(run.end(), next.begin(), next.end());
        parts.push_back({on, uint32_t(next.size()), *nextExit});
    }
    return TranslateKeptBlock(recompiler, slot, run, std::move(parts));
}

}  // namespace

uint32_t BlockCodeLimit() {
    static const uint32_t limit = kBlockCodeSize - (2 * (LongestTemplateLength() + LongestGlueLength()) + TailLength());
    return limit;
}

// Made once: the stepped blocks (block_steps.cpp) ask it at every instruction.
uint32_t BlockRoomFor(uint32_t word) {
    static const std::array<uint32_t, kSh2TemplateCount> rooms = [] {
        std::array<uint32_t, kSh2TemplateCount> made{};
        for (int record = 0; record < int(kSh2TemplateCount); ++record) made[size_t(record)] = RoomFor(record);
        return made;
    }();
    return rooms[size_t(RecordOf(word))];
}

void TranslateBlock(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot) {
    const Sh2TranslationSwitches& switches = recompiler.switches;
    // Loops and blocks are kept in host registers only with the pieces they share their way
    // in and out with: T in a host register, PC and the count deferred, exits linked.
    const bool mayKeep = switches.deferPcAndCycles && switches.linkChainedExits && switches.keepTInRegister;
    if (mayKeep && switches.keepLoopsInRegisters &&
        (TranslateLoop(recompiler, cpu, slot) || TranslateTrace(recompiler, cpu, slot)))
        return;
    const GlueChoice& glue = switches.deferPcAndCycles ? kPlainGlue : kFullGlue;
    if (!(mayKeep && switches.keepBlocksInRegisters)) {
        Translate(recompiler, cpu, slot, glue);
        return;
    }
    std::vector<uint32_t> words;
    if (TranslateInRegisters(recompiler, cpu, slot, words)) return;
    Translate(recompiler, cpu, slot, glue, &words);
}

void TranslateBlockWithDebugHook(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot) {
    Translate(recompiler, cpu, slot, kDebugGlue);
}

void TranslateBlockFrom(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot,
                        const std::vector<uint32_t>& words) {
    Translate(recompiler, cpu, slot, recompiler.switches.deferPcAndCycles ? kPlainGlue : kFullGlue, &words);
}
