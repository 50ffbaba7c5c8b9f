#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bus/code_lookup.h"
#include "bus/region_kind.h"
#include "sh2/sh2_registers.h"
#include "sh2/template_table.h"
#include "sh2/translation_budget.h"
#include "sh2/translation_switches.h"

class Sh2Processor;

// The recompiler's block cache: a code store in one writable and executable mapping, shared
// by both CPUs of a machine (a block holds no CPU state: it reaches its CPU through the
// register file it is called with). The lookups map an SH-2 start address to its block, by
// the kind of the bus page that holds it (bus/region_kind.h), so the engines agree on what
// lies at an address:
//
//   page of the start address              lookup           entries   index
//   work RAM high (and its mirrors)        highRamLookup    1 M       address & 0xFFFFF
//   work RAM low                           lowRamLookup     1 M       address & 0xFFFFF
//   BIOS (and its mirrors)                 biosLookup       512 K     address & 0xFFFFF
//   cache RAM (top byte 0xC0)              cacheRamLookup   32 K      address & 0xFFFFFF
//
// Code anywhere else (cartridge, video and sound memory, addresses the bus reads as 0), and
// cache-RAM addresses whose index lies past their table, has no lookup: under a frame loop it
// runs on the interpreter's steps (Sh2TranslationBudget), else it is translated again every
// time it is entered, and its block's bytes are given back once it has run.
//
// Blocks take the store's bytes in the order they are translated, each as many as its code
// needs (most take a few hundred; the longest kBlockCodeCapacity), behind a small header.
// When what is left could not hold the longest block and the in-code reserve, the next
// translation empties the whole store first (every lookup entry and link into it goes), so
// that a cycle of more blocks than it holds is translated once per fill of the store, never
// at every entry.

// Bytes of code a block may take as blocks are measured (block_translator.cpp); the code also
// holds the timer's step after the prologue, which the measure leaves out.
inline constexpr uint32_t kBlockCodeSize = 4092;
inline constexpr uint32_t kBlockCodeCapacity = kBlockCodeSize + kSh2TimerStepAtEntryRoom;
// The store's size: 128 MB, room for about 400,000 blocks of three instructions. Pages are
// mapped as the store first reaches them, so a program's resident memory is what its blocks
// take.
inline constexpr size_t kCodeStoreBytes = size_t(128) << 20;
// Blocks' code starts at this alignment, a cache line, its header just before it: a block
// entered past its prologue crosses no more lines than its code needs.
inline constexpr uint32_t kBlockAlignment = 64;
// What the store keeps free for the translations that come from generated code (a loop that
// gives way to the block it was made from, Sh2Recompiler::ReplaceLoop), which never empty it.
inline constexpr size_t kInCodeReserveBytes = size_t(64) * (kBlockCodeCapacity + kBlockAlignment);

// Before each block's code in the store: the SH-2 address it was translated from, its place in
// the recompiler's list of stored blocks and the bytes its code took.
struct CompiledBlockHeader {
    uint32_t startAddress;
    uint32_t index;
    uint32_t size;
    uint32_t unused;
};
static_assert(sizeof(CompiledBlockHeader) == 16);

// A block's code, where its lookup entry points: it is entered there as void (Sh2Registers*).
// The array bounds what translation may write; the store gives the block only what it took.
struct CompiledBlock {
    uint8_t code[kBlockCodeCapacity];

    // The header lies just before the code in the store.
    CompiledBlockHeader& Header() {
        return *reinterpret_cast<CompiledBlockHeader*>(reinterpret_cast<uint8_t*>(this) - sizeof(CompiledBlockHeader));
    }
    const CompiledBlockHeader& Header() const { return const_cast<CompiledBlock*>(this)->Header(); }
    uint32_t StartAddress() const { return Header().startAddress; }
};
// Runs a block's code on the register file of a CPU (an Sh2Processor's).
inline void EnterBlock(CompiledBlock& block, Sh2Registers& cpu) {
    reinterpret_cast<void (*)(Sh2Registers*)>(static_cast<void*>(block.code))(&cpu);
}

inline constexpr uint32_t kCacheRamLookupSize = 0x8000;
inline constexpr uint32_t kBiosLookupSize = 0x80000;
inline constexpr uint32_t kRamLookupSize = 0x100000;

