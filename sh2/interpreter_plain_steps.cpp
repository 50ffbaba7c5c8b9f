// The interpreter's run of plain steps: fast steps, each exactly what StepMaster's fast path
// would do, run in one loop that holds PC, the countdown and the fetch window in host
// registers and executes the instruction's handler in place instead of through the table.
// One CPU's plain run takes its instructions from decoded runs (sh2/decoded_runs.h) where the
// steps left cover a whole one, and steps one at a time otherwise.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "sh2/block_cache.h"
#include "sh2/decoded_runs.h"

#include "sh2/interpreter_arithmetic.h"
#include "sh2/interpreter_branch.h"
#include "sh2/interpreter_moves.h"

using namespace sh2_interpreter;

// The handlers a plain step executes in place. They touch the registers alone, or memory that
// IsPlainAccess lets through; none of them reads the step count or ends the fast run. Those
// of the first list and the data moves go on to the next instruction (PC + 2), which the run
// takes without reading PC back; the others set PC themselves.
#define SH2_PLAIN_STRAIGHT_HANDLERS(X)                                                        \
    X(Nop) X(Add) X(AddImmediate) X(Addc) X(Addv) X(Sub) X(Subc) X(Subv) X(Neg) X(Negc) X(Dt) \
    X(And) X(AndImmediate) X(Or) X(OrImmediate) X(Xor) X(XorImmediate) X(Not) X(Tst)         \
    X(TstImmediate) X(Clrt) X(Sett) X(Movt) X(CmpEq) X(CmpGe) X(CmpGt) X(CmpHi) X(CmpHs)      \
    X(CmpPl) X(CmpPz) X(CmpEqImmediate) X(CmpStr) X(ExtsB) X(ExtsW) X(ExtuB) X(ExtuW)         \
    X(SwapB) X(SwapW) X(Xtrct) X(Rotl) X(Rotr) X(Rotcl) X(Rotcr) X(Shll) X(Shlr) X(Shar)      \
    X(Shll2) X(Shll8) X(Shll16) X(Shlr2) X(Shlr8) X(Shlr16) X(Clrmac) X(MulL) X(MulsW)        \
    X(MuluW) X(DmulsL) X(DmuluL) X(Div0s) X(Div0u) X(Div1) X(Mov) X(MovImmediate) X(Mova)
#define SH2_PLAIN_JUMPING_HANDLERS(X) X(Bf) X(Bt) X(Sleep)
#define SH2_PLAIN_REGISTER_HANDLERS(X) SH2_PLAIN_STRAIGHT_HANDLERS(X) SH2_PLAIN_JUMPING_HANDLERS(X)

// The data moves, each with its size, whether it stores, and its address.
#define SH2_PLAIN_MOVES(X)                                                                     \
    X(MovBLoad, kSizeByte, false, Rm(cpu, op))                                                \
    X(MovWLoad, kSizeWord, false, Rm(cpu, op))                                                \
    X(MovLLoad, kSizeLong, false, Rm(cpu, op))                                                \
    X(MovBLoadPostIncrement, kSizeByte, false, Rm(cpu, op))                                   \
    X(MovWLoadPostIncrement, kSizeWord, false, Rm(cpu, op))                                   \
    X(MovLLoadPostIncrement, kSizeLong, false, Rm(cpu, op))                                   \
    X(MovBLoadR0Indexed, kSizeByte, false, Rm(cpu, op) + cpu->R[0])                                \
    X(MovWLoadR0Indexed, kSizeWord, false, Rm(cpu, op) + cpu->R[0])                                \
    X(MovLLoadR0Indexed, kSizeLong, false, Rm(cpu, op) + cpu->R[0])                                \
    X(MovBLoadGbr, kSizeByte, false, cpu->GBR + Imm8(op))                                           \
    X(MovWLoadGbr, kSizeWord, false, cpu->GBR + Imm8(op) * 2)                                       \
    X(MovLLoadGbr, kSizeLong, false, cpu->GBR + Imm8(op) * 4)                                       \
    X(MovBLoadDisplacement, kSizeByte, false, Rm(cpu, op) + Disp4(op))                        \
    X(MovWLoadDisplacement, kSizeWord, false, Rm(cpu, op) + Disp4(op) * 2)                    \
    X(MovLLoadDisplacement, kSizeLong, false, Rm(cpu, op) + Disp4(op) * 4)                    \
    X(MovWLoadPcRelative, kSizeWord, false, PcOf(cpu, op) + 4 + Imm8(op) * 2)                             \
    X(MovLLoadPcRelative, kSizeLong, false, ((PcOf(cpu, op) + 4) & 0xFFFFFFFC) + Imm8(op) * 4)            \
    X(MovBStore, kSizeByte, true, Rn(cpu, op))                                                \
    X(MovWStore, kSizeWord, true, Rn(cpu, op))                                                \
    X(MovLStore, kSizeLong, true, Rn(cpu, op))                                                \
    X(MovBStorePreDecrement, kSizeByte, true, Rn(cpu, op) - 1)                                \
    X(MovWStorePreDecrement, kSizeWord, true, Rn(cpu, op) - 2)                                \
    X(MovLStorePreDecrement, kSizeLong, true, Rn(cpu, op) - 4)                                \
    X(MovBStoreR0Indexed, kSizeByte, true, Rn(cpu, op) + cpu->R[0])                                \
    X(MovWStoreR0Indexed, kSizeWord, true, Rn(cpu, op) + cpu->R[0])                                \
    X(MovLStoreR0Indexed, kSizeLong, true, Rn(cpu, op) + cpu->R[0])                                \
    X(MovBStoreGbr, kSizeByte, true, cpu->GBR + Imm8(op))                                           \
    X(MovWStoreGbr, kSizeWord, true, cpu->GBR + Imm8(op) * 2)                                       \
    X(MovLStoreGbr, kSizeLong, true, cpu->GBR + Imm8(op) * 4)                                       \
    X(MovBStoreDisplacement, kSizeByte, true, Rm(cpu, op) + Disp4(op))                        \
    X(MovWStoreDisplacement, kSizeWord, true, Rm(cpu, op) + Disp4(op) * 2)                    \
    X(MovLStoreDisplacement, kSizeLong, true, Rn(cpu, op) + Disp4(op) * 4)

