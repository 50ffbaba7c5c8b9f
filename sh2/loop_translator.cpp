#include "sh2/loop_translator.h"

#include <cpuid.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sh2/block_cache.h"
#include "sh2/generated_code_entries.h"
#include "sh2/instruction_table.h"
#include "sh2/memory_routines.h"
#include "sh2/sh2_processor.h"
#include "sh2/template_table.h"
#include "sh2/work_ram_high.h"
#include "sh2/translator/kept_block_writer.h"
#include "sh2/translator/loop_writer.h"
#include "sh2/translator/region_writer.h"
#include "sh2/translator/trace_writer.h"
#include "sh2/x86_emitter.h"

namespace loop_writing {

bool IsUsingMovbe(const Sh2TranslationSwitches& switches) {
    static const bool hasMovbe = [] {
        unsigned eax, ebx, ecx, edx;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx >> 22 & 1);
    }();
    return hasMovbe && switches.isUsingMovbe;
}

bool IsInDisplacementReach(int64_t first, int64_t last) { return first >= INT32_MIN && last <= INT32_MAX; }

}  // namespace loop_writing

namespace {

using namespace loop_writing;

}  // namespace

uint32_t Sh2LoopWrittenRegisters(uint32_t word) { return RegistersUsedBy(word, kSh2Write); }

namespace {

// The lookup entries of a region's or a trace's blocks after the first, and whether each is
// filed yet.
struct InnerEntries {
    std::vector<CompiledBlock**> entries;
    std::vector<bool> isFiled;

