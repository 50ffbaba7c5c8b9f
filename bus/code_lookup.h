#pragma once

#include <cstddef>
#include <cstdint>

#include "bus/access_size.h"

// One slot of the recompiler's block cache. The bus never looks inside one.
struct CompiledBlock;

// The recompiler's lookup from the start offset of code in one RAM to the block compiled from
// it (one entry per byte offset). A store may change the code of the blocks that start at the
// bytes it wrote, so their entries are cleared and they are translated again when next
// entered. `cleared`, when set, is told (with `owner`) of each entry that named a block as it
// is cleared (the recompiler then points the exits that jump straight into that block back at
// their lookups).
//
// NamesBlockAt is the one test of whether a store has anything to clear, and every store path
// asks it before clearing: the bus's writes, the processors' and the interpreter's stores in
// place, the recompiler's memory routines. The generated stores into work RAM high (the store
// pieces' twins and the loops kept in host registers) make the same test inline, on the same
// entries, and leave the clearing to the memory routine when it holds. Every one of those
// paths stores through Store, so a store that leaves its bytes as they were clears nothing,
// whoever makes it.
struct CodeLookup {
    CompiledBlock** entries = nullptr;
    uint32_t count = 0;
    void (*cleared)(void* owner, CompiledBlock** entry) = nullptr;
    void* owner = nullptr;

    // Whether an entry of the `bytes` bytes from `index` names a block. Entries past the end
    // name none, and a lookup with no entries (no recompiler, or one that runs no blocks on
    // this bus) names none at all.
    [[gnu::always_inline]] bool NamesBlockAt(uint32_t index, uint32_t bytes) const {
        // The machine powered on for the interpreter registers none: one test per store.
        if (count == 0) return false;
        uintptr_t named = 0;
        if (__builtin_expect(size_t(index) + bytes <= count, 1)) {
            for (uint32_t i = 0; i < bytes; ++i) named |= uintptr_t(entries[index + i]);
        } else {
            for (uint32_t i = 0; size_t(index) + i < count && i < bytes; ++i) named |= uintptr_t(entries[index + i]);
        }
        return named != 0;
    }
    // Makes a store of `bytes` bytes (at most 4) from `index` on through `store`, which writes
    // them into `memory`, the RAM of `length` bytes this lookup files the code of, and clears
    // the entries of those bytes that name a block, unless the store left every byte as it
    // was: the code there is then what its blocks were translated from, and they stay (a loop
    // that writes its own first word back each pass is not translated again each pass).
    template <typename Write>
    [[gnu::always_inline]] void Store(const uint8_t* memory, uint32_t length, uint32_t index, uint32_t bytes,
                                      Write store) const {
        if (__builtin_expect(!NamesBlockAt(index, bytes), 1)) {
            store();
            return;
        }
        const uint32_t inside = index < length ? (bytes < length - index ? bytes : length - index) : 0;
        const uint32_t before = BytesAt(memory + index, inside);
        store();
        if (BytesAt(memory + index, inside) != before) ClearNamed(index, bytes);
    }

private:
    // Up to 4 bytes as one value.
    [[gnu::always_inline]] static uint32_t BytesAt(const uint8_t* at, uint32_t count) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i) value = value << 8 | at[i];
        return value;
    }
    void ClearNamed(uint32_t index, uint32_t bytes) const {
        for (uint32_t i = 0; i < bytes && size_t(index) + i < count; ++i) {
            CompiledBlock*& entry = entries[index + i];
            if (!entry) continue;
            entry = nullptr;
            if (cleared) cleared(owner, &entry);
        }
    }
};

// A store of `size` into code RAM (WriteSized) through the lookup of its code.
inline void StoreCode(uint8_t* memory, uint32_t length, uint32_t offset, uint32_t value, int size,
                      const CodeLookup& lookup) {
    lookup.Store(memory, length, offset, AccessByteCount(size), [&] { WriteSized(memory, length, offset, value, size); });
}

// The RAMs on the bus that can hold SH-2 code. The recompiler's lookups are registered here
// by the recompiler that runs the processors built on the bus.
struct CodeLookups {
    CodeLookup workRamHigh;
    CodeLookup workRamLow;
    CodeLookup cacheRam;
};
