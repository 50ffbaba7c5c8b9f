#pragma once

#include <cstddef>
#include <cstdint>

// One slot of the recompiler's block cache; defined with the cache.
struct CompiledBlock;

// The recompiler's lookups from an SH-2 start address (index address & 0xFFFFF, one entry per
// byte address) to the compiled block that starts there; null means "translate again".
// The BIOS and cache-RAM lookups cover only their memories; an index past a table's end
// names no entry.
extern CompiledBlock* gBlockLookupCacheRam[0x8000];
extern CompiledBlock* gBlockLookupBios[0x80000];
extern CompiledBlock* gBlockLookupLowRam[0x100000];
extern CompiledBlock* gBlockLookupHighRam[0x100000];

// A store of `count` bytes at lookup index `index` may have changed the code of the blocks
// that start there, so their entries are cleared and they are translated again when next
// entered. A block that merely covers the bytes keeps running its old code. Every writer of
// RAM that can hold code (SH-2, DMA, DSP) calls this for the bytes it wrote.
template <size_t N>
inline void ClearBlockLookups(CompiledBlock* (&lookup)[N], uint32_t index, uint32_t count) {
    for (uint32_t i = 0; i < count && index + size_t(i) < N; ++i) lookup[index + i] = nullptr;
}