// The store map of work RAM high: one byte per byte of it, not 0 where the recompiler filed a
// block (the entry may have been cleared since: the map only ever errs that way). A store
// whose bytes all have 0 in the map has no lookup entry to clear (CodeLookup::NamesBlockAt
// is false) and is made in place with one read of the map, 8 times denser than the lookup;
// any other goes to the memory routine, which makes the exact test and takes the marks of
// the bytes it wrote back to what their entries are. Generated code reads the map's bytes of
// a store (a byte, word or dword compared with 0: the twins' STORE in templates.S, and what a
// kept loop may use). It lies just past the work RAM high lookup's entries, in the same
// allocation; this gives its address from the lookup's.
inline constexpr size_t kStoreMapOffset = size_t(kRamLookupSize) * sizeof(CompiledBlock*);
inline constexpr size_t kHighRamLookupBytes = kStoreMapOffset + kRamLookupSize;
inline const uint8_t* HighRamStoreMap(CompiledBlock* const* highRamLookup) {
    // As an address: a piece patched without a lookup (null, in tests) gets one it never reads.
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(highRamLookup) + kStoreMapOffset);
}

// One machine's recompiler: its block cache, the lookups into it, the links between its
// blocks and the switches of how it translates. The CPUs it runs name it (Sh2Processor::
// recompiler), and their register files carry what generated code reads of it.
class Sh2Recompiler {
public:
    // Maps `bytes` of zero-filled private memory with `protection` and the extra mmap `flags`
    // (MAP_32BIT or 0) as mmap does: the address, or MAP_FAILED with errno set.
    using MemoryMapper = void* (*)(size_t bytes, int protection, int flags);
    // The system's mmap.
    static void* MapMemory(size_t bytes, int protection, int flags);

    // The lookups are allocated empty, the work RAM high lookup mapped through `map`; the
    // store is mapped by Reset. A lookup that cannot be mapped is no error here: Reset then
    // fails with the reason.
    explicit Sh2Recompiler(const Sh2TranslationSwitches& switches = {}, MemoryMapper map = MapMemory);
    ~Sh2Recompiler();
    Sh2Recompiler(const Sh2Recompiler&) = delete;
    Sh2Recompiler& operator=(const Sh2Recompiler&) = delete;

    // Maps the store of storeBytes zero-filled (after releasing an earlier mapping, through
    // mapMemory) and empties it and every lookup. Returns the store, or null with the reason
    // in `error` when the template table is faulty or the store or the work RAM high lookup
    // could not be mapped: the recompiler then runs nothing.
    uint8_t* Reset(std::string* error = nullptr);
    // Unmaps the store and empties the lookups.
    void Release();

    // Makes `cpu` run on this recompiler: it names it, its register file points at its bus's
    // work RAM high, and its bus clears this recompiler's lookups.
    void Attach(Sh2Processor& cpu);
    // The lookups of the RAMs that can hold code, as the bus clears them: a store of some
    // bytes may have changed the code of the blocks that start there, so their entries are
    // cleared and they are translated again when next entered. A block that merely covers the
    // bytes keeps running its old code.
    CodeLookups Lookups();

    // The lookup entry for a block starting at `address`, or null when such a block has none.
    CompiledBlock** LookupEntry(uint32_t address);
    // Files `block` in the lookup entry `entry`, marking the store map when it is work RAM
    // high's.
    void FileBlock(CompiledBlock** entry, CompiledBlock* block);
    // Takes the store map's marks of the `bytes` bytes from `offset` in work RAM high back to
    // whether their lookup entries name a block (the memory routine, after it stored there).
    void RemarkStores(uint32_t offset, uint32_t bytes);

    // The block its lookup holds for `address`, or null when none does.
    CompiledBlock* FiledBlock(uint32_t address) {
        // Work RAM high and the BIOS, where most code runs, without the page map.
        if (IsWorkRamHighAddress(address)) return highRamLookup[address & 0xFFFFF];
        if (IsBiosAddress(address)) return biosLookup[address & 0x7FFFF];
        CompiledBlock** entry = LookupEntry(address);
        return entry ? *entry : nullptr;
    }
    // Runs the block filed for the CPU's PC and returns true; false, running nothing, when no
    // lookup holds one (RunBlock then translates it). `cpu` is an Sh2Processor's.
    bool RunFiledBlock(Sh2Registers& cpu) {
        CompiledBlock* block = FiledBlock(cpu.PC);
        if (!block) return false;
        EnterBlock(*block, cpu);
        return true;
    }

