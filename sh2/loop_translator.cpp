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
#include "sh2/x86_emitter.h"

namespace {

using namespace x86;

// Host registers by their encoding.
enum HostRegister : int {
    kRax, kRcx, kRdx, kRbx, kRsp, kRbp, kRsi, kRdi, kR8, kR9, kR10, kR11, kR12, kR13, kR14, kR15
};
// While the loop runs: rbx the register file; r12 T (as in every block of that form); r15 the
// instructions left from the start of the pass to the copy of the deadline at [rsp + 8] (the
// spare word of the twins' frame), so that the count is that copy less r15; r8-r11, r13 and
// r14 (and in a trace rbp) the kept SH-2 registers, but for r11 (and in a region rbp) where a
// region or a trace counts the timer's steps there (TakeRegionSteps); rdi work RAM high's buffer; rsi the store
// map's address in a loop that stores; rax, rcx, rdx (and rsi elsewhere) scratch; [rsp + 12] (the frame's other
// spare word) the period of the timer's steps granted at once, 0 while none are (see
// QuietTimerStep). r8-r11, rdi and rsi do not survive calls: the kept registers are written
// back before each call out, and all are loaded again after it. r13, r14 and rbp are
// the entering C++ code's: a loop that keeps registers in them saves them at its entry and
// puts them back with every write-back, which comes before each of its ways out and calls
// (BorrowHostRegisters).
constexpr int kT = kR12;
constexpr int kInstructionsLeft = kR15;
constexpr int kKeptRegisters[] = {kR8, kR9, kR10, kR11, kR13, kR14};
constexpr int kKeptCount = int(std::size(kKeptRegisters));
// A region counts its timer's steps in r11, and those it takes at once in rbp (borrowed), and
// keeps registers in those before r11. A trace counts the steps taken in a frame word.
constexpr int kRegionKeptCount = 3;
constexpr int kStepsTaken = kRbp;
// A trace keeps a seventh register in rbp, borrowed as r13 and r14 are.
constexpr int kTraceKeptRegisters[] = {kR8, kR9, kR10, kR11, kR13, kR14, kRbp};
constexpr int kTraceKeptCount = int(std::size(kTraceKeptRegisters));
// Where the recompiler counts the timer's steps, a trace counts them in r11 as a region does,
// and keeps six.
constexpr int kSteppingTraceKeptRegisters[] = {kR8, kR9, kR10, kR13, kR14, kRbp};
constexpr int kSteppingTraceKeptCount = int(std::size(kSteppingTraceKeptRegisters));
// An ordinary block (TranslateKeptBlock) counts nothing in r15: it keeps a fifth register there,
// and a sixth in rsi, which only its calls out use.
constexpr int kBlockKeptRegisters[] = {kR8, kR9, kR10, kR11, kR15, kRsi};
constexpr int kBlockKeptCount = int(std::size(kBlockKeptRegisters));
constexpr int kWorkRam = kRdi;

// Whether the host has MOVBE (CPUID 1, ECX bit 22): a long's load or store in work RAM high
// is then one instruction that swaps its bytes, with no bswap and the value's register left as
// it was.
bool HostHasMovbe() {
    static const bool hasMovbe = [] {
        unsigned eax, ebx, ecx, edx;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx >> 22 & 1);
    }();
    return hasMovbe;
}

// The register file's fields, at the offsets templates.S uses (sh2_register_offsets.h).
constexpr uint8_t kSr = SH2_SR_FIELD;
constexpr uint8_t kMach = SH2_MACH_FIELD;
constexpr uint8_t kMacl = SH2_MACL_FIELD;
constexpr uint8_t kPc = SH2_PC_FIELD;
constexpr uint8_t kCycles = SH2_CYCLES_FIELD;
constexpr uint8_t kPending = SH2_PENDING_FIELD;
constexpr uint8_t kWorkRamHigh = SH2_WORK_RAM_HIGH_FIELD;
// The chain's share, where the timer's grant is counted (the timer itself is not touched here).
constexpr uint8_t kDeadline = SH2_DEADLINE_FIELD;
constexpr uint8_t kBlockStart = SH2_BLOCK_START_FIELD;
constexpr uint8_t kTimerNext = SH2_TIMER_NEXT_FIELD;
constexpr uint8_t kEventDeadline = SH2_EVENT_DEADLINE_FIELD;
constexpr uint8_t kTimerCycles = SH2_TIMER_CYCLES_FIELD;
constexpr uint8_t kTimerGrantedSteps = SH2_TIMER_GRANTED_STEPS_FIELD;
constexpr uint8_t kTimerStepsMade = SH2_TIMER_STEPS_MADE_FIELD;
constexpr uint8_t kTimerDivider = SH2_TIMER_DIVIDER_FIELD;
constexpr uint8_t kTraceScratch = SH2_TRACE_SCRATCH_FIELD;

// The register-file field that saves the entering code's host register `reg` while a kept
// loop or a trace keeps an SH-2 register in it; 0 for a register that is not borrowed.
uint8_t BorrowedFieldOf(int reg) {
    return reg == kR13 ? SH2_BORROWED_R13_FIELD : reg == kR14 ? SH2_BORROWED_R14_FIELD
                                                : reg == kRbp ? SH2_BORROWED_RBP_FIELD : 0;
}

// Where a value is: a host register, or the register-file field at `offset` ([rbx + offset]).
struct Place {
    int reg = -1;
    uint8_t offset = 0;
    bool IsRegister() const { return reg >= 0; }
};
Place In(int reg) { return {reg, 0}; }
Place Field(uint8_t offset) { return {-1, offset}; }
// The register-file field at `offset`: [rbx + offset], with a displacement byte for the first.
constexpr Address FieldAt(int offset) { return (rbx + offset).WithDisplacement(); }
// The place as an instruction's operand of `width`: the register, or [rbx + offset].
Operand OperandOf(Place place, Width width = Width::k32) {
    if (place.IsRegister()) return Gp{uint8_t(place.reg), width};
    return Mem{FieldAt(place.offset), width};
}

// The two-operand arithmetic a SH-2 instruction maps to: the group of x86::Alu, and test.
enum class Binary : uint8_t { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp, kTest };

// A register's way to or from its register-file field.
enum Transfer { kSave, kLoad };

// Where an access in place reaches work RAM high's buffer (rdi): [rdi + rcx + displacement], ecx
// the offset; [rcx + scaled * 4] (ScaledLoad's address); or with `isKnown` [rdi + displacement],
// the offset known when the code is translated.
struct InPlace {
    int scaled = -1;
    int32_t displacement = 0;
    bool isKnown = false;
};

// The register uses of an instruction a kept loop may hold, or of one that only a kept block
// holds (its PC-relative ones, PR's push and pop and the sums with T's carry, which the table
// gives no uses, and its computed ways out); null for any other. PR itself stays in the
// register file.
const Sh2RegisterUses* UsesOf(const Sh2Instruction& instruction) {
    static constexpr Sh2RegisterUses kWritesR0{.r0 = kSh2Write}, kWritesRn{.n = kSh2Write}, kReadsRn{.n = kSh2Read},
                                     kMovesRn{.n = kSh2ReadWrite}, kIntoRn{.n = kSh2ReadWrite, .m = kSh2Read},
                                     kNone{};
    if (instruction.MayLoop()) return &instruction.uses;
    if (Sh2KeptBlockEndsComputed(instruction.op)) return instruction.op == Sh2Op::Rts ? &kNone : &kReadsRn;
    switch (instruction.op) {
    case Sh2Op::Mova: return &kWritesR0;
    case Sh2Op::MovWLoadPcRelative: case Sh2Op::MovLLoadPcRelative: return &kWritesRn;
    case Sh2Op::StsLPr: case Sh2Op::LdsLPr: return &kMovesRn;
    case Sh2Op::Addc: case Sh2Op::Subc: return &kIntoRn;
    default: return nullptr;
    }
}

// The longest loop taken: its passes are short, and the code of its slow ways fits the slot.
constexpr uint32_t kLongestLoop = 32;

// The register-file fields an instruction touches, each with its use.
struct FieldUse {
    uint8_t offset;
    Sh2Use use;
};
std::vector<FieldUse> FieldsOf(uint32_t word, const Sh2RegisterUses& operands) {
    std::vector<FieldUse> fields;
    const auto add = [&](Sh2Use use, uint8_t offset) {
        if (use != kSh2Unused) fields.push_back({offset, use});
    };
    add(operands.m, uint8_t((word >> 4 & 0xF) * 4));
    add(operands.n, uint8_t((word >> 8 & 0xF) * 4));
    add(operands.r0, 0);
    add(operands.macl, kMacl);
    add(operands.mach, kMach);
    return fields;
}

// Bit r for each of R0-R15 that the instruction `word` reads or writes (`use`).
uint32_t RegistersUsedBy(uint32_t word, Sh2Use use) {
    uint32_t registers = 0;
    for (const FieldUse& field : FieldsOf(word, *UsesOf(Sh2InstructionOfWord(word))))
        if ((field.use & use) && field.offset < kSr) registers |= 1u << (field.offset / 4);
    return registers;
}

// The instructions of a pass, in order: all but the branch back (the last word, or for a
// delayed branch the one before its slot).
std::vector<uint32_t> PassWords(const std::vector<uint32_t>& words, bool isDelayed) {
    std::vector<uint32_t> pass(words.begin(), words.end() - 1);
    if (isDelayed) pass.back() = words.back();
    return pass;
}

// Whether the last two words are a delayed branch and its slot.
bool EndsInDelayedBranch(const std::vector<uint32_t>& words) {
    return IsDelayedBranch(Sh2InstructionOfWord(words[words.size() - 2]).kind);
}

// The kept fields: first those whose first use in the pass is a read and that the pass
// writes (they carry a value from one pass to the next, and a chain through memory would
// bound every pass), then the others it writes (a value stored and read back waits on the
// store), each by how often they are used; last those it only reads, which a load from the
// register file gives as fast. An ordinary block (`isBlock`) runs once: nothing is carried,
// and a field used once is left in the register file, where that one use costs the same. A
// trace (`isTrace`) ranks as a block does, a field used once among them.
std::vector<uint8_t> ChooseKeptFields(const std::vector<uint32_t>& pass, size_t most, bool isBlock = false,
                                      bool isTrace = false) {
    struct Score {
        int uses = 0;
        bool isCarried = false;
        bool isSeen = false;
        bool isWritten = false;
    };
    std::array<Score, 0x58> scores{};
    for (const uint32_t word : pass) {
        const Sh2RegisterUses* operands = UsesOf(Sh2InstructionOfWord(word));
        if (!operands) continue;  // a branch inside a region
        for (const FieldUse& field : FieldsOf(word, *operands)) {
            Score& score = scores[field.offset];
            if (!score.isSeen) score.isCarried = field.use & kSh2Read;
            score.isSeen = true;
            score.isWritten = score.isWritten || (field.use & kSh2Write);
            ++score.uses;
        }
    }
    // In a trace, what the first instruction of a BF's or BT's way writes breaks a tie: a
    // select writes it through a host register of its own, which a register kept in the
    // register file is loaded into and stored from.
    std::array<bool, 0x58> isWrittenInWay{};
    for (uint32_t i = 0; isTrace && i < pass.size(); ++i) {
        const Sh2Op op = Sh2OpOf(pass[i]);
        if (op != Sh2Op::Bf && op != Sh2Op::Bt) continue;
        for (const int64_t way : {int64_t(i) + 1, int64_t(i) + 2 + int8_t(pass[i])}) {  // on, and the target
            if (way < 0 || way >= int64_t(pass.size())) continue;
            const Sh2RegisterUses* operands = UsesOf(Sh2InstructionOfWord(pass[way]));
            if (!operands) continue;
            for (const FieldUse& field : FieldsOf(pass[way], *operands))
                if (field.use & kSh2Write) isWrittenInWay[field.offset] = true;
        }
    }
    std::vector<uint8_t> fields;
    for (uint8_t offset = 0; offset < scores.size(); offset += 4)
        if (scores[offset].uses > (isBlock && !isTrace ? 1 : 0)) fields.push_back(offset);
    const auto rank = [&](uint8_t offset) {
        const Score& score = scores[offset];
        if (!score.isWritten) return 2 * score.uses;
        return 2 * (score.uses + (score.isCarried && !isBlock ? 1000 : 100)) + (isWrittenInWay[offset] ? 1 : 0);
    };
    std::stable_sort(fields.begin(), fields.end(), [&](uint8_t a, uint8_t b) { return rank(a) > rank(b); });
    if (fields.size() > most) fields.resize(most);
    return fields;
}

uint32_t Target8(uint32_t word, uint32_t at) { return at + 4 + uint32_t(int32_t(int8_t(word)) * 2); }
uint32_t Target12(uint32_t word, uint32_t at) { return at + 4 + uint32_t((int32_t(word << 20) >> 20) * 2); }

// The register file as the chained run of the block would hold it at an instruction of the
// pass: PC and the count deferred as TranslateBlock defers them.
struct MemoryState {
    uint32_t pc;
    uint32_t count;  // instructions of the pass counted in the register file
};

// A label bound where the code starts.
Label BoundAtStart(Emitter& a) {
    const Label start = a.NewLabel();
    a.Bind(start);
    return start;
}

class LoopWriter {
public:
    // The blocks of a region: each from its first instruction to the branch that ends it.
    struct RegionBlock {
        uint32_t first, last;
    };
    // A trace's JSR (its index) whose block loaded its register from a literal, or left the
    // register as the trace's entry found it, and the literal's or the register's value when
    // the trace was translated.
    struct KnownCall {
        uint32_t at, target;
    };