    // False where a block has no lookup, or is filed from other words than these (a store into
    // its middle leaves it as it was) and so runs as it is: the loop then runs as its blocks.
    bool Find(Sh2Recompiler& recompiler, uint32_t start, const std::vector<uint32_t>& words,
              const std::vector<FormWriter::RegionBlock>& blocks) {
        std::vector<uint32_t> addresses;
        for (const FormWriter::RegionBlock& block : blocks) addresses.push_back(start + 2 * block.first);
        return Take(recompiler, addresses, words, blocks) == blocks.size();
    }
    // How many of the blocks (at `addresses`) come before the first one after the first that
    // has no lookup or is filed from other words; the entries of those after the first are taken.
    size_t Take(Sh2Recompiler& recompiler, const std::vector<uint32_t>& addresses, const std::vector<uint32_t>& words,
                const std::vector<FormWriter::RegionBlock>& blocks) {
        size_t b = 1;
        for (; b < blocks.size(); ++b) {
            const FormWriter::RegionBlock block = blocks[b];
            CompiledBlock** entry = recompiler.LookupEntry(addresses[b]);
            if (!entry) break;
            if (*entry && !recompiler.IsTranslatedFrom(*entry, &words[block.first], block.last - block.first + 1))
                break;
            entries.push_back(entry);
            isFiled.push_back(*entry != nullptr);
        }
        return b;
    }
    // The filed blocks' guards, at `guardPlaces` in the slot's code, on their entries.
    void Guard(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& guardPlaces) const {
        for (size_t i = 0; i < entries.size(); ++i)
            if (isFiled[i]) recompiler.GuardOn(slot->code + guardPlaces[i], entries[i]);
    }
};

// A loop whose BF and BT at `inner` (indices into `words`) branch inside it: a region of the
// blocks that start at its start, past each of them and at each target, when it stores
// nothing, every block but the first has a lookup, so that a guard can follow its entry, and
// those filed were translated from the words the region copies.
bool TranslateRegion(Sh2Recompiler& recompiler, CompiledBlock* slot,
                     const std::vector<uint32_t>& words, const std::vector<uint32_t>& inner) {
    const uint32_t start = slot->StartAddress();
    const uint32_t length = uint32_t(words.size());
    // Where each block ends: at an inner BF or BT, at the slot of an inner BF/S or BT/S, and
    // at the last word.
    std::vector<bool> isEnd(length, false), isSlot(length, false);
    isEnd[length - 1] = true;
    std::vector<uint32_t> firsts = {0};
    for (const uint32_t at : inner) {
        const uint32_t target = (Target8(words[at], start + 2 * at) - start) / 2;
        const uint32_t end = IsDelayedBranch(Sh2InstructionOfWord(words[at]).kind) ? at + 1 : at;
        if (target >= length) return false;
        isEnd[end] = true;
        if (end != at) isSlot[end] = true;
        firsts.push_back(end + 1);
        firsts.push_back(target);
    }
    if (IsDelayedBranch(Sh2InstructionOfWord(words[length - 2]).kind)) isSlot[length - 1] = true;
    for (const uint32_t word : words)
        if (Sh2InstructionOfWord(word).NeedsCycles()) return false;
    std::sort(firsts.begin(), firsts.end());
    firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
    std::vector<FormWriter::RegionBlock> blocks;
    for (const uint32_t first : firsts) {
        // No block starts at a slot: its branch's block runs it.
        if (first >= length || isSlot[first]) return false;
        uint32_t last = first;
        while (!isEnd[last]) ++last;
        blocks.push_back({first, last});
    }
    InnerEntries inside;
    if (!inside.Find(recompiler, start, words, blocks)) return false;
    RegionWriter writer(recompiler, slot, words, blocks, inside.isFiled);
    if (!writer.WriteRegion()) return false;
    inside.Guard(recompiler, slot, writer.guardPlaces);
    return true;
}

// The blocks of a trace from the slot's start, each from its first word to its last (a BF or
// BT, or the slot of BRA, BSR, JSR or RTS), in the order found; the words from `origin` (the
// start, or a called block's address before it) on: those of the loop's words read (from the
// start on), and of the blocks; any other reads as NOP, so that only the blocks count there
// where the kept registers are chosen.
struct TraceShape {
    std::vector<FormWriter::RegionBlock> blocks;
    std::vector<uint32_t> words;
    uint32_t origin = 0;
    std::vector<uint32_t> returns;  // the addresses past its calls
    std::vector<TraceWriter::KnownCall> calls;  // the JSRs whose targets CallTarget found
    std::vector<uint32_t> noted;  // the loop's words read, from the start on, as the trace notes them
    bool isClosed = false;  // a way goes back to the start
};

// A word outside the blocks and the loop's words, as the trace reads it.
constexpr uint32_t kNopWord = 0x0009;

// How far from the start a call may go for its subroutine to be part of a trace.
constexpr uint32_t kFarthestCall = 0x1000;

// The target of the JSR at `at` whose block starts at `first`: where the last instruction of
// the block before it that writes its register is a PC-relative long load, the literal's value
// as it is now; where none writes it, the register's value as it is now (the trace is
// translated with PC at its start, so a register loaded before the loop holds the address it
// calls); 0 where another instruction writes it last. The trace's compare before the call
// finds where the register holds something else when the JSR runs.
uint32_t CallTarget(Sh2Processor& cpu, uint32_t first, uint32_t at, uint32_t jsr,
                       const std::function<uint32_t(uint32_t)>& wordAt) {
    const uint32_t n = jsr >> 8 & 0xF;
    for (uint32_t address = at; address > first;) {
        address -= 2;
        const uint32_t word = wordAt(address);
        if (!(Sh2LoopWrittenRegisters(word) >> n & 1)) continue;
        if (Sh2OpOf(word) != Sh2Op::MovLLoadPcRelative) return 0;
        return Sh2ReadLong(((address + 4) & ~3u) + (word & 0xFF) * 4, &cpu);
    }
    return cpu.R[n];
}

// The blocks reached from the start through BF, BT, BRA, BSR, JSR to its CallTarget, and
// RTS back to an address past a call, as far as
// each lies within the longest loop's words from the start or from a call's target within
// kFarthestCall of it: a block of the instructions a kept block takes, then BF or BT, or BRA,
// BSR, JSR or RTS with a plain slot that a kept loop may hold. A block of anything else is
// no part of the trace: the ways into it leave there. Without `reachesFar`, only the trace
// of BF, BT, BRA, BSR and RTS within the loop's words, back to the address past the one BSR:
// the shorter trace, for where the other's code does not fit.
class TraceFinder {
public:
    TraceFinder(Sh2Processor& cpu, uint32_t start, bool reachesFar) : cpu(cpu), start(start), reachesFar(reachesFar) {}

