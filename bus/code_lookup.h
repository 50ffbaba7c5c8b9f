#pragma once

#include <cstddef>
#include <cstdint>

// One slot of the recompiler's block cache. The bus never looks inside one.
struct CompiledBlock;

// The recompiler's lookup from the start offset of code in one RAM to the block compiled from
// it (one entry per byte offset). A store may change the code of the blocks that start at the
// bytes it wrote, so the bus clears their entries and they are translated again when next
// entered. A lookup with no entries (no recompiler) clears nothing.
struct CodeLookup {
    CompiledBlock** entries = nullptr;
    uint32_t count = 0;

    // Clears the entries of `bytes` bytes from `index` on; an index past the end names none.
    void Clear(uint32_t index, uint32_t bytes) const {
        for (uint32_t i = 0; i < bytes && size_t(index) + i < count; ++i) entries[index + i] = nullptr;
    }
};

// The RAMs on the bus that can hold SH-2 code. The recompiler's lookups are registered here
// by the processors built on the bus.
struct CodeLookups {
    CodeLookup workRamHigh;
    CodeLookup workRamLow;
    CodeLookup cacheRam;
};
