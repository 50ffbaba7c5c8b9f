#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sh2/block_lookup.h"
#include "sh2/sh2_registers.h"

// The recompiler's block cache: a ring of 3,072 slots in one writable and executable mapping,
// shared by both CPUs (a block holds no CPU state: it reaches its CPU through the register
// file it is called with and through gCurrentSh2). The lookups of block_lookup.h map an SH-2
// start address to its slot, by the kind of the bus page that holds it (bus/region_kind.h), so
// the engines agree on what lies at an address:
//
//   page of the start address              lookup                  entries   index
//   work RAM high (and its mirrors)        gBlockLookupHighRam     1 M       address & 0xFFFFF
//   work RAM low                           gBlockLookupLowRam      1 M       address & 0xFFFFF
//   BIOS (and its mirrors)                 gBlockLookupBios        512 K     address & 0xFFFFF
//   cache RAM (top byte 0xC0)              gBlockLookupCacheRam    32 K      address & 0xFFFFFF
//
// Code anywhere else (cartridge, video and sound memory, addresses the bus reads as 0), and
// cache-RAM addresses whose index lies past their table, has no lookup: it is translated
// again, into the next slot, every time it is entered.

inline constexpr uint32_t kBlockCacheSlotCount = 3072;
// Bytes of code per slot; the slot with its start address fills one 4 KB page.
inline constexpr uint32_t kBlockCodeSize = 4092;

struct CompiledBlock {
    uint8_t code[kBlockCodeSize];  // entered as void (Sh2Registers*)
    uint32_t startAddress;         // SH-2 address of the code it holds; 0 in a slot never used
};
static_assert(sizeof(CompiledBlock) == 4096);

extern CompiledBlock* gBlockCache;
// The slot handed out last (0-3,071); 0 after a reset, so the first block goes to slot 1.
extern uint32_t gBlockCacheSlot;
// The machine's debug-translator flag: CompileBlock then uses TranslateBlockWithDebugHook.
extern bool gUseDebugTranslator;

// Whether a chained exit whose block is compiled is linked to it on its first way on, so that
// it jumps into that block's code directly (ChainTo in templates.S); on by default. Every
// link is undone when its block's slot is reused or its address is compiled again, and none
// survives a reset of the cache.
extern bool gLinkChainedExits;
// The links the cache keeps (for tests).
size_t LinkedExitCount();

// Maps the 3,072 slots zero-filled (after releasing an earlier mapping), empties every
// lookup and sets gBlockCacheSlot to 0. Returns the cache, or null with the reason in
// `error` when the template table is faulty or the mapping failed.
CompiledBlock* ResetBlockCache(std::string* error = nullptr);
// Unmaps the cache and empties the lookups.
void ReleaseBlockCache();

// The lookup entry for a block starting at `address`, or null when such a block has none.
CompiledBlock** BlockLookupEntry(uint32_t address);

// Runs one block of the CPU whose register file is given, translating it first when no lookup
// holds it; gCurrentSh2 must name that CPU. Does nothing while there is no cache.
void RunBlock(Sh2Registers* registers);
// Takes the next slot of the ring, drops the lookup entry that still names it, and
// translates the code at registers->PC into it.
CompiledBlock* CompileBlock(Sh2Registers* registers);