    TraceShape Find() {
        for (size_t next = 0; next < pending.size(); ++next) Walk(pending[next]);
        if (!reachesFar && shape.returns.size() > 1) shape.returns.clear();
        // A block whose every way leaves the trace is left to its own translation: the ways
        // into it leave there instead, and the trace's code stays short.
        const auto goesOn = [this](const FormWriter::RegionBlock& block) { return GoesOn(block); };
        for (auto dead = shape.blocks.end();
             (dead = std::find_if_not(shape.blocks.begin(), shape.blocks.end(), goesOn)) != shape.blocks.end();)
            shape.blocks.erase(dead);
        TakeWords();
        return shape;
    }

private:
    uint32_t WordAt(uint32_t address) {
        if (address >= start && address - start < 2 * kLongestLoop) loopRead = std::max(loopRead, address + 2);
        const auto found = read.find(address);
        if (found != read.end()) return found->second;
        return read[address] = Sh2ReadWord(address, &cpu) & 0xFFFF;
    }
    // Where the words that a block starting at `address` may take end: past the longest loop's
    // words from the start or a call's target before it; 0 outside them.
    uint32_t WindowEnd(uint32_t address) const {
        uint32_t end = 0;
        for (const uint32_t window : windows)
            if (address >= window && address - window < 2 * kLongestLoop) end = std::max(end, window + 2 * kLongestLoop);
        return end;
    }
    void Reach(uint32_t address) {
        if (address == start) shape.isClosed = true;
        if (address % 2 || !WindowEnd(address)) return;
        if (std::find(seen.begin(), seen.end(), address) != seen.end()) return;
        seen.push_back(address);
        pending.push_back(address);
    }
    void Call(uint32_t target, uint32_t returnAddress) {
        if (reachesFar && !WindowEnd(target) && (target - start < kFarthestCall || start - target <= kFarthestCall))
            windows.push_back(target);
        Reach(target);
        std::vector<uint32_t>& returns = shape.returns;
        if (std::find(returns.begin(), returns.end(), returnAddress) == returns.end()) returns.push_back(returnAddress);
        Reach(returnAddress);
    }
    // The block from `first` to its branch, and the ways it reaches.
    void Walk(uint32_t first) {
        const uint32_t end = WindowEnd(first);
        uint32_t at = first;
        while (at < end && Sh2KeptBlockTakes(Sh2InstructionOfWord(WordAt(at)))) at += 2;
        if (at >= end) return;
        const uint32_t word = WordAt(at);
        const Sh2Op op = Sh2OpOf(word);
        if (op == Sh2Op::Bf || op == Sh2Op::Bt) {
            shape.blocks.push_back({first, at});
            Reach(at + 2);
            Reach(Target8(word, at));
            return;
        }
        const bool isCall = op == Sh2Op::Bsr || (reachesFar && op == Sh2Op::Jsr);
        if ((op != Sh2Op::Bra && op != Sh2Op::Rts && !isCall) || at + 2 >= end) return;
        const Sh2Instruction& slotInstruction = Sh2InstructionOfWord(WordAt(at + 2));
        if (!slotInstruction.MayLoop() || slotInstruction.kind != kSh2KindPlain) return;
        shape.blocks.push_back({first, at + 2});
        if (op == Sh2Op::Rts) return;
        if (op == Sh2Op::Jsr) {
            const uint32_t target = CallTarget(cpu, first, at, word, wordAt);
            if (!target) return;
            shape.calls.push_back({at, target});
            Call(target, at + 4);
            return;
        }
        if (op == Sh2Op::Bra) Reach(Target12(word, at));
        else Call(Target12(word, at), at + 4);
    }
    bool IsBlockAt(uint32_t address) const {
        return std::any_of(shape.blocks.begin(), shape.blocks.end(),
                           [&](const FormWriter::RegionBlock& block) { return block.first == address; });
    }
    // Whether a way of the block goes on in the trace.
    bool GoesOn(const FormWriter::RegionBlock& block) {
        if (block.first == start) return true;
        const uint32_t word = WordAt(block.last);
        const uint32_t at = block.last;
        const Sh2Op op = Sh2OpOf(word);
        if (op == Sh2Op::Bf || op == Sh2Op::Bt) return IsBlockAt(at + 2) || IsBlockAt(Target8(word, at));
        const uint32_t branch = WordAt(at - 2);
        const std::vector<uint32_t>& returns = shape.returns;
        if (Sh2OpOf(branch) == Sh2Op::Rts)
            return std::any_of(returns.begin(), returns.end(), [this](uint32_t address) { return IsBlockAt(address); });
        if (Sh2OpOf(branch) == Sh2Op::Jsr) {
            const auto known = std::find_if(shape.calls.begin(), shape.calls.end(),
                                            [&](const TraceWriter::KnownCall& call) { return call.at == at - 2; });
            return known != shape.calls.end() && IsBlockAt(known->target);
        }
        return IsBlockAt(Target12(branch, at - 2));
    }
    bool IsInBlock(uint32_t address) const {
        return std::any_of(shape.blocks.begin(), shape.blocks.end(), [&](const FormWriter::RegionBlock& block) {
            return address >= block.first && address <= block.last;
        });
    }
    // The words from the first block's address, the start's among them, on past the last word
    // read; the blocks and calls by index into them.
    void TakeWords() {
        shape.origin = start;
        uint32_t end = loopRead;
        for (const FormWriter::RegionBlock& block : shape.blocks) {
            shape.origin = std::min(shape.origin, block.first);
            end = std::max(end, block.last + 2);
        }
        for (uint32_t address = shape.origin; address < end; address += 2)
            shape.words.push_back((address >= start && address < loopRead) || IsInBlock(address) ? WordAt(address)
                                                                                                 : kNopWord);
        for (uint32_t address = start; address < loopRead; address += 2) shape.noted.push_back(WordAt(address));
        for (FormWriter::RegionBlock& block : shape.blocks)
            block = {(block.first - shape.origin) / 2, (block.last - shape.origin) / 2};
        for (TraceWriter::KnownCall& call : shape.calls) call.at = (call.at - shape.origin) / 2;
    }

