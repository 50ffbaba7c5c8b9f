#include "sh2/block_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bus/region_kind.h"
#include "bus/system_bus.h"
#include "sh2/block_steps.h"
#include "sh2/block_translator.h"
#include "sh2/generated_code_entries.h"
#include "sh2/memory_routines.h"
#include "sh2/sh2_processor.h"
#include "sh2/template_index.h"
#include "sh2/template_table.h"
#include "sh2/x86_emitter.h"

namespace {

constexpr size_t kBlockCacheBytes = size_t(kBlockCacheSlotCount) * sizeof(CompiledBlock);

CompiledBlock** EntryIn(const std::unique_ptr<CompiledBlock*[]>& lookup, uint32_t size, uint32_t index) {
    return index < size ? &lookup[index] : nullptr;
}

void WriteDisplacement(uint8_t* place, int32_t displacement) { std::memcpy(place, &displacement, 4); }

// The bus clears entries through this, with the recompiler as its owner.
void OnEntryCleared(void* recompiler, CompiledBlock** entry) {
    static_cast<Sh2Recompiler*>(recompiler)->UnlinkChainsInto(entry);
}

// The work RAM high lookup and its store map, zero-filled: in the low 2 GB where the system
// maps there and `isLow`, so that generated code reads the map at a 32-bit address with no
// register to hold it (StoreMapAt), else anywhere. Null, with the reason in `failure`, when
// neither can be mapped.
CompiledBlock** HighRamLookupMapping(Sh2Recompiler::MemoryMapper map, bool isLow, std::string& failure) {
    constexpr int kProtection = PROT_READ | PROT_WRITE;
    void* at = isLow ? map(kHighRamLookupBytes, kProtection, MAP_32BIT) : MAP_FAILED;
    if (at == MAP_FAILED) at = map(kHighRamLookupBytes, kProtection, 0);
    if (at != MAP_FAILED) return static_cast<CompiledBlock**>(at);
    failure = std::strerror(errno);
    return nullptr;
}

}  // namespace

void* Sh2Recompiler::MapMemory(size_t bytes, int protection, int flags) {
    return mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
}

void Sh2Recompiler::Unmap::operator()(CompiledBlock** entries) const { munmap(entries, kHighRamLookupBytes); }

Sh2Recompiler::Sh2Recompiler(const Sh2TranslationSwitches& switches, MemoryMapper map)
    : switches(switches),
      mapMemory(map),
      cacheRamLookup(std::make_unique<CompiledBlock*[]>(kCacheRamLookupSize)),
      biosLookup(std::make_unique<CompiledBlock*[]>(kBiosLookupSize)),
      lowRamLookup(std::make_unique<CompiledBlock*[]>(kRamLookupSize)),
      linksOutOf(kBlockCacheSlotCount), notedWords(kBlockCacheSlotCount) {
    highRamLookup.reset(HighRamLookupMapping(mapMemory, switches.isMappingLookupLow, lookupFailure));
}

Sh2Recompiler::~Sh2Recompiler() { Release(); }

// The lookups hold slot addresses, so none may outlive the mapping.
void Sh2Recompiler::EmptyLookups() {
    std::fill_n(cacheRamLookup.get(), kCacheRamLookupSize, nullptr);
    std::fill_n(biosLookup.get(), kBiosLookupSize, nullptr);
    std::fill_n(lowRamLookup.get(), kRamLookupSize, nullptr);
    if (!highRamLookup) return;
    std::fill_n(highRamLookup.get(), kRamLookupSize, nullptr);
    std::fill_n(StoreMap(), kRamLookupSize, uint8_t(0));
}

void Sh2Recompiler::FileBlock(CompiledBlock** entry, CompiledBlock* block) {
    *entry = block;
    const uintptr_t offset = uintptr_t(entry) - uintptr_t(highRamLookup.get());
    if (offset < kStoreMapOffset) StoreMap()[offset / sizeof(CompiledBlock*)] = 1;
}

void Sh2Recompiler::RemarkStores(uint32_t offset, uint32_t bytes) {
    for (uint32_t i = offset; i < offset + bytes && i < kRamLookupSize; ++i)
        StoreMap()[i] = highRamLookup[i] != nullptr;
}

// Forgets the links of the exits in `slot`, whose code is about to be replaced.
void Sh2Recompiler::ForgetLinksOutOf(uint32_t from) {
    for (CompiledBlock** entry : linksOutOf[from]) {
        std::vector<ChainLink>& into = linksInto[entry];
        std::erase_if(into, [from](const ChainLink& link) { return link.fromSlot == from; });
        if (into.empty()) linksInto.erase(entry);
    }
    linksOutOf[from].clear();
}

void Sh2Recompiler::ForgetAllLinks() {
    linksInto.clear();
    for (std::vector<CompiledBlock**>& out : linksOutOf) out.clear();
}