// The delayed branches, whose slot the plain run runs as the next step when the slot holds
// one of the register handlers.
#define SH2_PLAIN_DELAYED_BRANCHES(X) X(Bra) X(Bsr) X(Braf) X(Bsrf) X(Jmp) X(Jsr) X(Rts) X(BfS) X(BtS)

// Transfers to and from the system registers, run through the table with the countdown
// written back: they hold off the next step's interrupt test, and LDC to SR ends the run.
// Inside a decoded run those of the second list run in place, with the countdown written as
// their step sees it (none of them changes it).
#define SH2_PLAIN_CALLED_HANDLERS(X) X(LdcSr)
#define SH2_PLAIN_TRANSFERS(X)                                                                   \
    X(LdcGbr) X(LdcVbr) X(LdsMach) X(LdsMacl) X(LdsPr) X(StcSr) X(StcGbr) X(StcVbr) X(StsMach) \
    X(StsMacl) X(StsPr)

namespace {

using Handler = Sh2OpcodeEntry::Handler;

// What a plain step does with a word: the kinds Leave and Call, then one per handler of the
// lists above, in their order.
enum PlainKind : uint8_t { kLeave, kCall, kFirstInPlace };

#define SH2_PLAIN_HANDLER(name) &sh2_handler::name,
#define SH2_PLAIN_MOVE_HANDLER(name, size, isStore, address) &sh2_handler::name,
constexpr Handler kInPlace[] = {SH2_PLAIN_REGISTER_HANDLERS(SH2_PLAIN_HANDLER) SH2_PLAIN_MOVES(SH2_PLAIN_MOVE_HANDLER)
                                    SH2_PLAIN_DELAYED_BRANCHES(SH2_PLAIN_HANDLER) SH2_PLAIN_TRANSFERS(SH2_PLAIN_HANDLER)};
#define SH2_PLAIN_COUNT(name) +1
#define SH2_PLAIN_MOVE_COUNT(name, size, isStore, address) +1
// The kinds of the jumping handlers, the kinds past the register handlers (the moves') and
// those of the delayed branches.
constexpr uint8_t kFirstJumping = kFirstInPlace SH2_PLAIN_STRAIGHT_HANDLERS(SH2_PLAIN_COUNT);
constexpr uint8_t kFirstPastRegisters = kFirstJumping SH2_PLAIN_JUMPING_HANDLERS(SH2_PLAIN_COUNT);
constexpr uint8_t kFirstDelayed = kFirstPastRegisters SH2_PLAIN_MOVES(SH2_PLAIN_MOVE_COUNT);
constexpr uint8_t kFirstTransfer = kFirstDelayed SH2_PLAIN_DELAYED_BRANCHES(SH2_PLAIN_COUNT);
// The kinds past the last, for a decoded run's code only: BT and BF to the run's own start,
// then the end of a run whose delayed branch has its slot in the run, then a BRA to the run's
// own start with its slot in the run and the end of such a run.
constexpr uint8_t kFirstLoopingBranch = kFirstTransfer SH2_PLAIN_TRANSFERS(SH2_PLAIN_COUNT);
constexpr uint8_t kAfterSlot = kFirstLoopingBranch + 2;
constexpr uint8_t kBraToStart = kAfterSlot + 1;
constexpr uint8_t kAfterSlotToStart = kAfterSlot + 2;
#undef SH2_PLAIN_COUNT
#undef SH2_PLAIN_MOVE_COUNT

// A decoded run ends with its first instruction that may not go on to the next one.
constexpr bool EndsDecodedRun(uint8_t kind) {
    return (kind >= kFirstJumping && kind < kFirstPastRegisters) || (kind >= kFirstDelayed && kind < kFirstTransfer);
}
constexpr bool IsDelayedBranch(uint8_t kind) { return kind >= kFirstDelayed && kind < kFirstTransfer; }
// A slot that a decoded run holds after its delayed branch: a register handler that goes on
// to the next instruction.
constexpr bool IsDecodedSlot(uint8_t kind) { return kind >= kFirstInPlace && kind < kFirstJumping; }
constexpr Handler kCalled[] = {SH2_PLAIN_CALLED_HANDLERS(SH2_PLAIN_HANDLER)};
#undef SH2_PLAIN_HANDLER
#undef SH2_PLAIN_MOVE_HANDLER
static_assert(std::size(kInPlace) + kFirstInPlace <= 256);

// The kind of a handler of the lists above (found at start-up: handlers' addresses are not
// compared at compile time).
uint8_t KindOf(Handler handler) {
    const auto inPlace = std::find(std::begin(kInPlace), std::end(kInPlace), handler);
    return inPlace == std::end(kInPlace) ? uint8_t(kLeave) : uint8_t(kFirstInPlace + (inPlace - std::begin(kInPlace)));
}
const uint8_t kBtKind = KindOf(&sh2_handler::Bt), kBfKind = KindOf(&sh2_handler::Bf);
const uint8_t kBraKind = KindOf(&sh2_handler::Bra);

// From the decode table, which the processor's construction has built.
std::array<uint8_t, 0x10000> BuildPlainKinds() {
    std::array<uint8_t, 0x10000> kinds{};
    for (uint32_t word = 0; word < 0x10000; ++word) {
        const Handler handler = gSh2HandlerOf[word];
        if (const uint8_t kind = KindOf(handler); kind != kLeave) kinds[word] = kind;
        else if (std::find(std::begin(kCalled), std::end(kCalled), handler) != std::end(kCalled)) kinds[word] = kCall;
    }
    return kinds;
}

const std::array<uint8_t, 0x10000>& PlainKinds() {
    static const std::array<uint8_t, 0x10000> kinds = BuildPlainKinds();
    return kinds;
}

// Whether the run at `pc`, decoded before, still matches the memory the fetch window shows.
[[gnu::always_inline]] inline bool MatchesMemory(const DecodedRun& run, uint32_t pc, const uint8_t* host, uint32_t base,
                                                 uint32_t limit) {
    const uint32_t offset = pc - base;
    // A step's word lies wholly inside the window: offset < limit for each.
    if (offset >= limit || run.checkBytes > ((limit - offset + 1) & ~1u)) return false;
    const uint8_t* const at = host + offset;
    for (uint32_t i = 0; i < run.checkBytes; i += 2) {
        if (ReadBigEndian16(run.words + i) != ReadBigEndian16(at + i)) return false;
    }
    return true;
}

// The run at `pc` decoded into its slot `run` (which does not hold it, or holds words that
// memory no longer shows), marked as checked in `epoch`; null when pc lies off the fetch
// window. `codeOf` gives each in-place kind's code in a run, and at kLeave the code of the
// step that ends it.
[[gnu::noinline]] DecodedRun* FindDecodedRun(DecodedRunCache& cache, DecodedRun* run, uint32_t pc, const uint8_t* host,
                                             uint32_t base, uint32_t limit, uint64_t epoch, const void* const* codeOf,
                                             const uint8_t* workRamHigh) {
    const uint32_t offset = pc - base;
    if (offset >= limit) return nullptr;
    const uint32_t room = (limit - offset + 1) / 2;
    const uint8_t* const at = host + offset;
    const std::array<uint8_t, 0x10000>& kinds = PlainKinds();
    const uint32_t most = std::min(DecodedRun::kMostSteps, room);
    uint32_t length = 0;
    uint32_t checked = 0;
    bool hasSlot = false;
    while (length < most) {
        const uint32_t word = ReadBigEndian16(at + 2 * length);
        const uint8_t kind = kinds[word];
        if (hasSlot && !IsDecodedSlot(kind)) {
            // The branch's slot runs as its own step after the run.
            hasSlot = false;
            break;
        }
        if (kind == kLeave) {
            checked = 1;  // the word that ended it
            break;
        }
        const uint32_t stepPc = pc + 2 * length;
        const void* code = codeOf[kind];
        // BT and BF back to the run's start
        if ((kind == kBtKind || kind == kBfKind) && stepPc + 4 + sh2_interpreter::SignedImm8(word) * 2 == pc)
            code = codeOf[kFirstLoopingBranch + (kind == kBfKind)];
        run->steps[length] = {code, stepPc, uint16_t(word), uint8_t((word >> 8) & 0xF), uint8_t((word >> 4) & 0xF)};
        ++length;
        if (hasSlot) break;
        if (EndsDecodedRun(kind)) {
            // A delayed branch takes its slot into the run when there is room for it.
            if (!IsDelayedBranch(kind) || length == most) break;
            hasSlot = true;
        }
    }
    run->steps[length] = {codeOf[hasSlot ? kAfterSlot : uint8_t(kLeave)], pc + 2 * length};
    // A BRA back to the run's start whose slot the run holds: the run goes round again.
    if (hasSlot) {
        DecodedStep& branch = run->steps[length - 2];
        if (kinds[branch.word] == kBraKind && branch.pc + 4 + sh2_interpreter::SignedDisp12(branch.word) * 2 == pc) {
            branch.code = codeOf[kBraToStart];
            run->steps[length].code = codeOf[kAfterSlotToStart];
        }
    }
    run->pc = pc;
    run->length = length;
    run->checkBytes = 2 * (length + checked);
    std::memcpy(run->words, at, run->checkBytes);
    run->epoch = epoch;
    const uintptr_t inWorkRamHigh = uintptr_t(at) - uintptr_t(workRamHigh);
    if (inWorkRamHigh < SystemBus::kWorkRamHighSize) cache.MarkCodeLines(uint32_t(inWorkRamHigh), run->checkBytes);
    return run;
}

// The steps of `run` after `step`, one of them (the steps of a run stand at the addresses of
// their words, one after another).
[[gnu::always_inline]] inline int32_t StepsAfter(const DecodedRun* run, const DecodedStep* step) {
    return int32_t(run->steps + run->length - step) - 1;
}

}  // namespace

