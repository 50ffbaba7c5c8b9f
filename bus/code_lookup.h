#pragma once

#include <cstddef>
#include <cstdint>

// One slot of the recompiler's block cache. The bus never looks inside one.
struct CompiledBlock;

// The recompiler's lookup from the start offset of code in one RAM to the block compiled from
// it (one entry per byte offset). A store may change the code of the blocks that start at the
// bytes it wrote, so the bus clears their entries and they are translated again when next
// entered. A lookup with no entries (no recompiler) clears nothing. `cleared`, when set, is
// told (with `owner`) of each entry that named a block as it is cleared (the recompiler then
// points the exits that jump straight into that block back at their lookups).
struct CodeLookup {
    CompiledBlock** entries = nullptr;
    uint32_t count = 0;
    void (*cleared)(void* owner, CompiledBlock** entry) = nullptr;
    void* owner = nullptr;

    // Clears the entry at `index`, which must lie inside the lookup.
    void ClearEntry(uint32_t index) const {
        CompiledBlock*& entry = entries[index];
        if (!entry) return;
        entry = nullptr;
        if (cleared) cleared(owner, &entry);
    }
    // Clears the entries of `bytes` bytes from `index` on; an index past the end names none.
    void Clear(uint32_t index, uint32_t bytes) const {
        if (index >= count) return;  // so every store, while no lookup is registered (count 0)
        for (uint32_t i = 0; i < bytes && size_t(index) + i < count; ++i) ClearEntry(index + i);
    }
};

// The RAMs on the bus that can hold SH-2 code. The recompiler's lookups are registered here
// by the recompiler that runs the processors built on the bus.
struct CodeLookups {
    CodeLookup workRamHigh;
    CodeLookup workRamLow;
    CodeLookup cacheRam;
};
