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
// IsPlainAccess lets through; none of them reads the step count or ends the fast run.
#define SH2_PLAIN_REGISTER_HANDLERS(X)                                                        \
    X(Nop) X(Add) X(AddImmediate) X(Addc) X(Addv) X(Sub) X(Subc) X(Subv) X(Neg) X(Negc) X(Dt) \
    X(And) X(AndImmediate) X(Or) X(OrImmediate) X(Xor) X(XorImmediate) X(Not) X(Tst)         \
    X(TstImmediate) X(Clrt) X(Sett) X(Movt) X(CmpEq) X(CmpGe) X(CmpGt) X(CmpHi) X(CmpHs)      \
    X(CmpPl) X(CmpPz) X(CmpEqImmediate) X(CmpStr) X(ExtsB) X(ExtsW) X(ExtuB) X(ExtuW)         \
    X(SwapB) X(SwapW) X(Xtrct) X(Rotl) X(Rotr) X(Rotcl) X(Rotcr) X(Shll) X(Shlr) X(Shar)      \
    X(Shll2) X(Shll8) X(Shll16) X(Shlr2) X(Shlr8) X(Shlr16) X(Clrmac) X(MulL) X(MulsW)        \
    X(MuluW) X(DmulsL) X(DmuluL) X(Div0s) X(Div0u) X(Div1) X(Mov) X(MovImmediate) X(Mova)     \
    X(Bf) X(Bt) X(Sleep)

// The data moves, each with its size, whether it stores, and its address.
#define SH2_PLAIN_MOVES(X)                                                                     \
    X(MovBLoad, kSizeByte, false, Rm(this, op))                                                \
    X(MovWLoad, kSizeWord, false, Rm(this, op))                                                \
    X(MovLLoad, kSizeLong, false, Rm(this, op))                                                \
    X(MovBLoadPostIncrement, kSizeByte, false, Rm(this, op))                                   \
    X(MovWLoadPostIncrement, kSizeWord, false, Rm(this, op))                                   \
    X(MovLLoadPostIncrement, kSizeLong, false, Rm(this, op))                                   \
    X(MovBLoadR0Indexed, kSizeByte, false, Rm(this, op) + R[0])                                \
    X(MovWLoadR0Indexed, kSizeWord, false, Rm(this, op) + R[0])                                \
    X(MovLLoadR0Indexed, kSizeLong, false, Rm(this, op) + R[0])                                \
    X(MovBLoadGbr, kSizeByte, false, GBR + Imm8(op))                                           \
    X(MovWLoadGbr, kSizeWord, false, GBR + Imm8(op) * 2)                                       \
    X(MovLLoadGbr, kSizeLong, false, GBR + Imm8(op) * 4)                                       \
    X(MovBLoadDisplacement, kSizeByte, false, Rm(this, op) + Disp4(op))                        \
    X(MovWLoadDisplacement, kSizeWord, false, Rm(this, op) + Disp4(op) * 2)                    \
    X(MovLLoadDisplacement, kSizeLong, false, Rm(this, op) + Disp4(op) * 4)                    \
    X(MovWLoadPcRelative, kSizeWord, false, pc + 4 + Imm8(op) * 2)                             \
    X(MovLLoadPcRelative, kSizeLong, false, ((pc + 4) & 0xFFFFFFFC) + Imm8(op) * 4)            \
    X(MovBStore, kSizeByte, true, Rn(this, op))                                                \
    X(MovWStore, kSizeWord, true, Rn(this, op))                                                \
    X(MovLStore, kSizeLong, true, Rn(this, op))                                                \
    X(MovBStorePreDecrement, kSizeByte, true, Rn(this, op) - 1)                                \
    X(MovWStorePreDecrement, kSizeWord, true, Rn(this, op) - 2)                                \
    X(MovLStorePreDecrement, kSizeLong, true, Rn(this, op) - 4)                                \
    X(MovBStoreR0Indexed, kSizeByte, true, Rn(this, op) + R[0])                                \
    X(MovWStoreR0Indexed, kSizeWord, true, Rn(this, op) + R[0])                                \
    X(MovLStoreR0Indexed, kSizeLong, true, Rn(this, op) + R[0])                                \
    X(MovBStoreGbr, kSizeByte, true, GBR + Imm8(op))                                           \
    X(MovWStoreGbr, kSizeWord, true, GBR + Imm8(op) * 2)                                       \
    X(MovLStoreGbr, kSizeLong, true, GBR + Imm8(op) * 4)                                       \
    X(MovBStoreDisplacement, kSizeByte, true, Rm(this, op) + Disp4(op))                        \
    X(MovWStoreDisplacement, kSizeWord, true, Rm(this, op) + Disp4(op) * 2)                    \
    X(MovLStoreDisplacement, kSizeLong, true, Rn(this, op) + Disp4(op) * 4)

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