// A data access a plain step may make: one that reaches work RAM high in place, or a read of
// the memory behind the fetch window (its bytes are what the routing reads; it has no device).
bool Sh2Processor::IsPlainAccess(uint32_t address, int size, bool isStore) const {
    if (IsWorkRamHighInPlaceAddress(address, size)) return true;
    return !isStore && uint64_t(address - fetchBase) + AccessByteCount(size) <= uint64_t(fetchLimit) + 1;
}

// One CPU's side of a plain run, in host registers while it runs.
struct Sh2Processor::PlainRun {
    explicit PlainRun(Sh2Processor* cpu, int64_t count)
        : cpu(cpu), host(cpu->fetchHost), base(cpu->fetchBase), limit(cpu->fetchLimit), pc(cpu->PC),
          budgetAtStart(int32_t(std::clamp<int64_t>(std::min<int64_t>(count, cpu->eventCountdown), 0, INT32_MAX))),
          budget(budgetAtStart), beyond(cpu->eventCountdown - budget) {}
    // Around a call that may read the step count or end the fast run.
    void BeforeCall() { cpu->eventCountdown = budget + beyond; }
    void AfterCall() {
        if (cpu->eventCountdown == budget + beyond) return;
        const int32_t left = std::min(budget, cpu->eventCountdown);
        cut += budget - left;
        budget = left;
        beyond = cpu->eventCountdown - left;
    }
    // Writes PC and the countdown back; returns the steps run.
    int32_t Leave() {
        cpu->PC = pc;
        cpu->eventCountdown = budget + beyond;
        return budgetAtStart - budget - cut;
    }

