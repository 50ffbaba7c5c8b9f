#pragma once

// The base of the loop translator's writers: FormWriter holds the parts that two or more forms
// share (register keeping, loads, stores and the store map, instructions, ways out, guards,
// interrupt tests, the timer's settle), the hooks where they differ by form, which each form's
// writer answers, and what the instruction writer knows of the host registers, which a form
// changes only through its operations; the host registers the forms' code keeps its values in
// and the register file's fields. The forms are described in ARCHITECTURE.md, "Where the loop
// translator's code is".
#include "sh2/loop_translator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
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

namespace loop_writing {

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
// The code names a host register by its role below where it holds one (Gp32(kT),
// Gp32(kInstructionsLeft), Gp64(kWorkRam)), by its own name where it is scratch, an argument
// or the entering code's.
constexpr int kT = kR12;
constexpr int kInstructionsLeft = kR15;
constexpr int kKeptRegisters[] = {kR8, kR9, kR10, kR11, kR13, kR14};
constexpr int kKeptCount = int(std::size(kKeptRegisters));
// A region counts its timer's steps in r11, and those it takes at once in rbp (borrowed), and
// keeps registers in those before r11. A trace counts the steps taken in a frame word.
constexpr int kRegionKeptCount = 3;
constexpr int kStepsTaken = kRbp;
// While the steps are taken at once, r11 counts the instructions left to the next step less 1
// (TakeRegionSteps).
constexpr int kInstructionsToStep = kR11;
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
// Work RAM high's first address and its size in bytes: the code reaches it in place in its
// buffer (kWorkRam) at the address less the start.
constexpr uint32_t kWorkRamHighStart = 0x06000000;
constexpr uint32_t kWorkRamHighSize = SystemBus::kWorkRamHighSize;

// Whether the host has MOVBE (CPUID 1, ECX bit 22) and a translation made with `switches`
// uses it (isUsingMovbe): a long's load or store in work RAM high is then one instruction that
// swaps its bytes, with no bswap and the value's register left as it was. The one place the
// writers ask (loop_translator.cpp).
bool IsUsingMovbe(const Sh2TranslationSwitches& switches);
// Whether the addresses from `first` to `last` are reached by a signed 32-bit displacement: a
// lookup or store map mapped low (HighRamLookupMapping) is read at one, no address loaded
// first. The one place the writers ask (loop_translator.cpp).
bool IsInDisplacementReach(int64_t first, int64_t last);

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
inline uint8_t BorrowedFieldOf(int reg) {
    return reg == kR13 ? SH2_BORROWED_R13_FIELD : reg == kR14 ? SH2_BORROWED_R14_FIELD
                                                : reg == kRbp ? SH2_BORROWED_RBP_FIELD : 0;
}

// Where a value is: a host register, or the register-file field at `offset` ([rbx + offset]).
struct Place {
    int reg = -1;
    uint8_t offset = 0;
    bool IsRegister() const { return reg >= 0; }
};
inline Place In(int reg) { return {reg, 0}; }
inline Place Field(uint8_t offset) { return {-1, offset}; }
// The register-file field at `offset`: [rbx + offset], with a displacement byte for the first.
constexpr Address FieldAt(int offset) { return (rbx + offset).WithDisplacement(); }
// The place as an instruction's operand of `width`: the register, or [rbx + offset].
inline Operand OperandOf(Place place, Width width = Width::k32) {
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
inline const Sh2RegisterUses* UsesOf(const Sh2Instruction& instruction) {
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
inline std::vector<FieldUse> FieldsOf(uint32_t word, const Sh2RegisterUses& operands) {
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
inline uint32_t RegistersUsedBy(uint32_t word, Sh2Use use) {
    uint32_t registers = 0;
    for (const FieldUse& field : FieldsOf(word, *UsesOf(Sh2InstructionOfWord(word))))
        if ((field.use & use) && field.offset < kSr) registers |= 1u << (field.offset / 4);
    return registers;
}

// The instructions of a pass, in order: all but the branch back (the last word, or for a
// delayed branch the one before its slot).
inline std::vector<uint32_t> PassWords(const std::vector<uint32_t>& words, bool isDelayed) {
    std::vector<uint32_t> pass(words.begin(), words.end() - 1);
    if (isDelayed) pass.back() = words.back();
    return pass;
}

// Whether the last two words are a delayed branch and its slot.
inline bool EndsInDelayedBranch(const std::vector<uint32_t>& words) {
    return IsDelayedBranch(Sh2InstructionOfWord(words[words.size() - 2]).kind);
}

// The kept fields: first those whose first use in the pass is a read and that the pass
// writes (they carry a value from one pass to the next, and a chain through memory would
// bound every pass), then the others it writes (a value stored and read back waits on the
// store), each by how often they are used; last those it only reads, which a load from the
// register file gives as fast. An ordinary block (`isBlock`) runs once: nothing is carried,
// and a field used once is left in the register file, where that one use costs the same. A
// trace (`isTrace`) ranks as a block does, a field used once among them.
inline std::vector<uint8_t> ChooseKeptFields(const std::vector<uint32_t>& pass, size_t most, bool isBlock = false,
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

inline uint32_t Target8(uint32_t word, uint32_t at) { return at + 4 + uint32_t(int32_t(int8_t(word)) * 2); }
inline uint32_t Target12(uint32_t word, uint32_t at) { return at + 4 + uint32_t((int32_t(word << 20) >> 20) * 2); }

// The register file as the chained run of the block would hold it at an instruction of the
// pass: PC and the count deferred as TranslateBlock defers them.
struct MemoryState {
    uint32_t pc;
    uint32_t count;  // instructions of the pass counted in the register file
    // The instruction the count starts from (FormWriter::CountStartOf of the running block; 0
    // in a loop, and where nothing the state gives is counted).
    uint32_t first = 0;
};

// A label bound where the code starts.
inline Label BoundAtStart(Emitter& a) {
    const Label start = a.NewLabel();
    a.Bind(start);
    return start;
}

class FormWriter {
public:
    // The blocks of a region: each from its first instruction to the branch that ends it.
    struct RegionBlock {
        uint32_t first, last;
    };

    // How a form keeps SH-2 registers, as its writer's constructor chooses: in the host
    // registers `registers`, at most `most`, the fields ranked by ChooseKeptFields over the
    // words `ranked`: a pass's (a loop's, all but its branch back; a region's, all but its
    // last word), ranked as a loop's, or all the words (a block's: a computed way out reads
    // its register too; a trace's, which like a block keeps its most used ones, carried or
    // not: its passes are long, and its branches wait on the values it computes).
    enum class Ranking { kPass, kBlock, kTrace };
    struct Keeping {
        const int* registers;
        size_t most;
        Ranking ranking;
        std::vector<uint32_t> ranked;
    };
    // How a form's code takes the timer's steps granted to it, as its writer's constructor
    // chooses: none granted (a kept block's, and a trace's where the recompiler counts no
    // steps), granted (a loop's, by periods: QuietTimerStep), or granted and taken at once,
    // counted in r11 with [rsp], and in rbp or [rsp + 4] (a region's, and a trace's where the
    // recompiler counts the steps: TakeRegionSteps).
    enum class Steps { kNotGranted, kGranted, kTakenAtOnce };

    // The shared parts of the writer of `words` into `slot`, in `blocks` (a region's, a
    // trace's, a kept run's; a kept block's one; none for a loop of one block), `isFiled`
    // saying of each block after the first whether it was filed when the form was translated;
    // its steps granted as `steps` says; the words start at `origin` (a trace's may start
    // before the slot's start).
    FormWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
               std::vector<RegionBlock> blocks, const std::vector<bool>& isFiled, Keeping keeping, Steps steps,
               uint32_t origin)
        : recompiler(recompiler), slot(slot), words(words), regionBlocks(std::move(blocks)), steps(steps),
          keptRegisters(keeping.registers),
          isRsiInKeptList(std::find(keeping.registers, keeping.registers + keeping.most, kRsi) !=
                          keeping.registers + keeping.most),
          start(origin), length(uint32_t(words.size())),
          kept(ChooseKeptFields(keeping.ranked, keeping.most, keeping.ranking != Ranking::kPass,
                                keeping.ranking == Ranking::kTrace)) {
        isBlockFiled = {true};
        isBlockFiled.insert(isBlockFiled.end(), isFiled.begin(), isFiled.end());
    }

    // Whether the timer's steps are granted to the form's code, so that a way out or a call
    // out settles them first (SettleAtPassStart).
    bool GrantsSteps() const { return steps != Steps::kNotGranted; }
    // Whether the steps granted are taken at once, counted in r11 (TakeRegionSteps).
    bool TakesStepsAtOnce() const { return steps == Steps::kTakenAtOnce; }

    // A guard for each block after the first: a jump over a jump to `failed`, its
    // displacement noted in guardPlaces; once the block's entry is cleared, the recompiler
    // sets that displacement to 0, and the guard falls into the jump to `failed`.
    void GuardJumps(int failed);
    void GuardJump(int failed);
    // A region's or a trace's entry and blocks, then `dropped`, where a failed guard at the
    // entry gives way.
    void EnterAndWriteBlocks(int dropped);
    // The first block not written yet, -1 once all are.
    int NextToWrite() const;
    // A guard found its block gone: the loop gives way (Sh2ReplaceRunningLoop) and returns
    // before it has run anything, PC at its start (the linked way in sets none).
    void GiveWay();

    // The long in `reg` byte-swapped, as the SH-2 holds it.
    void Bswap(int reg);
    // Writes the instructions at `index` and `next` (the one after it, or past a direct
    // exit's branch its slot) as one where that is shorter, and returns true; else writes
    // nothing. Two shifts of one register the same way by 2, 8
    // or 16 are one shift by their sum (they leave T as it was); a byte or word load into a
    // register and the EXTU of that register of the same size are one zero-extending load.
    bool Pair(uint32_t index, uint32_t second, MemoryState& memory);
    // SHLL2 R0 (`word`), then a load @(R0,Rm) into R0 (`next`) from a kept Rm: R0 as the
    // shift leaves it is read only as the load's index, which the load can scale itself.
    bool IsScaledLoad(uint32_t word, uint32_t next) const;
    // The load of `size` bytes at `base` + 4 * R0 into R0, R0 not shifted yet: the address read
    // at [rcx + R0 * 4], rcx the buffer's address plus `base` less work RAM high's start, and
    // beside it the offset in rax, of 64 bits and exact, so that a sum that wraps around 32 bits
    // goes the slow way as one past work RAM high does. The loaded value waits only on R0.
    void ScaledLoad(uint32_t size, int base, const MemoryState& memory);
    // 2, 8 or 16 where `op` is the first, second or third of the shifts given, else 0.
    static int ShiftCount(Sh2Op op, Sh2Op by2, Sh2Op by8, Sh2Op by16);

    // Where the writer left the guards' jump displacements (GuardJump: a region's, a trace's or
    // a kept run's), in the order of the blocks after the first.
    std::vector<uint32_t> guardPlaces;

    virtual ~FormWriter() = default;

protected:
    // T where the passes after the first leave it unset: the value that goes on with the
    // loop, or the one that leaves it.
    enum KnownT { kGoesOn, kLeaves };

    // Whether the form's host registers for kept ones hold rsi, so that a call out's arguments
    // are moved after its write-back (Write).
    bool KeepsRegisterInRsi() const { return isRsiInKeptList; }

    // The check at the start of block `b`'s copy, a jump to its slow way until the recompiler
    // makes it a NOP: there, with the register file as a chain's way on
    // into the block leaves it, Sh2EnterInnerBlock with the block's note (after the slow way)
    // says whether the copy runs on, or else the way on goes into the block itself.
    void EnterCheck(size_t b);

    // The slot's start as every block's: the prologue, then, where the recompiler counts the
    // timer's steps, the step at the block end that came in, where the ways in that skip the
    // prologue come in.
    void Prologue();

    // ZF set while the lookup entry of the slot's start still names this slot (a store through a
    // memory routine may have cleared it). Touches eax and ecx.
    void CompareOwnEntry();
    // The register file at the instruction `index` of `block`, the count from the block's count
    // start (CountStartOf).
    MemoryState StateAt(RegionBlock block, uint32_t index) const {
        const uint32_t first = CountStartOf(block);
        return {AddressOf(index), index - first, first};
    }
    // The region's or trace's block whose first instruction is at `address`, or -1 when none is.
    int BlockStartingAt(uint32_t address) const;
    // Where a trace's block branches: its last instruction, or the one before a delayed branch's slot.
    uint32_t BranchOf(RegionBlock block) const;
    // CF = T (bt r12d, 0).
    void CarryIsT() { a.bt(Gp32(kT), 0); }

    // The slow ways and the settle subroutine after the code; the code into the slot, false
    // when it does not fit.
    bool Finish();
    // `reg` = where the loop's next block end has more to do than go on: the timer's next step
    // (which the chain's exits leave to the block they go on into, and a loop counts itself),
    // or the deadline if nearer.
    void StepOrDeadlineInto(int reg);
    // The flags of the count in edx against StepOrDeadlineInto's count (in eax).
    void CompareWithStepOrDeadline();
    // With the count in edx below the deadline: a fresh copy of the deadline and the
    // instructions left to it; on at `tested`, where given, while an interrupt waits above the
    // mask. The caller writes the way on past it.
    void GoOnToDeadline(int tested = -1);
    // A reached deadline at the end of a block of `blockLength` instructions, on to `pc`,
    // through the ways out's logic with the registers written back: out, or on at `boundary`
    // with the registers loaded again when the deadline moved on.
    void DeadlineOut(uint32_t blockLength, uint32_t pc, int boundary);

    // A block end of `blockLength` instructions where the steps granted are taken at once
    // (TakeRegionSteps): r11 less the length, a borrow a step there.
    void CountTakenStep(uint32_t blockLength);
    // After r11's subtraction: a borrow is a step, counted in ebp (a trace, which keeps an
    // SH-2 register in rbp, counts them in [rsp + 4]) with r11 moved to [rsp] (the divider less
    // 1, or -1 while none are taken at once), the rest of the count dropped. A region counts in
    // a register, where no block end's count waits on the last one's store.
    void StepOnBorrow();
    // No steps taken, from a subroutine `depth` bytes in.
    void ClearStepsTaken(uint8_t depth = 0);
    // The carry of r11's subtraction added to the steps taken (StepOnBorrow).
    void CountStepTaken() { a.adc(StepsTakenAt(0), 0); }
    // ZF set where no steps were taken, from a subroutine `depth` bytes in (SettleRegion).
    void TestStepsTaken(uint8_t depth);
    // The steps taken added to the timer's steps made, from a subroutine `depth` bytes in;
    // touches eax (SettleRegion).
    void AddStepsTakenToMade(uint8_t depth);

    // Whether the timer's step at the count in edx may be made here: a deadline other than 0,
    // the count below the event (left in eax), the step due and a quiet step left; on to
    // `other` when not (a deadline reached where no step is due is where the grant may run
    // out, which the ways out's logic looks at again). Then the divider in esi. Touches rcx.
    void StepTests(int other);
    // `reg` = the granted steps not made yet, with ZF set when there are none.
    void StepsLeftInto(int reg);
    // One step counted against the grant, as the chain's way in counts it; then ecx the
    // divider.
    void SingleStep();
    // The timer advanced to the count in edx, its next step at the count + ecx, and the
    // deadline there or at the event in eax if nearer (summed in 64 bits, as the step path
    // sums them).
    void StepDeadline();

    // A region's or a trace's subroutine for a block end that reached the deadline, with the
    // count in edx: the step of QuietTimerStep's single way counted, the steps after it taken
    // at once (TakeRegionSteps) and ZF clear; else ZF set and nothing changed. A region's
    // blocks differ in length, so its steps are not granted by periods. Keeps edx; touches
    // eax, ecx, esi and rdi (loaded again). A trace that takes no steps at once (the
    // recompiler counts none) only counts the one step.
    void RegionQuietStep();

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
    void TakeRegionSteps();
    // The region's settle subroutine, with eax the count at the start of the block that r11
    // counts from: the steps made under TakeRegionSteps counted against the timer's grant, as the step
    // path would have counted them one by one (the last one's count noted, the deadline the
    // divider past it or the event if nearer), and none taken at once any more. Touches eax.
    void SettleRegion();

    // The steps due at a block end with the count in `reg`, through the settle subroutine: up
    // to that count less `less` instructions (the loop's pass end: all granted are made by
    // then; a region's block end: those up to the block's start), or, with none given, less
    // edi's (a trace's block end of edi instructions counted in r15 but not in r11). Touches
    // eax. The step at a block end of the forms whose code is granted the timer's steps (a
    // loop, a region, a trace where the recompiler counts them: a kept block is granted none);
    // SettledWriteBack makes it before a way out or a call out.
    void SettleUpTo(int reg, std::optional<int32_t> less = {});
    // The granted steps due before a way out or a call out in the pass: those at the ends of
    // the passes before it. Touches eax.
    void SettleAtPassStart();
    // The settle subroutine's ways in: settleAtPassStart, which takes the count at the pass's
    // start (as PassStartInto, past the return address), and settle, with the count in eax.
    void BindSettle();

    // A way out's or a call out's write-back (WriteBack) after the granted steps due before it
    // are settled (SettleAtPassStart), with T set to `known` where the passes leave it unset:
    // the step every form makes there.
    void SettledWriteBack(int32_t count, int32_t blockStart, uint32_t pc, std::optional<KnownT> known = {});

    // The places of an instruction's Rn, Rm and R0 (PlaceOf).
    Place Rn(uint32_t word) const { return PlaceOf(uint8_t((word >> 8 & 0xF) * 4)); }
    Place Rm(uint32_t word) const { return PlaceOf(uint8_t((word >> 4 & 0xF) * 4)); }
    Place R0() const { return PlaceOf(0); }

    // `reg` to the register-file field at `offset` (kSave) or back (kLoad).
    void MoveField(Transfer transfer, Gp reg, uint8_t offset);
    // lea dst, [base + displacement], in its fixed-length form (base r8-r11 or r13-r15, or any
    // other register but rsp and r12).
    void LeaFromRegister(int dst, int base, int32_t displacement);
    // lea dst, [base + index * 2^scale + displacement] in its fixed-length form (base and
    // index any register but rsp), of 64 bits with `isWide`.
    void LeaFromSum(int dst, int base, int index, int32_t displacement, bool isWide = false, int scale = 0);
    // The bytes in place at `at` for an access through `reg`: [rdi + rcx + displacement],
    // [rcx + scaled * 4 + displacement] or [rdi + displacement32]; with a REX prefix for esi.
    Address InWorkRam(int reg, InPlace at) const;

    // `reg` = the count at the start of the pass: the copy of the deadline less the
    // instructions left; from a subroutine `depth` bytes of return addresses in.
    void PassStartInto(int reg, uint8_t depth = 0);
    // The kept registers and the count and blockStart (WriteBackWithCount), then PC, into the
    // register file, and the borrowed host registers put back. Touches no other host register
    // but eax.
    void WriteBack(int32_t count, int32_t blockStart, uint32_t pc);

    // rsi = the store map's address, where it holds it (IsStoreMapInRsi).
    void LoadStoreMap();

    // The live kept registers loaded from their register-file fields, or written back.
    void MoveLiveKept(Transfer transfer);

    // mov dword [rbx + offset], value.
    void StoreImmediate(uint8_t offset, uint32_t value) { a.mov(dword[FieldAt(offset)], Imm32{int32_t(value)}); }

    void Piece(const Sh2Template& piece, uint32_t word = 0);
    // ChainTo `pc`, unlinked: its first way on links it; with `selfLinks`, a way to the
    // block's own start is linked to the code past its prologue from the first.
    void Chain(uint32_t pc, bool selfLinks = false);

    // A call to `entry` through its address in the pool, with the register file as its
    // argument in `cpuArgument`.
    void Call(const void* entry, int cpuArgument);

    // The interrupt test after the first plain instruction: nothing pending is one compare; a level
    // above the mask goes to the slow way, where the register file is made up to date first.
    void InterruptTest(uint32_t index, MemoryState& memory);

    // The interrupt test at the end of a block without a plain instruction, going on to `pc`
    // with `count` instructions of the running block made (EndInterruptTest): nothing pending
    // is one compare, as at the first plain instruction.
    void EndTest(uint32_t count, uint32_t pc);

    // dst = src.
    void Move(Place dst, Place src);
    // dst = dst `operation` src: a register dst takes src as its r/m operand. Only a move comes
    // before it, so the carry flag reaches adc and sbb as it was.
    void Arithmetic(Binary operation, Place dst, Place src);
    // T = the flags' `condition`, which Instruction returns, but where the instruction being
    // written leaves T unset (LeavesTUnset).
    void SetT(Condition condition);
    // eax = src's byte or word (`from`), sign- or zero-extended, then dst = eax.
    void Extend(bool isSigned, Width from, Place dst, Place src);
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
    // What the code written so far leaves in the host registers that the instruction writer
    // uses again: the access whose offset ecx holds, as its fast way leaves it; R0's value
    // where MOVA set it and nothing wrote R0 since (in a block); the instruction that finds
    // MACL's value in eax, `length` for none. A form changes it only through the operations
    // below.
    struct HostValues {
        AccessAddress offsetInRcx;
        std::optional<uint32_t> r0;
        uint32_t maclInRaxFor;
    };
    // Nothing known: where other code comes in.
    void ForgetHostValues();
    // A slow way came back with eax and ecx changed: neither MACL's value in eax nor ecx's
    // offset is known, R0's value (an SH-2 register's) still is.
    void ForgetRaxAndRcx();
    // ecx now holds the offset of `address`, or nothing known.
    void NoteOffsetInRcx(AccessAddress address) { known.offsetInRcx = address; }
    void ForgetOffsetInRcx() { known.offsetInRcx = {}; }
    // What is known now, and the same again where code that two ways write starts from it (a
    // select's arms).
    HostValues KnownHostValues() const { return known; }
    void RestoreHostValues(const HostValues& values) { known = values; }
    // The address less work RAM high's start, into ecx.
    void DecodeOffset(AccessAddress address);
    // The address with R0 added into its displacement where MOVA made R0 a constant (a
    // table that MOVA addressed).
    AccessAddress Folded(AccessAddress address) const;
    // The same, where ecx does not hold it yet (HostValues::offsetInRcx).
    void OffsetInto(AccessAddress address);
    // `target` = the value of `size` bytes in place at `at`: sign-extended as the SH-2 loads
    // it, or zero-extended where an EXTU follows (Pair).
    void ReadInPlace(int target, uint32_t size, InPlace at);
    // A load of `size` bytes, Byte and Word sign-extended, into `target`, from the address
    // that OffsetInto left in ecx, as READ in templates.S makes it: work RAM high straight from
    // its buffer, the rest through the memory routine; only the read in place where the load's
    // offset was tested already (IsTestedInPlace). With `scaled`, R0's host register, which
    // SHLL2 has not shifted yet, the address as ScaledLoad left it instead: its offset in rax,
    // of 64 bits, and rcx the buffer's address less four times R0; the slow way shifts R0
    // first, as the chained run has it there.
    void Read(int target, uint32_t size, const MemoryState& memory, int scaled = -1);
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
    MapBase StoreMapBase();
    // The address of the store map's byte `at` past ecx's offset, `map` from StoreMapBase.
    Address StoreMapAt(MapBase map, int32_t at) const;
    // The register a store of `size` bytes takes `value` from, loaded: its own host register
    // where MOVBE stores a long, else edx.
    int StoreSourceOf(uint32_t size, Place value);
    // The store of `size` bytes from `from` (StoreSourceOf) in place at `at`.
    void StoreInPlace(uint32_t size, int from, InPlace at);
    void Write(uint32_t size, const MemoryState& memory, AccessAddress address, Place value);
    // Where a load into `dst` lands: its own host register when it has one.
    static int TargetOf(Place dst) { return dst.IsRegister() ? dst.reg : kRax; }
    // dst = the word or long at work RAM high's `offset`, known now.
    void LiteralInto(Place dst, uint32_t size, uint32_t offset);
    void LoadInto(Place dst, uint32_t size, const MemoryState& memory);
    // Appends the instruction; returns the condition whose flags set T when it set T last,
    // else -1.
    int Instruction(uint32_t index, MemoryState& memory);
    // What an instruction's word and address give it: Rn, Rm and R0's places, their numbers,
    // its immediates, its access's bytes and its PC + 4.
    struct Operands {
        Place n, m, r0;
        int rn, rm;
        int32_t immediate, unsignedImmediate, d4;
        uint32_t size;
        uint32_t pcPlus4;
    };
    Operands OperandsOf(uint32_t index) const;
    // The instructions by their kind; each returns false, writing nothing, for an instruction
    // of another.
    bool FlagAndShiftInstruction(Sh2Op op, const Operands& operands, bool isMaclInRax, bool isProductCopy);
    bool TwoRegisterInstruction(Sh2Op op, const Operands& operands, uint32_t index);
    void MultiplyLong(const Operands& operands, uint32_t index);
    bool ImmediateInstruction(Sh2Op op, const Operands& operands, MemoryState& memory);
    void MoveAddress(const Operands& operands);
    void MemoryInstruction(Sh2Op op, const Operands& operands, MemoryState& memory);
    // A register the instruction `word` wrote moves the address that ecx was known to hold.
    void ForgetOffsetMovedBy(uint32_t word);

    Sh2Recompiler& recompiler;
    CompiledBlock* slot;
    const std::vector<uint32_t>& words;
    std::vector<RegionBlock> regionBlocks;  // empty for a loop of one block; a kept run's blocks
    const Steps steps;
    const int* keptRegisters;               // the host registers of `kept`, in its order
    const bool isRsiInKeptList;             // rsi is one of them, where enough are kept
    std::vector<int> blockLabels;
    std::vector<int> testedLabels;  // a trace's ways in that test for interrupts (TraceBlock)
    std::vector<bool> isBlockWritten;  // the blocks whose code is written, in the order written
    uint32_t start;  // the address of words[0]: the slot's start but in a trace
    uint32_t length;
    std::vector<uint8_t> kept;
    // By block, whether it was filed when the form was translated (the first is the slot's own):
    // a block not filed yet is entered through a check, and a select runs copies of blocks that
    // no check enters.
    std::vector<bool> isBlockFiled;
    Emitter a;
    // The entries that Call calls, each with the label of its address after the code (a call
    // through it takes 6 bytes where loading the address takes 12).
    std::vector<std::pair<uint64_t, int>> pool;
    int settle = -1, settleAtPassStart = -1;
    int quietStep = -1;
    uint32_t writing = 0;               // the instruction being written
    bool isZeroExtending = false;  // a byte or word load is zero-extended (Pair)
    int tCondition = -1;
    std::vector<std::function<void()>> slowWays;
    const Label slotStart = BoundAtStart(a);  // the code's first byte

    // What each form's writer answers where the shared parts differ by form: the hooks, by
    // topic, each with the shared code's answer (but for Form) where a form gives none. Which
    // steps a form's code is granted and how it keeps registers are no hooks but its
    // constructor's choices (Steps, Keeping), and the blocks it is made of are given there
    // too. No form sets a flag of the base around its calls to steer the shared code: its
    // hooks answer from its own state.

    // -- The form and its code.
    // The form translated and what it holds, for gSh2GeneratedCodeObserver (Finish).
    virtual std::string Form() const = 0;
    // The subroutines a form's code calls, written after its slow ways (Finish): the settle
    // subroutine and the quiet step where the form grants itself the timer's steps.
    virtual void Subroutines() {}
    // Block `b` of a region or a trace (EnterAndWriteBlocks); the forms of one block write none.
    // Returns the block to write next where `b`'s last code goes on into one not written yet,
    // so that it falls into it (a trace's select's way on), else -1: the first not written.
    virtual int WriteBlockOf(size_t /*b*/) { return -1; }
    // What a form writes after its blocks (EnterAndWriteBlocks): a trace's copies of its blocks
    // with their interrupt tests.
    virtual void WriteAfterBlocks() {}

    // -- The entry, the blocks, and the boundary after a call out.
    // The chained entry's start: the count into the copy of the deadline, with no
    // instructions left, so that the boundary runs after the first block; no steps granted.
    // A block keeps the count in the register file instead, where it adds its length first:
    // the exit's test of it then waits on no store made late in the block.
    virtual void Enter();
    // The address of the instruction at `index`; a kept run's writer answers with its
    // block's place in memory.
    virtual uint32_t AddressOf(uint32_t index) const { return start + 2 * index; }
    // Whether block `b` has a way in that tests for interrupts apart from the one that does
    // not.
    virtual bool HasTestedWayIn(size_t /*b*/) const { return false; }
    // The instruction that the count of block `block` runs from: its own first in a region
    // and a trace, whose count starts at each block's start; the first of all in a kept run,
    // whose count is its own.
    virtual uint32_t CountStartOf(RegionBlock block) const { return block.first; }
    // EnterCheck's slow way after Sh2EnterInnerBlock said in eax whether the copy at `code` runs
    // on (the way on into the block at `address` with `count`, as StateAt counts): on into the
    // copy, or out through the block's lookup.
    virtual void AfterEnterCall(int code, uint32_t address, int32_t count);
    // Whether a select waits for block `b` to be filed (InnerBlockNote).
    virtual bool IsAwaited(size_t /*b*/) const { return false; }
    // After a call out in a pass: no instructions left, the count kept in the copy of the
    // deadline, so that the boundary runs after the pass. Touches ecx. A block has no
    // boundary: it gives back what the write-back before the call took from its count, so
    // that the register file holds the count at its end again.
    virtual void RunBoundaryNext(int32_t count, uint8_t depth = 0);

    // -- The kept registers and what the host registers hold.
    // Where the SH-2 register file's field at `offset` is kept: a host register, or the field.
    virtual Place PlaceOf(uint8_t offset) const;
    // Bit k: kept[k] holds its SH-2 register. All do in every form but a block, which loads
    // only those it reads before it writes them.
    virtual uint32_t LiveKept() const { return ~0u; }
    // The kept registers (those live), rdi (where it holds work RAM high's buffer) and rsi
    // (where it holds the store map) from the register file, at the entry and after each call.
    virtual void LoadKept();
    // The kept registers loaded again after a call out, then RunBoundaryNext(count).
    virtual void LoadKeptAfterCall(int32_t count);
    // The kept registers into the register file and the borrowed host registers put back.
    virtual void WriteBackKept();
    // The kept registers (WriteBackKept), the count (the pass's start plus `count`) and
    // blockStart (the pass's start plus `blockStart`) into the register file.
    virtual void WriteBackWithCount(int32_t count, int32_t blockStart);
    // The borrowed host registers that the loop keeps SH-2 registers in, and rbp where a region
    // counts the steps taken at once there: saved into the register file (at the entry), or
    // put back. A block borrows none.
    virtual void BorrowHostRegisters(Transfer transfer);
    // A loop of one block that stores keeps the store map's address in rsi.
    virtual bool IsStoreMapInRsi() const { return false; }
    // Whether rdi holds work RAM high's buffer, loaded with the kept registers (LoadKept).
    virtual bool IsWorkRamInRdi() const { return true; }

    // -- The instructions: the PC they read, T, the loads tested in place.
    // Whether an instruction that reads PC finds its own address there, as its template
    // does, and not the pass's deferred one (Instruction).
    virtual bool ReadsOwnPc() const { return false; }
    // Whether the instruction at `index` leaves T unset, what reads T after it reading the flags
    // it set instead: the loop's T-setter right before its branch in the passes after the
    // first, and the instructions of a select's ways, whose T is dead.
    virtual bool LeavesTUnset(uint32_t /*index*/) const { return false; }
    // T set to `known` where the passes after the first of a loop leave it unset (KnownT).
    virtual void SetKnownT(KnownT /*known*/) {}
    // Whether the load at `index` was found in place in work RAM high before its code, so that
    // it reads there with no test and no slow way: a select's loads after its join, which its
    // tests cover.
    virtual bool IsTestedInPlace(uint32_t /*index*/) const { return false; }

    // -- The slow ways: where they go on, the state they find, the interrupt's take.
    // Where the slow way of the access at `back` (of the instruction being written) goes on
    // after its call: at `back` but in a form that writes code without its interrupt test
    // (the loop's passes after the first, the trace's blocks entered from another's end).
    virtual int ResumeOf(int back) { return back; }
    // The form's own state that a slow way, written after the code, finds as its fast way left
    // it (the loop's copy of MACL, the kept block's live registers): taken where the slow way
    // is made, put back where it is written.
    virtual int StateForSlowWay() const { return -1; }
    virtual void ResumeStateOfSlowWay(int /*state*/) {}
    // An interrupt test's slow way through `glue` with `count` instructions of the running
    // block made and PC = `pc`, then back at `back`; T set to `known` where the passes leave
    // it unset (InterruptTest, EndTest).
    virtual void TakeInterrupt(Sh2Glue glue, uint32_t count, uint32_t pc, int back, std::optional<KnownT> known);

    // -- MACL kept as the copy of a product.
    // Before the instruction at `index` (Instruction): whether it is the STS MACL that copies
    // the product of the MUL.L before it, where MACL is kept as a copy; before any other, a
    // copy goes into the register file where the instruction reads MACL or writes the copy's
    // register, and is dropped where it writes MACL.
    virtual bool SettleProductCopyAt(uint32_t /*index*/) { return false; }
    // The MUL.L at `index` written with its product straight into the register that the STS
    // MACL after it copies it into, MACL kept as that copy; false, writing nothing, elsewhere.
    virtual bool MultipliesIntoProductCopy(const Operands& /*operands*/, uint32_t /*index*/) { return false; }
    // MACL into the register file from the register that keeps its copy, where a form keeps
    // one (WriteBackKept).
    virtual void StoreMaclCopy() {}

    // -- The timer's steps taken at once.
    // Where the steps taken at once are counted, from a subroutine `depth` bytes of return
    // addresses and pushes in: ebp, as a region counts them; a trace, which keeps an SH-2
    // register in rbp, counts them in the frame word at [rsp + 4].
    virtual Operand StepsTakenAt(uint8_t /*depth*/) const { return Gp32(kStepsTaken); }

private:
    HostValues known{{}, {}, length};
};

}  // namespace loop_writing
