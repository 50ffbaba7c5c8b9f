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

// A new block's room in the store: its header, the alignment of its code and the longest code.
constexpr size_t kBlockRoom = kBlockAlignment + kBlockCodeCapacity;

size_t AlignedToBlocks(size_t bytes) { return (bytes + kBlockAlignment - 1) & ~size_t(kBlockAlignment - 1); }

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
      lowRamLookup(std::make_unique<CompiledBlock*[]>(kRamLookupSize)) {
    highRamLookup.reset(HighRamLookupMapping(mapMemory, switches.isMappingLookupLow, lookupFailure));
}

Sh2Recompiler::~Sh2Recompiler() { Release(); }

// The lookups hold addresses in the store, so none may outlive the mapping.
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

// Forgets the links of the exits in the block at `from`, whose code is about to go.
void Sh2Recompiler::ForgetLinksOutOf(uint32_t from) {
    for (CompiledBlock** entry : stored[from].linksOut) {
        std::vector<ChainLink>& into = linksInto[entry];
        std::erase_if(into, [from](const ChainLink& link) { return link.fromBlock == from; });
        if (into.empty()) linksInto.erase(entry);
    }
    stored[from].linksOut.clear();
}

uint32_t Sh2Recompiler::IndexOfBlockHolding(const uint8_t* place) const {
    const auto after = std::upper_bound(stored.begin(), stored.end(), place, [](const uint8_t* at, const Stored& block) {
        return at < block.block->code;
    });
    return uint32_t(after - stored.begin() - 1);
}

const uint8_t* Sh2Recompiler::LinkChain(uint8_t* linkEnd, CompiledBlock* target) {
    uint8_t* body = target->code + GluePiece(Sh2Glue::BlockPrologue, switches.keepTInRegister).Length();
    if (!switches.linkChainedExits) return body;
    uint8_t* displacement = linkEnd - 4;
    CompiledBlock** entry;
    std::memcpy(&entry, displacement - kSh2ChainLinkPlace + kSh2ChainEntryPlace, sizeof entry);
    WriteDisplacement(displacement, int32_t(body - linkEnd));
    GuardOn(displacement, entry);
    return body;
}

void Sh2Recompiler::GuardOn(uint8_t* displacement, CompiledBlock** entry) {
    const uint32_t from = IndexOfBlockHolding(displacement);
    linksInto[entry].push_back({displacement, from});
    stored[from].linksOut.push_back(entry);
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
        ReplaceLoop(cpu, stored[IndexOfBlockHolding(record)].block);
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
    const uint32_t start = loop->StartAddress();
    CompiledBlock** entry = LookupEntry(start);
    if (!entry || *entry != loop) return;
    const NotedWords& noted = stored[loop->Header().index].noted;
    const std::vector<uint32_t> words(noted.words, noted.words + std::min(noted.count, kNotedWords));
    bool isAsTranslated = true;
    for (size_t i = 0; i < words.size() && isAsTranslated; ++i)
        isAsTranslated = (Sh2ReadWord(start + 2 * uint32_t(i), &cpu) & 0xFFFF) == words[i];
    UnlinkChainsInto(entry);
    const uint32_t pc = cpu.PC;
    cpu.PC = start;
    // The loop runs while this translates, so the store is not emptied under it: without room
    // the entry is cleared, and the block is translated once the loop has left.
    CompiledBlock* block = NextBlock(cpu, StoreRoom::Reserve);
    // As translated, it is translated again now, from the same words: a store into its middle
    // before it is entered next leaves it as it was, as it leaves the chained run's blocks.
    if (block && isAsTranslated) TranslateInto(cpu, block);
    else if (block) TranslateInto(cpu, block, &words);
    cpu.PC = pc;
    FileBlock(entry, block);
}

void Sh2Recompiler::NoteTranslatedWord(const CompiledBlock* block, uint32_t word) {
    NotedWords& noted = stored[block->Header().index].noted;
    if (noted.count < kNotedWords) noted.words[noted.count] = uint16_t(word);
    ++noted.count;
}

bool Sh2Recompiler::IsTranslatedFrom(const CompiledBlock* block, const uint32_t* words, size_t count) const {
    const NotedWords& noted = stored[block->Header().index].noted;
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
        std::vector<CompiledBlock**>& out = stored[link.fromBlock].linksOut;
        out.erase(std::find(out.begin(), out.end(), entry));
    }
    linksInto.erase(found);
}

uint8_t* Sh2Recompiler::Reset(std::string* error) {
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
    void* mapping = storeBytes >= kBlockRoom + kInCodeReserveBytes
                        ? mapMemory(storeBytes, PROT_READ | PROT_WRITE | PROT_EXEC, 0)
                        : (errno = EINVAL, MAP_FAILED);
    if (mapping == MAP_FAILED) {
        if (error) *error = std::string("cannot map the block cache: ") + std::strerror(errno);
        return nullptr;
    }
    store = static_cast<uint8_t*>(mapping);
    mappedBytes = storeBytes;
    // The index is built once for the process; asking for it here means no block is ever
    // translated from an index that is not there yet.
    BuildSh2TemplateIndex();
    return store;
}