// The steps run while each is a fast one (the countdown lasts) whose word lies in the fetch
// window and whose handler is in the lists above, with its data access a plain one. Anything
// else is left to the next StepMaster or StepSlave, before that step has done anything.
int64_t Sh2Processor::RunPlainSteps(int64_t count) {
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
    if (count <= 0 || eventCountdown <= 0) return 0;
    const uint8_t* const host = fetchHost;
    const uint32_t base = fetchBase;
    const uint32_t limit = fetchLimit;
    const int32_t budgetAtStart = int32_t(std::min<int64_t>(count, eventCountdown));
    int32_t budget = budgetAtStart;               // steps this run may still take
    int32_t beyond = eventCountdown - budget;     // the countdown past them
    int32_t cut = 0;                              // steps a handler's EndFastRun took away
    uint32_t pc = PC;
    uint32_t op = 0;
    uint32_t offset = 0;

// Each handler's code ends in a copy of the step, so that the host predicts the next
// instruction's code from the one that ran.
#define SH2_PLAIN_STEP                           \
    if (budget == 0) goto leave;                 \
    offset = pc - base;                          \
    if (offset >= limit) goto leave;             \
    op = ReadBigEndian16(host + offset);         \
    goto* codeOf[op];
    SH2_PLAIN_STEP

#define SH2_PLAIN_RUN(name)           \
    run##name : PC = pc;              \
    sh2_handler::name(this, op);      \
    pc = PC;                          \
    --budget;                         \
    SH2_PLAIN_STEP
    SH2_PLAIN_REGISTER_HANDLERS(SH2_PLAIN_RUN)
#undef SH2_PLAIN_RUN
#define SH2_PLAIN_MOVE_RUN(name, size, isStore, address)       \
    run##name : if (!IsPlainAccess(address, size, isStore)) goto leave; \
    PC = pc;                                                   \
    sh2_handler::name(this, op);                               \
    pc = PC;                                                   \
    --budget;                                                  \
    SH2_PLAIN_STEP
    SH2_PLAIN_MOVES(SH2_PLAIN_MOVE_RUN)
#undef SH2_PLAIN_MOVE_RUN

// A taken branch's slot is the next step, as the fast step runs it from the slot's mark: the
// window's limit back, the slot's handler at the slot's PC, then PC to the target.
#define SH2_PLAIN_BRANCH_RUN(name)     \
    run##name : PC = pc;               \
    sh2_handler::name(this, op);       \
    pc = PC;                           \
    --budget;                          \
    if (delayCount != 0) goto slot;    \
    SH2_PLAIN_STEP
    SH2_PLAIN_DELAYED_BRANCHES(SH2_PLAIN_BRANCH_RUN)
#undef SH2_PLAIN_BRANCH_RUN

slot:
    if (budget == 0) goto leave;
    offset = pc - base;
    if (offset >= limit) goto leave;
    op = ReadBigEndian16(host + offset);
    if (uint8_t(kKindOf[op] - kFirstInPlace) >= kFirstPastRegisters - kFirstInPlace) goto leave;
    --budget;
    fetchLimit = limit;
    delayCount = 0;
    sleeping = 0;
    gSh2HandlerOf[op](this, op);
    pc = delayTarget;
    sleeping = 0;
    SH2_PLAIN_STEP

call:
    --budget;
    PC = pc;
    eventCountdown = budget + beyond;
    gSh2HandlerOf[op](this, op);
    pc = PC;
    if (eventCountdown != budget + beyond) {
        const int32_t left = std::min(budget, eventCountdown);
        cut += budget - left;
        budget = left;
        beyond = eventCountdown - left;
    }
    SH2_PLAIN_STEP
#undef SH2_PLAIN_STEP

leave:
    PC = pc;
    eventCountdown = budget + beyond;
    return budgetAtStart - budget - cut;
}

void Sh2Processor::RunMasterSteps(uint64_t count) {
    while (count > 0) {
        count -= uint64_t(RunPlainSteps(int64_t(std::min<uint64_t>(count, INT32_MAX))));
        if (count == 0) return;
        StepMaster();
        --count;
    }
}
