// The interpreter's run of plain steps: fast steps, each exactly what StepMaster's fast path
// would do, run in one loop that holds PC, the countdown and the fetch window in host
// registers and executes the instruction's handler in place instead of through the table.
#include <algorithm>
#include <array>
#include <memory>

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
    X(MovWLoadPcRelative, kSizeWord, false, r->pc + 4 + Imm8(op) * 2)                             \
    X(MovLLoadPcRelative, kSizeLong, false, ((r->pc + 4) & 0xFFFFFFFC) + Imm8(op) * 4)            \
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
#define SH2_PLAIN_CALLED_HANDLERS(X)                                                          \
    X(LdcSr) X(LdcGbr) X(LdcVbr) X(LdsMach) X(LdsMacl) X(LdsPr) X(StcSr) X(StcGbr) X(StcVbr)  \
    X(StsMach) X(StsMacl) X(StsPr)

namespace {

using Handler = Sh2OpcodeEntry::Handler;

// What a plain step does with a word: the kinds Leave and Call, then one per handler of the
// lists above, in their order.
enum PlainKind : uint8_t { kLeave, kCall, kFirstInPlace };

#define SH2_PLAIN_HANDLER(name) &sh2_handler::name,
#define SH2_PLAIN_MOVE_HANDLER(name, size, isStore, address) &sh2_handler::name,
constexpr Handler kInPlace[] = {SH2_PLAIN_REGISTER_HANDLERS(SH2_PLAIN_HANDLER) SH2_PLAIN_MOVES(SH2_PLAIN_MOVE_HANDLER)
                                    SH2_PLAIN_DELAYED_BRANCHES(SH2_PLAIN_HANDLER)};
// The kinds past the register handlers.
constexpr uint8_t kFirstPastRegisters = kFirstInPlace + [] {
    int count = 0;
#define SH2_PLAIN_COUNT(name) ++count;
    SH2_PLAIN_REGISTER_HANDLERS(SH2_PLAIN_COUNT)
#undef SH2_PLAIN_COUNT
    return count;
}();
constexpr Handler kCalled[] = {SH2_PLAIN_CALLED_HANDLERS(SH2_PLAIN_HANDLER)};
#undef SH2_PLAIN_HANDLER
#undef SH2_PLAIN_MOVE_HANDLER
static_assert(std::size(kInPlace) + kFirstInPlace <= 256);

// From the decode table, which the processor's construction has built.
std::array<uint8_t, 0x10000> BuildPlainKinds() {
    std::array<uint8_t, 0x10000> kinds{};
    for (uint32_t word = 0; word < 0x10000; ++word) {
        const Handler handler = gSh2HandlerOf[word];
        const auto inPlace = std::find(std::begin(kInPlace), std::end(kInPlace), handler);
        if (inPlace != std::end(kInPlace)) kinds[word] = uint8_t(kFirstInPlace + (inPlace - std::begin(kInPlace)));
        else if (std::find(std::begin(kCalled), std::end(kCalled), handler) != std::end(kCalled)) kinds[word] = kCall;
    }
    return kinds;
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
    static const void* const kRunOf[] = {&&leave, &&call, SH2_PLAIN_REGISTER_HANDLERS(SH2_PLAIN_LABEL)
                                                              SH2_PLAIN_MOVES(SH2_PLAIN_MOVE_LABEL)
                                                                  SH2_PLAIN_DELAYED_BRANCHES(SH2_PLAIN_LABEL)};
#undef SH2_PLAIN_LABEL
#undef SH2_PLAIN_MOVE_LABEL
    static_assert(std::size(kRunOf) == kFirstInPlace + std::size(kInPlace));
    // Each word's code, straight from the word.
    static const std::array<uint8_t, 0x10000> kKindOf = BuildPlainKinds();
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

// The step: each handler's code ends in a copy of it, so that the host predicts the next
// instruction's code from the one that ran. A pair's CPUs take turns.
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
    }                                            \
    SH2_PLAIN_FETCH                              \
    goto* codeOf[op];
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
#define SH2_PLAIN_MOVE_RUN(name, size, isStore, address)                \
    run##name : if (!cpu->IsPlainAccess(address, size, isStore)) goto leave; \
    cpu->PC = r->pc;                                                   \
    sh2_handler::name(cpu, op);                                         \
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

// In a pair the slot waits for the CPU's next turn, which finds it by its delayCount.
slot:
    SH2_PLAIN_FETCH
    if (uint8_t(kKindOf[op] - kFirstInPlace) >= kFirstPastRegisters - kFirstInPlace) goto leave;
    --r->budget;
    cpu->fetchLimit = r->limit;
    cpu->delayCount = 0;
    cpu->sleeping = 0;
    gSh2HandlerOf[op](cpu, op);
    r->pc = cpu->delayTarget;
    cpu->sleeping = 0;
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

leave:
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
