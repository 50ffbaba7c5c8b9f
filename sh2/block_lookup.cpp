/*
 * Defines the block tables, all null at start, and describes the RAM ones for clearing by stores.
 */
#include "sh2/block_lookup.h"

#include <iterator>

CompiledBlock* gBlockLookupCacheRam[0x8000];
CompiledBlock* gBlockLookupBios[0x80000];
CompiledBlock* gBlockLookupLowRam[0x100000];
CompiledBlock* gBlockLookupHighRam[0x100000];

CodeLookups Sh2CodeLookups() {
    // Sizes count entries, not bytes of table; the BIOS table is left out, being no RAM.
    return CodeLookups{
        {gBlockLookupHighRam, uint32_t(std::size(gBlockLookupHighRam)), UnlinkChainsInto},
        {gBlockLookupLowRam, uint32_t(std::size(gBlockLookupLowRam)), UnlinkChainsInto},
        {gBlockLookupCacheRam, uint32_t(std::size(gBlockLookupCacheRam)), UnlinkChainsInto},
    };
}