    Sh2Processor& cpu;
    const uint32_t start;
    const bool reachesFar;
    TraceShape shape;
    std::unordered_map<uint32_t, uint32_t> read;
    uint32_t loopRead = start;  // past the last of the loop's words read
    const std::function<uint32_t(uint32_t)> wordAt = [this](uint32_t address) { return WordAt(address); };
    std::vector<uint32_t> windows = {start};
    std::vector<uint32_t> pending = {start}, seen = {start};
};

TraceShape FindTrace(Sh2Processor& cpu, uint32_t start, bool reachesFar) { return TraceFinder(cpu, start, reachesFar).Find(); }

// A loop of one block into its slot: its passes two at a time where that code fits, else one.
bool WriteLoop(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words) {
    if (LoopWriter(recompiler, slot, words).Write(true)) return true;
    return LoopWriter(recompiler, slot, words).Write();
}

// The loop's words noted for its slot, once it is kept.
bool Noted(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words, bool isKept) {
    if (isKept)
        for (const uint32_t word : words) recompiler.NoteTranslatedWord(slot, word);
    return isKept;
}

// The trace of `shape` into `slot`; false, with the slot as it was, where it is no loop that
// calls or its code does not fit.
bool WriteTrace(Sh2Recompiler& recompiler, CompiledBlock* slot, const TraceShape& shape) {
    const uint32_t start = slot->StartAddress();
    // Only a loop that calls: a loop of one block or a region goes through TranslateLoop.
    const bool calls = std::any_of(shape.blocks.begin(), shape.blocks.end(), [&](const FormWriter::RegionBlock& block) {
        const uint32_t branch = block.last - 1;
        return block.last > block.first &&
               (Sh2OpOf(shape.words[branch]) == Sh2Op::Bsr ||
                std::any_of(shape.calls.begin(), shape.calls.end(),
                            [&](const TraceWriter::KnownCall& call) { return call.at == branch; }));
    });
    if (!shape.isClosed || !calls || shape.blocks.empty() || shape.origin + 2 * shape.blocks[0].first != start)
        return false;
    InnerEntries inside;
    if (!inside.Find(recompiler, shape.origin, shape.words, shape.blocks)) return false;
    TraceWriter writer(recompiler, slot, shape.words, shape.blocks, inside.isFiled, shape.origin);
    writer.returnAddresses = shape.returns;
    writer.calls = shape.calls;
    if (!writer.WriteTrace()) return false;
    inside.Guard(recompiler, slot, writer.guardPlaces);
    return Noted(recompiler, slot, shape.noted, true);
}

}  // namespace