    // With `blockExit`, the writer of an ordinary block that goes on there (WriteBlock); with
    // `isTrace`, of the trace of `regionBlocks` (WriteTrace), whose words may start at
    // `origin`, before the slot's start.
    LoopWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
               std::vector<RegionBlock> regionBlocks = {}, const Sh2KeptBlockExit* blockExit = nullptr,
               bool isTrace = false, std::optional<uint32_t> origin = {})
        : recompiler(recompiler), slot(slot), words(words), regionBlocks(std::move(regionBlocks)),
          blockExit(blockExit), isTrace(isTrace),
          takesSteps(isTrace ? recompiler.countsTimerSteps : !this->regionBlocks.empty()),
          keptRegisters(blockExit  ? kBlockKeptRegisters
                        : takesSteps && isTrace ? kSteppingTraceKeptRegisters
                        : isTrace    ? kTraceKeptRegisters
                                     : kKeptRegisters),
          start(origin.value_or(slot->startAddress)),
          length(uint32_t(words.size())), isBra(Sh2OpOf(words[words.size() - 2]) == Sh2Op::Bra),
          isDelayed(this->regionBlocks.empty() && EndsInDelayedBranch(words)), branch(isDelayed ? length - 2 : length - 1),
          // A block's uses are all its words': a computed way out reads its register too. A
          // trace's are too, and like a block's its most used ones are kept, carried or not:
          // its passes are long, and its branches wait on the values it computes.
          kept(ChooseKeptFields(blockExit || isTrace ? words : PassWords(words, isDelayed),
                                blockExit                    ? kBlockKeptCount
                                : takesSteps && isTrace      ? kSteppingTraceKeptCount
                                : isTrace                    ? kTraceKeptCount
                                : this->regionBlocks.empty() ? kKeptCount
                                                             : kRegionKeptCount,
                                blockExit != nullptr || isTrace, isTrace)) {
        int setters = 0;
        bool readsT = false;
        // A block's slot may store too.
        if (blockExit) hasStores = Sh2InstructionOfWord(words.back()).NeedsCycles();
        // A loop always loads work RAM high's buffer; a block only where it reads or writes.
        touchesMemory = !blockExit || std::any_of(words.begin(), words.end(), [](uint32_t word) {
                            return Sh2InstructionOfWord(word).HasAccess();
                        });
        for (uint32_t i = 0; i + 1 < length; ++i) {
            const Sh2Instruction& instruction = Sh2InstructionOfWord(words[i]);
            hasStores = hasStores || instruction.NeedsCycles();
            if (firstPlain == length && instruction.kind == kSh2KindPlain) firstPlain = i;
            setters += instruction.SetsT() ? 1 : 0;
            readsT = readsT || instruction.ReadsT();
        }
        isTOnlyAtEnd = setters == 1 && !readsT && Sh2InstructionOfWord(words[length - 2]).SetsT() &&
                       firstPlain != length - 2 && this->regionBlocks.empty();
        // Without a plain instruction the pass tests at its end, as its block does, unless it
        // ends with a transfer in a BRA's slot.
        testsAtEnd = firstPlain == length &&
                     !(isDelayed && Sh2InstructionOfWord(words.back()).kind == kSh2KindSystemTransfer);
        for (const RegionBlock& block : this->regionBlocks)
            longestBlock = std::max(longestBlock, block.last - block.first + 1);
        const Sh2Op back = Sh2OpOf(words[branch]);
        isBranchOnTClear = back == Sh2Op::Bf || back == Sh2Op::BfS;
    }

    // With `twoPassesAtOnce`, the passes after the first run two at a time.
    bool Write(bool twoPassesAtOnce = false) {
        isTwoPassesAtOnce = twoPassesAtOnce;
        Prologue();
        // The chained entry: blocks that chain on to this one jump here. The first pass runs
        // apart, with every check in it; the passes after it run the loop below.
        Enter();
        const int notTaken = a.NewLabel(), boundary = a.NewLabel(), tested = a.NewLabel();
        a.Bind(tested);
        firstPassResumes.assign(length, -1);
        isFirstPass = true;
        Pass(notTaken, false);
        isFirstPass = false;
        a.sub(Gp32(kInstructionsLeft), int32_t(length));
        a.jmp(boundary);

        // The passes after the first, while the instructions left before the deadline last;
        // a call out leaves none, so that the boundary below runs after the pass. Only what
        // runs outside the loop (a call out, the deadline's way, an interrupt's take) changes
        // the pending field, and the loop does not change SR's mask: so where the pass has a
        // plain instruction, these passes leave its interrupt test out, the boundary sends
        // the pass after it through the first pass's code, which tests, while an interrupt
        // waits above the mask, and the slow way of an access at or before the test goes on
        // in the first pass's code (ResumeOf).
        isTestLeftOut = firstPlain < length;
        leftOutTestAt = firstPlain;
        // A cache line: the passes lie in the same lines whatever comes before them (the
        // timer's step at the entry of a frame loop's blocks).
        while (a.Size() % 64) a.nop();
        head = a.NewLabel();
        a.Bind(head);
        const int maclAtHead = maclCopy;  // as every pass leaves it
        Pass(notTaken, true);
        a.sub(Gp32(kInstructionsLeft), int32_t(length));
        if (isTwoPassesAtOnce) {
            // Two passes for each jump back: the first goes on past its count's test.
            a.jcc(kBelowOrEqual, boundary);
            Pass(notTaken, true);
            a.sub(Gp32(kInstructionsLeft), int32_t(length));
        }
        a.jcc(kAbove, head);
        if (maclCopy != maclAtHead) return false;

        // The boundary between two passes, as the chained run's way back makes it: the
        // deadline, this block's own entry (a store through a memory routine may have cleared
        // it), then a fresh copy of the deadline.
        const int reached = a.NewLabel(), unlinked = a.NewLabel();
        a.Bind(boundary);
        // The first pass's code, on at `tested`, takes MACL from the register file; the timer's
        // step on the way here takes rsi.
        StoreMaclCopy();
        LoadStoreMap();
        PassStartInto(kRdx);
        CompareWithStepOrDeadline();
        a.jcc(kAboveOrEqual, reached);
        if (hasStores) {
            CompareOwnEntry();
            a.jcc(kNotEqual, unlinked);
        }
        GoOnToDeadline(head, isTestLeftOut ? tested : -1);
        isTestLeftOut = false;

        // The deadline reached at the pass's end, as the way back to the block's start finds it.
        // A quiet step of the timer is made here with the registers kept; anything else goes
        // through the ways out's logic with the registers written back.
        a.Bind(reached);
        a.lea(eax, rdx - 1);  // the steps granted are all made by now
        a.call(settle);
        QuietTimerStep(boundary);
        SetKnownT(kGoesOn);
        DeadlineOut(length, start, boundary);

        if (hasStores) {
            // Out as the unlinked way back to the block's start goes.
            a.Bind(unlinked);
            SettleAtPassStart();
            SetKnownT(kGoesOn);
            WriteBack(0, -int32_t(length), start);
            Chain(start);
        }

        if (!isBra) {
            // The way on past the loop (whose pass is not counted in r15 yet).
            a.Bind(notTaken);
            SettleAtPassStart();
            SetKnownT(kLeaves);
            WriteBack(int32_t(length), 0, start + 2 * length);
            if (testsAtEnd) Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
            Chain(start + 2 * length);
        }

        return Finish();
    }

    // A region: a loop whose body branches forward inside it, so that it is made of several
    // blocks (regionBlocks, the first at the loop's start), each run as the chained run of the
    // block of the same start would run it: the interrupt test at its first plain
    // instruction (or at its end, without one), and at its end the count against the
    // deadline, a reached deadline through
    // the same test as a way out. r15 holds the instructions left from the start of the
    // running block. The code of the blocks after the first is a copy of what their own
    // blocks, filed in their lookups, hold: at the entry a guard per block, a jump that the
    // cache points at the next instruction once that entry stops naming its block (a store
    // into its start, its slot reused), leaves the loop to be translated again, or, where a
    // store changed its words, to its first block as it was translated (Sh2ReplaceRunningLoop),
    // as the chained run keeps that block.
    //
    // A block after the first that is not filed yet (`isFiled`, in the order of those blocks)
    // is entered through a check the first time: where a chain would go on into that block's
    // own code, the loop looks at what it holds then (Sh2EnterInnerBlock). So a block is
    // translated when the chained run would translate it, and a store into its middle before
    // then is seen as it is there.
    bool WriteRegion(const std::vector<bool>& isFiled) {
        Prologue();
        const int dropped = a.NewLabel();
        GuardJumps(dropped);
        EnterAndWriteBlocks(isFiled, dropped);
        return Finish();
    }
    // A guard for each block after the first: a jump over a jump to `failed`, its
    // displacement noted in guardPlaces; once the block's entry is cleared, the recompiler
    // sets that displacement to 0, and the guard falls into the jump to `failed`.
    void GuardJumps(int failed) {
        for (size_t b = 1; b < regionBlocks.size(); ++b) GuardJump(failed);
    }
    void GuardJump(int failed) {
        const int next = a.NewLabel();
        a.jmp(next);
        guardPlaces.push_back(a.Size() - 4);
        a.jmp(failed);
        a.Bind(next);
    }
    // A region's or a trace's entry and blocks, then `dropped`, where a failed guard at the
    // entry gives way.
    void EnterAndWriteBlocks(const std::vector<bool>& isFiled, int dropped) {
        Enter();
        for (size_t b = 0; b < regionBlocks.size(); ++b) blockLabels.push_back(a.NewLabel());
        // A trace's filed block with a plain instruction has a way in that tests as well.
        testedLabels = blockLabels;
        for (size_t b = 0; b < regionBlocks.size(); ++b)
            if (isTrace && (b == 0 || isFiled[b - 1]) && TestPointOf(regionBlocks[b]) < length)
                testedLabels[b] = a.NewLabel();
        if (testedLabels[0] != blockLabels[0]) a.jmp(testedLabels[0]);
        // In order, but where a trace's block goes on into one not written yet from its last
        // code (a select's way on), that block next, so that the code falls into it.
        isBlockWritten.assign(regionBlocks.size(), false);
        for (int b = 0; b >= 0;) {
            isBlockWritten[size_t(b)] = true;
            if (testedLabels[b] == blockLabels[b]) {
                a.Bind(blockLabels[b]);
                if (b > 0 && !isFiled[b - 1]) EnterCheck(b);
            }
            if (isTrace) TraceBlock(regionBlocks[b], b);
            else Block(regionBlocks[b]);
            const int chosen = std::exchange(chosenNext, -1);
            b = chosen >= 0 ? chosen : NextToWrite();
        }
        for (const auto& copy : testedCopies) copy();
        a.Bind(dropped);
        GiveWay();
    }
    // The first block not written yet, -1 once all are.
    int NextToWrite() const {
        const auto found = std::find(isBlockWritten.begin(), isBlockWritten.end(), false);
        return found == isBlockWritten.end() ? -1 : int(found - isBlockWritten.begin());
    }
    // A guard found its block gone: the loop gives way (Sh2ReplaceRunningLoop) and returns
    // before it has run anything, PC at its start (the linked way in sets none).
    void GiveWay() {
        StoreImmediate(kPc, slot->startAddress);
        a.lea(rsi, RipTo(slotStart));
        Call(reinterpret_cast<const void*>(&Sh2ReplaceRunningLoop), kRdi);
        a.and_(dword[FieldAt(kSr)], -2);
        a.or_(dword[FieldAt(kSr)], r12d);
        a.add(rsp, 16);
        a.pop(r12);
        a.pop(r15);
        a.pop(rbx);
        a.ret();
    }
    // An ordinary block: its instructions with the interrupt test after the first, its slot,
    // the written registers and the count into the register file, then the way out that
    // TranslateBlock's direct exit makes, through the same pieces. A kept run's blocks
    // (`blocks`, with their exits in `runParts`; `isFiled` says of each after the first whether
    // it was filed when the run was translated) follow one another: each after the first is
    // entered from the end of the one before where its branch is not taken (WayIntoBlock), the
    // registers kept as they are. The register file's count is the run's end throughout, and
    // each block's ways out take back what lies past them.
    bool WriteBlock(std::vector<Sh2KeptBlockPart> runParts, std::vector<RegionBlock> blocks,
                    const std::vector<bool>& isFiled) {
        // With no register used twice nothing is kept, and the templates' block runs faster.
        if (kept.empty()) return false;
        parts = std::move(runParts);
        regionBlocks = std::move(blocks);
        isBlockFiled = {true};
        isBlockFiled.insert(isBlockFiled.end(), isFiled.begin(), isFiled.end());
        // Bit k for kept[k]: those the block writes, and those that it reads before it writes
        // them, which alone are loaded at its entry.
        uint32_t written = 0, seen = 0;
        const auto uses = [&](uint32_t index, Sh2Use use) {
            uint32_t mask = 0;
            const Sh2RegisterUses* operands = UsesOf(Sh2InstructionOfWord(words[index]));
            if (!operands) return mask;  // a direct way out's branch
            for (const FieldUse& field : FieldsOf(words[index], *operands))
                for (size_t k = 0; k < kept.size(); ++k)
                    if (kept[k] == field.offset && (field.use & use)) mask |= 1u << k;
            return mask;
        };
        liveKept = 0;
        for (uint32_t i = 0; i < length; ++i) {
            liveKept |= uses(i, kSh2Read) & ~seen;
            seen |= uses(i, kSh2ReadWrite);
        }
        Prologue();
        Enter();
        // The way back to the block's own start goes there without the lookup while nothing
        // in it stores, as TranslateBlock's does.
        const bool selfLinks = recompiler.switches.linkChainedExits && !hasStores;
        MemoryState memory{start, 0};
        uint32_t paired = length;  // the second of a pair written as one
        for (size_t p = 0; p < parts.size(); ++p) {
            const RegionBlock block = regionBlocks[p];
            blockExit = &parts[p].exit;
            branch = IsDelayedBranch(Sh2InstructionOfWord(words[block.last - 1]).kind) ? block.last - 1 : block.last;
            if (p > 0) WayIntoBlock(p, memory, written);
            for (uint32_t i = block.first; i <= block.last; ++i) {
                if (i == branch) {
                    if (blockExit->test == Sh2Glue::BranchExit) PendingBranch(i, memory);
                    if (blockExit->atBranch != Sh2Glue::SetPc) Piece(GluePiece(blockExit->atBranch, true));
                    continue;
                }
                if (i == paired) continue;
                // A run of pushes or pops past the test, as a function's entry and return make them.
                const uint32_t run = i > block.first && i < branch ? StackRunAt(i) : 0;
                if (run > 1) {
                    StackRun(i, run, memory, [&](uint32_t j) {
                        written |= uses(j, kSh2Write);
                        liveKept |= written;
                    });
                    i += run - 1;
                    continue;
                }
                // A pair is written as one only where nothing can look between its two: not
                // across the interrupt test after the first instruction, nor across a computed
                // way out's branch, which reads its register (a direct one writes nothing there).
                const uint32_t next = i + 1 == branch && blockExit->test != Sh2Glue::BranchExit ? i + 2 : i + 1;
                const bool isPair = i > block.first && next <= block.last && next != branch && Pair(i, next, memory);
                if (!isPair) Instruction(i, memory);
                written |= uses(i, kSh2Write);
                if (isPair) {
                    written |= uses(next, kSh2Write);
                    paired = next;
                }
                liveKept |= written;
                if (i == block.first) InterruptTest(i, 0, memory);
            }
            if (p + 1 < parts.size() && blockExit->test != Sh2Glue::SetPc) WayOutIfTaken(block.last + 1, written, selfLinks);
        }
        if (blockExit->returnAddress) StoreImmediate(SH2_PR_FIELD, blockExit->returnAddress);
        StoreWritten(written);
        if (blockExit->test == Sh2Glue::BranchExit) {
            ComputedExit(branch);
            return Finish();
        }
        if (blockExit->test != Sh2Glue::SetPc) Piece(GluePiece(blockExit->test, true));
        Chain(blockExit->notTaken, selfLinks);
        if (blockExit->test != Sh2Glue::SetPc) Chain(blockExit->taken, selfLinks);
        return Finish();
    }
    // The kept registers of `written` (bit k for kept[k]) into the register file.
    void StoreWritten(uint32_t written) {
        for (size_t k = 0; k < kept.size(); ++k)
            if (written >> k & 1) a.mov(OperandOf(Field(kept[k])), Gp32(keptRegisters[k]));
    }
    // The address of the instruction at `index`: in a kept run, at its block's place in memory.
    uint32_t AddressOf(uint32_t index) const {
        for (size_t p = parts.size(); p-- > 0;)
            if (index >= regionBlocks[p].first) return parts[p].address + 2 * (index - regionBlocks[p].first);
        return start + 2 * index;
    }
    // The register file's count taken back from the run's end to `end` instructions in.
    void CountBackTo(uint32_t end) {
        if (end < length) a.sub(OperandOf(Field(kCycles)), int32_t(length - end));
    }
    // At the end of a kept run's block that ends `end` instructions in, with a two-way exit
    // (blockExit): where the branch is taken, out of line, the registers of `written` into the
    // register file, the count at the block's end, and out as its exit goes that way.
    void WayOutIfTaken(uint32_t end, uint32_t written, bool selfLinks) {
        const int taken = a.NewLabel();
        a.test(Gp32(kT), Gp32(kT));  // T
        a.jcc(blockExit->test == Sh2Glue::JumpIfTSet ? kNotEqual : kEqual, taken);
        slowWays.push_back([this, taken, end, written, selfLinks, to = blockExit->taken] {
            a.Bind(taken);
            CountBackTo(end);
            StoreWritten(written);
            Chain(to, selfLinks);
        });
    }
    // The way on from the end of a kept run's block into block `p` as the chained run goes
    // into that block's own code: past its guard (and the first time, where it was not filed
    // when the run was translated, its check), the count at its start against the deadline,
    // blockStart, and the timer's step at its entry. Wherever the copy may not run or the
    // deadline is reached, out of line, the registers into the register file and on into the
    // block through its lookup (ChainTo), as the way on from the block before would go.
    void WayIntoBlock(size_t p, MemoryState& memory, uint32_t written) {
        const RegionBlock block = regionBlocks[p];
        const uint32_t address = AddressOf(block.first);
        const int leave = a.NewLabel();
        slowWays.push_back([this, leave, block, address, written] {
            a.Bind(leave);
            CountBackTo(block.first);
            StoreWritten(written);
            Chain(address);
        });
        // What ecx and eax held is not known past the check's slow way and the timer's step.
        ForgetKnownValues();
        maclInRaxFor = length;
        GuardJump(leave);
        if (!isBlockFiled[p]) EnterCheck(p);
        a.mov(eax, OperandOf(Field(kCycles)));
        a.sub(eax, int32_t(length - block.first));
        a.cmp(eax, OperandOf(Field(kDeadline)));
        a.jcc(kAboveOrEqual, leave);
        a.mov(OperandOf(Field(kBlockStart)), eax);
        if (recompiler.countsTimerSteps) Piece(GluePiece(Sh2Glue::TimerStepAtCount, true));
        memory = {address, block.first};
    }

    // Writes the instructions at `index` and `next` (the one after it, or past a direct
    // exit's branch its slot) as one where that is shorter, and returns true; else writes
    // nothing. Two shifts of one register the same way by 2, 8
    // or 16 are one shift by their sum (they leave T as it was); a byte or word load into a
    // register and the EXTU of that register of the same size are one zero-extending load.
    // A push or pop of a long through a register (its base): MOV.L Rm,@-Rn and STS.L PR,@-Rn,
    // MOV.L @Rm+,Rn and LDS.L @Rm+,PR, but for those of the base itself; base -1 for any other.
    struct StackAccess {
        int base = -1;
        bool isPush = false;
    };
    static StackAccess StackAccessOf(uint32_t word) {
        const int n = int(word >> 8 & 0xF), m = int(word >> 4 & 0xF);
        switch (Sh2OpOf(word)) {
        case Sh2Op::MovLStorePreDecrement: return m != n ? StackAccess{n, true} : StackAccess{};
        case Sh2Op::StsLPr: return {n, true};
        case Sh2Op::MovLLoadPostIncrement: return m != n ? StackAccess{m, false} : StackAccess{};
        case Sh2Op::LdsLPr: return {n, false};
        default: return {};
        }
    }
    // How many pushes, or pops, through one base follow one another from `index` on before the
    // block's branch: at most 8, whose 32 bytes one test and four compares of the store map cover.
    uint32_t StackRunAt(uint32_t index) const {
        const StackAccess first = StackAccessOf(words[index]);
        if (first.base < 0 || maclCopy >= 0) return 0;
        uint32_t run = 1;
        for (; run < 8 && index + run < branch; ++run) {
            const StackAccess next = StackAccessOf(words[index + run]);
            if (next.base != first.base || next.isPush != first.isPush) break;
        }
        return run;
    }
    // The `run` pushes or pops from `index` on: where all their longs lie in work RAM high in
    // place (and for pushes no block starts in them), one test of their span and the accesses
    // in a row, the base moved once; else each on its own, as Instruction writes it, with
    // `written` told of each (the slow ways of those after it keep what it wrote).
    void StackRun(uint32_t index, uint32_t run, MemoryState& memory, const std::function<void(uint32_t)>& written) {
        hasStackRun = true;
        const StackAccess access = StackAccessOf(words[index]);
        const int32_t bytes = int32_t(4 * run);
        const int oneByOne = a.NewLabel(), done = a.NewLabel();
        // A push run's span starts at its last long, masked as Write masks a store's address.
        DecodeOffset({access.base, access.isPush ? -bytes : 0});
        offsetInRcx = {};  // the span's, which the accesses one by one do not start from
        if (access.isPush) {
            a.and_(ecx, int32_t(0xCFFFFFFF));
        }
        a.cmp(ecx, Imm32{0x100000 - bytes});  // the last offset of the span in place
        a.jcc(kAbove, oneByOne);
        if (access.isPush) {
            // The store map's marks of the span, all 0 where no block starts in it.
            const MapBase map = StoreMapBase();
            for (int32_t at = 0; at < bytes; at += 8) {
                // A quad, else the last long.
                a.cmp(Mem{StoreMapAt(map, at), bytes - at >= 8 ? Width::k64 : Width::k32}, 0);
                a.jcc(kNotEqual, oneByOne);
            }
        }
        for (uint32_t j = 0; j < run; ++j) {
            const uint32_t word = words[index + j];
            const bool isPr = Sh2OpOf(word) == Sh2Op::StsLPr || Sh2OpOf(word) == Sh2Op::LdsLPr;
            if (access.isPush) {
                // The j-th push writes the j-th long down from the base, the span's last but j.
                const int from = StoreSourceOf(4, isPr ? Field(SH2_PR_FIELD) : Rm(word));
                StoreInPlace(4, from, {.displacement = bytes - int32_t(4 * (j + 1))});
                continue;
            }
            // The j-th pop reads the j-th long up from the base.
            const Place dst = isPr ? Field(SH2_PR_FIELD) : Rn(word);
            ReadInPlace(TargetOf(dst), 4, {.displacement = int32_t(4 * j)});
            Move(dst, In(TargetOf(dst)));
        }
        a.alu(access.isPush ? Alu::kSub : Alu::kAdd, OperandOf(PlaceOf(uint8_t(access.base * 4))), bytes);
        a.jmp(done);
        a.Bind(oneByOne);
        for (uint32_t j = 0; j < run; ++j) {
            Instruction(index + j, memory);
            written(index + j);
        }
        a.Bind(done);
        offsetInRcx = {};  // each way leaves ecx apart
    }
    // The long in `reg` byte-swapped, as the SH-2 holds it.
    void Bswap(int reg) {
        a.bswap(Gp32(reg));
    }
    bool Pair(uint32_t index, uint32_t second, MemoryState& memory) {
        // MACL kept as a register's copy is settled by each instruction on its own.
        if (maclCopy >= 0) return false;
        const uint32_t word = words[index], next = words[second];
        const Sh2Op op = Sh2OpOf(word), nextOp = Sh2OpOf(next);
        const int left = ShiftCount(op, Sh2Op::Shll2, Sh2Op::Shll8, Sh2Op::Shll16);
        const int right = ShiftCount(op, Sh2Op::Shlr2, Sh2Op::Shlr8, Sh2Op::Shlr16);
        const int then = left ? ShiftCount(nextOp, Sh2Op::Shll2, Sh2Op::Shll8, Sh2Op::Shll16)
                              : ShiftCount(nextOp, Sh2Op::Shlr2, Sh2Op::Shlr8, Sh2Op::Shlr16);
        if ((left || right) && then && left + right + then < 32 && (word >> 8 & 0xF) == (next >> 8 & 0xF)) {
            writing = index;
            if ((word >> 8 & 0xF) == 0) knownR0.reset();
            a.shift(left ? Shift::kShl : Shift::kShr, OperandOf(Rn(word)), uint8_t(left + right + then));
            ForgetOffsetMovedBy(word);
            return true;
        }
        const Sh2Instruction& load = Sh2InstructionOfWord(word);
        if (op == Sh2Op::Shll2 && IsScaledLoad(word, next)) {
            writing = second;
            knownR0.reset();
            ScaledLoad(Sh2InstructionOfWord(next).access.bytes, Rm(next).reg, memory);
            return true;
        }
        const uint32_t size = nextOp == Sh2Op::ExtuB ? 1 : nextOp == Sh2Op::ExtuW ? 2 : 0;
        if (!size || !load.Has(kSh2Loads) || load.access.bytes != size || !Sh2KeptBlockTakes(load)) return false;
        // The loaded register: R0 for the displacement forms, else Rn.
        const uint32_t loaded = load.access.mode == Sh2Addressing::Displacement ? 0 : word >> 8 & 0xF;
        if ((next >> 8 & 0xF) != loaded || (next >> 4 & 0xF) != loaded) return false;
        isZeroExtending = true;
        Instruction(index, memory);
        isZeroExtending = false;
        return true;
    }
    // SHLL2 R0 (`word`), then a load @(R0,Rm) into R0 (`next`) from a kept Rm: R0 as the
    // shift leaves it is read only as the load's index, which the load can scale itself.
    bool IsScaledLoad(uint32_t word, uint32_t next) const {
        const Sh2Op nextOp = Sh2OpOf(next);
        const bool isIndexed = nextOp == Sh2Op::MovBLoadR0Indexed || nextOp == Sh2Op::MovWLoadR0Indexed ||
                               nextOp == Sh2Op::MovLLoadR0Indexed;
        return isIndexed && (word >> 8 & 0xF) == 0 && (next >> 8 & 0xF) == 0 && (next >> 4 & 0xF) != 0 &&
               R0().IsRegister() && Rm(next).IsRegister();
    }
    // The load of `size` bytes at `base` + 4 * R0 into R0, R0 not shifted yet: the address read
    // at [rcx + R0 * 4], rcx the buffer's address plus `base` less work RAM high's start, and
    // beside it the offset in rax, of 64 bits and exact, so that a sum that wraps around 32 bits
    // goes the slow way as one past work RAM high does. The loaded value waits only on R0.
    void ScaledLoad(uint32_t size, int base, const MemoryState& memory) {
        const int index = R0().reg;
        offsetInRcx = {};
        LeaFromSum(kRcx, kRdi, base, -0x06000000, true);
        LeaFromSum(kRax, base, index, -0x06000000, true, 2);
        Read(index, size, memory, index);
    }
    // 2, 8 or 16 where `op` is the first, second or third of the shifts given, else 0.
    static int ShiftCount(Sh2Op op, Sh2Op by2, Sh2Op by8, Sh2Op by16) {
        return op == by2 ? 2 : op == by8 ? 8 : op == by16 ? 16 : 0;
    }

    // A computed way out (RTS, JMP, JSR, BRAF, BSRF) at `index`, before its slot runs: PR for
    // JSR and BSRF, as their templates set it (SET_PENDING), and where the slot writes the
    // register that holds the target, the target into the pending word's address half, which
    // nothing else reads in a kept block (ComputedExit reads it back).
    void PendingBranch(uint32_t index, MemoryState& memory) {
        const uint32_t word = words[index];
        const uint32_t at = AddressOf(index);
        const Sh2Op op = Sh2OpOf(word);
        if (Sh2InstructionOfWord(word).ReadsPc()) memory.pc = at;
        isTargetStashed = op != Sh2Op::Rts && (Sh2LoopWrittenRegisters(words.back()) >> (word >> 8 & 0xF) & 1);
        if (isTargetStashed) {
            TargetInto(kRax, index);
            a.mov(dword[rsp], eax);
        }
        if (op == Sh2Op::Jsr || op == Sh2Op::Bsrf) StoreImmediate(SH2_PR_FIELD, at + 4);
    }
    // `reg` = the target of the computed way out at `index`, from PR or its register.
    void TargetInto(int reg, uint32_t index) {
        const uint32_t word = words[index];
        const Sh2Op op = Sh2OpOf(word);
        const Place from = op == Sh2Op::Rts ? Field(SH2_PR_FIELD) : Rn(word);
        const bool isRelative = op == Sh2Op::Braf || op == Sh2Op::Bsrf;
        const int32_t base = int32_t(AddressOf(index) + 4);
        if (isRelative && from.IsRegister()) {
            LeaFromRegister(reg, from.reg, base);
            return;
        }
        a.mov(Gp32(reg), OperandOf(from));
        if (isRelative) a.add(Gp32(reg), int32_t(base));
    }
    // The way out past the slot of the computed way out at `index`, as BranchExit makes it with
    // its branch pending: the target in edi, then below the deadline on into the block that
    // work RAM high's lookup names for it, past its prologue, with the count noted in
    // blockStart. Anything else (the deadline reached, another memory or a mirror, no block
    // there) sets PC = the target and goes through the epilogue, which makes the same tests
    // from it.
    void ComputedExit(uint32_t index) {
        if (isTargetStashed) a.mov(edi, dword[rsp]);
        else TargetInto(kRdi, index);
        a.mov(eax, OperandOf(Field(kCycles)));
        a.cmp(eax, OperandOf(Field(kDeadline)));
        const int other = a.NewLabel();
        a.jcc(kAboveOrEqual, other);
        a.mov(OperandOf(Field(kBlockStart)), eax);
        // Work RAM high's first MB itself (its mirrors go the other way, whose lookup takes
        // them): the entry is read by the address, from the lookup less the entries below the
        // region's start, so that the read waits on the target alone.
        LeaFromRegister(kRax, kRdi, -0x06000000);
        a.cmp(eax, Imm32{0xFFFFF});  // the region's last offset
        a.jcc(kAbove, other);
        const int64_t biased = int64_t(reinterpret_cast<uintptr_t>(recompiler.highRamLookup.get())) - int64_t(0x06000000) * 8;
        if (biased == int32_t(biased)) {
            // A lookup mapped low (HighRamLookupMapping) is read at a 32-bit displacement.
            a.mov(rax, qword[(rdi * 8 + int32_t(biased)).OfProcess()]);
        } else {
            a.movabsAddress(rcx, uint64_t(biased));
            a.mov(rax, qword[rcx + rdi * 8]);
        }
        a.test(rax, rax);
        a.jcc(kEqual, other);
        a.add(rax, int32_t(GluePiece(Sh2Glue::BlockPrologue, true).Length()));
        a.jmp(rax);
        a.Bind(other);
        a.mov(OperandOf(Field(kPc)), edi);
        Piece(GluePiece(Sh2Glue::BlockEpilogue, true));
    }

    // A trace: the blocks that the chained run goes through from the trace's start, each run
    // as TranslateBlock's block of the same start runs it (the interrupt test at its first plain
    // instruction, or at its end without one; the count against the deadline at its end, a
    // reached deadline through the same test as a way out), on into the next as a chain goes:
    // through BF and BT either way, BRA and BSR (PR set) to their targets, JSR (PR set) while
    // its register holds the target of `calls`, and RTS, while PR holds one of
    // `returnAddresses`, to the block there. Any other way (RTS with PR elsewhere, JSR with its
    // register elsewhere, a block that is not the trace's) leaves as its block's exit does. Its copies of the blocks
    // after the first are guarded as a region's are, through a subroutine that also runs at
    // the first block end after a call out: a store through a memory routine that cleared the
    // entry of one of the trace's blocks, its own among them, ends the trace at the end of the
    // running block, on into the next through its lookup.
    bool WriteTrace(const std::vector<bool>& isFiled) {
        isBlockFiled = {true};
        isBlockFiled.insert(isBlockFiled.end(), isFiled.begin(), isFiled.end());
        isAwaitedBySelect.assign(isBlockFiled.size(), false);
        writeBackCall = a.NewLabel();
        loadKeptCall = a.NewLabel();
        writeBackCountCall = a.NewLabel();
        boundaryCall = a.NewLabel();
        leaveTail = a.NewLabel();
        firstPassResumes.assign(length, -1);
        Prologue();
        const int dropped = a.NewLabel();
        guards = a.NewLabel();
        a.call(guards);
        a.jcc(kNotEqual, dropped);
        EnterAndWriteBlocks(isFiled, dropped);
        TraceGuards();
        return Finish();
    }

    // Where WriteRegion or WriteTrace left the guards' jump displacements, in the order of the
    // blocks after the first.
    std::vector<uint32_t> guardPlaces;
    // Where a trace's RTS goes on inside it while PR holds it: any of `returnAddresses`.
    std::vector<uint32_t> returnAddresses;
    // The trace's JSRs that go on inside it while their register holds the target.
    std::vector<KnownCall> calls;

