// The shared parts of the forms of several blocks (the region, the trace, the kept run): the
// blocks by their starts and branches, the guards and the check of a block not filed yet, the
// blocks written in order, and the timer's steps taken at once.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

int FormWriter::BlockStartingAt(uint32_t address) const {
    for (size_t b = 0; b < regionBlocks.size(); ++b)
        if (start + 2 * regionBlocks[b].first == address) return int(b);
    return -1;
}

uint32_t FormWriter::BranchOf(RegionBlock block) const {
    const bool isDelayed = block.last > block.first && IsDelayedBranch(Sh2InstructionOfWord(words[block.last - 1]).kind);
    return isDelayed ? block.last - 1 : block.last;
}

}  // namespace loop_writing