void Sh2Recompiler::Release() {
    EmptyStore();
    EmptyLookups();
    if (store) munmap(store, mappedBytes);
    store = nullptr;
    mappedBytes = 0;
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
    CompiledBlock* block = NextBlock(cpu, StoreRoom::EmptiedWhenShort);
    TranslateInto(cpu, block);
    return block;
}

CompiledBlock* Sh2Recompiler::NextBlock(Sh2Processor& cpu, StoreRoom room) {
    const size_t left = mappedBytes - storeUsed;
    if (room == StoreRoom::EmptiedWhenShort && left < kBlockRoom + kInCodeReserveBytes) {
        EmptyStore();
        ++storeEmptyings;
    } else if (room == StoreRoom::Reserve && left < 2 * kBlockRoom) {
        isEmptyingDue = true;
        return nullptr;
    } else if (left < kBlockRoom) {
        return nullptr;
    }
    const size_t codeAt = AlignedToBlocks(storeUsed + sizeof(CompiledBlockHeader));
    auto* block = reinterpret_cast<CompiledBlock*>(store + codeAt);
    block->Header() = {cpu.PC, uint32_t(stored.size()), kBlockCodeCapacity, 0};
    stored.push_back({block, {}, {}});
    // The longest code's room until the block is translated; TranslateInto keeps what it took.
    storeUsed = codeAt + kBlockCodeCapacity;
    return block;
}

void Sh2Recompiler::TranslateInto(Sh2Processor& cpu, CompiledBlock* block, const std::vector<uint32_t>* words) {
    CompiledBlockHeader& header = block->Header();
    header.size = 0;
    // Every translation takes its room here, so the budget counts them all.
    budget.Translated(cpu.PC);
    if (words) TranslateBlockFrom(*this, cpu, block, *words);
    else if (useDebugTranslator) TranslateBlockWithDebugHook(*this, cpu, block);
    else TranslateBlock(*this, cpu, block);
    ++translations;
    // A form that wrote nothing it told of keeps the longest room.
    if (header.size == 0) header.size = kBlockCodeCapacity;
    if (header.index + 1 == stored.size())
        storeUsed = size_t(block->code - store) + header.size;
}

void Sh2Recompiler::NoteBlockSize(CompiledBlock* block, size_t bytes) { block->Header().size = uint32_t(bytes); }

// Every block goes with its lookup entry and the links into and out of it; an entry naming
// an older block of the same address was cleared when the newer one was filed.
void Sh2Recompiler::EmptyStore() {
    for (const Stored& block : stored) {
        CompiledBlock** entry = LookupEntry(block.block->StartAddress());
        if (entry && *entry == block.block) *entry = nullptr;
    }
    linksInto.clear();
    stored.clear();
    storeUsed = 0;
    isEmptyingDue = false;
}

void Sh2Recompiler::EmptyStoreWhereDue() {
    if (!isEmptyingDue || blocksWaiting != 0) return;
    EmptyStore();
    ++storeEmptyings;
}

void Sh2Recompiler::GiveBackUnfiled(CompiledBlock* block) {
    if (stored.empty() || stored.back().block != block) return;
    ForgetLinksOutOf(uint32_t(stored.size() - 1));
    stored.pop_back();
    const CompiledBlock* last = NewestBlock();
    storeUsed = last ? size_t(last->code - store) + last->Header().size : 0;
}

// The slow path of RunBlock: a block translated at the end of the store and filed in its
// lookup. While blocks wait on the stack the store is not emptied under them: the block takes
// the in-code reserve, and where that is used up the store's last room, unfiled, and the
// store is emptied where no block runs.
CompiledBlock* Sh2Recompiler::CompileAndFile(Sh2Processor& cpu, CompiledBlock** entry) {
    // A lookup only ever holds blocks of the mapped store, so only here can it be missing.
    if (!store) return nullptr;
    if (blocksWaiting == 0) return FileCompiled(entry, CompileBlock(cpu));
    CompiledBlock* block = NextBlock(cpu, StoreRoom::Reserve);
    if (!block) {
        block = NextBlock(cpu, StoreRoom::Last);
        entry = nullptr;
    }
    if (!block) return nullptr;  // no room left at a second level of waiting, which nothing makes
    TranslateInto(cpu, block);
    return FileCompiled(entry, block);
}

CompiledBlock* Sh2Recompiler::FileCompiled(CompiledBlock** entry, CompiledBlock* block) {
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
    if (store && !budget.MayTranslate(cpu.PC, entry != nullptr)) {
        StepBlocks(*this, cpu);
        return;
    }
    CompiledBlock* block = CompileAndFile(cpu, entry);
    if (!block) return;
    EnterBlock(*block, cpu);
    // Where no lookup names it (none has its address, there was no room to file it, or a
    // store cleared its entry as it ran) nothing finds it again: its bytes go to the next block.
    if (FiledBlock(block->StartAddress()) != block) GiveBackUnfiled(block);
}

void RunBlock(Sh2Processor* cpu) { cpu->recompiler->RunBlock(*cpu); }