    // Runs one block of `cpu`, translating it first when no lookup holds it, or running it on
    // the interpreter's steps where the budget says so (StepBlock). Does nothing while there
    // is no store.
    void RunBlock(Sh2Processor& cpu);
    // Translates the code at cpu.PC into the store's next block, after emptying the store
    // when what is left could not hold it and the in-code reserve. Only while no block runs
    // (RunBlock's miss where no block waits, a test): emptying frees every block.
    CompiledBlock* CompileBlock(Sh2Processor& cpu);
    // Empties the store where a translation found it full while blocks waited and no block
    // waits now: the frame loop calls it between frames, where no block runs.
    void EmptyStoreWhereDue();
    // The translator tells the bytes of code it wrote into `block`, which keeps those.
    void NoteBlockSize(CompiledBlock* block, size_t bytes);

    // Links the chained exit whose jump displacement ends at `linkEnd` to `target` (when
    // switches.linkChainedExits is on); returns where it enters that block: its code past the prologue.
    const uint8_t* LinkChain(uint8_t* linkEnd, CompiledBlock* target);
    // Points every exit linked straight into the block filed at `entry` back at its lookup,
    // as the entry stops naming that block.
    void UnlinkChainsInto(CompiledBlock** entry);
    // A guard of a loop that holds a copy of the code of the block filed at `entry`: the jump
    // whose displacement is at `displacement` is pointed at the next instruction, as a linked
    // exit is, once the entry stops naming that block.
    void GuardOn(uint8_t* displacement, CompiledBlock** entry);
    // A loop that holds copies of other blocks' code (loop_translator.h) enters its copy of
    // the block at an address for the first time, with `record` the note it keeps of that
    // block (InnerBlockNote). When the block is filed and was translated from the words the
    // loop copied, the loop's guard follows its entry from now on and the check that called
    // is made a NOP: returns 1, the loop runs on. When it is not filed, returns 0: the loop leaves
    // there, as a chain finds no block to run, and the block is translated from the code as
    // it is then. When it was translated from other words (a store into its middle leaves it
    // as it was), or where a select of the trace waited for it to be filed, the loop is
    // replaced (ReplaceLoop: translated again, now with the block filed) and it returns 0:
    // the loop goes on into that block.
    int EnterInnerBlock(Sh2Processor& cpu, const uint8_t* record);
    // A loop with copies in `loop` that may no longer run them all, while its lookup entry
    // still names it: while memory holds the words it was translated from, it is translated
    // again at once, as it was, into another block filed in its place. Else the block of its
    // first instructions (up to its first branch) translated from those words takes its place:
    // the block the chained run holds there, which a store into its middle leaves as it was,
    // while the loop's other blocks run from their own entries. `cpu` is the CPU running the
    // loop, which stays in the store; where the in-code reserve has no room left for the
    // block, the loop's entry is cleared instead, and the block is translated when next entered.
    void ReplaceLoop(Sh2Processor& cpu, CompiledBlock* loop);
    // Notes an instruction word the block in `block` is translated from, in order.
    void NoteTranslatedWord(const CompiledBlock* block, uint32_t word);
    // Whether the block in `block` was translated from these words first: for words that end
    // with a BF or BT, the block that ends there, or a loop whose first block they are (whose
    // other blocks are filed blocks of their own).
    bool IsTranslatedFrom(const CompiledBlock* block, const uint32_t* words, size_t count) const;
    // The links the cache keeps (for tests).
    size_t LinkedExitCount() const;
    // The blocks in the store, in the order they were translated (for tests and benches).
    size_t StoredBlockCount() const { return stored.size(); }
    CompiledBlock* StoredBlock(size_t index) const { return stored[index].block; }
    CompiledBlock* NewestBlock() const { return stored.empty() ? nullptr : stored.back().block; }

    uint8_t* store = nullptr;  // the code store, while mapped
    // The store's size as the next Reset maps it (a test sets a small one), at least the
    // longest block and the in-code reserve; and the size of the mapping while there is one.
    size_t storeBytes = kCodeStoreBytes;
    size_t mappedBytes = 0;
    // The bytes of the store that blocks take, from its start.
    size_t storeUsed = 0;
    // Blocks translated, and the times the store was emptied to make room, since the
    // recompiler was made: what tests and benches count.
    uint64_t translations = 0;
    uint64_t storeEmptyings = 0;
    // Blocks waiting on the host stack for a run-time entry point that may run blocks itself
    // (the deadline line, whose frame loop work runs the other CPU's catch-up): while there
    // are any, no translation empties the store under them.
    uint32_t blocksWaiting = 0;
    // A translation found the store full while blocks waited: EmptyStoreWhereDue empties it.
    bool isEmptyingDue = false;