private:
    // The check at the start of block `b`'s copy, a jump to its slow way until the recompiler
    // makes it a NOP: there, with the register file as a chain's way on
    // into the block leaves it, Sh2EnterInnerBlock with the block's note (after the slow way)
    // says whether the copy runs on, or else the way on goes into the block itself.
    void EnterCheck(size_t b) {
        const int slow = a.NewLabel(), code = a.NewLabel(), note = a.NewLabel();
        a.jmp(slow);
        const uint32_t checkPlace = a.Size() - 4;
        a.Bind(code);
        const RegionBlock block = regionBlocks[b];
        // The guard's place is read with the slow ways: a trace writes its guards after its blocks.
        slowWays.push_back([this, slow, code, note, block, checkPlace, b, live = liveKept] {
            const uint32_t guardPlace = guardPlaces[b - 1];
            const uint32_t address = AddressOf(block.first);
            // A kept run's count is its own: the block's start is that many instructions in.
            const int32_t count = blockExit ? int32_t(block.first) : 0;
            a.Bind(slow);
            liveKept = live;
            SettleAtPassStart();
            WriteBack(count, 0, address);
            a.lea(rdi, RipTo(note));
            Call(reinterpret_cast<const void*>(&Sh2EnterInnerBlock), kRsi);
            if (isTrace) {
                if (enterTail < 0) enterTail = a.NewLabel();
                a.jmp(enterTail);
            } else {
                const int out = a.NewLabel();
                a.test(eax, eax);
                a.jcc(kEqual, out);
                LoadKeptAfterCall(count);
                a.jmp(code);
                a.Bind(out);
                Chain(address);
            }
            a.Bind(note);
            const int32_t at = int32_t(a.Size());
            const InnerBlockNote record{int32_t(checkPlace) - at, int32_t(guardPlace) - at, address,
                                        block.last - block.first + 1,
                                        isTrace && isAwaitedBySelect[b] ? 1u : 0u};
            a.Raw(&record, sizeof record);
            for (uint32_t i = block.first; i <= block.last; ++i) a.Data16(uint16_t(words[i]));
        });
    }

    // The slot's start as every block's: the prologue, then, where the recompiler counts the
    // timer's steps, the step at the block end that came in, where the ways in that skip the
    // prologue come in.
    void Prologue() {
        Piece(GluePiece(Sh2Glue::BlockPrologue, true));
        if (recompiler.countsTimerSteps) Piece(GluePiece(Sh2Glue::TimerStepAtEntry, true));
    }

    // ZF set while the lookup entry of the slot's start still names this slot (a store through a
    // memory routine may have cleared it). Touches eax and ecx.
    void CompareOwnEntry() {
        a.movabsAddress(rax, reinterpret_cast<uint64_t>(recompiler.LookupEntry(slot->startAddress)));
        a.mov(rax, qword[rax]);
        a.lea(rcx, RipTo(slotStart));
        a.cmp(rax, rcx);
    }
    // The trace's guards subroutine: ZF set while every block after the first is the one filed
    // in its entry (as a region's guards, one jump each) and the trace's own entry names its
    // slot; ZF clear once one is not. Touches eax and ecx.
    void TraceGuards() {
        const int fail = a.NewLabel();
        a.Bind(guards);
        GuardJumps(fail);
        CompareOwnEntry();
        a.ret();
        a.Bind(fail);
        a.test(esp, esp);  // ZF clear
        a.ret();
    }
    // The region's or trace's block whose first instruction is at `address`, or -1 when none is.
    int BlockStartingAt(uint32_t address) const {
        for (size_t b = 0; b < regionBlocks.size(); ++b)
            if (start + 2 * regionBlocks[b].first == address) return int(b);
        return -1;
    }
    // Where a trace's block branches: its last instruction, or the one before a delayed branch's slot.
    uint32_t BranchOf(RegionBlock block) const {
        const bool isDelayed = block.last > block.first && IsDelayedBranch(Sh2InstructionOfWord(words[block.last - 1]).kind);
        return isDelayed ? block.last - 1 : block.last;
    }
    // A trace's block's interrupt test: after its first plain instruction before its branch,
    // `length` where it has none (it tests at its end).
    uint32_t TestPointOf(RegionBlock block) const {
        for (uint32_t i = block.first; i < BranchOf(block); ++i)
            if (Sh2InstructionOfWord(words[i]).kind == kSh2KindPlain) return i;
        return length;
    }
    // The instructions of a trace's block `block` up to its test point `testAt`, from its start.
    // Returns the condition whose flags hold T after the last, as Instruction does.
    int TracePrefix(RegionBlock block, uint32_t testAt, MemoryState& memory) {
        ForgetKnownValues();  // entered from the other blocks' ends
        memory = {start + 2 * block.first, 0};
        int lastT = -1;
        for (uint32_t i = block.first; i <= testAt; ++i) lastT = Instruction(i, memory);
        return lastT;
    }
    // How the flags that `condition` reads as T are made again from r12, after a compare that
    // changed them: test r12d, r12d; cmp r12d, 1; bt r12d, 0; or not by one instruction.
    enum class FlagsOfT { kNone, kTest, kCompareWithOne, kBitTest };
    static FlagsOfT FlagsOfTFor(int condition) {
        switch (condition) {
        case kNotEqual: case kAbove: case kGreater: return FlagsOfT::kTest;
        case kEqual: case kAboveOrEqual: case kGreaterOrEqual: return FlagsOfT::kCompareWithOne;
        case kBelow: return FlagsOfT::kBitTest;
        default: return FlagsOfT::kNone;
        }
    }
    void CarryIsT() { a.bt(r12d, 0); }
    void MakeFlagsOfT(int condition) {
        switch (FlagsOfTFor(condition)) {
        case FlagsOfT::kTest: a.test(Gp32(kT), Gp32(kT)); break;
        case FlagsOfT::kCompareWithOne: a.cmp(Gp32(kT), int32_t(1)); break;
        case FlagsOfT::kBitTest: CarryIsT(); break;
        case FlagsOfT::kNone: break;
        }
    }
    // One block of a trace (its last word a BF or BT, or the slot of BRA, BSR or RTS), and its
    // ways on.
    //
    // Within the trace only its calls out (memory routines, the interrupt take, the
    // deadline's way) change the pending field, and nothing in it changes SR's mask; each
    // leaves no instructions left, so that the block end after it goes through the arrival.
    // So a block entered from another's end without that arrival finds at its test what the
    // test before it found, nothing to take: a block with a plain instruction is written
    // twice up to its test point, the way in through the arrival and the trace's entry
    // (testedLabels) with the test, then on into the rest of the block, which the way in from
    // the other blocks' ends runs without the test. An access's slow way in the copy without
    // the test goes on in the copy with it (ResumeOf), so that what its call raised is tested
    // where the chained run tests it.
    void TraceBlock(RegionBlock block, size_t b) {
        blockFirst = block.first;
        ForgetKnownValues();  // entered from the other blocks' ends
        const uint32_t branchAt = BranchOf(block);
        const bool isDelayed = branchAt != block.last;
        const uint32_t blockLength = block.last - block.first + 1;
        MemoryState memory{start + 2 * block.first, 0};
        int lastT = -1;
        bool isTested = false;
        uint32_t first = block.first;
        fallsInto = -1;
        if (testedLabels[b] != blockLabels[b]) {
            const uint32_t testAt = TestPointOf(block);
            const int tested = a.NewLabel();
            a.Bind(blockLabels[b]);
            isTestLeftOut = true;
            leftOutTestAt = testAt;
            // Where the flags of the last instruction before the test hold T, the branch at
            // the block's end reads them: the copy with the test makes them again after it.
            int prefixT = TracePrefix(block, testAt, memory);
            isTestLeftOut = false;
            if (testAt + 1 != branchAt || isDelayed || FlagsOfTFor(prefixT) == FlagsOfT::kNone) prefixT = -1;
            // The copy with the test, after the blocks (so that a block's code falls into the
            // next one's); its accesses' slow ways take the labels the copy without it made.
            std::vector<int> resumes(length, -1);
            std::swap(resumes, firstPassResumes);
            testedCopies.push_back([this, block, b, testAt, tested, resumes, prefixT] {
                MemoryState memory;
                blockFirst = block.first;
                firstPassResumes = resumes;
                a.Bind(testedLabels[b]);
                isFirstPass = true;
                TracePrefix(block, testAt, memory);
                isFirstPass = false;
                InterruptTest(testAt, block.first, memory);
                MakeFlagsOfT(prefixT);
                a.jmp(tested);
            });
            a.Bind(tested);
            // As the test leaves them.
            maclInRaxFor = length;
            offsetInRcx = {};
            memory = {start + 2 * testAt, testAt - block.first};
            first = testAt + 1;
            isTested = true;
            lastT = prefixT;
        }
        bool isSlotPaired = false;
        // The compare or test that sets T for a BF or BT whose decision goes on into the trace
        // either way waits for it (TraceDecision): a select then makes it after its ways, so
        // that its picks read its flags.
        const uint32_t word = words[branchAt];
        const uint32_t at = start + 2 * branchAt;
        const Sh2Op op = Sh2OpOf(word);
        const int takenBlock = BlockStartingAt(Target8(word, at)), notTakenBlock = BlockStartingAt(at + 2);
        const bool isDecided = !isDelayed && takenBlock >= 0 && notTakenBlock >= 0;
        int deferredT = -1;
        for (uint32_t i = first; i < branchAt; ++i) {
            if (isTested && isDecided && i + 1 == branchAt && IsDeferrableT(i)) {
                deferredT = int(i);
                continue;
            }
            // The instruction before a delayed branch and its slot as one where Pair makes them
            // so, past the test (nothing between the two looks at the registers). JSR reads
            // its register between them: the two must leave that register alone.
            const bool isPairable = op != Sh2Op::Jsr ||
                                    !((Sh2LoopWrittenRegisters(words[i]) | Sh2LoopWrittenRegisters(words[block.last])) >>
                                      (word >> 8 & 0xF) & 1);
            if (isTested && i + 1 == branchAt && isDelayed && isPairable && Pair(i, block.last, memory)) {
                isSlotPaired = true;
                lastT = -1;
                continue;
            }
            lastT = Instruction(i, memory);
            if (isTested || Sh2InstructionOfWord(words[i]).kind != kSh2KindPlain) continue;
            InterruptTest(i, block.first, memory);
            isTested = true;
            lastT = -1;  // the test's compare leaves other flags
        }
        // A block without a plain instruction before its branch tests at its end, as its own
        // does (a delay slot gets no test of its own).
        const bool testsAtEnd = !isTested;
        // The block written after this one, which its last way on may fall into.
        const int next = NextToWrite();
        if (isDecided && !testsAtEnd) {
            fallsInto = next;
            TraceDecision(blockLength, branchAt, takenBlock, notTakenBlock, deferredT);
            return;
        }
        if (!isDelayed) {
            Condition isT = kNotEqual;
            if (lastT >= 0) isT = Condition(lastT);
            else a.test(Gp32(kT), Gp32(kT));
            const Condition taken = op == Sh2Op::Bf ? Condition(isT ^ 1) : isT;
            if (notTakenBlock < 0 && takenBlock >= 0) {
                // Out where the branch is not taken, else on in the trace.
                TraceWay(blockLength, at + 2, testsAtEnd, Condition(taken ^ 1));
                fallsInto = next;
                TraceWay(blockLength, Target8(word, at), testsAtEnd);
                return;
            }
            const int takenWay = a.NewLabel();
            a.jcc(taken, takenWay);
            TraceWay(blockLength, at + 2, testsAtEnd);
            a.Bind(takenWay);
            fallsInto = next;
            TraceWay(blockLength, Target8(word, at), testsAtEnd);
            return;
        }
        // JSR reads its register before the slot runs: where the slot writes it, the target
        // waits in the trace's scratch word.
        const bool isJsr = op == Sh2Op::Jsr;
        const uint32_t rn = word >> 8 & 0xF;
        const bool isTargetStashed = isJsr && (Sh2LoopWrittenRegisters(words[block.last]) >> rn & 1);
        if (isTargetStashed) {
            a.mov(eax, OperandOf(Rn(word)));
            a.mov(OperandOf(Field(kTraceScratch)), eax);
        }
        if (op == Sh2Op::Bsr || isJsr) StoreImmediate(SH2_PR_FIELD, at + 4);
        if (!isSlotPaired) Instruction(block.last, memory);
        if (op == Sh2Op::Bra || op == Sh2Op::Bsr) {
            fallsInto = next;
            TraceWay(blockLength, Target12(word, at), testsAtEnd);
            return;
        }
        // RTS on inside while PR holds one of the return addresses, JSR while its register
        // holds the target CallTarget found; else out from PR or the register as its block goes.
        std::vector<uint32_t> known = returnAddresses;
        if (isJsr) {
            const auto call = std::find_if(calls.begin(), calls.end(), [&](const KnownCall& c) { return c.at == branchAt; });
            known.clear();
            if (call != calls.end()) known.push_back(call->target);
        }
        std::erase_if(known, [&](uint32_t address) { return BlockStartingAt(address) < 0; });
        const int computed = a.NewLabel();
        // Where PR can only hold the trace's one return address, its RTS needs no compare.
        const bool isPrKnown = !isJsr && known.size() == 1 && known[0] == ReturnAddress() && IsPrAtReturn();
        for (size_t k = 0; k < known.size(); ++k) {
            const int other = k + 1 < known.size() ? a.NewLabel() : computed;
            if (!isPrKnown) {
                // cmp, the target or the return address
                a.cmp(OperandOf(isTargetStashed ? Field(kTraceScratch) : isJsr ? Rn(word) : Field(SH2_PR_FIELD)),
                      Imm32{int32_t(known[k])});
                a.jcc(kNotEqual, other);
            }
            // Only the last way on may fall into the next block's code: the compares of the
            // others follow theirs.
            if (k + 1 == known.size()) fallsInto = next;
            TraceWay(blockLength, known[k], testsAtEnd);
            if (other != computed) a.Bind(other);
        }
        if (known.empty()) a.jmp(computed);
        // The target into PC: from PR, the register (in the register file once written back)
        // or the scratch word.
        const auto targetIntoPc = [this, isJsr, isTargetStashed, rn](bool isWrittenBack) {
            if (isTargetStashed) a.mov(eax, OperandOf(Field(kTraceScratch)));
            else if (isJsr) a.mov(eax, OperandOf(isWrittenBack ? Field(uint8_t(rn * 4)) : PlaceOf(uint8_t(rn * 4))));
            else a.mov(eax, OperandOf(Field(SH2_PR_FIELD)));
            a.mov(OperandOf(Field(kPc)), eax);
        };
        slowWays.push_back([this, computed, blockLength, testsAtEnd, targetIntoPc] {
            a.Bind(computed);
            if (!testsAtEnd) {
                LeaveAfter(blockLength);
                targetIntoPc(false);
                a.jmp(leaveTail);
                return;
            }
            SettleAtPassStart();
            WriteBack(int32_t(blockLength), 0, 0);
            targetIntoPc(true);
            Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
            Piece(GluePiece(Sh2Glue::BlockEpilogue, true));
        });
    }
    // The trace's return address where it has only one (which a select's RTS finds PR at), else 0.
    uint32_t ReturnAddress() const { return returnAddresses.size() == 1 ? returnAddresses[0] : 0; }
    // Whether PR holds the return address wherever the trace's blocks after the first run:
    // the first block ends in the trace's call (a BSR, or a JSR, which goes on inside only
    // where its register holds the known target) and nothing else in the blocks writes PR, so
    // that every way into them passed that call since the trace's entry (at the first block's
    // start), and nothing outside the trace that runs while it does (its calls out; an
    // interrupt's take leaves it) writes PR.
    bool IsPrAtReturn() const {
        const uint32_t returnAddress = ReturnAddress();
        if (!returnAddress) return false;
        const RegionBlock first = regionBlocks[0];
        if (first.last == first.first) return false;
        const Sh2Op call = Sh2OpOf(words[first.last - 1]);
        if ((call != Sh2Op::Bsr && call != Sh2Op::Jsr) || start + 2 * first.last + 2 != returnAddress)
            return false;
        for (const RegionBlock& block : regionBlocks)
            for (uint32_t i = block.first; i <= block.last; ++i) {
                const Sh2Op op = Sh2OpOf(words[i]);
                const bool writesPr = op == Sh2Op::Bsr || op == Sh2Op::Bsrf || op == Sh2Op::Jsr ||
                                      op == Sh2Op::LdsPr || op == Sh2Op::LdsLPr;
                if (writesPr && i != first.last - 1) return false;
            }
        return true;
    }
    // Whether the instruction at `index`, just before a decision's BF or BT, may wait for it:
    // a compare or test of registers that sets T and writes nothing else, where no block of the
    // trace starts at the branch (every way into the decision has just made it, so that making
    // it once more gives the same T).
    bool IsDeferrableT(uint32_t index) const {
        using enum Sh2Op;
        switch (Sh2OpOf(words[index])) {
        case Tst: case TstImmediate: case CmpEq: case CmpHs: case CmpGe: case CmpHi: case CmpGt: case CmpPl:
        case CmpPz: case CmpEqImmediate:
            return BlockStartingAt(start + 2 * index + 2) < 0;
        default:
            return false;
        }
    }
    // The T-setter that waited for the decision (IsDeferrableT), made where T is needed.
    int MakeDeferredT(int index) {
        if (index < 0) return -1;
        MemoryState memory{start + 2 * uint32_t(index), 0};
        return Instruction(uint32_t(index), memory);
    }
    int DecisionAt(uint32_t index) {
        if (decisions.empty()) decisions.assign(length, -1);
        if (decisions[index] < 0) decisions[index] = a.NewLabel();
        return decisions[index];
    }
    // The end of a block of `blockLength` instructions whose BF or BT at `branchAt` goes on into
    // the trace either way: the count, then the decision (shared by every block that ends
    // there), a select where one is made, else the branch on T.
    void TraceDecision(uint32_t blockLength, uint32_t branchAt, int takenBlock, int notTakenBlock, int deferredT) {
        const bool isBt = Sh2OpOf(words[branchAt]) == Sh2Op::Bt;
        const Condition taken = isBt ? kNotEqual : kEqual;  // after test r12d, r12d
        const int split = a.NewLabel();
        const int decision = DecisionAt(branchAt);
        const bool isWritten = std::exchange(isDecisionWritten[decision], true);
        const uint32_t needed = isWritten ? 0 : Select(branchAt, isBt, {.isPlanned = true});
        if (needed) {
            // Where the decision makes a select, one check covers the block end and the ways,
            // and the block's count goes with the ways': the block end's own check and count
            // are made out of the way, where that check fails, as are the select's check for
            // the other blocks that end there (which counted their own blocks).
            const int body = a.NewLabel(), branchy = a.NewLabel(), slowSplit = a.NewLabel();
            a.cmp(Gp32(kInstructionsLeft), int32_t(blockLength + needed));
            a.jcc(kBelowOrEqual, slowSplit);
            if (takesSteps) CountTakenStep(blockLength);
            a.Bind(body);
            Select(branchAt, isBt, {.counted = int32_t(blockLength), .branchy = branchy, .deferredT = deferredT});
            slowWays.push_back([this, branchy, taken, takenBlock, notTakenBlock] {
                a.Bind(branchy);
                BranchOnT(taken, takenBlock, notTakenBlock, -1);
            });
            slowWays.push_back([this, split, slowSplit, decision, body, branchy, blockLength, needed, deferredT] {
                a.Bind(slowSplit);
                MakeDeferredT(deferredT);  // the body makes it again, from the same registers
                a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
                a.jcc(kBelowOrEqual, split);
                if (takesSteps) CountTakenStep(blockLength);
                a.Bind(decision);
                a.cmp(Gp32(kInstructionsLeft), int32_t(needed));
                a.jcc(kBelowOrEqual, branchy);
                a.add(Gp32(kInstructionsLeft), int32_t(blockLength));  // the select counts the block
                a.jmp(body);
            });
        } else {
            MakeDeferredT(deferredT);
            a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
            a.jcc(kBelowOrEqual, split);
            if (takesSteps) CountTakenStep(blockLength);
            if (isWritten) {
                a.jmp(decision);
            } else {
                a.Bind(decision);
                BranchOnT(taken, takenBlock, notTakenBlock, fallsInto);
            }
        }
        slowWays.push_back([this, split, blockLength, taken, takenBlock, notTakenBlock] {
            const int takenWay = a.NewLabel();
            a.Bind(split);
            a.test(Gp32(kT), Gp32(kT));
            a.jcc(taken, takenWay);
            ArriveAt(size_t(notTakenBlock), blockLength);
            a.Bind(takenWay);
            ArriveAt(size_t(takenBlock), blockLength);
        });
    }

    // A decision's branch on T (in r12) to its blocks in the trace, but none into `fallsInto`,
    // which the code after it falls into.
    void BranchOnT(Condition taken, int takenBlock, int notTakenBlock, int fallsInto) {
        a.test(Gp32(kT), Gp32(kT));
        if (takenBlock == fallsInto) {
            a.jcc(Condition(taken ^ 1), blockLabels[size_t(notTakenBlock)]);
        } else {
            a.jcc(taken, blockLabels[size_t(takenBlock)]);
            if (notTakenBlock != fallsInto) a.jmp(blockLabels[size_t(notTakenBlock)]);
        }
    }
    // One way of a select: the instructions from `address` up to `join` (0 until it is known),
    // each one a register instruction or BRA and its slot.
    struct Arm {
        std::vector<uint32_t> at;       // the addresses it passes, from `address` on, and the one it stops at
        std::vector<uint32_t> counted;  // the instructions made before each of them
        std::vector<uint32_t> indices;  // the instructions it makes, in order
        std::vector<uint32_t> costs;    // what each counts: a BRA's slot counts the BRA too
    };
    // Whether a select may make the instruction: one a kept loop takes that touches no memory,
    // reads no T, sets it only through its flags (SetT, which a select can leave out) and uses
    // no register but the general ones.
    bool IsSelectable(uint32_t index) const {
        if (index >= length) return false;
        const Sh2Instruction& instruction = Sh2InstructionOfWord(words[index]);
        if (!instruction.MayLoop() || instruction.HasAccess() || instruction.NeedsCycles() || instruction.ReadsT() ||
            instruction.kind != kSh2KindPlain || instruction.op == Sh2Op::Clrt || instruction.op == Sh2Op::Sett)
            return false;
        for (const FieldUse& field : FieldsOf(words[index], instruction.uses))
            if (field.offset >= kSr) return false;
        return true;
    }
    Arm WalkArm(uint32_t address) const {
        Arm arm;
        uint32_t counted = 0;
        for (int step = 0; step < 4; ++step) {
            arm.at.push_back(address);
            arm.counted.push_back(counted);
            const uint32_t index = (address - start) / 2;
            if (address < start || index >= length) return arm;
            const uint32_t word = words[index];
            if (Sh2OpOf(word) == Sh2Op::Bra) {
                if (!IsSelectable(index + 1)) return arm;
                arm.indices.push_back(index + 1);
                arm.costs.push_back(2);
                counted += 2;
                address = Target12(word, address);
                continue;
            }
            if (!IsSelectable(index)) return arm;
            arm.indices.push_back(index);
            arm.costs.push_back(1);
            ++counted;
            address += 2;
        }
        arm.at.push_back(address);
        arm.counted.push_back(counted);
        return arm;
    }

    // How a select is come to: `isPlanned` asks only for the count left that it needs, and
    // makes nothing; `counted`, the instructions of the way in's block that the select's
    // count takes with its ways'; `branchy`, where the branch goes on when it is not made: a
    // label the select binds after its code, or one given, bound elsewhere, which the ways
    // not made reach out of line, so that the select's way on is the block's last code and
    // falls into the block it goes on into where that one is written next.
    struct SelectEntry {
        bool isPlanned = false;
        int32_t counted = 0;
        int branchy = -1;
        int deferredT = -1;  // the T-setter that waited for the decision, which the select makes
    };
    // At the decision of the BF or BT at `branchAt`, the count made and T in r12: where both
    // ways run register instructions only (BRA and its slot among them) up to the same
    // instruction, and on from there the same instructions up to the next branch, the two
    // ways are made without a branch while nothing can stop them: no interrupt waits (nothing
    // in them calls out), the deadline lies past the longer way, the loads there read work
    // RAM high in place and an RTS there finds PR at its return address. Each way's writes go
    // to host registers of its own, then T picks them and the count; the instructions after
    // the join follow once, and their branch goes on into the trace. Else on past this code.
    // The caller tests that the deadline lies past the ways: the count left needed, which the
    // select returns (with the one it makes in its way on where it makes one there), or 0
    // where it makes none.
    uint32_t Select(uint32_t branchAt, bool isBt, SelectEntry entry) {
        const uint32_t at = start + 2 * branchAt;
        Arm arms[2] = {WalkArm(at + 2), WalkArm(Target8(words[branchAt], at))};  // not taken, taken
        // The join: the first address the taken way passes that the other passes too.
        size_t joinIn[2] = {0, 0};
        bool isJoined = false;
        for (size_t j = 0; j < arms[1].at.size() && !isJoined; ++j) {
            const auto found = std::find(arms[0].at.begin(), arms[0].at.end(), arms[1].at[j]);
            if (found == arms[0].at.end()) continue;
            joinIn[0] = size_t(found - arms[0].at.begin());
            joinIn[1] = j;
            isJoined = true;
        }
        if (!isJoined) return 0;
        const uint32_t join = arms[1].at[joinIn[1]];
        // Every block the ways enter is filed, so that the copies run as their blocks. Those
        // not filed yet are awaited: once one is, the trace is translated again.
        bool isEveryWayFiled = true;
        for (int way = 0; way < 2; ++way)
            for (size_t j = 0; j <= joinIn[way]; ++j) {
                const int block = BlockStartingAt(arms[way].at[j]);
                if (block < 0 || isBlockFiled[size_t(block)]) continue;
                isAwaitedBySelect[size_t(block)] = true;
                isEveryWayFiled = false;
            }
        if (!isEveryWayFiled) return 0;
        // The instructions of each arm before the join, the registers each writes, and T.
        std::vector<uint32_t> made[2];
        // The counts at each way's block ends before the join: past each BRA's slot.
        std::vector<uint32_t> blockEnds[2];
        uint32_t writes[2] = {0, 0};
        bool writesT = false;
        for (int way = 0; way < 2; ++way) {
            const uint32_t count = arms[way].counted[joinIn[way]];
            // The instructions made before the join: those the arm made while counting up to it.
            uint32_t counted = 0;
            for (size_t i = 0; i < arms[way].indices.size() && counted < count; ++i) {
                const uint32_t index = arms[way].indices[i];
                const uint32_t word = words[index];
                counted += arms[way].costs[i];
                if (arms[way].costs[i] == 2) blockEnds[way].push_back(counted);
                made[way].push_back(index);
                writes[way] |= Sh2LoopWrittenRegisters(word);
                writesT = writesT || Sh2InstructionOfWord(word).SetsT();
            }
        }
        // The instructions from the join to the next branch and its slot.
        const uint32_t joinIndex = (join - start) / 2;
        std::vector<uint32_t> tail;
        uint32_t writtenBefore = writes[0] | writes[1];
        std::vector<uint32_t> loads;
        bool isTSetFirst = false, isTSeen = false;
        uint32_t end = joinIndex;
        // Whether the instruction at `index` may follow the join: a register instruction, or a
        // load through a register nothing before it writes (so that its address is known at
        // the start).
        const auto takes = [&](uint32_t index) {
            if (index >= length) return false;
            const uint32_t word = words[index];
            const Sh2Instruction& instruction = Sh2InstructionOfWord(word);
            const Sh2Op op = instruction.op;
            const bool isLoad = op == Sh2Op::MovBLoad || op == Sh2Op::MovWLoad || op == Sh2Op::MovLLoad ||
                                op == Sh2Op::MovBLoadPostIncrement || op == Sh2Op::MovWLoadPostIncrement ||
                                op == Sh2Op::MovLLoadPostIncrement;
            if (!IsSelectable(index) && !(isLoad && !(writtenBefore >> (word >> 4 & 0xF) & 1))) return false;
            if (isLoad) loads.push_back(index);
            if (!isTSeen && (instruction.ReadsT() || instruction.SetsT())) {
                isTSeen = true;
                isTSetFirst = !instruction.ReadsT();
            }
            writtenBefore |= Sh2LoopWrittenRegisters(word);
            return true;
        };
        for (;; ++end) {
            if (end >= length || end - joinIndex > 8) return 0;
            if (!Sh2InstructionOfWord(words[end]).MayLoop()) break;
            if (!takes(end)) return 0;
        }
        // The branch at `end`, and its way on inside the trace.
        const uint32_t endWord = words[end];
        const Sh2Op endOp = Sh2OpOf(endWord);
        const uint32_t endAt = start + 2 * end;
        int onward = -1;
        int onwardBlock = -1;  // where the way on goes into a block's start
        uint32_t tailLength = end - joinIndex + 1;
        bool endsInRts = false;
        if (endOp == Sh2Op::Bf || endOp == Sh2Op::Bt) {
            if (BlockStartingAt(endAt + 2) < 0 || BlockStartingAt(Target8(endWord, endAt)) < 0 || !EndsPlainBlock(end)) return 0;
            onward = DecisionAt(end);
        } else if (endOp == Sh2Op::Bra || endOp == Sh2Op::Bsr || endOp == Sh2Op::Rts) {
            if (!takes(end + 1)) return 0;
            tailLength += 1;
            const uint32_t target = endOp == Sh2Op::Rts ? ReturnAddress() : Target12(endWord, endAt);
            if (endOp == Sh2Op::Rts && !target) return 0;
            if (BlockStartingAt(target) < 0) return 0;
            onwardBlock = BlockStartingAt(target);
            onward = blockLabels[size_t(onwardBlock)];
            endsInRts = endOp == Sh2Op::Rts;
        } else {
            return 0;
        }
        // A T that the ways set is dead: the instructions after the join set it before they read it.
        if (writesT && !isTSetFirst) return 0;
        // A way that writes only registers the other writes too runs in place, last: its
        // registers then hold its values, and T picks the other's. The other way (each way,
        // where neither runs in place) runs first, from the values before both, into a host
        // register of its own for each register it writes.
        const int inPlace = !(writes[0] & ~writes[1]) ? 0 : !(writes[1] & ~writes[0]) ? 1 : -1;
        const int armWrites = inPlace >= 0 ? __builtin_popcount(writes[1 - inPlace])
                                           : __builtin_popcount(writes[0]) + __builtin_popcount(writes[1]);
        // ecx last: where the ways leave it, it keeps the offset of the last load tested.
        static constexpr int kArmRegisters[] = {kRdx, kRsi, kRcx};
        if (armWrites > int(std::size(kArmRegisters))) return 0;
        // A way that is one ADD #1 or ADD #-1, against one that writes no register (a count
        // kept where a test holds): the carry takes T's pick and adc or sbb adds it, with no
        // copy of the register and no pick of it.
        int stepped = -1;
        if (inPlace >= 0 && !writes[inPlace] && made[1 - inPlace].size() == 1) {
            const uint32_t word = words[made[1 - inPlace][0]];
            if (Sh2OpOf(word) == Sh2Op::AddImmediate && (int8_t(word) == 1 || int8_t(word) == -1)) stepped = 1 - inPlace;
        }
        const uint32_t totals[2] = {arms[0].counted[joinIn[0]] + tailLength, arms[1].counted[joinIn[1]] + tailLength};

        // The tests that nothing stops the ways. No interrupt is taken in them: a decision is
        // reached only from a block end that went on without the arrival, so the ways' tests
        // would find what the test before them found (TraceBlock).
        // The count the ways need left: the longer way's, and where the branch after the join
        // makes a select too (in this one's way on), its longer way's, which this check covers.
        uint32_t needed = std::max(totals[0], totals[1]);
        const bool isInner = (endOp == Sh2Op::Bf || endOp == Sh2Op::Bt) && !isSelectInSelect;
        uint32_t innerNeeded = 0;
        if (isInner) {
            isSelectInSelect = true;
            innerNeeded = Select(end, endOp == Sh2Op::Bt, {.isPlanned = true});
            isSelectInSelect = false;
            needed += innerNeeded;
        }
        if (entry.isPlanned) return needed;
        hasSelect = true;
        // The T-setter waits past the ways where the way in place leaves the registers it reads
        // alone (the other writes host registers of its own); else it comes first, and the
        // picks test T.
        int deferredT = entry.deferredT;
        if (deferredT >= 0 && inPlace >= 0 && (RegistersUsedBy(words[deferredT], kSh2Read) & writes[inPlace]))
            MakeDeferredT(std::exchange(deferredT, -1));
        const int branchy = entry.branchy >= 0 ? entry.branchy : a.NewLabel();
        // Where the way in left its block's count to the select's, the tests' way to the
        // branches takes it first.
        const int notMade = entry.counted ? a.NewLabel() : branchy;
        if (endsInRts && !IsPrAtReturn()) {
            a.cmp(dword[FieldAt(SH2_PR_FIELD)], Imm32{int32_t(ReturnAddress())});
            a.jcc(kNotEqual, notMade);
        }
        for (const uint32_t index : loads) {
            DecodeOffset({int(words[index] >> 4 & 0xF)});
            a.cmp(ecx, Imm32{int32_t(0x100000 - Sh2InstructionOfWord(words[index]).access.bytes)});  // the last offset read in place
            a.jcc(kAbove, notMade);
        }
        // The tests changed ecx; each way starts from what is known before them, and after
        // them R0 is not known.
        offsetInRcx = {};
        const std::optional<uint32_t> r0BeforeWays = knownR0;
        const bool keepsRcx = armWrites < 3;
        int next = 0;
        std::array<int, 16> places[2];
        places[0].fill(-1);
        places[1].fill(-1);
        for (const int way : {inPlace == 0 ? 1 : 0, inPlace == 0 ? 0 : 1}) {
            if (way == stepped) continue;
            for (int r = 0; r < 16 && way != inPlace; ++r) {
                if (!(writes[way] >> r & 1)) continue;
                places[way][r] = kArmRegisters[next++];
                if (IsReadInArm(made[way], r)) a.mov(Gp32(places[way][r]), OperandOf(PlaceOf(uint8_t(r * 4))));
            }
            armPlaces = places[way];
            knownR0 = r0BeforeWays;
            isSetTLeftOut = true;
            MemoryState memory{start, 0};
            for (const uint32_t index : made[way]) Instruction(index, memory);
            isSetTLeftOut = false;
            armPlaces.fill(-1);
        }
        knownR0.reset();
        // T picks each register's value and the count: from the flags of the T-setter that
        // waited, else after test r12d, r12d.
        const int setT = MakeDeferredT(deferredT);
        const Condition isT = setT >= 0 ? Condition(setT) : kNotEqual;
        const Condition taken = isBt ? isT : Condition(isT ^ 1);
        if (stepped >= 0) {
            // The carry set where the stepped way is the one T picks: the taken way's at T set
            // for BT, at T clear for BF.
            const uint32_t word = words[made[stepped][0]];
            if ((stepped == 1) == isBt) CarryIsT();
            else a.cmp(Gp32(kT), int32_t(1));  // the carry is T clear
            a.alu(Alu(int8_t(word) == 1 ? 2 : 3), OperandOf(Rn(word)), int32_t(0));
        } else if (setT < 0) {
            a.test(Gp32(kT), Gp32(kT));
        }
        for (int r = 0; r < 16 && stepped < 0; ++r) {
            if (!((writes[0] | writes[1]) >> r & 1)) continue;
            const Place place = PlaceOf(uint8_t(r * 4));
            const int target = place.IsRegister() ? place.reg : kRax;
            if (!place.IsRegister()) a.mov(eax, OperandOf(place));
            if (inPlace >= 0) {
                // The register holds the way in place's value; the other way's where T picks it.
                a.cmov(inPlace == 0 ? taken : Inverse(taken), Gp32(target), Gp32(places[1 - inPlace][r]));
            } else if (places[0][r] >= 0 && places[1][r] >= 0) {
                a.mov(Gp32(target), Operand(Gp32(places[0][r])));
                a.cmov(taken, Gp32(target), Gp32(places[1][r]));
            } else if (places[0][r] >= 0) {
                a.cmov(Inverse(taken), Gp32(target), Gp32(places[0][r]));
            } else {
                a.cmov(taken, Gp32(target), Gp32(places[1][r]));
            }
            if (!place.IsRegister()) a.mov(OperandOf(place), eax);
        }
        const int32_t longer = int32_t(totals[1]) - int32_t(totals[0]);  // the taken way's count over the other's
        if (longer >= -1 && longer <= 1) {
            // T (0 or 1 in r12d) moves the count from one way's to the other's: the count at T
            // clear, less or plus T, made in eax off the count's chain of block ends, then one
            // change of r15d.
            const int32_t atClear = int32_t(isBt ? totals[0] : totals[1]) + entry.counted;
            if (longer) {
                const bool lessT = isBt ? longer > 0 : longer < 0;
                const int32_t displacement = lessT ? atClear : -atClear;
                a.lea(eax, (r12 + displacement).WithDisplacement());  // r12 +- count
                if (lessT) a.sub(r15d, eax);
                else a.add(r15d, eax);
            } else {
                a.sub(Gp32(kInstructionsLeft), int32_t(atClear));
            }
        } else {
            LeaFromRegister(kRax, kInstructionsLeft, -int32_t(totals[1]) - entry.counted);
            LeaFromRegister(kInstructionsLeft, kInstructionsLeft, -int32_t(totals[0]) - entry.counted);
            // A stepped way's carry left the flags T's compare with 1: test T again.
            if (stepped >= 0) a.test(Gp32(kT), Gp32(kT));
            const Condition countTaken = stepped >= 0 ? (isBt ? kNotEqual : kEqual) : taken;
            a.cmov(countTaken, r15d, Operand(eax));
        }
        if (takesSteps) {
            // Each way's blocks, the last ending at the branch after the join.
            std::vector<uint32_t> lengths[2];
            for (int way = 0; way < 2; ++way) {
                blockEnds[way].push_back(totals[way]);
                uint32_t before = 0;
                for (const uint32_t count : blockEnds[way]) lengths[way].push_back(count - std::exchange(before, count));
            }
            CountTakenSteps(lengths, isBt);
        }
        // The instructions after the join, once, and on; their loads read in place, as tested,
        // the last one tested from ecx where the ways left it.
        if (keepsRcx && !loads.empty()) offsetInRcx = {int(words[loads.back()] >> 4 & 0xF)};
        isReadInPlace = true;
        MemoryState memory{join, 0};
        for (uint32_t index = joinIndex; index < end; ++index) Instruction(index, memory);
        if (endOp == Sh2Op::Bsr) StoreImmediate(SH2_PR_FIELD, endAt + 4);
        if (endOp == Sh2Op::Bra || endOp == Sh2Op::Bsr || endOp == Sh2Op::Rts) Instruction(end + 1, memory);
        isReadInPlace = false;
        if (isInner && innerNeeded) {
            // The select of the decision there, once more here (but no further), so that the
            // way through both makes no jump between them; where it is not made, on into that
            // decision. This one's check covered its count.
            isSelectInSelect = true;
            ForgetKnownValues();
            Select(end, endOp == Sh2Op::Bt, {.branchy = onward});
            isSelectInSelect = false;
        } else if (entry.branchy >= 0 && onwardBlock >= 0 && !isBlockWritten[size_t(onwardBlock)] && chosenNext < 0) {
            chosenNext = onwardBlock;  // written next, after this code
        } else {
            a.jmp(onward);
        }
        if (entry.branchy < 0) {
            if (entry.counted) {
                a.Bind(notMade);
                a.sub(Gp32(kInstructionsLeft), int32_t(entry.counted));
            }
            a.Bind(branchy);
        } else if (entry.counted) {
            slowWays.push_back([this, notMade, branchy, counted = entry.counted, deferredT] {
                a.Bind(notMade);
                MakeDeferredT(deferredT);
                a.sub(Gp32(kInstructionsLeft), int32_t(counted));
                a.jmp(branchy);
            });
        }
        offsetInRcx = {};
        knownR0 = r0BeforeWays;
        return needed;
    }
    // The block ends of a select's two ways, by the lengths of each way's blocks in order (not
    // taken, taken), counted as CountTakenStep counts them, T in r12 picking each one's
    // length. The way of fewer blocks starts with blocks of no instructions, which step
    // nothing. Touches eax.
    void CountTakenSteps(std::vector<uint32_t> (&lengths)[2], bool isBt) {
        for (int way = 0; way < 2; ++way)
            lengths[way].insert(lengths[way].begin(), lengths[1 - way].size() - std::min(lengths[1 - way].size(), lengths[way].size()), 0);
        for (size_t i = 0; i < lengths[0].size(); ++i) {
            const int32_t notTaken = int32_t(lengths[0][i]), taken = int32_t(lengths[1][i]);
            if (notTaken == taken) {
                if (taken) CountTakenStep(uint32_t(taken));
                continue;
            }
            // eax = the length at T clear + T times the difference: BT is taken at T set, BF at T clear.
            const int32_t atClear = isBt ? notTaken : taken, atSet = isBt ? taken : notTaken;
            a.imul(eax, r12d, int8_t(atSet - atClear));  // the difference
            if (atClear) a.add(eax, int32_t(atClear));
            a.sub(r11d, eax);
            StepOnBorrow();
        }
    }
    // Whether the first of the instructions at `indices` that uses Rr reads it (or none uses it).
    bool IsReadInArm(const std::vector<uint32_t>& indices, int r) const {
        for (const uint32_t index : indices) {
            bool isUsed = false;
            for (const FieldUse& field : FieldsOf(words[index], Sh2InstructionOfWord(words[index]).uses)) {
                if (field.offset != r * 4) continue;
                if (field.use & kSh2Read) return true;
                isUsed = true;
            }
            if (isUsed) return false;
        }
        return true;
    }
    // Whether a block of the trace ends at the BF or BT at `index` with a plain instruction
    // before it (so that its decision is written).
    bool EndsPlainBlock(uint32_t index) const {
        for (const RegionBlock& block : regionBlocks) {
            if (block.last != index) continue;
            for (uint32_t i = block.first; i < index; ++i)
                if (Sh2InstructionOfWord(words[i]).kind == kSh2KindPlain) return true;
        }
        return false;
    }

    // The running block of `blockLength` instructions counted, its length in edi for the way
    // out through leaveTail.
    void LeaveAfter(uint32_t blockLength) {
        a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
        a.mov(edi, blockLength);
    }
    // The end of a trace's block of `blockLength` instructions, on to `address`: into the
    // trace's block there, or out as the block's direct exit goes (only where the flags meet
    // `outIf`, when given).
    void TraceWay(uint32_t blockLength, uint32_t address, bool testsAtEnd, std::optional<Condition> outIf = {}) {
        const int next = BlockStartingAt(address);
        if (next < 0) {
            const int out = a.NewLabel();
            if (outIf) a.jcc(*outIf, out);
            else a.jmp(out);
            slowWays.push_back([this, out, blockLength, address, testsAtEnd] {
                a.Bind(out);
                if (!testsAtEnd) {
                    LeaveAfter(blockLength);
                    StoreImmediate(kPc, address);
                    a.jmp(leaveTail);
                    return;
                }
                SettleAtPassStart();
                WriteBack(int32_t(blockLength), 0, address);
                Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
                Chain(address);
            });
            return;
        }
        if (testsAtEnd) EndTest(blockLength, address);
        const int boundary = a.NewLabel();
        a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
        const bool fallsOn = next == std::exchange(fallsInto, -1);
        if (takesSteps) {
            a.jcc(kBelowOrEqual, boundary);
            CountTakenStep(blockLength);
            if (!fallsOn) a.jmp(blockLabels[size_t(next)]);
        } else if (fallsOn) {
            a.jcc(kBelowOrEqual, boundary);
        } else {
            a.jcc(kAbove, blockLabels[size_t(next)]);
            a.jmp(boundary);
        }
        slowWays.push_back([this, boundary, blockLength, next] {
            a.Bind(boundary);
            ArriveAt(size_t(next), blockLength);
        });
    }
    // The way of a block end of `blockLength` instructions that found no instructions left, on
    // into the trace's block `next` through the trace's shared arrival: the length in edi, the
    // block's address in PC and its code in the scratch word.
    void ArriveAt(size_t next, uint32_t blockLength) {
        JumpToSharedTail(blockLength, start + 2 * regionBlocks[next].first, testedLabels[next], arrival);
    }
    // edi = `count`, PC = `pc` and the scratch word = where `back` lies, then on to `tail` (made a label
    // the first time), which the trace's ways of one kind share: the three in a record after
    // the jump, whose address the tail's way in (BindSharedTail) takes in rax: PC's word in
    // the trace's words, `back` from the record, the count, 16 bits each. Six bytes of record
    // where the stores would take 24: a trace has many such ways. (A call would carry the
    // address in fewer bytes, but one never returned from leaves the host's return
    // predictions one off for every return after it.)
    void JumpToSharedTail(uint32_t count, uint32_t pc, int back, int& tail) {
        if (tail < 0) tail = a.NewLabel();
        a.lea(rax, rip + 5);  // past the jump
        a.jmp(tail);
        a.Data16(uint16_t((pc - start) / 2));
        a.Use16(back);  // back - (the record + 4)
        a.Data16(uint16_t(count));
    }
    // The way in of a tail that JumpToSharedTail's ways go to: their record taken in, then on
    // into the tail's code, which follows.
    void BindSharedTail(int tail) {
        a.Bind(tail);
        a.movzx(ecx, word[rax]);
        a.lea(ecx, rcx * 2 + int32_t(start));  // the words' address
        a.mov(OperandOf(Field(kPc)), ecx);
        a.movsx(rcx, word[rax + 2]);
        a.lea(rcx, rax + rcx + 4);
        a.mov(OperandOf(Field(kTraceScratch), Width::k64), rcx);
        a.movzx(edi, word[rax + 4]);
    }
    // A trace's interrupt test's slow way through `glue` (InterruptTestGlue, EndInterruptTest)
    // with `count` instructions of the running block made and PC = `pc`, as the slow way of
    // InterruptTest or EndTest makes it, through a tail the trace's tests share: the count in
    // edi, PC in the register file, and where the tail goes on when nothing is above the mask
    // or nothing was taken in the scratch word.
    void TakeInTrace(Sh2Glue glue, uint32_t count, uint32_t pc, int back) {
        JumpToSharedTail(count, pc, back, glue == Sh2Glue::InterruptTestGlue ? interruptTakeTail : endTakeTail);
    }
    // On where a trace's shared tail goes back to (JumpToSharedTail).
    void JumpBack() { a.jmp(qword[FieldAt(kTraceScratch)]); }
    void TakeTail(Sh2Glue glue, int tail) {
        if (tail < 0) return;
        const int take = a.NewLabel();
        BindSharedTail(tail);
        a.movzx(eax, byte[FieldAt(kSr)]);
        a.cmp(OperandOf(Field(kPending)), eax);
        a.jcc(kAbove, take);
        a.mov(Gp64(kWorkRam), OperandOf(Field(kWorkRamHigh), Width::k64));
        JumpBack();  // nothing above the mask
        a.Bind(take);
        SettleAtPassStart();
        a.call(writeBackCountCall);
        a.add(OperandOf(Field(kCycles)), edi);
        Piece(GluePiece(glue, true));
        LoadKeptAfterCall(0);
        JumpBack();
    }

    // A trace's shared subroutines and way out: the kept registers written back and loaded
    // again, and, with PC set and the running block's length in edi, the count and
    // blockStart as the block's exit leaves them, on as the epilogue goes (the deadline's
    // test, then the block at PC through its lookup).
    void TraceSubroutines() {
        const int writeBack = writeBackCall, load = loadKeptCall;
        writeBackCall = loadKeptCall = -1;
        a.Bind(writeBack);
        WriteBackKept();
        a.ret();
        a.Bind(load);
        LoadKept();
        a.ret();
        TakeTail(Sh2Glue::InterruptTestGlue, interruptTakeTail);
        TakeTail(Sh2Glue::EndInterruptTest, endTakeTail);
        if (enterTail >= 0) {
            // After Sh2EnterInnerBlock, PC at the block: out through the lookup, with nothing of
            // the block run; where the block is filed now, the trace gives way first, to be
            // translated again with it.
            const int out = a.NewLabel();
            a.Bind(enterTail);
            LoadKeptAfterCall(0);
            a.test(eax, eax);
            a.jcc(kEqual, out);
            a.lea(rsi, RipTo(slotStart));
            Call(reinterpret_cast<const void*>(&Sh2ReplaceRunningLoop), kRdi);
            LoadKept();
            a.Bind(out);
            a.xor_(edi, edi);
            a.jmp(leaveTail);
        }
        if (arrival >= 0) {
            // A block end that found no instructions left, with the block it goes on into in
            // the scratch word and its address in PC, as WayOn's boundary (the steps taken at
            // once settled first), with the guards tested first where a call out came since
            // they were last tested ([rsp + 12] not 0), since it may have cleared an entry; out
            // through leaveTail when a guard failed. A quiet step that takes the steps after it
            // at once has set the deadline's copy. Any other reached deadline goes through the
            // ways out's logic with the registers written back, as a region's does
            // (DeadlineOut): out, or, where the deadline moved on, on into the block after the
            // guards are tested again (the frame loop's work may have stored into code).
            const int reached = a.NewLabel(), onward = a.NewLabel(), leave = a.NewLabel(), guarded = a.NewLabel();
            const int deadlineOut = a.NewLabel(), gone = a.NewLabel();
            BindSharedTail(arrival);
            PassStartInto(kRdx);
            if (takesSteps) SettleAtBlockStart(kRdx);
            a.cmp(dword[rsp + 12], 0);
            a.jcc(kEqual, guarded);
            a.mov(dword[rsp + 12], Imm32{0});
            a.call(guards);
            a.jcc(kNotEqual, leave);
            a.Bind(guarded);
            CompareWithStepOrDeadline();
            a.jcc(kAboveOrEqual, reached);
            a.Bind(onward);
            a.mov(Gp64(kWorkRam), OperandOf(Field(kWorkRamHigh), Width::k64));
            GoOnToDeadline(-1);
            a.Bind(reached);
            a.call(quietStep);
            if (takesSteps) {
                a.jcc(kEqual, deadlineOut);
                JumpBack();
            } else {
                a.jcc(kNotEqual, onward);
            }
            // The block's length in edi, as quietStep leaves it when it makes no step.
            a.Bind(deadlineOut);
            WriteBackAtBlockEnd();
            Piece(GluePiece(Sh2Glue::LoopDeadline, true));
            a.call(guards);
            a.jcc(kNotEqual, gone);
            LoadKeptAfterCall(0);
            JumpBack();
            a.Bind(gone);
            Piece(GluePiece(Sh2Glue::BlockEpilogue, true));
            a.Bind(leave);
            a.jmp(leaveTail);
        }
        a.Bind(leaveTail);
        if (takesSteps) {
            PassStartInto(kRax);
            SettleAtBlockStart(kRax);
        }
        WriteBackAtBlockEnd();
        Piece(GluePiece(Sh2Glue::BlockEpilogue, true));
        // The two subroutines above once more, the write-back with the count and blockStart
        // at the running block's start (as WriteBack sets them), the load with RunBoundaryNext
        // (as LoadKeptAfterCall goes on): the frame's words lie past the return address.
        a.Bind(std::exchange(writeBackCountCall, -1));
        WriteBackKept();
        PassStartInto(kRax, 8);
        a.mov(OperandOf(Field(kCycles)), eax);
        a.mov(OperandOf(Field(kBlockStart)), eax);
        a.ret();
        a.Bind(std::exchange(boundaryCall, -1));
        LoadKept();
        RunBoundaryNext(0, 8);
        a.ret();
    }

    // The kept registers written back, the count at the end of the running block of edi
    // instructions (counted in r15) and blockStart at its start, as its exit leaves them.
    void WriteBackAtBlockEnd() {
        WriteBackKept();
        PassStartInto(kRax);
        a.mov(OperandOf(Field(kCycles)), eax);
        a.sub(eax, edi);
        a.mov(OperandOf(Field(kBlockStart)), eax);
    }

    // The chained entry's start: the count into the copy of the deadline, with no
    // instructions left, so that the boundary runs after the first block; no steps granted.
    // A block keeps the count in the register file instead, where it adds its length first:
    // the exit's test of it then waits on no store made late in the block.
    void Enter() {
        if (blockExit) {
            a.add(OperandOf(Field(kCycles)), int32_t(length));
            LoadKept();
            return;
        }
        a.mov(eax, OperandOf(Field(kCycles)));
        a.mov(dword[rsp + 8], eax);
        a.xor_(r15d, r15d);
        a.mov(dword[rsp + 12], Imm32{0});  // no steps granted
        BorrowHostRegisters(kSave);
        if (takesSteps) {
            a.mov(dword[rsp], Imm32{-1});  // none granted
            ClearStepsTaken();
        }
        LoadKept();
        settle = a.NewLabel();
        settleAtPassStart = a.NewLabel();
        quietStep = a.NewLabel();
    }
    // The slow ways and the settle subroutine after the code; the code into the slot, false
    // when it does not fit.
    bool Finish() {
        // A slow way may add slow ways (the slot of a region's way out, an access): each runs
        // from a copy, which the list's growth leaves in place.
        for (size_t i = 0; i < slowWays.size(); ++i) {
            const std::function<void()> slowWay = slowWays[i];
            slowWay();
        }
        if (blockExit) {
            // A block grants no steps: it has no settle subroutine.
        } else if (isTrace) {
            if (takesSteps) SettleRegion();
            RegionQuietStep();
            TraceSubroutines();
        } else if (regionBlocks.empty()) {
            Settle();
        } else {
            SettleRegion();
            RegionQuietStep();
        }
        // The addresses that calls out read, after the code.
        for (const auto& [address, label] : pool) {
            a.Bind(label);
            a.DataAddress(address);
        }
        if (!a.ResolveLabels() || a.Size() > kBlockCodeCapacity) return false;
        std::memcpy(slot->code, a.bytes.data(), a.Size());
        if (gSh2GeneratedCodeObserver)
            gSh2GeneratedCodeObserver({FormName(), slot->startAddress, slot->code, a.Size(), a.addressPlaces});
        return true;
    }
    // The form translated, for gSh2GeneratedCodeObserver.
    std::string FormName() const {
        std::string form = blockExit                  ? regionBlocks.size() > 1 ? "kept run" : "kept block"
                           : isTrace                  ? "trace"
                           : !regionBlocks.empty()    ? "region"
                           : isTwoPassesAtOnce        ? "loop, two passes at once"
                                                      : "loop";
        if (hasStackRun) form += ", stack run";
        if (hasSelect) form += ", select";
        return form;
    }
    // `reg` = where the loop's next block end has more to do than go on: the timer's next step
    // (which the chain's exits leave to the block they go on into, and a loop counts itself),
    // or the deadline if nearer.
    void StepOrDeadlineInto(int reg) {
        a.mov(Gp32(reg), OperandOf(Field(kTimerNext)));
        a.cmp(Gp32(reg), OperandOf(Field(kDeadline)));
        a.cmov(kAbove, Gp32(reg), dword[FieldAt(kDeadline)]);
    }
    // The flags of the count in edx against StepOrDeadlineInto's count (in eax).
    void CompareWithStepOrDeadline() {
        StepOrDeadlineInto(kRax);
        a.cmp(edx, eax);
    }
    // With the count in edx below the deadline: a fresh copy of the deadline, the instructions
    // left to it, and on at `target`; on at `tested` instead, where given, while an interrupt
    // waits above the mask.
    void GoOnToDeadline(int target, int tested = -1) {
        StepOrDeadlineInto(kRax);
        a.mov(dword[rsp + 8], eax);
        a.sub(eax, edx);
        a.mov(Gp32(kInstructionsLeft), eax);
        if (tested >= 0) {
            a.movzx(eax, byte[FieldAt(kSr)]);
            a.cmp(OperandOf(Field(kPending)), eax);
            a.jcc(kAbove, tested);
        }
        if (target >= 0) a.jmp(target);
        else JumpBack();
    }
    // A reached deadline at the end of a block of `blockLength` instructions, on to `pc`,
    // through the ways out's logic with the registers written back: out, or on at `boundary`
    // with the registers loaded again when the deadline moved on.
    void DeadlineOut(uint32_t blockLength, uint32_t pc, int boundary) {
        WriteBack(0, -int32_t(blockLength), pc);
        Piece(GluePiece(Sh2Glue::LoopDeadline, true));
        a.mov(eax, OperandOf(Field(kCycles)));
        a.mov(dword[rsp + 8], eax);
        a.xor_(Gp32(kInstructionsLeft), Gp32(kInstructionsLeft));
        LoadKept();
        a.jmp(boundary);
    }
    size_t BlockAt(uint32_t first) const {
        const int block = BlockStartingAt(start + 2 * first);
        return block < 0 ? 0 : size_t(block);
    }
    // One block of a region, and its two ways on.
    void Block(RegionBlock block) {
        int lastT = -1;
        ForgetKnownValues();  // entered from the other blocks' ends
        bool isTested = false;
        // A BF/S or BT/S ends the block before its slot, which each way runs once T has
        // decided the branch (the slot may set T for the block after it).
        const uint32_t branchAt = BranchOf(block);
        const bool isDelayed = branchAt != block.last;
        for (uint32_t i = block.first; i < branchAt; ++i) {
            MemoryState memory{start + 2 * i, i - block.first};
            lastT = Instruction(i, memory);
            if (isTested || Sh2InstructionOfWord(words[i]).kind != kSh2KindPlain) continue;
            InterruptTest(i, block.first, memory);
            isTested = true;
            lastT = -1;  // the test's compare leaves other flags
        }
        const uint32_t word = words[branchAt];
        Condition isT = kNotEqual;
        if (lastT >= 0) isT = Condition(lastT);
        else a.test(Gp32(kT), Gp32(kT));
        const Sh2Op op = Sh2OpOf(word);
        const Condition taken = op == Sh2Op::Bf || op == Sh2Op::BfS ? Condition(isT ^ 1) : isT;
        const uint32_t blockLength = block.last - block.first + 1;
        // A block without a plain instruction tests at its end, as its own does.
        const bool testsAtEnd = !isTested;
        const auto slot = [this, block, isDelayed] {
            if (!isDelayed) return;
            ForgetKnownValues();  // each way's copy follows the branch
            MemoryState memory{start + 2 * block.last, block.last - block.first};
            Instruction(block.last, memory);
        };
        if (block.last == length - 1) {
            const int out = a.NewLabel();
            a.jcc(Condition(taken ^ 1), out);
            slot();
            WayOn(blockLength, 0, testsAtEnd);
            slowWays.push_back([this, out, blockLength, testsAtEnd, slot] {
                // The way on past the loop (the block not counted in r15 yet).
                a.Bind(out);
                slot();
                SettleAtPassStart();
                WriteBack(int32_t(blockLength), 0, start + 2 * length);
                if (testsAtEnd) Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
                Chain(start + 2 * length);
            });
            return;
        }
        const int takenWay = a.NewLabel();
        a.jcc(taken, takenWay);
        slot();
        WayOn(blockLength, BlockAt(block.last + 1), testsAtEnd);
        a.Bind(takenWay);
        slot();
        WayOn(blockLength, BlockAt((Target8(word, start + 2 * branchAt) - start) / 2), testsAtEnd);
    }
    // The end of a block of `blockLength` instructions, on into block `next`: the count
    // against the copy of the deadline, and where it is reached, as the way back in Write
    // makes it: the deadline itself, a quiet step of the timer with the registers kept, or
    // the ways out's logic with them written back.
    void WayOn(uint32_t blockLength, size_t next, bool testsAtEnd) {
        if (testsAtEnd) EndTest(blockLength, start + 2 * regionBlocks[next].first);
        const int boundary = a.NewLabel();
        a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
        a.jcc(kBelowOrEqual, boundary);
        CountTakenStep(blockLength);
        a.jmp(blockLabels[next]);
        slowWays.push_back([this, boundary, blockLength, next] {
            const int reached = a.NewLabel();
            a.Bind(boundary);
            PassStartInto(kRdx);
            a.lea(eax, rdx - int32_t(blockLength));
            a.call(settle);
            CompareWithStepOrDeadline();
            a.jcc(kAboveOrEqual, reached);
            GoOnToDeadline(blockLabels[next]);
            a.Bind(reached);
            a.call(quietStep);
            a.jcc(kNotEqual, blockLabels[next]);
            DeadlineOut(blockLength, start + 2 * regionBlocks[next].first, boundary);
        });
    }

    // A block end of `blockLength` instructions where the steps granted are taken at once
    // (TakeRegionSteps): r11 less the length, a borrow a step there.
    void CountTakenStep(uint32_t blockLength) {
        a.sub(r11d, int32_t(blockLength));
        StepOnBorrow();
    }
    // After r11's subtraction: a borrow is a step, counted in ebp (a trace, which keeps an
    // SH-2 register in rbp, counts them in [rsp + 4]) with r11 moved to [rsp] (the divider less
    // 1, or -1 while none are taken at once), the rest of the count dropped. A region counts in
    // a register, where no block end's count waits on the last one's store.
    void StepOnBorrow() {
        a.cmov(kBelow, r11d, dword[rsp]);
        if (isTrace) a.adc(dword[rsp + 4], 0);
        else a.adc(ebp, 0);
    }
    // No steps taken, from a subroutine `depth` bytes of return addresses and pushes in.
    void ClearStepsTaken(uint8_t depth = 0) {
        if (isTrace) a.mov(dword[rsp + (depth + 4)], Imm32{0});
        else a.xor_(ebp, ebp);
    }

    // One pass: the body, then the branch out to `notTaken` (a BRA loop has none: its pass ends
    // with the slot). In the passes after the first
    // (`isLater`), where the branch alone reads the T that the last instruction sets, the
    // flags decide the branch and T is not set: its value is known wherever the loop goes on
    // or leaves (SetKnownT).
    void Pass(int notTaken, bool isLater) {
        MemoryState memory{start, 0};
        ForgetKnownValues();  // the pass is entered from the boundary too
        int lastT = -1;
        uint32_t paired = length;  // the second of a pair written as one
        for (uint32_t i = 0; i < length; ++i) {
            if (i == branch || i == paired) continue;  // a delayed branch's slot comes before its test
            // A pair is written as one only past the interrupt test and before the branch.
            if (i > firstPlain && i + 1 < branch && Pair(i, i + 1, memory)) {
                paired = i + 1;
                lastT = -1;
                continue;
            }
            isSetTLeftOut = isLater && isTOnlyAtEnd && i + 2 == length;
            lastT = Instruction(i, memory);
            isSetTLeftOut = false;
            if (i != firstPlain) continue;
            if (isTestLeftOut) {
                memory = {start + 2 * i, i};  // as the test leaves it
                continue;
            }
            InterruptTest(i, 0, memory);
            lastT = -1;  // the test's compare leaves other flags
        }
        if (!isBra) {
            Condition isT = kNotEqual;
            if (lastT >= 0) isT = Condition(lastT);
            else a.test(Gp32(kT), Gp32(kT));
            a.jcc(isBranchOnTClear ? isT : Condition(isT ^ 1), notTaken);
        }
        if (testsAtEnd) EndTest(length, start);
    }

    // The timer's step that a chain's blocks count themselves (TimerStepAtEntry in
    // templates.S), with the count in edx: when the deadline is not 0, the count is below the
    // frame loop's next event, the step is due there (timerNext) and the timer's grant has a
    // step left, the step is counted against it, the next one noted, and the deadline moves
    // on to the nearer of the next step and the event; then on at `again`. Else on past this
    // code, with nothing changed. Touches eax, ecx and esi.
    //
    // Every pass is `length` instructions long, so after this step the timer steps at the end
    // of every `period`-th pass, period = the divider rounded up to whole passes, until the
    // event or the last granted step. At the dividers a program selects the loop takes all of
    // those steps at once instead of one: it notes the step's count in timerCycles and the
    // period at [rsp + 12], and sets timerNext and the deadline where the step path would
    // stand after the last of them. Settle counts the steps that came due against the grant before anything
    // but the loop can look at the timer.
    void QuietTimerStep(int again) {
        const int other = a.NewLabel(), single = a.NewLabel(), granted = a.NewLabel();
        StepTests(other);
        for (const uint32_t divider : {8u, 32u, 128u}) {
            a.mov(ecx, (divider + length - 1) / length * length);  // the period
            a.cmp(esi, int32_t(divider));
            a.jcc(kEqual, granted);
        }
        a.jmp(single);

        // ecx the period, esi the divider: the deadline after the last step granted, at the
        // step's count + (quiet steps - 1) periods + the divider, or the event if nearer.
        const int deadline = a.NewLabel();
        a.Bind(granted);
        a.mov(dword[rsp + 12], ecx);
        StepsLeftInto(kRcx);
        a.imul(ecx, dword[rsp + 12]);
        a.sub(ecx, dword[rsp + 12]);
        a.add(ecx, esi);
        a.jmp(deadline);

        // One step, as the chain's way out makes it; the deadline at the count + the divider
        // or the event if nearer.
        a.Bind(single);
        SingleStep();
        a.Bind(deadline);
        StepDeadline();
        a.jmp(again);
        a.Bind(other);
    }

    // Whether the timer's step at the count in edx may be made here: a deadline other than 0,
    // the count below the event (left in eax), the step due and a quiet step left; on to
    // `other` when not (a deadline reached where no step is due is where the grant may run
    // out, which the ways out's logic looks at again). Then the divider in esi. Touches rcx.
    void StepTests(int other) {
        a.cmp(OperandOf(Field(kDeadline)), int32_t(0));
        a.jcc(kEqual, other);
        a.mov(eax, OperandOf(Field(kEventDeadline)));
        a.cmp(edx, eax);
        a.jcc(kAboveOrEqual, other);
        a.cmp(edx, OperandOf(Field(kTimerNext)));
        a.jcc(kBelow, other);
        StepsLeftInto(kRcx);
        a.jcc(kEqual, other);
        a.mov(esi, OperandOf(Field(kTimerDivider)));
    }
    // `reg` = the granted steps not made yet, with ZF set when there are none.
    void StepsLeftInto(int reg) {
        a.mov(Gp32(reg), OperandOf(Field(kTimerGrantedSteps)));
        a.sub(Gp32(reg), OperandOf(Field(kTimerStepsMade)));
    }
    // One step counted against the grant, as the chain's way in counts it; then ecx the
    // divider.
    void SingleStep() {
        a.add(OperandOf(Field(kTimerStepsMade)), int32_t(1));
        a.mov(ecx, esi);
    }
    // The timer advanced to the count in edx, its next step at the count + ecx, and the
    // deadline there or at the event in eax if nearer (summed in 64 bits, as the step path
    // sums them).
    void StepDeadline() {
        a.mov(OperandOf(Field(kTimerCycles)), edx);
        a.add(rcx, rdx);
        a.mov(OperandOf(Field(kTimerNext)), ecx);
        a.cmp(rcx, rax);
        a.cmov(kBelow, eax, Operand(ecx));
        a.mov(OperandOf(Field(kDeadline)), eax);
    }

    // A region's or a trace's subroutine for a block end that reached the deadline, with the
    // count in edx: the step of QuietTimerStep's single way counted, the steps after it taken
    // at once (TakeRegionSteps) and ZF clear; else ZF set and nothing changed. A region's
    // blocks differ in length, so its steps are not granted by periods. Keeps edx; touches
    // eax, ecx, esi and rdi (loaded again). A trace that takes no steps at once (the
    // recompiler counts none) only counts the one step.
    void RegionQuietStep() {
        const int other = a.NewLabel();
        a.Bind(quietStep);
        StepTests(other);
        SingleStep();
        StepDeadline();
        if (takesSteps) TakeRegionSteps();
        a.test(esp, esp);  // ZF clear
        a.ret();
        a.Bind(other);
        a.xor_(eax, eax);  // ZF set
        a.ret();
    }

    // A region's steps after the one just made at the count in edx (with the divider in esi,
    // the deadline in eax): taken at once up to a limit L, the nearer of the event and the
    // count + the timer's granted steps left times the divider (each step lies at least the
    // divider past the one before), so that every step made below L is quiet and comes before
    // the event (the block end that reaches the event is the frame loop's, which makes a step
    // due there with its work). While taken, r11 holds the instructions left to the next
    // step less 1, from the running block's start: each block end subtracts its length, and
    // a borrow is a step there, counted in ebp or [rsp + 4] with r11 moved to [rsp] (the divider
    // less 1), the rest of the count dropped; the copy of the deadline is L, so that reaching
    // it goes the slow way, which counts the steps against the grant (SettleRegion). Not
    // taken (L not past the next step's deadline), the copy is the deadline. Sets the
    // frame's words (past the return address) and r15 for the block that follows; keeps edx,
    // touches eax, ecx and rdi (loaded again).
    void TakeRegionSteps() {
        const int none = a.NewLabel(), set = a.NewLabel();
        a.mov(edi, Operand(eax));  // the deadline
        a.mov(eax, OperandOf(Field(kEventDeadline)));
        StepsLeftInto(kRcx);
        a.imul(rcx, Operand(rsi));
        a.add(rcx, rdx);
        a.cmp(rax, rcx);
        a.cmov(kGreater, rax, Operand(rcx));  // L
        a.lea(rcx, rdx + rsi);  // the next step's deadline
        a.cmp(rax, rcx);
        a.jcc(kLessOrEqual, none);
        a.lea(ecx, rsi - 1);
        a.mov(dword[rsp + 8], ecx);
        a.mov(r11d, ecx);
        ClearStepsTaken(8);
        a.jmp(set);
        a.Bind(none);
        a.mov(eax, Operand(edi));  // the deadline
        a.Bind(set);
        a.mov(dword[rsp + 16], eax);
        a.sub(eax, edx);
        a.mov(Gp32(kInstructionsLeft), eax);
        a.mov(Gp64(kWorkRam), OperandOf(Field(kWorkRamHigh), Width::k64));
    }
    // The region's settle subroutine, with eax the count at the start of the block that r11
    // counts from: the steps made under TakeRegionSteps counted against the timer's grant, as the step
    // path would have counted them one by one (the last one's count noted, the deadline the
    // divider past it or the event if nearer), and none taken at once any more. Touches eax.
    void SettleRegion() {
        const int none = a.NewLabel(), revoke = a.NewLabel();
        BindSettle();
        a.push(rcx);
        a.cmp(dword[rsp + 16], -1);  // granted?
        a.jcc(kEqual, none);
        if (isTrace) a.cmp(dword[rsp + 20], 0);  // steps made?
        else a.test(ebp, ebp);
        a.jcc(kEqual, revoke);
        a.sub(eax, dword[rsp + 16]);
        a.add(eax, Operand(r11d));  // the last step's count
        a.mov(OperandOf(Field(kTimerCycles)), eax);
        a.mov(ecx, dword[rsp + 16]);
        a.lea(eax, rax + rcx + 1);
        a.mov(OperandOf(Field(kTimerNext)), eax);
        a.cmp(eax, OperandOf(Field(kEventDeadline)));
        a.cmov(kAbove, eax, dword[FieldAt(kEventDeadline)]);  // the event if nearer
        a.mov(OperandOf(Field(kDeadline)), eax);
        if (isTrace) {
            a.mov(eax, dword[rsp + 20]);
            a.add(OperandOf(Field(kTimerStepsMade)), eax);
        } else {
            a.add(OperandOf(Field(kTimerStepsMade)), ebp);
        }
        a.Bind(revoke);
        ClearStepsTaken(16);
        a.mov(dword[rsp + 16], Imm32{-1});
        a.mov(r11d, 0xFFFFFFFFu);
        a.Bind(none);
        a.pop(rcx);
        a.ret();
    }


    // The subroutine that counts the steps taken at once that came due by the count in eax
    // (see QuietTimerStep): those at counts up to it, each against the timer's grant as the
    // step path counts it (the step's count noted), with the deadline moved on as after the
    // last of them; then none are taken at once any more. Nothing when none are. Touches eax.
    void Settle() {
        const int granted = a.NewLabel();
        BindSettle();
        a.cmp(dword[rsp + 20], 0);  // the period, past the return address
        a.jcc(kNotEqual, granted);
        a.ret();
        a.Bind(granted);
        a.push(rdx);
        a.push(rcx);
        a.mov(ecx, dword[rsp + 36]);  // the period
        a.sub(eax, OperandOf(Field(kTimerCycles)));
        a.xor_(edx, edx);
        a.div(ecx);  // eax = the steps due - 1
        a.imul(ecx, eax);
        a.add(ecx, OperandOf(Field(kTimerCycles)));
        a.mov(OperandOf(Field(kTimerCycles)), ecx);  // the last step's count
        a.add(eax, 1);
        a.add(OperandOf(Field(kTimerStepsMade)), eax);
        a.mov(eax, OperandOf(Field(kTimerDivider)));
        // Summed in 64 bits, as the step path sums them.
        a.add(rax, rcx);
        a.mov(OperandOf(Field(kTimerNext)), eax);
        a.mov(edx, OperandOf(Field(kEventDeadline)));
        a.cmp(rax, rdx);
        a.cmov(kBelow, edx, Operand(eax));
        a.mov(OperandOf(Field(kDeadline)), edx);
        a.mov(dword[rsp + 36], Imm32{0});
        a.pop(rcx);
        a.pop(rdx);
        a.ret();
    }
    // The same where a trace's block end of edi instructions is counted in r15 but not in r11,
    // with its count in `reg`: the steps up to the block's start. Touches eax.
    void SettleAtBlockStart(int reg) {
        a.mov(eax, Operand(Gp32(reg)));
        a.sub(eax, edi);
        a.call(settle);
    }
    // The granted steps due before a way out or a call out in the pass: those at the ends of
    // the passes before it. Touches eax.
    void SettleAtPassStart() {
        if (blockExit || (isTrace && !takesSteps)) return;  // nothing is granted in a block, nor in a trace that takes no steps
        a.call(settleAtPassStart);
    }
    // The settle subroutine's ways in: settleAtPassStart, which takes the count at the pass's
    // start (as PassStartInto, past the return address), and settle, with the count in eax.
    void BindSettle() {
        a.Bind(settleAtPassStart);
        PassStartInto(kRax, 8);
        a.Bind(settle);
    }

    // T where the passes after the first leave it unset: the value that goes on with the
    // loop, or the one that leaves it.
    enum KnownT { kGoesOn, kLeaves };
    void SetKnownT(KnownT known) {
        if (!isTOnlyAtEnd) return;
        const bool isSet = (known == kLeaves) == isBranchOnTClear;
        a.mov(r12d, isSet ? 1u : 0u);
    }
    // The kept registers loaded again after a call out, then RunBoundaryNext(count); in a
    // trace, through its subroutine.
    void LoadKeptAfterCall(int32_t count) {
        if (boundaryCall >= 0) {
            a.call(boundaryCall);
            return;
        }
        LoadKept();
        RunBoundaryNext(count);
    }
    // After a call out in a pass: no instructions left, the count kept in the copy of the
    // deadline, so that the boundary runs after the pass. Touches ecx. A block has no
    // boundary: it gives back what the write-back before the call took from its count, so
    // that the register file holds the count at its end again.
    void RunBoundaryNext(int32_t count, uint8_t depth = 0) {
        if (blockExit) {
            a.add(OperandOf(Field(kCycles)), int32_t(int32_t(length) - count));
            return;
        }
        PassStartInto(kRcx, depth);
        a.mov(dword[rsp + (8 + depth)], ecx);
        a.xor_(Gp32(kInstructionsLeft), Gp32(kInstructionsLeft));
        // A trace's guards are tested at the boundary after a call out.
        if (isTrace) a.mov(dword[rsp + (12 + depth)], Imm32{1});
    }

    Place PlaceOf(uint8_t offset) const {
        if (offset < kSr && armPlaces[offset / 4] >= 0) return In(armPlaces[offset / 4]);
        for (int i = 0; i < int(kept.size()); ++i)
            if (kept[i] == offset) return In(keptRegisters[i]);
        return Field(offset);
    }
    Place Rn(uint32_t word) const { return PlaceOf(uint8_t((word >> 8 & 0xF) * 4)); }
    Place Rm(uint32_t word) const { return PlaceOf(uint8_t((word >> 4 & 0xF) * 4)); }
    Place R0() const { return PlaceOf(0); }

    // The kept registers (those live), rdi and rsi (where it holds the store map) from the
    // register file, at the entry and after each call.
    void LoadKept() {
        if (loadKeptCall >= 0) {
            a.call(loadKeptCall);
            return;
        }
        MoveLiveKept(kLoad);
        if (touchesMemory) a.mov(Gp64(kWorkRam), OperandOf(Field(kWorkRamHigh), Width::k64));
        LoadStoreMap();
        if (takesSteps) a.mov(r11d, 0xFFFFFFFFu);  // no step granted
    }
    // The borrowed host registers that the loop keeps SH-2 registers in, and rbp where a region
    // counts the steps taken at once there: saved into the register file (at the entry), or
    // put back. A block borrows none.
    void BorrowHostRegisters(Transfer transfer) {
        if (blockExit) return;
        for (size_t i = 0; i < kept.size(); ++i)
            if (const uint8_t field = BorrowedFieldOf(keptRegisters[i])) MoveField(transfer, Gp64(keptRegisters[i]), field);
        if (takesSteps && !isTrace) MoveField(transfer, Gp64(kStepsTaken), BorrowedFieldOf(kStepsTaken));
    }
    // `reg` to the register-file field at `offset` (kSave) or back (kLoad).
    void MoveField(Transfer transfer, Gp reg, uint8_t offset) {
        const Mem field{FieldAt(offset), reg.width};
        if (transfer == kSave) a.mov(field, reg);
        else a.mov(reg, field);
    }
    // lea dst, [base + displacement], in its fixed-length form (base r8-r11 or r13-r15, or any
    // other register but rsp and r12).
    void LeaFromRegister(int dst, int base, int32_t displacement) {
        a.lea(Gp32(dst), (Gp64(base) + displacement).Long().WithRex());
    }
    // lea dst, [base + index * 2^scale + displacement] in its fixed-length form (base and
    // index any register but rsp), of 64 bits with `isWide`.
    void LeaFromSum(int dst, int base, int index, int32_t displacement, bool isWide = false, int scale = 0) {
        a.lea(isWide ? Gp64(dst) : Gp32(dst), (Gp64(base) + Gp64(index) * (1 << scale) + displacement).Long().WithRex());
    }
    // The bytes in place at `at` for an access through `reg`: [rdi + rcx + displacement],
    // [rcx + scaled * 4 + displacement] or [rdi + displacement32]; with a REX prefix for esi.
    Address InWorkRam(int reg, InPlace at) const {
        Address address = at.isKnown      ? (rdi + at.displacement).Long()
                          : at.scaled >= 0 ? rcx + Gp64(at.scaled) * 4 + at.displacement
                                           : rdi + rcx + at.displacement;
        return reg == kRsi ? address.WithRex() : address;
    }

    // `reg` = the count at the start of the pass: the copy of the deadline less the
    // instructions left; from a subroutine `depth` bytes of return addresses in.
    void PassStartInto(int reg, uint8_t depth = 0) {
        a.mov(Gp32(reg), dword[rsp + (8 + depth)]);
        a.sub(Gp32(reg), r15d);
    }
    // The kept registers, the count (the pass's start plus `count`), blockStart (the pass's
    // start plus `blockStart`) and PC into the register file, and the borrowed host registers
    // put back. Touches no other host register but eax. A block, whose register file holds
    // the count at its end, takes back the instructions from `count` on, and leaves
    // blockStart as the exit that entered it set it.
    void WriteBack(int32_t count, int32_t blockStart, uint32_t pc) {
        if (writeBackCountCall >= 0) {
            a.call(writeBackCountCall);
            if (count) a.add(OperandOf(Field(kCycles)), int32_t(count));
            if (blockStart) a.add(OperandOf(Field(kBlockStart)), int32_t(blockStart));
            StoreImmediate(kPc, pc);
            return;
        }
        WriteBackKept();
        if (blockExit) {
            a.sub(OperandOf(Field(kCycles)), int32_t(int32_t(length) - count));
            StoreImmediate(kPc, pc);
            return;
        }
        PassStartInto(kRax);
        a.mov(OperandOf(Field(kCycles)), eax);
        if (count) a.add(OperandOf(Field(kCycles)), int32_t(count));
        a.mov(OperandOf(Field(kBlockStart)), eax);
        if (blockStart) a.add(OperandOf(Field(kBlockStart)), int32_t(blockStart));
        StoreImmediate(kPc, pc);
    }

    // MACL into the register file from the register that keeps its copy, where one does.
    void StoreMaclCopy() {
        if (maclCopy >= 0) a.mov(dword[FieldAt(kMacl)], Gp32(PlaceOf(uint8_t(maclCopy * 4)).reg));
    }
    // The register (by number) that the STS MACL right after the MUL.L at `index` copies MACL
    // into, where the product may go there straight and MACL stay its copy: in a loop of one
    // block, with that register kept and MACL not, and no interrupt test between the two
    // (the first pass tests after the first plain instruction); -1 elsewhere.
    int ProductCopyOf(uint32_t index) const {
        if (blockExit || !regionBlocks.empty() || PlaceOf(kMacl).IsRegister()) return -1;
        if (index == firstPlain || index + 1 >= length || index + 1 == branch) return -1;
        const uint32_t next = words[index + 1];
        if (Sh2OpOf(next) != Sh2Op::StsMacl || !Rn(next).IsRegister()) return -1;
        return int(next >> 8 & 0xF);
    }

    // A loop of one block that stores keeps the store map's address in rsi.
    bool IsStoreMapInRsi() const { return hasStores && !blockExit && regionBlocks.empty(); }
    void LoadStoreMap() {
        if (!IsStoreMapInRsi()) return;
        a.movabsAddress(rsi, reinterpret_cast<uint64_t>(HighRamStoreMap(recompiler.highRamLookup.get())));
    }

    // The kept registers into the register file and the borrowed host registers put back; in
    // a trace, through its subroutine.
    void WriteBackKept() {
        if (writeBackCall >= 0) {
            a.call(writeBackCall);
            return;
        }
        MoveLiveKept(kSave);
        StoreMaclCopy();
        BorrowHostRegisters(kLoad);
    }
    // The live kept registers loaded from their register-file fields, or written back.
    void MoveLiveKept(Transfer transfer) {
        for (size_t i = 0; i < kept.size(); ++i)
            if (liveKept >> i & 1) MoveField(transfer, Gp32(keptRegisters[i]), kept[i]);
    }

    // mov dword [rbx + offset], value.
    void StoreImmediate(uint8_t offset, uint32_t value) { a.mov(dword[FieldAt(offset)], Imm32{int32_t(value)}); }

    void Piece(const Sh2Template& piece, uint32_t word = 0) {
        const size_t at = a.bytes.size();
        a.bytes.resize(at + piece.Length());
        CopyPatchedTemplate(piece, word, a.bytes.data() + at, recompiler.highRamLookup.get());
        for (int i = 0; i < piece.lookupPlaceCount; ++i) a.NoteAddressAt(uint32_t(at + piece.lookupPlaces[i]), 8);
    }
    // ChainTo `pc`, unlinked: its first way on links it; with `selfLinks`, a way to the
    // block's own start is linked to the code past its prologue from the first.
    void Chain(uint32_t pc, bool selfLinks = false) {
        const size_t at = a.bytes.size();
        Piece(GluePiece(Sh2Glue::ChainTo, true));
        CompiledBlock** entry = recompiler.LookupEntry(pc);
        std::memcpy(&a.bytes[at + kSh2ChainEntryPlace], &entry, sizeof entry);
        a.NoteAddressAt(uint32_t(at + kSh2ChainEntryPlace), sizeof entry);
        std::memcpy(&a.bytes[at + kSh2ChainPcPlace], &pc, sizeof pc);
        std::memcpy(&a.bytes[at + kSh2ChainDeadlinePcPlace], &pc, sizeof pc);
        if (!selfLinks || pc != slot->startAddress) return;
        const int32_t link = int32_t(at + kSh2ChainLinkPlace);
        const int32_t displacement = int32_t(GluePiece(Sh2Glue::BlockPrologue, true).Length()) - (link + 4);
        std::memcpy(&a.bytes[size_t(link)], &displacement, sizeof displacement);
    }

    // A call to `entry` through its address in the pool, with the register file as its
    // argument in `cpuArgument`.
    void Call(const void* entry, int cpuArgument) {
        a.mov(Gp64(cpuArgument), rbx);
        const uint64_t address = reinterpret_cast<uint64_t>(entry);
        auto pooled = std::find_if(pool.begin(), pool.end(), [&](const auto& item) { return item.first == address; });
        if (pooled == pool.end()) pooled = pool.insert(pool.end(), {address, a.NewLabel()});
        a.call(qword[RipTo(pooled->second)]);
    }

    // The interrupt test after the first plain instruction: nothing pending is one compare; a level
    // above the mask goes to the slow way, where the register file is made up to date first.
    // `from` is the index of the block's first instruction.
    void InterruptTest(uint32_t index, uint32_t from, MemoryState& memory) {
        maclInRaxFor = length;  // its slow way comes back with eax and ecx changed
        offsetInRcx = {};
        a.cmp(OperandOf(Field(kPending)), int32_t(0));
        const int slow = a.NewLabel(), back = a.NewLabel();
        a.jcc(kNotEqual, slow);
        a.Bind(back);
        memory = {AddressOf(index), index - from};
        const MemoryState at = memory;
        slowWays.push_back([this, slow, back, at, live = liveKept, macl = maclCopy] {
            a.Bind(slow);
            liveKept = live;
            maclCopy = macl;
            if (isTrace) {
                TakeInTrace(Sh2Glue::InterruptTestGlue, at.count, at.pc, back);
                return;
            }
            a.movzx(eax, byte[FieldAt(kSr)]);
            a.cmp(OperandOf(Field(kPending)), eax);
            a.jcc(kBelowOrEqual, back);
            SettleAtPassStart();
            WriteBack(int32_t(at.count), 0, at.pc);
            Piece(GluePiece(Sh2Glue::InterruptTestGlue, true));
            LoadKeptAfterCall(int32_t(at.count));
            a.jmp(back);
        });
    }

    // The interrupt test at the end of a block without a plain instruction, going on to `pc`
    // with `count` instructions of the running block made (EndInterruptTest): nothing pending
    // is one compare, as at the first plain instruction.
    void EndTest(uint32_t count, uint32_t pc) {
        maclInRaxFor = length;
        offsetInRcx = {};
        a.cmp(OperandOf(Field(kPending)), int32_t(0));
        const int slow = a.NewLabel(), back = a.NewLabel();
        a.jcc(kNotEqual, slow);
        a.Bind(back);
        slowWays.push_back([this, slow, back, count, pc, macl = maclCopy] {
            a.Bind(slow);
            maclCopy = macl;
            if (isTrace) {
                TakeInTrace(Sh2Glue::EndInterruptTest, count, pc, back);
                return;
            }
            a.movzx(eax, byte[FieldAt(kSr)]);
            a.cmp(OperandOf(Field(kPending)), eax);
            a.jcc(kBelowOrEqual, back);
            SettleAtPassStart();
            SetKnownT(kGoesOn);
            WriteBack(int32_t(count), 0, pc);
            Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
            LoadKeptAfterCall(int32_t(count));
            a.jmp(back);
        });
    }

    // dst = src.
    void Move(Place dst, Place src) {
        if (dst.IsRegister() && src.IsRegister() && dst.reg == src.reg) return;
        if (dst.IsRegister()) {
            a.mov(Gp32(dst.reg), OperandOf(src));
            return;
        }
        if (!src.IsRegister()) {
            a.mov(eax, OperandOf(src));
            src = In(kRax);
        }
        a.mov(OperandOf(dst), Gp32(src.reg));
    }
    // dst = dst `operation` src: a register dst takes src as its r/m operand. Only a move comes
    // before it, so the carry flag reaches adc and sbb as it was.
    void Arithmetic(Binary operation, Place dst, Place src) {
        if (dst.IsRegister()) {
            if (operation == Binary::kTest) a.test(OperandOf(src), Gp32(dst.reg));
            else a.alu(Alu(operation), Gp32(dst.reg), OperandOf(src));
            return;
        }
        if (!src.IsRegister()) {
            a.mov(eax, OperandOf(src));
            src = In(kRax);
        }
        if (operation == Binary::kTest) a.test(OperandOf(dst), Gp32(src.reg));
        else a.alu(Alu(operation), OperandOf(dst), Gp32(src.reg));
    }
    void SetT(Condition condition) {
        if (!isSetTLeftOut) a.set(condition, r12d);
        tCondition = condition;
    }
    // eax = src's byte or word (`from`), sign- or zero-extended, then dst = eax.
    void Extend(bool isSigned, Width from, Place dst, Place src) {
        const int target = dst.IsRegister() ? dst.reg : kRax;
        if (isSigned) a.movsx(Gp32(target), OperandOf(src, from));
        else a.movzx(Gp32(target), OperandOf(src, from));
        if (target == kRax) Move(dst, In(kRax));
    }
    // dst = src, then `operation` on the register that holds it.
    template <typename Operation>
    void Unary(Place dst, Place src, Operation operation) {
        const int target = dst.IsRegister() ? dst.reg : kRax;
        Move(In(target), src);
        operation(target);
        if (target == kRax) Move(dst, In(kRax));
    }

    // The address of an access: its base register (by number), displacement and whether R0
    // is added.
    struct AccessAddress {
        int base = -1;  // -1 for none
        int32_t displacement = 0;
        bool plusR0 = false;
        bool operator==(const AccessAddress&) const = default;
    };
    // The address less work RAM high's start, into ecx.
    void DecodeOffset(AccessAddress address) {
        const Place base = PlaceOf(uint8_t(address.base * 4));
        const int32_t offset = address.displacement - 0x06000000;
        if (base.IsRegister() && !address.plusR0) {
            LeaFromRegister(kRcx, base.reg, offset);
            return;
        }
        if (base.IsRegister() && R0().IsRegister()) {
            LeaFromSum(kRcx, base.reg, R0().reg, offset);
            return;
        }
        Move(In(kRcx), base);
        if (address.plusR0) a.add(ecx, OperandOf(R0()));
        a.add(ecx, int32_t(offset));
    }
    // The address with R0 added into its displacement where MOVA made R0 a constant (a
    // table that MOVA addressed).
    AccessAddress Folded(AccessAddress address) const {
        if (!address.plusR0 || !knownR0) return address;
        return {address.base, address.displacement + int32_t(*knownR0), false};
    }
    // The same, where ecx does not hold it yet (offsetInRcx).
    void OffsetInto(AccessAddress address) {
        address = Folded(address);
        if (offsetInRcx == address) return;
        DecodeOffset(address);
        offsetInRcx = address;
    }
    // A load of `size` bytes, Byte and Word sign-extended, into `target`, from the address
    // that OffsetInto left in ecx, as READ in templates.S makes it: work RAM high straight from
    // its buffer, the rest through the memory routine. With `scaled`, R0's host register, which
    // SHLL2 has not shifted yet, the address as ScaledLoad left it instead: its offset in rax,
    // of 64 bits, and rcx the buffer's address less four times R0; the slow way shifts R0
    // first, as the chained run has it there.
    // `target` = the value of `size` bytes in place at `at`: sign-extended as the SH-2 loads
    // it, or zero-extended where an EXTU follows (Pair).
    void ReadInPlace(int target, uint32_t size, InPlace at) {
        const Address bytes = InWorkRam(target, at);
        if (size == 4 && HostHasMovbe()) {
            a.movbe(Gp32(target), dword[bytes]);
        } else if (size == 4) {
            a.mov(Gp32(target), dword[bytes]);
            Bswap(target);
        }
        if (size == 2) {
            a.movzx(Gp32(target), word[bytes]);
            a.rol(Gp16(target), 8);
            if (!isZeroExtending) a.movsx(Gp32(target), Gp16(target));
        }
        if (size == 1 && isZeroExtending) a.movzx(Gp32(target), byte[bytes]);
        if (size == 1 && !isZeroExtending) a.movsx(Gp32(target), byte[bytes]);
    }
    void Read(int target, uint32_t size, const MemoryState& memory, int scaled = -1) {
        const int slow = a.NewLabel(), back = a.NewLabel();
        if (!isReadInPlace) {
            // The last offset read in place.
            if (scaled >= 0) a.aluAccumulator(Alu::kCmp, rax, int32_t(0x100000 - size));
            else a.cmp(ecx, Imm32{int32_t(0x100000 - size)});
            a.jcc(kAbove, slow);
        }
        ReadInPlace(target, size, {.scaled = scaled});
        const bool isZero = isZeroExtending;
        a.Bind(back);
        if (isReadInPlace) return;
        const void* routine = size == 4 ? reinterpret_cast<const void*>(&Sh2ReadLong)
                              : size == 2 ? reinterpret_cast<const void*>(&Sh2ReadWord)
                                          : reinterpret_cast<const void*>(&Sh2ReadByte);
        const MemoryState at = memory;
        const int resume = ResumeOf(back);
        slowWays.push_back([this, slow, resume, at, routine, target, size, isZero, scaled, live = liveKept,
                            macl = maclCopy, decoded = offsetInRcx] {
            a.Bind(slow);
            liveKept = live;
            maclCopy = macl;
            if (scaled >= 0) {
                a.mov(ecx, eax);  // the address's offset, of 32 bits
                a.shl(Gp32(scaled), 2);
            }
            SettleAtPassStart();
            WriteBack(int32_t(at.count), 0, at.pc);
            a.lea(edi, rcx + 0x06000000);
            Call(routine, kRsi);
            LoadKeptAfterCall(int32_t(at.count));
            // ecx as the fast way leaves it, for the accesses after it at the same address.
            if (decoded.base >= 0) DecodeOffset(decoded);
            const Gp value = size == 2 ? ax : al;
            if (size == 4) a.mov(Gp32(target), Operand(eax));
            else if (isZero) a.movzx(Gp32(target), value);
            else a.movsx(Gp32(target), value);
            a.jmp(resume);
        });
    }
    // The store of `value` at `address`, as the twins' STORE makes it: in place in work RAM high
    // where no block starts at the bytes (CodeLookup::NamesBlockAt, made inline on the store
    // map), else through the memory routine, which clears the lookups of the bytes written
    // (and then the boundary after the pass looks at this block's own). Where a load from the
    // same address left its offset in ecx, the store compares that: the address less the
    // region's start, unmasked, so that a mirror or an address past the buffer, which the
    // load took through its routine, goes through the store's too.
    // Where the store map is found at ecx's offset: rsi + rcx where rsi holds the map; rcx
    // and the map's address as the displacement where that address fits 32 bits; else rax +
    // rcx with the map's address loaded into rax.
    enum class MapBase { kInRsi, kAtDisplacement, kInRax };
    MapBase StoreMapBase() {
        if (IsStoreMapInRsi()) return MapBase::kInRsi;
        const uint64_t map = reinterpret_cast<uint64_t>(HighRamStoreMap(recompiler.highRamLookup.get()));
        if (map + kRamLookupSize <= 0x80000000) return MapBase::kAtDisplacement;
        a.movabsAddress(rax, map);
        return MapBase::kInRax;
    }
    // The address of the store map's byte `at` past ecx's offset, `map` from StoreMapBase.
    Address StoreMapAt(MapBase map, int32_t at) const {
        if (map == MapBase::kAtDisplacement) {
            const uint64_t address = reinterpret_cast<uint64_t>(HighRamStoreMap(recompiler.highRamLookup.get()));
            return (rcx * 1 + int32_t(uint32_t(address) + uint32_t(at))).OfProcess();
        }
        return (map == MapBase::kInRsi ? rsi : rax) + rcx + at;
    }
    // The register a store of `size` bytes takes `value` from, loaded: its own host register
    // where MOVBE stores a long, else edx.
    int StoreSourceOf(uint32_t size, Place value) {
        const int from = size == 4 && HostHasMovbe() && value.IsRegister() ? value.reg : kRdx;
        Move(In(from), value);
        return from;
    }
    // The store of `size` bytes from `from` (StoreSourceOf) in place at `at`.
    void StoreInPlace(uint32_t size, int from, InPlace at) {
        if (size == 4 && HostHasMovbe()) {
            a.movbe(dword[InWorkRam(from, at)], Gp32(from));
        } else if (size == 4) {
            Bswap(kRdx);
            a.mov(dword[InWorkRam(kRdx, at)], edx);
        }
        if (size == 2) {
            a.rol(dx, 8);
            a.mov(word[InWorkRam(kRdx, at)], dx);
        }
        if (size == 1) a.mov(byte[InWorkRam(kRdx, at)], dl);
    }
    void Write(uint32_t size, const MemoryState& memory, AccessAddress address, Place value) {
        const int slow = a.NewLabel(), back = a.NewLabel();
        const int from = StoreSourceOf(size, value);
        address = Folded(address);
        const bool isDecoded = offsetInRcx != address;
        if (isDecoded) DecodeOffset(address);
        offsetInRcx = {};
        a.cmp(ecx, Imm32{int32_t(kWorkRamHighInPlaceLimit)});
        const int mirror = isDecoded ? a.NewLabel() : slow, mapped = a.NewLabel();
        a.jcc(kAbove, mirror);
        if (isDecoded) {
            // The region as the page map decodes it (IsWorkRamHighAddress), bits 28 and 29
            // free: with them cleared, an offset in place has no bit above its low 20. A
            // mirror's store is rare: its offset is masked out of the way.
            slowWays.push_back([this, mirror, mapped, slow] {
                a.Bind(mirror);
                a.and_(ecx, int32_t(0xCFFFFFFF));
                a.cmp(ecx, Imm32{int32_t(kWorkRamHighInPlaceLimit)});
                a.jcc(kAbove, slow);
                a.jmp(mapped);
            });
        }
        a.Bind(mapped);
        // The bytes' marks in the store map, all 0 when none of them starts a block.
        const MapBase map = StoreMapBase();
        a.cmp(Mem{StoreMapAt(map, 0), Width(size)}, 0);
        a.jcc(kNotEqual, slow);
        StoreInPlace(size, from, {});
        a.Bind(back);
        const void* routine = size == 4 ? reinterpret_cast<const void*>(&Sh2WriteLong)
                              : size == 2 ? reinterpret_cast<const void*>(&Sh2WriteWord)
                                          : reinterpret_cast<const void*>(&Sh2WriteByte);
        const MemoryState at = memory;
        const int resume = ResumeOf(back);
        slowWays.push_back([this, slow, resume, at, routine, address, from, live = liveKept, macl = maclCopy] {
            a.Bind(slow);
            liveKept = live;
            maclCopy = macl;
            // The routine's address and value, while the registers hold the pass's values: a
            // loop's write-back puts the host registers it borrowed back. A block borrows none,
            // and may keep a register in rsi, which its write-back stores first.
            const auto arguments = [&] {
                Move(In(kRdi), PlaceOf(uint8_t(address.base * 4)));
                if (address.plusR0) a.add(edi, OperandOf(R0()));
                if (address.displacement) a.add(edi, int32_t(address.displacement));
                Move(In(kRsi), In(from));
            };
            if (!blockExit) arguments();
            SettleAtPassStart();
            WriteBack(int32_t(at.count), 0, at.pc);
            if (blockExit) arguments();
            Call(routine, kRdx);
            LoadKeptAfterCall(int32_t(at.count));
            a.jmp(resume);
        });
    }
    // Where the slow way of the access at `back` (of the instruction being written) goes on
    // after its call: at `back`, or in a pass that leaves the interrupt test out, at the same
    // place in the first pass's code when the access comes at or before the test, so that what
    // the call raised is tested where the chained run tests it.
    int ResumeOf(int back) {
        if (isTrace) {
            // A trace's block's copy without its test is written first: it makes the labels
            // that the copy with the test binds (TraceBlock).
            if (isTestLeftOut && writing <= leftOutTestAt) return firstPassResumes[writing] = a.NewLabel();
            if (isFirstPass && firstPassResumes[writing] >= 0) a.Bind(std::exchange(firstPassResumes[writing], -1));
            return back;
        }
        if (isFirstPass) firstPassResumes[writing] = back;
        return isTestLeftOut && writing <= leftOutTestAt ? firstPassResumes[writing] : back;
    }
    // Where a load into `dst` lands: its own host register when it has one.
    static int TargetOf(Place dst) { return dst.IsRegister() ? dst.reg : kRax; }
    // dst = the word or long at work RAM high's `offset`, known now.
    void LiteralInto(Place dst, uint32_t size, uint32_t offset) {
        ReadInPlace(TargetOf(dst), size, {.displacement = int32_t(offset), .isKnown = true});
        Move(dst, In(TargetOf(dst)));
    }
    void LoadInto(Place dst, uint32_t size, const MemoryState& memory) {
        Read(TargetOf(dst), size, memory);
        Move(dst, In(TargetOf(dst)));
    }
    // Appends the instruction; returns the condition whose flags set T when it set T last,
    // else -1.
    int Instruction(uint32_t index, MemoryState& memory) {
        const uint32_t word = words[index];
        const Sh2Instruction& instruction = Sh2InstructionOfWord(word);
        writing = index;
        const Place n = Rn(word), m = Rm(word), r0 = R0();
        const int rn = int(word >> 8 & 0xF), rm = int(word >> 4 & 0xF);
        const int32_t immediate = int32_t(int8_t(word));
        const int32_t unsignedImmediate = int32_t(word & 0xFF);
        const int32_t d4 = int32_t(word & 0xF);
        const uint32_t size = instruction.access.bytes;
        if (instruction.NeedsCycles()) memory.count = index - blockFirst;  // a store counts first
        if (Sh2LoopWrittenRegisters(word) & 1) knownR0.reset();
        // In a block or a trace, what reads PC finds its own address there, as its template does.
        if ((blockExit || isTrace) && instruction.ReadsPc()) memory.pc = AddressOf(index);
        const uint32_t pcPlus4 = AddressOf(index) + 4;
        tCondition = -1;
        // A product stored into MACL in the register file is still in eax for the STS right after it.
        const bool isMaclInRax = maclInRaxFor == index;
        maclInRaxFor = length;
        // The STS MACL whose register the MUL.L before it wrote its product into.
        const bool isProductCopy = productCopyAt == index;
        productCopyAt = length;
        if (maclCopy >= 0 && !isProductCopy) {
            // MACL kept as a register's copy goes into the register file before anything reads
            // it or writes that register, and is dropped where MACL is written.
            const Sh2Use macl = UsesOf(instruction)->macl;
            const bool isCopyWritten = Sh2LoopWrittenRegisters(word) >> maclCopy & 1;
            if (macl & kSh2Read || isCopyWritten) StoreMaclCopy();
            if (macl != kSh2Unused || isCopyWritten) maclCopy = -1;
        }
        // rol, ror, shl, sar, shl, shr by one (the digit of the D1 group); T = the bit shifted out.
        const auto shiftByOne = [&](Shift operation) {
            a.shift(operation, OperandOf(n));
            SetT(kBelow);
        };
        const auto shift = [&](Shift operation, uint8_t count) { a.shift(operation, OperandOf(n), count); };
        using enum Sh2Op;
        switch (instruction.op) {
        case Clrt: a.xor_(Gp32(kT), Gp32(kT)); break;
        case Nop: break;
        case Sett: a.mov(r12d, 1u); break;
        case CmpPl: Arithmetic(Binary::kTest, n, n); SetT(kGreater); break;
        case CmpPz: Arithmetic(Binary::kTest, n, n); SetT(kGreaterOrEqual); break;
        case Dt:
            a.dec(OperandOf(n));
            SetT(kEqual);
            break;
        case Movt: Move(n, In(kT)); break;
        case Rotl: shiftByOne(Shift::kRol); break;
        case Rotr: shiftByOne(Shift::kRor); break;
        case Shal: case Shll: shiftByOne(Shift::kShl); break;
        case Shar: shiftByOne(Shift::kSar); break;
        case Shlr: shiftByOne(Shift::kShr); break;
        case Shll2: shift(Shift::kShl, 2); break;
        case Shlr2: shift(Shift::kShr, 2); break;
        case Shll8: shift(Shift::kShl, 8); break;
        case Shlr8: shift(Shift::kShr, 8); break;
        case Shll16: shift(Shift::kShl, 16); break;
        case Shlr16: shift(Shift::kShr, 16); break;
        case StsMach: Move(n, PlaceOf(kMach)); break;
        case StsMacl:
            if (!isProductCopy) Move(n, isMaclInRax ? In(kRax) : PlaceOf(kMacl));
            break;
        case LdsMach: Move(PlaceOf(kMach), n); break;
        case LdsMacl: Move(PlaceOf(kMacl), n); break;
        case Add: Arithmetic(Binary::kAdd, n, m); break;
        case And: Arithmetic(Binary::kAnd, n, m); break;
        case Or: Arithmetic(Binary::kOr, n, m); break;
        case Sub: Arithmetic(Binary::kSub, n, m); break;
        // T into the carry (bt r12d, 0), adc or sbb, T = the carry or borrow out.
        case Addc: case Subc:
            CarryIsT();
            Arithmetic(instruction.op == Addc ? Binary::kAdc : Binary::kSbb, n, m);
            SetT(kBelow);
            break;
        case Xor: Arithmetic(Binary::kXor, n, m); break;
        case CmpEq: Arithmetic(Binary::kCmp, n, m); SetT(kEqual); break;
        case CmpHs: Arithmetic(Binary::kCmp, n, m); SetT(kAboveOrEqual); break;
        case CmpGe: Arithmetic(Binary::kCmp, n, m); SetT(kGreaterOrEqual); break;
        case CmpHi: Arithmetic(Binary::kCmp, n, m); SetT(kAbove); break;
        case CmpGt: Arithmetic(Binary::kCmp, n, m); SetT(kGreater); break;
        case Tst: Arithmetic(Binary::kTest, n, m); SetT(kEqual); break;
        case ExtsB: Extend(true, Width::k8, n, m); break;
        case ExtsW: Extend(true, Width::k16, n, m); break;
        case ExtuB: Extend(false, Width::k8, n, m); break;
        case ExtuW: Extend(false, Width::k16, n, m); break;
        case Mov: Move(n, m); break;
        case MulL:
            if (const int copy = ProductCopyOf(index); copy >= 0) {
                // The product straight into the register that STS MACL copies it into.
                const int product = PlaceOf(uint8_t(copy * 4)).reg;
                if (n.IsRegister() && n.reg == product) {
                    a.imul(Gp32(product), OperandOf(m));
                } else if (m.IsRegister() && m.reg == product) {
                    a.imul(Gp32(product), OperandOf(n));
                } else {
                    a.mov(Gp32(product), OperandOf(m));
                    a.imul(Gp32(product), OperandOf(n));
                }
                maclCopy = copy;
                productCopyAt = index + 1;
                break;
            }
            a.mov(eax, OperandOf(m));
            a.imul(eax, OperandOf(n));
            Move(PlaceOf(kMacl), In(kRax));
            maclInRaxFor = index + 1;
            break;
        case MulsW: case MuluW: {
            // The low words, sign- or zero-extended.
            if (instruction.op == MulsW) {
                a.movsx(eax, OperandOf(m, Width::k16));
                a.movsx(ecx, OperandOf(n, Width::k16));
            } else {
                a.movzx(eax, OperandOf(m, Width::k16));
                a.movzx(ecx, OperandOf(n, Width::k16));
            }
            offsetInRcx = {};
            a.imul(eax, Operand(ecx));
            Move(PlaceOf(kMacl), In(kRax));
            maclInRaxFor = index + 1;
            break;
        }
        case Neg: Unary(n, m, [&](int target) { a.neg(Gp32(target)); }); break;
        case Not: Unary(n, m, [&](int target) { a.not_(Gp32(target)); }); break;
        case SwapB: Unary(n, m, [&](int target) { a.rol(Gp16(target), 8); }); break;
        case SwapW: Unary(n, m, [&](int target) { a.rol(Gp32(target), 16); }); break;
        case MovBStore: case MovWStore: case MovLStore:
            Write(size, memory, {rn}, m);
            break;
        case MovBLoad: case MovWLoad: case MovLLoad:
            OffsetInto({rm});
            LoadInto(n, size, memory);
            break;
        case MovBLoadPostIncrement: case MovWLoadPostIncrement: case MovLLoadPostIncrement: {
            // Rm goes up before the value lands in Rn, so with m = n Rn ends as the value.
            const int target = rm == rn ? kRax : TargetOf(n);
            OffsetInto({rm});
            Read(target, size, memory);
            a.add(OperandOf(m), int32_t(size));
            Move(n, In(target));
            break;
        }
        case MovBStorePreDecrement: case MovWStorePreDecrement: case MovLStorePreDecrement:
            // Rm is read before Rn goes down, so with m = n the old value is stored.
            Write(size, memory, {rn, -int32_t(size)}, m);
            a.sub(OperandOf(n), int32_t(size));
            break;
        case MovBStoreR0Indexed: case MovWStoreR0Indexed: case MovLStoreR0Indexed:
            Write(size, memory, {rn, 0, true}, m);
            break;
        case MovBLoadR0Indexed: case MovWLoadR0Indexed: case MovLLoadR0Indexed:
            OffsetInto({rm, 0, true});
            LoadInto(n, size, memory);
            break;
        case MovBLoadDisplacement: case MovWLoadDisplacement:
            OffsetInto({rm, d4 * int32_t(size)});
            LoadInto(r0, size, memory);
            break;
        case MovBStoreDisplacement: case MovWStoreDisplacement:
            Write(size, memory, {rm, d4 * int32_t(size)}, r0);
            break;
        case MovLStoreDisplacement:
            Write(4, memory, {rn, d4 * 4}, m);
            break;
        case MovLLoadDisplacement:
            OffsetInto({rm, d4 * 4});
            LoadInto(n, 4, memory);
            break;
        case AndImmediate: a.and_(OperandOf(r0), int32_t(unsignedImmediate)); break;
        case OrImmediate: a.or_(OperandOf(r0), int32_t(unsignedImmediate)); break;
        case XorImmediate: a.xor_(OperandOf(r0), int32_t(unsignedImmediate)); break;
        case CmpEqImmediate: a.cmp(OperandOf(r0), int32_t(immediate)); SetT(kEqual); break;
        case TstImmediate:
            // The immediate is a byte, zero-extended.
            a.test(OperandOf(r0, Width::k8), uint32_t(unsignedImmediate));
            SetT(kEqual);
            break;
        case AddImmediate: a.add(OperandOf(n), int32_t(immediate)); break;
        case MovImmediate:
            a.mov(OperandOf(n), Imm32{int32_t(immediate)});
            break;
        // Only in a block: the address is known when it is translated.
        case Mova:
            a.mov(OperandOf(r0), Imm32{int32_t((pcPlus4 & ~3u) + uint32_t(unsignedImmediate) * 4)});
            knownR0 = (pcPlus4 & ~3u) + uint32_t(unsignedImmediate) * 4;
            return tCondition;
        case MovWLoadPcRelative: case MovLLoadPcRelative: {
            offsetInRcx = {};
            // The address less work RAM high's start.
            const uint32_t offset = (size == 4 ? (pcPlus4 & ~3u) : pcPlus4) + uint32_t(unsignedImmediate) * size - 0x06000000;
            if (offset <= 0x100000 - size) {
                // A literal in work RAM high, read in place with no test: its address is known now.
                LiteralInto(n, size, offset);
                break;
            }
            a.mov(ecx, offset);
            LoadInto(n, size, memory);
            break;
        }
        // PR's push and pop, as a call's entry and return make them (the register is Rn's place).
        case StsLPr:
            Write(4, memory, {rn, -4}, Field(SH2_PR_FIELD));
            a.sub(OperandOf(n), int32_t(4));
            break;
        case LdsLPr:
            OffsetInto({rn});
            Read(kRax, 4, memory);
            a.add(OperandOf(n), int32_t(4));
            Move(Field(SH2_PR_FIELD), In(kRax));
            break;
        default: break;
        }
        ForgetOffsetMovedBy(word);
        return tCondition;
    }
    // Where other code comes in, neither ecx's offset nor R0's value is known.
    void ForgetKnownValues() {
        offsetInRcx = {};
        knownR0.reset();
    }
    // A register the instruction `word` wrote moves the address that ecx was known to hold.
    void ForgetOffsetMovedBy(uint32_t word) {
        const uint32_t written = Sh2LoopWrittenRegisters(word);
        if (offsetInRcx.base >= 0 && (written >> offsetInRcx.base & 1 || (offsetInRcx.plusR0 && written & 1)))
            offsetInRcx = {};
    }

    Sh2Recompiler& recompiler;
    CompiledBlock* slot;
    const std::vector<uint32_t>& words;
    std::vector<RegionBlock> regionBlocks;  // empty for a loop of one block; a kept run's blocks
    const Sh2KeptBlockExit* blockExit;      // an ordinary block's (in a kept run, the one being written's), null for a loop
    std::vector<Sh2KeptBlockPart> parts;    // a kept run's blocks' exits, in order (WriteBlock)
    bool isTrace;                           // a trace's blocks (WriteTrace)
    // A region, and a trace where the recompiler counts the timer's steps: the steps granted
    // are taken at once, counted in r11 with [rsp], and in rbp or [rsp + 4] (TakeRegionSteps).
    bool takesSteps;
    const int* keptRegisters;               // the host registers of `kept`, in its order
    std::vector<int> blockLabels;
    std::vector<int> testedLabels;  // a trace's ways in that test for interrupts (TraceBlock)
    std::vector<std::function<void()>> testedCopies;  // and the copies there, written after the blocks
    int fallsInto = -1;  // the trace's block whose code follows the way on being written, -1 for none
    std::vector<bool> isBlockWritten;  // the blocks whose code is written, in the order written
    int chosenNext = -1;  // the block to write next, chosen by the one being written (-1: the first not written)
    uint32_t start;  // the address of words[0]: the slot's start but in a trace
    uint32_t length;
    bool isBra;       // the loop ends in BRA and its slot, never leaving
    bool isDelayed;   // the loop ends in BRA, BF/S or BT/S and its slot, else in BF or BT
    uint32_t branch;  // the branch back's index
    std::vector<uint8_t> kept;
    bool hasStores = false;
    bool touchesMemory = true;  // reads or writes memory, through work RAM high's buffer or not
    uint32_t liveKept = ~0u;    // bit k: kept[k] holds its SH-2 register (in a block, not before it is loaded or written)
    Emitter a;
    int head = -1;
    int guards = -1;  // a trace's guards subroutine
    // A trace's subroutines that write the kept registers back and load them again, and its
    // way out (TraceSubroutines); -1 elsewhere.
    int writeBackCall = -1, loadKeptCall = -1, leaveTail = -1;
    int writeBackCountCall = -1, boundaryCall = -1;  // the same with the count, and after a call out
    int interruptTakeTail = -1, endTakeTail = -1;  // where TakeInTrace goes on, once used
    int enterTail = -1, arrival = -1;  // the shared rest of EnterCheck's slow way, and ArriveAt's
    // By instruction, where a trace's BF or BT there decides its way, its block counted (-1 until
    // asked for); the host register that stands for each SH-2 register in a select's arm (-1: its own place).
    std::vector<int> decisions;
    std::unordered_map<int, bool> isDecisionWritten;
    // The entries that Call calls, each with the label of its address after the code (a call
    // through it takes 6 bytes where loading the address takes 12).
    std::vector<std::pair<uint64_t, int>> pool;
    std::array<int, 16> armPlaces = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // By block, whether it was filed when the trace was translated (a select runs copies of
    // blocks that no check enters).
    std::vector<bool> isBlockFiled;
    std::vector<bool> isAwaitedBySelect;  // a select waits for the block to be filed (Select)
    uint32_t blockFirst = 0;  // the first instruction of the trace's block being written
    int settle = -1, settleAtPassStart = -1;
    int quietStep = -1;
    uint32_t longestBlock = 0;  // of a region
    // The first plain instruction (where the interrupt test is), `length` when none is.
    uint32_t firstPlain = length;
    bool testsAtEnd = false;  // of a loop of one block
    bool isTOnlyAtEnd = false;
    bool isBranchOnTClear = false;
    bool isSetTLeftOut = false;
    bool isTwoPassesAtOnce = false;
    // The passes after the first of a loop of one block leave the interrupt test out, and so
    // does a trace's block entered from another's end; while they are written, isTestLeftOut,
    // with the instruction the test follows in leftOutTestAt.
    bool isTestLeftOut = false;
    uint32_t leftOutTestAt = 0;
    bool isFirstPass = false;           // while the first pass of such a loop is written
    std::vector<int> firstPassResumes;  // by instruction: where its access's slow way goes on in the first pass
    uint32_t writing = 0;               // the instruction being written
    uint32_t maclInRaxFor = length;     // the instruction that finds MACL's value in eax, `length` for none
    AccessAddress offsetInRcx;          // the access whose offset ecx holds, as its fast way leaves it
    // A loop of one block keeps MACL as the copy that STS MACL makes of it right after a MUL.L
    // (ProductCopyOf): the register (by number) whose host register holds MACL's value while
    // the register file's may be older, -1 while the register file holds it. The register
    // file gets it with every write-back, at each boundary and before the copy is written.
    int maclCopy = -1;
    uint32_t productCopyAt = length;  // the STS MACL of such a copy, `length` for none
    bool isTargetStashed = false;  // a kept block's computed target, in the pending word (PendingBranch)
    bool isZeroExtending = false;  // a byte or word load is zero-extended (Pair)
    bool isReadInPlace = false;    // a load's offset was tested in place already (Select)
    bool isSelectInSelect = false;  // a select made where another's way ends (Select)
    // In a block, R0's value where MOVA set it and nothing wrote R0 since, else empty.
    std::optional<uint32_t> knownR0;
    int tCondition = -1;
    std::vector<std::function<void()>> slowWays;
    bool hasStackRun = false, hasSelect = false;  // for FormName
    const Label slotStart = BoundAtStart(a);  // the code's first byte
};

}  // namespace

