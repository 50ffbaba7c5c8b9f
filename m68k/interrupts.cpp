#include "m68k/bus.h"
#include "m68k/core.h"
#include "m68k/exception.h"
#include "m68k/frame.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// Enters supervisor mode and pushes the six-byte frame: the PC as a long at A7 - 4, then the
// SR as a word at A7 - 6.
void PushFrame(uint32_t pc, uint32_t sr) {
    if (!IsSupervisor())
        SwapStackPointers();
    uint32_t stack = Context.A[7];
    BusWriteLong(stack - 4, pc);
    BusWriteWord(stack - 6, sr);
    Context.A[7] = stack - 6;
}

bool IsLevel(uint32_t level) { return level >= 1 && level <= 7; }

}  // namespace

bool BuildExceptionFrame(uint32_t vectorAddress) {
    PackFlags();
    PushFrame(Context.PC, Context.SR);
    Context.SR = (Context.SR | 0x2000) & kStatusRegisterMask;
    return RebasePC(BusReadLong(vectorAddress));
}

void EnterException(uint32_t vectorAddress) {
    if (BuildExceptionFrame(vectorAddress))
        DispatchNext(kExceptionEntryTime);
}

void RaiseIllegalInstruction() {
    Context.PC -= 2;
    EnterException(0x10);
}

void RaiseZeroDivide() { EnterException(0x14); }

void RaiseChkException() { EnterException(0x18); }

void RaisePrivilegeViolation() {
    Context.PC -= 2;
    EnterException(0x20);
}

void RaiseLineA() {
    Context.PC -= 2;
    EnterException(0x28);
}

void RaiseLineF() {
    Context.PC -= 2;
    EnterException(0x2C);
}

void AcknowledgeInterrupts() {
    if (Context.PendingCount == 0)
        return;
    Context.ExecState |= M68kExecState::Acknowledging;
    uint32_t mask = (Context.SR >> 8) & 7;
    // Level 7 is taken whatever the mask. Each level taken stacks on the one before, so the
    // highest level's handler runs first and its RTE leads into the next lower one's.
    for (uint32_t level = mask == 7 ? 7 : mask + 1; level <= 7; ++level) {
        uint32_t vector = Context.PendingVector[level - 1];
        if (vector == 0)
            continue;
        PushFrame(Context.PC, Context.SR);
        Context.SR = (0x2000 | level << 8 | (Context.SR & 0xFF)) & kStatusRegisterMask;
        Context.PC = BusReadLong(vector * 4);
        Context.PendingVector[level - 1] = 0;
        --Context.PendingCount;
        Context.CyclesRemaining -= kInterruptTime;
        Context.ExecState &= ~M68kExecState::Stopped;
    }
    RebasePC(Context.PC);
    Context.ExecState &= ~M68kExecState::Acknowledging;
}

uint32_t RaiseInterrupt(uint32_t level, uint32_t vector) {
    if (!IsLevel(level))
        return kBadInterruptLevel;
    if (vector < 2 || vector > kAutovector)
        return kBadInterruptVector;
    if (vector == kAutovector)
        vector = 24 + level;
    if (Context.PendingVector[level - 1] != 0)
        return kInterruptAlreadyPending;
    Context.PendingVector[level - 1] = vector;
    ++Context.PendingCount;
    return 0;
}

uint32_t CancelInterrupt(uint32_t level) {
    if (!IsLevel(level))
        return kBadInterruptLevel;
    if (Context.ExecState & M68kExecState::Acknowledging)
        return 0;
    if (Context.PendingVector[level - 1] != 0) {
        Context.PendingVector[level - 1] = 0;
        --Context.PendingCount;
    }
    return 0;
}

}  // namespace M68kCore
