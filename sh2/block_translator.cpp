#include "sh2/block_translator.h"

#include <algorithm>
#include <initializer_list>

#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/memory_routines.h"
#include "sh2/sh2_processor.h"
#include "sh2/template_index.h"
#include "sh2/template_table.h"


namespace {

// The glue a translator appends: after the block's first plain instruction, after the other
// plain ones, after every other instruction (system-register transfers, branches, delay
// slots), and in place of an invalid word.
struct GlueChoice {
    Sh2Glue firstPlain;
    Sh2Glue plain;
    Sh2Glue other;
    Sh2Glue invalidWord;
};
constexpr GlueChoice kPlainGlue{Sh2Glue::FirstInstructionGlue, Sh2Glue::InstructionGlue,
                                Sh2Glue::InstructionGlue, Sh2Glue::FirstInstructionGlue};
constexpr GlueChoice kDebugGlue{Sh2Glue::DebugInstructionGlue, Sh2Glue::DebugInstructionGlue,
                                Sh2Glue::DebugBranchGlue, Sh2Glue::DebugInstructionGlue};

uint32_t LengthOf(Sh2Glue glue) { return GluePiece(glue).Length(); }

uint32_t LongestGlueLength() {
    uint32_t longest = 0;
    for (Sh2Glue glue : {Sh2Glue::FirstInstructionGlue, Sh2Glue::InstructionGlue,
                         Sh2Glue::DebugInstructionGlue, Sh2Glue::DebugBranchGlue})
        longest = std::max(longest, LengthOf(glue));
    return longest;
}

// The bytes one instruction may still need after it starts: its own code and glue, for a
// delayed branch the longest template with its glue in the delay slot, the exit of a branch
// and the epilogue.
uint32_t RoomFor(const Sh2Template& piece) {
    const uint32_t epilogue = LengthOf(Sh2Glue::BlockEpilogue);
    const uint32_t glue = LongestGlueLength();
    if (!piece.HasCode()) return glue + epilogue;
    uint32_t room = piece.Length() + glue + epilogue;
    if (IsDelayedBranch(piece.kind)) room += LongestTemplateLength() + glue;
    if (EndsWithExit(piece.kind)) room += LengthOf(Sh2Glue::BranchExit);
    return room;
}

// Appends pieces to a slot's code area, never past its end.
class CodeWriter {
public:
    explicit CodeWriter(uint8_t* code) : code(code) {}

    uint32_t Used() const { return used; }
    bool HasRoomFor(uint32_t count) const { return count <= kBlockCodeSize - used; }

    void Append(const Sh2Template& piece, uint32_t word = 0) {
        // Never taken: the room test before each instruction leaves room for all it appends.
        if (!HasRoomFor(piece.Length())) return;
        used += CopyPatchedTemplate(piece, word, code + used);
    }
    void Append(Sh2Glue glue) { Append(GluePiece(glue)); }
    // Keeps `count` bytes for a piece written later with AppendAt.
    uint32_t Reserve(uint32_t count) {
        const uint32_t at = used;
        if (HasRoomFor(count)) used += count;
        return at;
    }
    void AppendAt(uint32_t at, Sh2Glue glue) {
        const Sh2Template& piece = GluePiece(glue);
        if (at + piece.Length() <= used) CopyPatchedTemplate(piece, 0, code + at);
    }

private:
    uint8_t* code;
    uint32_t used = 0;
};

const Sh2Template& TemplateOf(uint32_t word) {
    const uint32_t index = gSh2TemplateIndex[word & 0xFFFF];
    return gSh2Templates[std::min<uint32_t>(index, kSh2TemplateCount - 1)];
}

// At most one exit per block: every kind that has one ends the block.
void Translate(CompiledBlock* slot, const GlueChoice& glue) {
    CodeWriter writer(slot->code);
    writer.Append(Sh2Glue::BlockPrologue);
    const uint32_t limit = BlockCodeLimit();
    uint32_t pc = slot->startAddress;
    bool hasPlainInstruction = false;
    bool hasExit = false;
    uint32_t exitAt = 0;
    while (writer.Used() < limit) {
        const uint32_t word = Sh2ReadWord(pc);
        const Sh2Template& piece = TemplateOf(word);
        if (!writer.HasRoomFor(RoomFor(piece))) break;
        pc += 2;
        if (!piece.HasCode()) {
            // An invalid word stops the slave's run at once; in the block it is skipped,
            // counting one instruction.
            gCurrentSh2->processor->invalidWordMet();
            writer.Append(glue.invalidWord);
            break;
        }
        writer.Append(piece, word);
        if (piece.kind == kSh2KindPlain) {
            writer.Append(hasPlainInstruction ? glue.plain : glue.firstPlain);
            hasPlainInstruction = true;
            continue;
        }
        writer.Append(glue.other);
        if (piece.kind == kSh2KindSystemTransfer) continue;
        if (IsDelayedBranch(piece.kind)) {
            const uint32_t slotWord = Sh2ReadWord(pc);
            const Sh2Template& slotPiece = TemplateOf(slotWord);
            pc += 2;
            // Without a delay-slot instruction the branch has no exit: the next block starts
            // at the slot, where the invalid word is skipped.
            if (!slotPiece.HasCode()) break;
            writer.Append(slotPiece, slotWord);
            writer.Append(glue.other);
        }
        exitAt = writer.Reserve(LengthOf(Sh2Glue::BranchExit));
        hasExit = true;
        break;
    }
    if (hasExit) writer.AppendAt(exitAt, Sh2Glue::BranchExit);
    writer.Append(Sh2Glue::BlockEpilogue);
}

}  // namespace

uint32_t BlockCodeLimit() {
    const uint32_t tail = 2 * (LongestTemplateLength() + LongestGlueLength()) +
                          LengthOf(Sh2Glue::BranchExit) + LengthOf(Sh2Glue::BlockEpilogue);
    return kBlockCodeSize - tail;
}

void TranslateBlock(CompiledBlock* slot) { Translate(slot, kPlainGlue); }

void TranslateBlockWithDebugHook(CompiledBlock* slot) { Translate(slot, kDebugGlue); }
