#pragma once

// The writer of the kept block and the kept run (kept_block_writer.cpp); ARCHITECTURE.md, "Where
// the loop translator's code is", describes the form.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

// The kept block and the kept run (kept_block_writer.cpp), `exit` its first block's.
class KeptBlockWriter final : public FormWriter {
public:
    KeptBlockWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
                    const Sh2KeptBlockExit* exit)
        : FormWriter(recompiler, slot, words, {}, {kBlockKeptRegisters, kBlockKeptCount, Ranking::kBlock}, false,
                     slot->startAddress),
          blockExit(exit) {
        // A block's slot may store too.
        hasStores = hasStores || Sh2InstructionOfWord(words.back()).NeedsCycles();
        // A loop always loads work RAM high's buffer; a block only where it reads or writes.
        touchesMemory = std::any_of(words.begin(), words.end(),
                                    [](uint32_t word) { return Sh2InstructionOfWord(word).HasAccess(); });
    }
    // An ordinary block: its instructions with the interrupt test after the first, its slot,
    // the written registers and the count into the register file, then the way out that
    // TranslateBlock's direct exit makes, through the same pieces. A kept run's blocks
    // (`blocks`, with their exits in `runParts`; `isFiled` says of each after the first whether
    // it was filed when the run was translated) follow one another: each after the first is
    // entered from the end of the one before where its branch is not taken (WayIntoBlock), the
    // registers kept as they are. The register file's count is the run's end throughout, and
    // each block's ways out take back what lies past them.
    bool WriteBlock(std::vector<Sh2KeptBlockPart> runParts, std::vector<RegionBlock> blocks,
                    const std::vector<bool>& isFiled);

private:
    std::string Form() const override { return regionBlocks.size() > 1 ? "kept run" : "kept block"; }
    // A kept run's count is its own: the block's start is that many instructions in.
    int32_t CountAtStartOf(RegionBlock block) const override { return int32_t(block.first); }
    bool GrantsSteps() const override { return false; }
    bool KeepsRegisterInRsi() const override { return true; }
    bool ReadsOwnPc() const override { return true; }
    // A block keeps the count in the register file, where it adds its length at the entry:
    // the exit's test of it then waits on no store made late in the block.
    void Enter() override;
    // A block has no boundary: it gives back what the write-back before the call took from
    // its count, so that the register file holds the count at its end again.
    void RunBoundaryNext(int32_t count, uint8_t depth = 0) override;
    // A block borrows none.
    void BorrowHostRegisters(Transfer) override {}
    // The register file's count at the end, taken back to `count`; blockStart as the exit
    // that entered it set it.
    void WriteBackWithCount(int32_t count, int32_t blockStart) override;
    // A kept block's instructions, `written` the kept registers written so far, `paired` the
    // second of a pair written as one.
    void KeptBlockBody(RegionBlock block, MemoryState& memory, uint32_t& written, uint32_t& paired);
    // At the end of a kept run's block that ends `end` instructions in, with a two-way exit
    // (blockExit): where the branch is taken, out of line, the registers of `written` into the
    // register file, the count at the block's end, and out as its exit goes that way.
    void WayOutIfTaken(uint32_t end, uint32_t written, bool selfLinks);

    const Sh2KeptBlockExit* blockExit;  // the exit of the block being written
};

}  // namespace loop_writing
