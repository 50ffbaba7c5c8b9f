#include "sh2/block_lookup.h"

CompiledBlock* gBlockLookupCacheRam[0x8000];
CompiledBlock* gBlockLookupBios[0x80000];
CompiledBlock* gBlockLookupLowRam[0x100000];
CompiledBlock* gBlockLookupHighRam[0x100000];
