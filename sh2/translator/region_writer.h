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
                     slot->startAddress) {}
    // A region: a loop whose body branches forward inside it, so that it is made of several
    // blocks (regionBlocks, the first at the loop's start), each run as the chained run of the
    // block of the same start would run it: the interrupt test at its first plain
    // instruction (or at its end, without one), and at its end the count against the
    // deadline, a reached deadline through
    // the same test as a way out. r15 holds the instructions left from the start of the
    // running block. The code of the blocks after the first is a copy of what their own
    // blocks, filed in their lookups, hold: at the entry a guard per block, a jump that the
    // cache points at the next instruction once that entry stops naming its block (a store
    // into its start, its slot reused), leaves the loop to be translated again, or, where a
    // store changed its words, to its first block as it was translated (Sh2ReplaceRunningLoop),
    // as the chained run keeps that block.
    //
    // A block after the first that is not filed yet (`isFiled`, in the order of those blocks)
    // is entered through a check the first time: where a chain would go on into that block's
    // own code, the loop looks at what it holds then (Sh2EnterInnerBlock). So a block is
    // translated when the chained run would translate it, and a store into its middle before
    // then is seen as it is there.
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