    Sh2Processor* cpu;
    const uint8_t* host;
    uint32_t base;
    uint32_t limit;
    uint32_t pc;
    int32_t budgetAtStart;
    int32_t budget;   // steps this run may still take
    int32_t beyond;   // the countdown past them
    int32_t cut = 0;  // steps a handler's EndFastRun took away
    bool isTicking = false;  // the slave's timer, which counts after each step of it
};

// The steps run while each is a fast one (the countdown lasts) whose word lies in the fetch
// window and whose handler is in the lists above, with its data access a plain one. Anything
// else is left to the next StepMaster or StepSlave, before that step has done anything. With
// kPair the steps of `first` and `second` alternate, first's first; the run ends at the first
// step of either that is not plain, and `isFirstAhead` says whether first has run its step
// of the pair that second has not.
template <bool kPair>
int64_t Sh2Processor::RunPlainStepsOf(Sh2Processor* first, Sh2Processor* second, int64_t count, bool* isFirstAhead) {
#define SH2_PLAIN_LABEL(name) &&run##name,
#define SH2_PLAIN_MOVE_LABEL(name, size, isStore, address) &&run##name,
#define SH2_PLAIN_CALL_LABEL(name) &&call,
    static const void* const kRunOf[] = {&&leave, &&call, SH2_PLAIN_REGISTER_HANDLERS(SH2_PLAIN_LABEL)
                                                              SH2_PLAIN_MOVES(SH2_PLAIN_MOVE_LABEL)
                                                                  SH2_PLAIN_DELAYED_BRANCHES(SH2_PLAIN_LABEL)
                                                                      SH2_PLAIN_TRANSFERS(SH2_PLAIN_CALL_LABEL)};
#undef SH2_PLAIN_CALL_LABEL
#undef SH2_PLAIN_LABEL
#undef SH2_PLAIN_MOVE_LABEL
    static_assert(std::size(kRunOf) == kFirstInPlace + std::size(kInPlace));
    // The same kinds' code inside a decoded run; a run's last step leaves it (kLeave's place).
#define SH2_DECODED_LABEL(name) &&decoded##name,
#define SH2_DECODED_MOVE_LABEL(name, size, isStore, address) &&decoded##name,
    static const void* const kDecodedOf[] = {&&decodedEnd, &&decodedCall, SH2_PLAIN_REGISTER_HANDLERS(SH2_DECODED_LABEL)
                                                                   SH2_PLAIN_MOVES(SH2_DECODED_MOVE_LABEL)
                                                                       SH2_PLAIN_DELAYED_BRANCHES(SH2_DECODED_LABEL)
                                                                           SH2_PLAIN_TRANSFERS(SH2_DECODED_LABEL)
                                                                               &&decodedBtToStart, &&decodedBfToStart, &&decodedAfterSlot,
                                                                                   &&decodedBraToStart, &&again};
#undef SH2_DECODED_LABEL
#undef SH2_DECODED_MOVE_LABEL
    static_assert(std::size(kRunOf) == kFirstLoopingBranch && std::size(kDecodedOf) == kAfterSlotToStart + 1);
    // Each word's code, straight from the word.
    static const std::array<uint8_t, 0x10000>& kKindOf = PlainKinds();
    static const std::unique_ptr<const void*[]> kCodeOf = [] {
        auto code = std::make_unique<const void*[]>(0x10000);
        for (uint32_t word = 0; word < 0x10000; ++word) code[word] = kRunOf[kKindOf[word]];
        return code;
    }();
    const void* const* const codeOf = kCodeOf.get();
    if (count <= 0) return 0;
    // A pair's CPUs take turns at runs[0] and runs[1].
    PlainRun runs[2] = {PlainRun(first, count), PlainRun(kPair ? second : first, count)};
    runs[0].isTicking = kPair && first->frt->FTCSR != 0;
    PlainRun* r = &runs[0];
    Sh2Processor* cpu = first;
    uint32_t op = 0;
    uint32_t offset = 0;

    // One CPU runs decoded runs: `step` goes through the run `current`. Once the steps left
    // are fewer than the next run's, the rest are stepped (isStepping).
    DecodedRunCache* cache = nullptr;
    uint64_t epoch = 0;
    const DecodedStep* step = nullptr;
    const DecodedRun* current = nullptr;
    uint32_t storedAt = 0;  // a store's offset in work RAM high
    const uint8_t* const workRamHigh = first->bus->WorkRamHigh();
    bool isStepping = kPair;
    if (!kPair) {
        if (!first->decodedRuns) first->decodedRuns = std::make_unique<DecodedRunCache>();
        cache = first->decodedRuns.get();
        epoch = ++cache->epoch;  // memory may have changed since the last run
    }

// The step: each handler's code ends in a copy of it, so that the host predicts the next
// instruction's code from the one that ran. A pair's CPUs take turns; one CPU looks for a
// decoded run first.
// A taken branch's slot runs as the fast step runs it from the slot's mark: the window's limit
// back and the branch's marks cleared before its handler, PC to the target after it.
#define SH2_SLOT_BEFORE             \
    cpu->fetchLimit = r->limit;     \
    cpu->delayCount = 0;            \
    cpu->sleeping = 0;
#define SH2_SLOT_AFTER              \
    r->pc = cpu->delayTarget;       \
    cpu->sleeping = 0;
#define SH2_PLAIN_FETCH                          \
    if (r->budget == 0) goto leave;             \
    offset = r->pc - r->base;                  \
    if (offset >= r->limit) goto leave;         \
    op = ReadBigEndian16(r->host + offset);
#define SH2_PLAIN_STEP                           \
    if constexpr (kPair) {                       \
        if (r->isTicking) {                      \
            if (cpu->frtCountdown > 1) {         \
                --cpu->frtCountdown;             \
            } else {                             \
                r->BeforeCall();                 \
                cpu->CountTowardsTimerTick();    \
                r->AfterCall();                  \
            }                                    \
        }                                        \
        r = r == &runs[0] ? &runs[1] : &runs[0]; \
        cpu = r->cpu;                            \
        if (cpu->delayCount != 0) goto slot;     \
    } else {                                     \
        if (!isStepping) goto dispatch;          \
    }                                            \
    SH2_PLAIN_FETCH                              \
    goto* codeOf[op];

// A decoded run is taken whole, its steps counted at once, when the steps left cover it.
dispatch:
    if (!isStepping) {
        const uint32_t pc = r->pc;
        DecodedRun* run = cache->SlotOf(pc);
        if (run->pc == pc && run->epoch != epoch && MatchesMemory(*run, pc, r->host, r->base, r->limit)) run->epoch = epoch;
        if (run->pc != pc || run->epoch != epoch)
            run = FindDecodedRun(*cache, run, pc, r->host, r->base, r->limit, epoch, kDecodedOf, workRamHigh);
        if (run && run->length != 0) {
            if (uint32_t(r->budget) >= run->length) {
                r->budget -= int32_t(run->length);
                current = run;
                step = run->steps;
                goto* step->code;
            }
            isStepping = true;
        }
    }
    SH2_PLAIN_FETCH
    goto* codeOf[op];

#define SH2_PLAIN_STRAIGHT_RUN(name)  \
    run##name : cpu->PC = r->pc;     \
    sh2_handler::name(cpu, op);       \
    r->pc += 2;                      \
    --r->budget;                     \
    SH2_PLAIN_STEP
    SH2_PLAIN_STRAIGHT_HANDLERS(SH2_PLAIN_STRAIGHT_RUN)
#undef SH2_PLAIN_STRAIGHT_RUN
#define SH2_PLAIN_JUMPING_RUN(name)   \
    run##name : cpu->PC = r->pc;     \
    sh2_handler::name(cpu, op);       \
    r->pc = cpu->PC;                 \
    --r->budget;                     \
    SH2_PLAIN_STEP
    SH2_PLAIN_JUMPING_HANDLERS(SH2_PLAIN_JUMPING_RUN)
#undef SH2_PLAIN_JUMPING_RUN
// A store near decoded words moves the decoded runs' epoch on: it may have written over any
// of them.
#define SH2_PLAIN_MOVE_RUN(name, size, isStore, address)                \
    run##name : cpu->PC = r->pc;                                       \
    if (!cpu->IsPlainAccess(address, size, isStore)) goto leave;       \
    if (isStore) storedAt = (address) & 0xFFFFF;                       \
    sh2_handler::name(cpu, op);                                        \
    if (!kPair && isStore && cache->IsCodeLine(storedAt)) ++epoch;     \
    r->pc += 2;                                                        \
    --r->budget;                                                       \
    SH2_PLAIN_STEP
    SH2_PLAIN_MOVES(SH2_PLAIN_MOVE_RUN)
#undef SH2_PLAIN_MOVE_RUN

// A taken branch's slot is the CPU's next step, run as the fast step runs it from the slot's
// mark: the window's limit back, the slot's handler at the slot's PC, then PC to the target.
#define SH2_PLAIN_BRANCH_RUN(name)        \
    run##name : cpu->PC = r->pc;         \
    sh2_handler::name(cpu, op);           \
    r->pc = cpu->PC;                     \
    --r->budget;                         \
    if (!kPair && cpu->delayCount != 0) goto slot; \
    SH2_PLAIN_STEP
    SH2_PLAIN_DELAYED_BRANCHES(SH2_PLAIN_BRANCH_RUN)
#undef SH2_PLAIN_BRANCH_RUN

// The steps of a decoded run, counted when it was entered. PC moves on with the run, not
// with each step; a branch takes it from its step, as a step does, and leaves the run with PC
// where the branch put it.
#define SH2_DECODED_STRAIGHT_RUN(name)   \
    decoded##name : sh2_handler::name(cpu, step); \
    ++step;                             \
    goto* step->code;
    SH2_PLAIN_STRAIGHT_HANDLERS(SH2_DECODED_STRAIGHT_RUN)
#undef SH2_DECODED_STRAIGHT_RUN
// A delayed branch whose slot the run holds goes on into it when taken, with the window's
// limit back as the slot's step has it (decodedAfterSlot then takes PC to the target); when
// not taken, the slot is the next instruction, and its step is given back to the count.
#define SH2_DECODED_BRANCHING_RUN(name, isDelayed)                        \
    decoded##name : cpu->PC = step->pc;                                  \
    sh2_handler::name(cpu, uint32_t(step->word));                          \
    r->pc = cpu->PC;                                                     \
    if (isDelayed && step + 1 != current->steps + current->length) {     \
        if (cpu->delayCount == 0) {                                      \
            ++r->budget;                                                 \
            goto dispatch;                                               \
        }                                                                \
        SH2_SLOT_BEFORE                                                  \
        ++step;                                                          \
        goto* step->code;                                                \
    }                                                                    \
    if (isDelayed && cpu->delayCount != 0) goto slot;                    \
    if (r->pc == current->pc) goto again;                                \
    goto dispatch;
#define SH2_DECODED_JUMPING_RUN(name) SH2_DECODED_BRANCHING_RUN(name, false)
#define SH2_DECODED_DELAYED_RUN(name) SH2_DECODED_BRANCHING_RUN(name, true)
    SH2_PLAIN_JUMPING_HANDLERS(SH2_DECODED_JUMPING_RUN)
    SH2_PLAIN_DELAYED_BRANCHES(SH2_DECODED_DELAYED_RUN)
#undef SH2_DECODED_JUMPING_RUN
#undef SH2_DECODED_DELAYED_RUN
#undef SH2_DECODED_BRANCHING_RUN
// A move whose access is not plain leaves before its step, which the run gives back with the
// steps after it. A store into the run's own words ends it after the store: the steps after
// it are decoded again from what it wrote. The access in work RAM high in place has a copy of
// the handler of its own, in which the handler's test for it folds into the one here (and a
// store one more, which clears no lookups, while no block is filed).
#define SH2_DECODED_MOVE_RUN(name, size, isStore, address)                                    \
    decoded##name : {                                                                        \
        const DecodedStep* const op = step;                                                   \
        if (!IsWorkRamHighInPlaceAddress(address, size)) {                                    \
            if (!cpu->IsPlainAccess(address, size, isStore)) {                                \
                r->budget += StepsAfter(current, op) + 1;                                     \
                r->pc = op->pc;                                                               \
                goto leave;                                                                   \
            }                                                                                 \
            sh2_handler::name(cpu, op);                                                       \
            ++step;                                                                           \
            goto* step->code;                                                                 \
        }                                                                                     \
        if (isStore) storedAt = (address) & 0xFFFFF;                                          \
        sh2_handler::name(cpu, op);                                                           \
        if (isStore && cache->IsCodeLine(storedAt)) {                                         \
            ++epoch;                                                                          \
            const uint8_t* const runHost = r->host + (current->pc - r->base);                 \
            if (uintptr_t(workRamHigh + storedAt) + 4 - uintptr_t(runHost) < 2 * current->length + 4) { \
                r->pc = op->pc + 2;                                                           \
                r->budget += StepsAfter(current, op);                                         \
                goto dispatch;                                                                \
            }                                                                                 \
        }                                                                                     \
    }                                                                                         \
    ++step;                                                                                   \
    goto* step->code;
    SH2_PLAIN_MOVES(SH2_DECODED_MOVE_RUN)
