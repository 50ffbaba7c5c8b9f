#pragma once

// The writer of the region (region_writer.cpp); ARCHITECTURE.md, "Where the loop translator's
// code is", describes the form.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

// The region (region_writer.cpp).
class RegionWriter final : public FormWriter {
public:
    RegionWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
                 std::vector<RegionBlock> blocks, const std::vector<bool>& isFiled)
        : FormWriter(recompiler, slot, words, std::move(blocks), isFiled,
                     {kKeptRegisters, kRegionKeptCount, Ranking::kPass, PassWords(words, false)}, Steps::kTakenAtOnce,
                     slot->StartAddress()) {}
    // The region of `blocks` (regionBlocks, the first at the loop's start) into the slot, r15
    // holding the instructions left from the start of the running block; false where it does
    // not fit.
    bool WriteRegion();

private:
    std::string Form() const override { return "region"; }
    void Subroutines() override;
    void BorrowHostRegisters(Transfer transfer) override;
    int WriteBlockOf(size_t b) override {
        Block(regionBlocks[b]);
        return -1;
    }
    // The block of the region that starts `first` instructions in.
    size_t BlockAt(uint32_t first) const;
    // One block of a region, and its two ways on.
    void Block(RegionBlock block);
    // The end of a block of `blockLength` instructions, on into block `next`: the count
    // against the copy of the deadline, and where it is reached, as the way back in Write
    // makes it: the deadline itself, a quiet step of the timer with the registers kept, or
    // the ways out's logic with them written back.
    void WayOn(uint32_t blockLength, size_t next, bool testsAtEnd);
};

}  // namespace loop_writing
