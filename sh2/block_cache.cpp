#include "sh2/block_cache.h"

#include <sys/mman.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "bus/region_kind.h"
#include "bus/system_bus.h"
#include "sh2/block_translator.h"
#include "sh2/generated_code_entries.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"
#include "sh2/template_index.h"
#include "sh2/template_table.h"

CompiledBlock* gBlockCache = nullptr;
uint32_t gBlockCacheSlot = 0;
bool gUseDebugTranslator = false;
bool gLinkChainedExits = true;

namespace {

constexpr size_t kBlockCacheBytes = size_t(kBlockCacheSlotCount) * sizeof(CompiledBlock);

template <size_t N>
void Empty(CompiledBlock* (&lookup)[N]) {
    std::memset(lookup, 0, sizeof lookup);
}

// The lookups hold slot addresses, so none may outlive the mapping.
void EmptyLookups() {
    Empty(gBlockLookupCacheRam);
    Empty(gBlockLookupBios);
    Empty(gBlockLookupLowRam);
    Empty(gBlockLookupHighRam);
}

template <size_t N>
CompiledBlock** EntryIn(CompiledBlock* (&lookup)[N], uint32_t index) {
    return index < N ? &lookup[index] : nullptr;
}

using BlockCode = void (*)(Sh2Registers*);

// The linked exits: by the lookup entry of the block each jumps into, the place of its jump
// displacement and the slot it lies in; and per slot, the entries its own exits are linked
// through, so that the records of a slot's old code go when the slot is reused.
struct ChainLink {
    uint8_t* displacement;
    uint32_t fromSlot;
};
std::unordered_map<CompiledBlock**, std::vector<ChainLink>> gLinksInto;
std::vector<CompiledBlock**> gLinksOutOf[kBlockCacheSlotCount];

void WriteDisplacement(uint8_t* place, int32_t displacement) { std::memcpy(place, &displacement, 4); }

// Forgets the links of the exits in `slot`, whose code is about to be replaced.
void ForgetLinksOutOf(uint32_t slot) {
    for (CompiledBlock** entry : gLinksOutOf[slot]) {
        std::vector<ChainLink>& into = gLinksInto[entry];
        std::erase_if(into, [slot](const ChainLink& link) { return link.fromSlot == slot; });
        if (into.empty()) gLinksInto.erase(entry);
    }
    gLinksOutOf[slot].clear();
}

void ForgetAllLinks() {
    gLinksInto.clear();
    for (std::vector<CompiledBlock**>& out : gLinksOutOf) out.clear();
}

uint32_t BodyOffset() { return GluePiece(Sh2Glue::BlockPrologue).Length(); }

}  // namespace

const uint8_t* Sh2LinkChain(uint8_t* linkEnd, CompiledBlock* target) noexcept {
    uint8_t* body = target->code + BodyOffset();
    if (!gLinkChainedExits) return body;
    uint8_t* displacement = linkEnd - 4;
    CompiledBlock** entry;
    std::memcpy(&entry, displacement - kSh2ChainLinkPlace + kSh2ChainEntryPlace, sizeof entry);
    const uint32_t fromSlot = uint32_t((displacement - gBlockCache->code) / sizeof(CompiledBlock));
    WriteDisplacement(displacement, int32_t(body - linkEnd));
    gLinksInto[entry].push_back({displacement, fromSlot});
    gLinksOutOf[fromSlot].push_back(entry);
    return body;
}

size_t LinkedExitCount() {
    size_t count = 0;
    for (const auto& [entry, links] : gLinksInto) count += links.size();
    return count;
}

// Points every exit linked into the block filed at `entry` back at its lookup path.
void UnlinkChainsInto(CompiledBlock** entry) {
    const auto found = gLinksInto.find(entry);
    if (found == gLinksInto.end()) return;
    for (const ChainLink& link : found->second) {
        WriteDisplacement(link.displacement, 0);
        std::vector<CompiledBlock**>& out = gLinksOutOf[link.fromSlot];
        out.erase(std::find(out.begin(), out.end(), entry));
    }
    gLinksInto.erase(found);
}

