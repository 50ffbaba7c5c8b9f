#pragma once

#include <cstdint>

#include "bus/code_lookup.h"

// The recompiler's lookups from an SH-2 start address (index address & 0xFFFFF, one entry per
// byte address) to the compiled block that starts there; null means "translate again".
// The BIOS and cache-RAM lookups cover only their memories; an index past a table's end
// names no entry.
extern CompiledBlock* gBlockLookupCacheRam[0x8000];
extern CompiledBlock* gBlockLookupBios[0x80000];
extern CompiledBlock* gBlockLookupLowRam[0x100000];
extern CompiledBlock* gBlockLookupHighRam[0x100000];

// The lookups of the RAMs that can hold code, as the bus clears them: a store of some bytes
// may have changed the code of the blocks that start there, so their entries are cleared and
// they are translated again when next entered. A block that merely covers the bytes keeps
// running its old code. Every writer of RAM that can hold code (SH-2, DMA, DSP) stores through
// the bus, which clears the entries of the bytes it wrote.
CodeLookups Sh2CodeLookups();

// Points every exit linked straight into the block filed at `entry` back at its lookup, as
// the entry stops naming that block (in block_cache.cpp).
void UnlinkChainsInto(CompiledBlock** entry);