#undef SH2_DECODED_MOVE_RUN
decodedEnd:
    r->pc = step->pc;
    goto dispatch;
// After a taken branch's slot: PC to the target, as the slot's step leaves it.
decodedAfterSlot:
    SH2_SLOT_AFTER
    if (r->pc == current->pc) goto again;
    goto dispatch;
// A BRA back to the run's start with its slot in the run leaves what the branch and its slot
// would: the target kept, no slot pending, not sleeping. A run starts outside any slot, so the
// window's limit and delayCount are as the slot leaves them; the run's last step goes round
// again from the target (kAfterSlotToStart), and every way out of a run sets PC itself.
decodedBraToStart:
    cpu->delayTarget = current->pc;
    cpu->sleeping = 0;
    ++step;
    goto* step->code;
// A call sees the count as the step would (the steps after it given back for it); the run goes
// on unless it took the count down below them.
decodedCall : {
    const int32_t after = StepsAfter(current, step);
    r->budget += after;
    cpu->PC = step->pc;
    r->BeforeCall();
    gSh2HandlerOf[step->word](cpu, step->word);
    r->pc = cpu->PC;
    r->AfterCall();
    if (r->budget < after) goto dispatch;
    r->budget -= after;
}
    ++step;
    goto* step->code;
#define SH2_DECODED_TRANSFER_RUN(name)                                                                    \
    decoded##name : cpu->eventCountdown = r->budget + r->beyond + StepsAfter(current, step);          \
    cpu->PC = step->pc;                                                                                   \
    sh2_handler::name(cpu, step->word);                                                                   \
    ++step;                                                                                               \
    goto* step->code;
    SH2_PLAIN_TRANSFERS(SH2_DECODED_TRANSFER_RUN)
