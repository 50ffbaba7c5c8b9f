#pragma once

// The writer of the loop of one block (loop_writer.cpp); ARCHITECTURE.md, "Where the loop
// translator's code is", describes the form.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

// The loop of one block (loop_writer.cpp).
class LoopWriter final : public FormWriter {
public:
    LoopWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words)
        : FormWriter(recompiler, slot, words, {}, {kKeptRegisters, kKeptCount, Ranking::kPass}, false,
                     slot->startAddress) {}
    // With `twoPassesAtOnce`, the passes after the first run two at a time.
    bool Write(bool twoPassesAtOnce = false);

private:
    std::string Form() const override { return isTwoPassesAtOnce ? "loop, two passes at once" : "loop"; }
    void Subroutines() override { Settle(); }
    bool IsStoreMapInRsi() const override { return hasStores; }
    bool KeepsProductCopies() const override { return true; }
};

}  // namespace loop_writing