CompiledBlock* ResetBlockCache(std::string* error) {
    ReleaseBlockCache();
    gSh2PiecesKeepT = gKeepTInRegister;
    const std::string& tableError = Sh2TemplateTableError();
    if (!tableError.empty()) {
        if (error) *error = "the recompiler's templates are faulty: " + tableError;
        return nullptr;
    }
    void* mapping = mmap(nullptr, kBlockCacheBytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        if (error) *error = std::string("cannot map the block cache: ") + std::strerror(errno);
        return nullptr;
    }
    gBlockCache = static_cast<CompiledBlock*>(mapping);
    gBlockCacheSlot = 0;
    // The machine builds the index when it is constructed; asking for it here as well means
    // no block is ever translated from an index that is not there yet.
    BuildSh2TemplateIndex();
    return gBlockCache;
}

void ReleaseBlockCache() {
    EmptyLookups();
    ForgetAllLinks();
    if (gBlockCache) munmap(gBlockCache, kBlockCacheBytes);
    gBlockCache = nullptr;
    gBlockCacheSlot = 0;
}

// The page map of the bus decides, as it does for every read, so an address the bus reads
// as nothing (0x40001100, 0x46000000) has no lookup and is translated from what it reads.
CompiledBlock** BlockLookupEntry(uint32_t address) {
    const uint32_t index = address & 0xFFFFF;
    switch (RegionKindOf(address)) {
    case RegionKind::WorkRamHigh: return &gBlockLookupHighRam[index];
    case RegionKind::WorkRamLow: return &gBlockLookupLowRam[index];
    case RegionKind::Bios: return EntryIn(gBlockLookupBios, index);
    case RegionKind::Unmapped:
        if ((address >> 24) == 0xC0) return EntryIn(gBlockLookupCacheRam, address & 0xFFFFFF);
        return nullptr;
    default: return nullptr;
    }
}

CompiledBlock* CompileBlock(Sh2Registers* registers) {
    gBlockCacheSlot = (gBlockCacheSlot + 1) % kBlockCacheSlotCount;
    CompiledBlock* slot = &gBlockCache[gBlockCacheSlot];
    // Only the entry that still names this slot goes; a newer block of the same address in
    // another slot stays. A block that started at address 0 is found this way too.
    CompiledBlock** entry = BlockLookupEntry(slot->startAddress);
    if (entry && *entry == slot) *entry = nullptr;
    // Exits linked into the old block go back to their lookups, and the links of its own
    // exits are forgotten with its code.
    if (entry) UnlinkChainsInto(entry);
    ForgetLinksOutOf(gBlockCacheSlot);
    slot->startAddress = registers->PC;
    if (gUseDebugTranslator) TranslateBlockWithDebugHook(slot);
    else TranslateBlock(slot);
    return slot;
}

namespace {

// The slow path of RunBlock: a block translated into the next slot and filed in its lookup.
[[gnu::noinline]] CompiledBlock* CompileAndFile(Sh2Registers* registers, CompiledBlock** entry) {
    // A lookup only ever holds slots of the mapped cache, so only here can it be missing.
    if (!gBlockCache) return nullptr;
    CompiledBlock* slot = CompileBlock(registers);
    // Exits still linked into an older block of the address (whose entry a store cleared)
    // must find the new one.
    if (entry) {
        UnlinkChainsInto(entry);
        *entry = slot;
    }
    return slot;
}

}  // namespace

void RunBlock(Sh2Registers* registers) {
    gSh2WorkRamHigh = gCurrentSh2->bus->WorkRamHigh();
    CompiledBlock** entry = BlockLookupEntry(registers->PC);
    CompiledBlock* slot = entry ? *entry : nullptr;
    if (__builtin_expect(!slot, 0)) {
        slot = CompileAndFile(registers, entry);
        if (!slot) return;
    }
    reinterpret_cast<BlockCode>(static_cast<void*>(slot->code))(registers);
}