    // The debug-translator flag: CompileBlock then uses TranslateBlockWithDebugHook.
    bool useDebugTranslator = false;
    // Whether a frame loop grants its CPUs' chains the timer's steps: every block then starts
    // with the step at the block end that came in (TimerStepAtEntry). Set before the first
    // translation; without a grant the step never counts, so a bare recompiler leaves it out.
    bool countsTimerSteps = false;
    // How it translates, as it was made.
    const Sh2TranslationSwitches switches;
    // Which misses are translated and which stepped, and the translations made.
    Sh2TranslationBudget budget;

    // How memory is mapped: the constructor maps the work RAM high lookup through it, Reset
    // the store; a test puts a stand-in here (or gives one to the constructor) to see what a
    // host that refuses the mapping gets.
    MemoryMapper mapMemory;

    std::unique_ptr<CompiledBlock*[]> cacheRamLookup;
    std::unique_ptr<CompiledBlock*[]> biosLookup;
    std::unique_ptr<CompiledBlock*[]> lowRamLookup;
    // The work RAM high lookup, the store map after its entries, mapped where a 32-bit
    // address reaches it when the system gives such a mapping (HighRamLookupMapping).
    struct Unmap {
        void operator()(CompiledBlock** entries) const;
    };
    std::unique_ptr<CompiledBlock*[], Unmap> highRamLookup;  // null when it could not be mapped

    // The words noted per block: a loop with copies takes blocks of at most this many words.
    static constexpr uint32_t kNotedWords = 32;

private:
    struct NotedWords {
        uint32_t count = 0;  // may pass kNotedWords: only the first are kept
        uint16_t words[kNotedWords];
    };
    struct ChainLink {
        uint8_t* displacement;
        uint32_t fromBlock;  // the index of the block it lies in
    };
    // What the recompiler keeps of a block in the store: where it is, the entries its own exits
    // are linked through (so that their records go with its code) and the words it was
    // translated from.
    struct Stored {
        CompiledBlock* block;
        std::vector<CompiledBlock**> linksOut;
        NotedWords noted;
    };
    void EmptyLookups();
    uint8_t* StoreMap() { return reinterpret_cast<uint8_t*>(highRamLookup.get()) + kStoreMapOffset; }
    // How a new block may take the store's room: after emptying it when what is left could
    // not hold the block and the in-code reserve (no block runs); from the reserve while that
    // keeps the last block's room (blocks run: the emptying is then due); that last room.
    enum class StoreRoom { EmptiedWhenShort, Reserve, Last };
    // A new block at the end of the store for code at cpu.PC, with room for the longest, or
    // null when `room` finds none.
    CompiledBlock* NextBlock(Sh2Processor& cpu, StoreRoom room);
    // Translates the code at the block's start into it (from `words` where given, as
    // TranslateBlockFrom) and, where it is the newest, gives the store the bytes it did not take.
    void TranslateInto(Sh2Processor& cpu, CompiledBlock* block, const std::vector<uint32_t>* words = nullptr);
    // Drops every block: their lookup entries, the links between them and their bytes.
    void EmptyStore();
    // Gives the store's bytes of the newest block back, its code and links forgotten, where it
    // is `block` and no lookup names it (code without a lookup, once it has run).
    void GiveBackUnfiled(CompiledBlock* block);
    // The index of the block whose code holds `place`.
    uint32_t IndexOfBlockHolding(const uint8_t* place) const;
    void ForgetLinksOutOf(uint32_t index);
    CompiledBlock* CompileAndFile(Sh2Processor& cpu, CompiledBlock** entry);
    // Files the new `block` in `entry`, where there is one.
    CompiledBlock* FileCompiled(CompiledBlock** entry, CompiledBlock* block);

    // The linked exits: by the lookup entry of the block each jumps into, the place of its
    // jump displacement and the block it lies in.
    std::unordered_map<CompiledBlock**, std::vector<ChainLink>> linksInto;
    // The blocks in the store, in the order of their bytes.
    std::vector<Stored> stored;
    // Why the work RAM high lookup is not mapped, when it is not.
    std::string lookupFailure;
};

// What a loop with copies keeps in its code for each block whose copy it enters with a check
// (Sh2Recompiler::EnterInnerBlock): where the check's and the guard's jump displacements lie,
// as offsets from the note, the block's address, and the words it copied.
struct InnerBlockNote {
    int32_t checkOffset;
    int32_t guardOffset;
    uint32_t address;
    uint32_t count;
    // Not 0 where a select of the trace waits for the block to be filed: once it is, the trace
    // is translated again, with the select.
    uint32_t isAwaited;
    // count 16-bit words follow
};

// Runs one block of `cpu` on the recompiler it is attached to: the frame loop's block runner.
void RunBlock(Sh2Processor* cpu);