bool Sh2LoopTakesRecord(int record) { return Sh2InstructionOf(Sh2Op(record)).MayLoop(); }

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
              const std::vector<LoopWriter::RegionBlock>& blocks) {
        std::vector<uint32_t> addresses;
        for (const LoopWriter::RegionBlock& block : blocks) addresses.push_back(start + 2 * block.first);
        return Take(recompiler, addresses, words, blocks) == blocks.size();
    }
    // How many of the blocks (at `addresses`) come before the first one after the first that
    // has no lookup or is filed from other words; the entries of those after the first are taken.
    size_t Take(Sh2Recompiler& recompiler, const std::vector<uint32_t>& addresses, const std::vector<uint32_t>& words,
                const std::vector<LoopWriter::RegionBlock>& blocks) {
        size_t b = 1;
        for (; b < blocks.size(); ++b) {
            const LoopWriter::RegionBlock block = blocks[b];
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
    const uint32_t start = slot->startAddress;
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
    std::vector<LoopWriter::RegionBlock> blocks;
    for (const uint32_t first : firsts) {
        // No block starts at a slot: its branch's block runs it.
        if (first >= length || isSlot[first]) return false;
        uint32_t last = first;
        while (!isEnd[last]) ++last;
        blocks.push_back({first, last});
    }
    InnerEntries inside;
    if (!inside.Find(recompiler, start, words, blocks)) return false;
    LoopWriter writer(recompiler, slot, words, blocks);
    if (!writer.WriteRegion(inside.isFiled)) return false;
    inside.Guard(recompiler, slot, writer.guardPlaces);
    return true;
}

// The blocks of a trace from the slot's start, each from its first word to its last (a BF or
// BT, or the slot of BRA, BSR, JSR or RTS), in the order found; the words from `origin` (the
// start, or a called block's address before it) on: those of the loop's words read (from the
// start on), and of the blocks; any other reads as NOP, so that only the blocks count there
// where the kept registers are chosen.
struct TraceShape {
    std::vector<LoopWriter::RegionBlock> blocks;
    std::vector<uint32_t> words;
    uint32_t origin = 0;
    std::vector<uint32_t> returns;  // the addresses past its calls
    std::vector<LoopWriter::KnownCall> calls;  // the JSRs whose targets CallTarget found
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
TraceShape FindTrace(Sh2Processor& cpu, uint32_t start, bool reachesFar) {
    TraceShape shape;
    std::unordered_map<uint32_t, uint32_t> read;
    uint32_t loopRead = start;  // past the last of the loop's words read
    const std::function<uint32_t(uint32_t)> wordAt = [&](uint32_t address) {
        if (address >= start && address - start < 2 * kLongestLoop) loopRead = std::max(loopRead, address + 2);
        const auto found = read.find(address);
        if (found != read.end()) return found->second;
        return read[address] = Sh2ReadWord(address, &cpu) & 0xFFFF;
    };
    // Where the words that a block starting at `address` may take end: past the longest loop's
    // words from the start or a call's target before it; 0 outside them.
    std::vector<uint32_t> windows = {start};
    const auto windowEnd = [&](uint32_t address) {
        uint32_t end = 0;
        for (const uint32_t window : windows)
            if (address >= window && address - window < 2 * kLongestLoop) end = std::max(end, window + 2 * kLongestLoop);
        return end;
    };
    std::vector<uint32_t> pending = {start}, seen = {start};
    std::vector<uint32_t>& returns = shape.returns;
    const auto reach = [&](uint32_t address) {
        if (address == start) shape.isClosed = true;
        if (address % 2 || !windowEnd(address)) return;
        if (std::find(seen.begin(), seen.end(), address) != seen.end()) return;
        seen.push_back(address);
        pending.push_back(address);
    };
    const auto call = [&](uint32_t target, uint32_t returnAddress) {
        if (reachesFar && !windowEnd(target) && (target - start < kFarthestCall || start - target <= kFarthestCall))
            windows.push_back(target);
        reach(target);
        if (std::find(returns.begin(), returns.end(), returnAddress) == returns.end()) returns.push_back(returnAddress);
        reach(returnAddress);
    };
    for (size_t next = 0; next < pending.size(); ++next) {
        const uint32_t first = pending[next];
        const uint32_t end = windowEnd(first);
        uint32_t at = first;
        while (at < end && Sh2KeptBlockTakes(Sh2InstructionOfWord(wordAt(at)))) at += 2;
        if (at >= end) continue;
        const uint32_t word = wordAt(at);
        const Sh2Op op = Sh2OpOf(word);
        if (op == Sh2Op::Bf || op == Sh2Op::Bt) {
            shape.blocks.push_back({first, at});
            reach(at + 2);
            reach(Target8(word, at));
            continue;
        }
        const bool isCall = op == Sh2Op::Bsr || (reachesFar && op == Sh2Op::Jsr);
        if ((op != Sh2Op::Bra && op != Sh2Op::Rts && !isCall) || at + 2 >= end) continue;
        const Sh2Instruction& slotInstruction = Sh2InstructionOfWord(wordAt(at + 2));
        if (!slotInstruction.MayLoop() || slotInstruction.kind != kSh2KindPlain) continue;
        shape.blocks.push_back({first, at + 2});
        if (op == Sh2Op::Rts) continue;
        if (op == Sh2Op::Jsr) {
            const uint32_t target = CallTarget(cpu, first, at, word, wordAt);
            if (!target) continue;
            shape.calls.push_back({at, target});
            call(target, at + 4);
            continue;
        }
        if (op == Sh2Op::Bra) reach(Target12(word, at));
        else call(Target12(word, at), at + 4);
    }
    if (!reachesFar && returns.size() > 1) returns.clear();
    // A block whose every way leaves the trace is left to its own translation: the ways into
    // it leave there instead, and the trace's code stays short.
    const auto isBlockAt = [&](uint32_t address) {
        return std::any_of(shape.blocks.begin(), shape.blocks.end(),
                           [&](const LoopWriter::RegionBlock& block) { return block.first == address; });
    };
    const auto goesOn = [&](const LoopWriter::RegionBlock& block) {
        if (block.first == start) return true;
        const uint32_t word = wordAt(block.last);
        const uint32_t at = block.last;
        const Sh2Op op = Sh2OpOf(word);
        if (op == Sh2Op::Bf || op == Sh2Op::Bt) return isBlockAt(at + 2) || isBlockAt(Target8(word, at));
        const uint32_t branch = wordAt(at - 2);
        if (Sh2OpOf(branch) == Sh2Op::Rts) return std::any_of(returns.begin(), returns.end(), isBlockAt);
        if (Sh2OpOf(branch) == Sh2Op::Jsr) {
            const auto known = std::find_if(shape.calls.begin(), shape.calls.end(),
                                            [&](const LoopWriter::KnownCall& call) { return call.at == at - 2; });
            return known != shape.calls.end() && isBlockAt(known->target);
        }
        return isBlockAt(Target12(branch, at - 2));
    };
    for (auto dead = shape.blocks.end(); (dead = std::find_if_not(shape.blocks.begin(), shape.blocks.end(), goesOn)) !=
                                         shape.blocks.end();)
        shape.blocks.erase(dead);
    // The words from the first block's address, the start's among them, on past the last word read.
    shape.origin = start;
    uint32_t end = loopRead;
    for (const LoopWriter::RegionBlock& block : shape.blocks) {
        shape.origin = std::min(shape.origin, block.first);
        end = std::max(end, block.last + 2);
    }
    const auto inBlock = [&](uint32_t address) {
        return std::any_of(shape.blocks.begin(), shape.blocks.end(), [&](const LoopWriter::RegionBlock& block) {
            return address >= block.first && address <= block.last;
        });
    };
    for (uint32_t address = shape.origin; address < end; address += 2)
        shape.words.push_back((address >= start && address < loopRead) || inBlock(address) ? wordAt(address)
                                                                                           : kNopWord);
    for (uint32_t address = start; address < loopRead; address += 2) shape.noted.push_back(wordAt(address));
    for (LoopWriter::RegionBlock& block : shape.blocks) block = {(block.first - shape.origin) / 2, (block.last - shape.origin) / 2};
    for (LoopWriter::KnownCall& call : shape.calls) call.at = (call.at - shape.origin) / 2;
    return shape;
}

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
    const uint32_t start = slot->startAddress;
    // Only a loop that calls: a loop of one block or a region goes through TranslateLoop.
    const bool calls = std::any_of(shape.blocks.begin(), shape.blocks.end(), [&](const LoopWriter::RegionBlock& block) {
        const uint32_t branch = block.last - 1;
        return block.last > block.first &&
               (Sh2OpOf(shape.words[branch]) == Sh2Op::Bsr ||
                std::any_of(shape.calls.begin(), shape.calls.end(),
                            [&](const LoopWriter::KnownCall& call) { return call.at == branch; }));
    });
    if (!shape.isClosed || !calls || shape.blocks.empty() || shape.origin + 2 * shape.blocks[0].first != start)
        return false;
    InnerEntries inside;
    if (!inside.Find(recompiler, shape.origin, shape.words, shape.blocks)) return false;
    LoopWriter writer(recompiler, slot, shape.words, shape.blocks, nullptr, true, shape.origin);
    writer.returnAddresses = shape.returns;
    writer.calls = shape.calls;
    if (!writer.WriteTrace(inside.isFiled)) return false;
    inside.Guard(recompiler, slot, writer.guardPlaces);
    return Noted(recompiler, slot, shape.noted, true);
}

}  // namespace

bool TranslateLoop(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot) {
    const uint32_t start = slot->startAddress;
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
    std::vector<LoopWriter::RegionBlock> blocks;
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
        LoopWriter writer(recompiler, slot, run, {}, &parts[0].exit);
        if (writer.WriteBlock(parts, blocks, inside.isFiled)) {
            inside.Guard(recompiler, slot, writer.guardPlaces);
            return Noted(recompiler, slot, run, true);
        }
        if (blocks.size() == 1) return false;
        blocks.resize(1);
    }
}

bool TranslateTrace(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot) {
    if (!recompiler.LookupEntry(slot->startAddress)) return false;
    return WriteTrace(recompiler, slot, FindTrace(cpu, slot->startAddress, true)) ||
           WriteTrace(recompiler, slot, FindTrace(cpu, slot->startAddress, false));
}