#undef SH2_DECODED_TRANSFER_RUN
// A run that branches back to its own start runs again as it is, without looking it up, while
// the steps left cover it: its words are as they were, since a store into them would have
// ended it. The next run then does not wait for the lookup.
again:
    if constexpr (!kPair) {
        if (uint32_t(r->budget) >= current->length) {
            r->budget -= int32_t(current->length);
            step = current->steps;
            goto* step->code;
        }
        r->pc = current->pc;
    }
    goto dispatch;
// BT and BF back to their run's start: the run again while T says so, else on after them.
decodedBtToStart:
    if (T(cpu)) goto again;
    r->pc = step->pc + 2;
    goto dispatch;
decodedBfToStart:
    if (!T(cpu)) goto again;
    r->pc = step->pc + 2;
    goto dispatch;

// In a pair the slot waits for the CPU's next turn, which finds it by its delayCount.
slot:
    SH2_PLAIN_FETCH
    if (uint8_t(kKindOf[op] - kFirstInPlace) >= kFirstPastRegisters - kFirstInPlace) goto leave;
    --r->budget;
    SH2_SLOT_BEFORE
    gSh2HandlerOf[op](cpu, op);
    SH2_SLOT_AFTER
    SH2_PLAIN_STEP

call:
    --r->budget;
    cpu->PC = r->pc;
    r->BeforeCall();
    gSh2HandlerOf[op](cpu, op);
    r->pc = cpu->PC;
    r->AfterCall();
    SH2_PLAIN_STEP
#undef SH2_PLAIN_STEP
#undef SH2_PLAIN_FETCH
#undef SH2_SLOT_BEFORE
#undef SH2_SLOT_AFTER

leave:
    if (cache) cache->epoch = epoch;
    const int32_t done = runs[0].Leave();
    if constexpr (!kPair) return done;
    // The pairs run are second's steps; first has run one more when second ended the run.
    *isFirstAhead = r == &runs[1];
    return runs[1].Leave();
}

int64_t Sh2Processor::RunPlainSteps(int64_t count) { return RunPlainStepsOf<false>(this, nullptr, count, nullptr); }

int64_t Sh2Processor::RunPlainStepPairs(Sh2Processor& second, int64_t count, bool& isFirstAhead) {
    return RunPlainStepsOf<true>(this, &second, count, &isFirstAhead);
}

void Sh2Processor::RunMasterSteps(uint64_t count) {
    while (count > 0) {
        count -= uint64_t(RunPlainSteps(int64_t(std::min<uint64_t>(count, INT32_MAX))));
        if (count == 0) return;
        StepMaster();
        --count;
    }
}