const uint8_t* Sh2Recompiler::LinkChain(uint8_t* linkEnd, CompiledBlock* target) {
    uint8_t* body = target->code + GluePiece(Sh2Glue::BlockPrologue, switches.keepTInRegister).Length();
    if (!switches.linkChainedExits) return body;
    uint8_t* displacement = linkEnd - 4;
    CompiledBlock** entry;
    std::memcpy(&entry, displacement - kSh2ChainLinkPlace + kSh2ChainEntryPlace, sizeof entry);
    const uint32_t fromSlot = uint32_t((displacement - blocks->code) / sizeof(CompiledBlock));
    WriteDisplacement(displacement, int32_t(body - linkEnd));
    linksInto[entry].push_back({displacement, fromSlot});
    linksOutOf[fromSlot].push_back(entry);
    return body;
}

void Sh2Recompiler::GuardOn(uint8_t* displacement, CompiledBlock** entry) {
    const uint32_t fromSlot = uint32_t((displacement - blocks->code) / sizeof(CompiledBlock));
    linksInto[entry].push_back({displacement, fromSlot});
    linksOutOf[fromSlot].push_back(entry);
}

int Sh2Recompiler::EnterInnerBlock(Sh2Processor& cpu, const uint8_t* record) {
    InnerBlockNote note;
    std::memcpy(&note, record, sizeof note);
    uint32_t words[kNotedWords];
    const uint32_t count = std::min(note.count, kNotedWords);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t word;
        std::memcpy(&word, record + sizeof note + 2 * i, 2);
        words[i] = word;
    }
    CompiledBlock** entry = LookupEntry(note.address);
    if (!entry || !*entry) return 0;
    if (!IsTranslatedFrom(*entry, words, count) || note.isAwaited) {
        ReplaceLoop(cpu, &blocks[(record - blocks->code) / sizeof(CompiledBlock)]);
        return 0;
    }
    // The check's jump becomes a NOP of its length, the cheapest way on into the copy. Code
    // whose check is not such a jump keeps it and leaves through the lookup each time, as the
    // chained run goes.
    if (!x86::OverwriteJumpWithNop(const_cast<uint8_t*>(record) + note.checkOffset)) return 0;
    GuardOn(const_cast<uint8_t*>(record) + note.guardOffset, entry);
    return 1;
}

void Sh2Recompiler::ReplaceLoop(Sh2Processor& cpu, CompiledBlock* loop) {
    CompiledBlock** entry = LookupEntry(loop->startAddress);
    if (!entry || *entry != loop) return;
    const NotedWords& noted = notedWords[size_t(loop - blocks)];
    const std::vector<uint32_t> words(noted.words, noted.words + std::min(noted.count, kNotedWords));
    bool isAsTranslated = true;
    for (size_t i = 0; i < words.size() && isAsTranslated; ++i)
        isAsTranslated = (Sh2ReadWord(loop->startAddress + 2 * uint32_t(i), &cpu) & 0xFFFF) == words[i];
    if (&blocks[(slot + 1) % kBlockCacheSlotCount] == loop) slot = (slot + 1) % kBlockCacheSlotCount;
    const uint32_t pc = cpu.PC;
    cpu.PC = loop->startAddress;
    // As translated, it is translated again now, from the same words: a store into its middle
    // before it is entered next leaves it as it was, as it leaves the chained run's blocks.
    CompiledBlock* block = isAsTranslated ? CompileBlock(cpu) : NextSlot(cpu);
    if (!isAsTranslated) TranslateBlockFrom(*this, cpu, block, words);
    cpu.PC = pc;
    UnlinkChainsInto(entry);
    FileBlock(entry, block);
}

void Sh2Recompiler::NoteTranslatedWord(const CompiledBlock* block, uint32_t word) {
    NotedWords& noted = notedWords[size_t(block - blocks)];
    if (noted.count < kNotedWords) noted.words[noted.count] = uint16_t(word);
    ++noted.count;
}

bool Sh2Recompiler::IsTranslatedFrom(const CompiledBlock* block, const uint32_t* words, size_t count) const {
    const NotedWords& noted = notedWords[size_t(block - blocks)];
    if (noted.count < count || count > kNotedWords) return false;
    for (size_t i = 0; i < count; ++i)
        if (noted.words[i] != uint16_t(words[i])) return false;
    return true;
}

size_t Sh2Recompiler::LinkedExitCount() const {
    size_t count = 0;
    for (const auto& [entry, links] : linksInto) count += links.size();
    return count;
}

void Sh2Recompiler::UnlinkChainsInto(CompiledBlock** entry) {
    const auto found = linksInto.find(entry);
    if (found == linksInto.end()) return;
    for (const ChainLink& link : found->second) {
        WriteDisplacement(link.displacement, 0);
        std::vector<CompiledBlock**>& out = linksOutOf[link.fromSlot];
        out.erase(std::find(out.begin(), out.end(), entry));
    }
    linksInto.erase(found);
}

