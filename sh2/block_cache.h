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

// The recompiler's block cache: a ring of 3,072 slots in one writable and executable mapping,
// shared by both CPUs of a machine (a block holds no CPU state: it reaches its CPU through
// the register file it is called with). The lookups map an SH-2 start address to its slot,
// by the kind of the bus page that holds it (bus/region_kind.h), so the engines agree on what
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
// runs on the interpreter's steps (Sh2TranslationBudget), else it is translated again, into
// the next slot, every time it is entered.

inline constexpr uint32_t kBlockCacheSlotCount = 3072;
// Bytes of code per slot as blocks are measured (block_translator.cpp); the code also holds
// the timer's step after the prologue, which the measure leaves out, and with its start
// address it fills one 4 KB page.
inline constexpr uint32_t kBlockCodeSize = 4092;
inline constexpr uint32_t kBlockCodeCapacity = kBlockCodeSize + kSh2TimerStepAtEntryRoom;
// Slots lie one cache line more than a page apart: the host's instruction cache picks a line's
// set by the address bits below the page, so code that starts at every slot's page start
// would crowd a few sets and evict itself wherever more blocks than the cache's ways run by
// turns, as the blocks of a compiled program do.
inline constexpr uint32_t kBlockSlotSpacing = 64;

struct CompiledBlock {
    uint8_t code[kBlockCodeCapacity];  // entered as void (Sh2Registers*)
    uint32_t startAddress;             // SH-2 address of the code it holds; 0 in a slot never used
    uint8_t spacing[kBlockSlotSpacing - kSh2TimerStepAtEntryRoom];
};
static_assert(sizeof(CompiledBlock) == 4096 + kBlockSlotSpacing);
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
    // cache is mapped by Reset. A lookup that cannot be mapped is no error here: Reset then
    // fails with the reason.
    explicit Sh2Recompiler(const Sh2TranslationSwitches& switches = {}, MemoryMapper map = MapMemory);
    ~Sh2Recompiler();
    Sh2Recompiler(const Sh2Recompiler&) = delete;
    Sh2Recompiler& operator=(const Sh2Recompiler&) = delete;

    // Maps the 3,072 slots zero-filled (after releasing an earlier mapping, through
    // mapMemory), empties every lookup, sets the slot counter to 0 and takes up
    // switches.keepTInRegister. Returns the cache, or null with the reason in `error` when the
    // template table is faulty or the cache or the work RAM high lookup could not be mapped:
    // the recompiler then runs nothing.
    CompiledBlock* Reset(std::string* error = nullptr);
    // Unmaps the cache and empties the lookups.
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
    // is no cache.
    void RunBlock(Sh2Processor& cpu);
    // Takes the next slot of the ring, drops the lookup entry that still names it, and
    // translates the code at cpu.PC into it.
    CompiledBlock* CompileBlock(Sh2Processor& cpu);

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
    // again at once, as it was, into another slot filed in its place. Else the block of its
    // first instructions (up to its first branch) translated from those words takes its place:
    // the block the chained run holds there, which a store into its middle leaves as it was,
    // while the loop's other blocks run from their own entries. `cpu` is the CPU running the
    // loop; its slot is not reused for the block.
    void ReplaceLoop(Sh2Processor& cpu, CompiledBlock* loop);
    // Notes an instruction word the block in `block` is translated from, in order;
    // CompileBlock forgets those of the slot's old code.
    void NoteTranslatedWord(const CompiledBlock* block, uint32_t word);
    // Whether the block in `block` was translated from these words first: for words that end
    // with a BF or BT, the block that ends there, or a loop whose first block they are (whose
    // other blocks are filed blocks of their own).
    bool IsTranslatedFrom(const CompiledBlock* block, const uint32_t* words, size_t count) const;
    // The links the cache keeps (for tests).
    size_t LinkedExitCount() const;

    CompiledBlock* blocks = nullptr;  // the ring, while mapped
    // The slot handed out last (0-3,071); 0 after a reset, so the first block goes to slot 1.
    uint32_t slot = 0;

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
    // the cache; a test puts a stand-in here (or gives one to the constructor) to see what a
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

    // The words noted per slot: a loop with copies takes blocks of at most this many words.
    static constexpr uint32_t kNotedWords = 32;

private:
    struct NotedWords {
        uint32_t count = 0;  // may pass kNotedWords: only the first are kept
        uint16_t words[kNotedWords];
    };
    struct ChainLink {
        uint8_t* displacement;
        uint32_t fromSlot;
    };
    void EmptyLookups();
    uint8_t* StoreMap() { return reinterpret_cast<uint8_t*>(highRamLookup.get()) + kStoreMapOffset; }
    // The next slot of the ring, its old code forgotten (its entry dropped, the links into and
    // out of it undone), for a block at cpu.PC.
    CompiledBlock* NextSlot(Sh2Processor& cpu);
    void ForgetLinksOutOf(uint32_t slot);
    void ForgetAllLinks();
    CompiledBlock* CompileAndFile(Sh2Processor& cpu, CompiledBlock** entry);

    // The linked exits: by the lookup entry of the block each jumps into, the place of its
    // jump displacement and the slot it lies in; and per slot, the entries its own exits are
    // linked through, so that the records of a slot's old code go when the slot is reused.
    std::unordered_map<CompiledBlock**, std::vector<ChainLink>> linksInto;
    std::vector<std::vector<CompiledBlock**>> linksOutOf;
    std::vector<NotedWords> notedWords;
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