bool TranslateLoop(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot) {
    const uint32_t start = slot->StartAddress();
    if (!recompiler.LookupEntry(start)) return false;
    std::vector<uint32_t> words;
    std::vector<uint32_t> inner;  // the forward branches inside
    for (uint32_t pc = start; words.size() < kLongestLoop; pc += 2) {
        const uint32_t word = Sh2ReadWord(pc, &cpu) & 0xFFFF;
        const Sh2Op op = Sh2OpOf(word);
        words.push_back(word);
        if (op == Sh2Op::Bf || op == Sh2Op::Bt) {
            const uint32_t target = Target8(word, pc);
            if (target != start || words.size() == 1) {
                if (target < start) return false;
                inner.push_back(uint32_t(words.size() - 1));
                continue;
            }
            if (!recompiler.LookupEntry(pc + 2)) return false;
            if (!inner.empty()) return Noted(recompiler, slot, words, TranslateRegion(recompiler, slot, words, inner));
            return Noted(recompiler, slot, words, WriteLoop(recompiler, slot, words));
        }
        if (op == Sh2Op::BfS || op == Sh2Op::BtS) {
            const uint32_t target = Target8(word, pc);
            const uint32_t slotWord = Sh2ReadWord(pc + 2, &cpu) & 0xFFFF;
            const Sh2Instruction& slotInstruction = Sh2InstructionOfWord(slotWord);
            if (target != start || words.size() == 1 || !inner.empty()) {
                // Forward inside, or back with branches inside: a region's block, whose ways
                // each run the slot (a plain instruction a kept loop takes) after T decided the
                // branch. One back inside is an inner loop's, which runs faster kept alone.
                if ((target != start && target <= pc) || words.size() == 1 || !slotInstruction.MayLoop() ||
                    slotInstruction.kind != kSh2KindPlain)
                    return false;
                words.push_back(slotWord);
                pc += 2;
                if (target != start) {
                    inner.push_back(uint32_t(words.size() - 2));
                    continue;
                }
                if (!recompiler.LookupEntry(pc + 2)) return false;
                return Noted(recompiler, slot, words, TranslateRegion(recompiler, slot, words, inner));
            }
            // Back with a slot that touches no memory and leaves T as it was, so that the
            // pass runs the slot and then tests T for the branch, as it stood before the slot.
            if (!slotInstruction.MaySitInLoopSlot() || slotInstruction.SetsT()) return false;
            if (!recompiler.LookupEntry(pc + 4)) return false;
            words.push_back(slotWord);
            return Noted(recompiler, slot, words, WriteLoop(recompiler, slot, words));
        }
        if (op == Sh2Op::Bra) {
            if (!inner.empty()) return false;
            // Its slot an instruction a loop may hold that touches no memory.
            const uint32_t slotWord = Sh2ReadWord(pc + 2, &cpu) & 0xFFFF;
            if (Target12(word, pc) != start || !Sh2InstructionOfWord(slotWord).MaySitInLoopSlot()) return false;
            words.push_back(slotWord);
            return Noted(recompiler, slot, words, WriteLoop(recompiler, slot, words));
        }
        if (!Sh2InstructionOf(op).MayLoop()) return false;
    }
    return false;
}

bool Sh2KeptBlockEndsComputed(Sh2Op op) {
    return op == Sh2Op::Rts || op == Sh2Op::Jmp || op == Sh2Op::Jsr || op == Sh2Op::Braf || op == Sh2Op::Bsrf;
}

bool Sh2KeptBlockTakes(const Sh2Instruction& instruction) {
    return (instruction.kind == kSh2KindPlain || instruction.kind == kSh2KindSystemTransfer) && UsesOf(instruction);
}

bool TranslateKeptBlock(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
                        std::vector<Sh2KeptBlockPart> parts) {
    std::vector<FormWriter::RegionBlock> blocks;
    std::vector<uint32_t> addresses;
    for (uint32_t first = 0; const Sh2KeptBlockPart& part : parts) {
        blocks.push_back({first, first + part.count - 1});
        addresses.push_back(part.address);
        first += part.count;
    }
    // The run ends before a block filed from other words; where its code does not fit, the
    // first block alone.
    InnerEntries inside;
    blocks.resize(inside.Take(recompiler, addresses, words, blocks));
    for (;;) {
        parts.resize(blocks.size());
        inside.entries.resize(blocks.size() - 1);
        inside.isFiled.resize(blocks.size() - 1);
        const std::vector<uint32_t> run(words.begin(), words.begin() + blocks.back().last + 1);
        KeptBlockWriter writer(recompiler, slot, run, parts, blocks, inside.isFiled);
        if (writer.WriteBlock()) {
            inside.Guard(recompiler, slot, writer.guardPlaces);
            return Noted(recompiler, slot, run, true);
        }
        if (blocks.size() == 1) return false;
        blocks.resize(1);
    }
}

bool TranslateTrace(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot) {
    if (!recompiler.LookupEntry(slot->StartAddress())) return false;
    return WriteTrace(recompiler, slot, FindTrace(cpu, slot->StartAddress(), true)) ||
           WriteTrace(recompiler, slot, FindTrace(cpu, slot->StartAddress(), false));
}