CompiledBlock* Sh2Recompiler::Reset(std::string* error) {
    Release();
    const std::string& tableError = Sh2TemplateTableError();
    if (!tableError.empty()) {
        if (error) *error = "the recompiler's templates are faulty: " + tableError;
        return nullptr;
    }
    if (!highRamLookup) {
        if (error) *error = "cannot map the work RAM high lookup: " + lookupFailure;
        return nullptr;
    }
    void* mapping = mapMemory(kBlockCacheBytes, PROT_READ | PROT_WRITE | PROT_EXEC, 0);
    if (mapping == MAP_FAILED) {
        if (error) *error = std::string("cannot map the block cache: ") + std::strerror(errno);
        return nullptr;
    }
    blocks = static_cast<CompiledBlock*>(mapping);
    slot = 0;
    // The index is built once for the process; asking for it here means no block is ever
    // translated from an index that is not there yet.
    BuildSh2TemplateIndex();
    return blocks;
}

void Sh2Recompiler::Release() {
    EmptyLookups();
    ForgetAllLinks();
    if (blocks) munmap(blocks, kBlockCacheBytes);
    blocks = nullptr;
    slot = 0;
}

void Sh2Recompiler::Attach(Sh2Processor& cpu) {
    cpu.recompiler = this;
    cpu.links.workRamHigh = cpu.bus ? cpu.bus->WorkRamHigh() : nullptr;
    if (cpu.bus) cpu.bus->codeLookups = Lookups();
}

CodeLookups Sh2Recompiler::Lookups() {
    return CodeLookups{
        {highRamLookup.get(), highRamLookup ? kRamLookupSize : 0, OnEntryCleared, this},
        {lowRamLookup.get(), kRamLookupSize, OnEntryCleared, this},
        {cacheRamLookup.get(), kCacheRamLookupSize, OnEntryCleared, this},
    };
}

// The page map of the bus decides, as it does for every read, so an address the bus reads
// as nothing (0x40001100, 0x46000000) has no lookup and is translated from what it reads.
CompiledBlock** Sh2Recompiler::LookupEntry(uint32_t address) {
    const uint32_t index = address & 0xFFFFF;
    switch (RegionKindOf(address)) {
    case RegionKind::WorkRamHigh: return &highRamLookup[index];
    case RegionKind::WorkRamLow: return &lowRamLookup[index];
    case RegionKind::Bios: return EntryIn(biosLookup, kBiosLookupSize, index);
    case RegionKind::Unmapped:
        if ((address >> 24) == 0xC0) return EntryIn(cacheRamLookup, kCacheRamLookupSize, address & 0xFFFFFF);
        return nullptr;
    default: return nullptr;
    }
}

CompiledBlock* Sh2Recompiler::CompileBlock(Sh2Processor& cpu) {
    CompiledBlock* block = NextSlot(cpu);
    if (useDebugTranslator) TranslateBlockWithDebugHook(*this, cpu, block);
    else TranslateBlock(*this, cpu, block);
    return block;
}

CompiledBlock* Sh2Recompiler::NextSlot(Sh2Processor& cpu) {
    // Every translation takes a slot here, so the budget counts them all.
    budget.Translated(cpu.PC);
    slot = (slot + 1) % kBlockCacheSlotCount;
    CompiledBlock* block = &blocks[slot];
    // Only the entry that still names this slot goes; a newer block of the same address in
    // another slot stays. A block that started at address 0 is found this way too.
    CompiledBlock** entry = LookupEntry(block->startAddress);
    if (entry && *entry == block) *entry = nullptr;
    // Exits linked into the old block go back to their lookups, and the links of its own
    // exits are forgotten with its code.
    if (entry) UnlinkChainsInto(entry);
    ForgetLinksOutOf(slot);
    notedWords[slot].count = 0;
    block->startAddress = cpu.PC;
    return block;
}

// The slow path of RunBlock: a block translated into the next slot and filed in its lookup.
CompiledBlock* Sh2Recompiler::CompileAndFile(Sh2Processor& cpu, CompiledBlock** entry) {
    // A lookup only ever holds slots of the mapped cache, so only here can it be missing.
    if (!blocks) return nullptr;
    CompiledBlock* block = CompileBlock(cpu);
    // Exits still linked into an older block of the address (whose entry a store cleared)
    // must find the new one.
    if (entry) {
        UnlinkChainsInto(entry);
        FileBlock(entry, block);
    }
    return block;
}

void Sh2Recompiler::RunBlock(Sh2Processor& cpu) {
    if (__builtin_expect(RunFiledBlock(cpu), 1)) return;
    CompiledBlock** entry = LookupEntry(cpu.PC);
    if (blocks && !budget.MayTranslate(cpu.PC, entry != nullptr)) {
        StepBlocks(*this, cpu);
        return;
    }
    CompiledBlock* block = CompileAndFile(cpu, entry);
    if (block) EnterBlock(*block, cpu);
}

void RunBlock(Sh2Processor* cpu) { cpu->recompiler->RunBlock(*cpu); }
