/*
 * Builds the exception stack frames and moves the PC to the handler, for exceptions raised by
 * instructions and for recorded interrupts. An instruction's stub passes its vector address
 * through EnterException, which charges cycles only if the new PC could be rebased. Interrupts
 * wait in one vector slot per level, with PendingCount tracking the occupied slots, until
 * AcknowledgeInterrupts stacks those the mask admits.
 */
#include "m68k/bus.h"
#include "m68k/core.h"
#include "m68k/exception.h"
#include "m68k/frame.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// Enters supervisor mode and pushes the six-byte frame: the PC as a long at A7 - 4, then the
// SR as a word at A7 - 6.
void PushFrame(M68kCpu& cpu, uint32_t pc, uint32_t sr) {
    // Tests the S bit still in SR, so callers must set S only after this call; otherwise the frame
    // would land on the user stack.
    if (!IsSupervisor(cpu))
        SwapStackPointers(cpu);
    uint32_t stack = cpu.Context.A[7];
    BusWriteLong(cpu, stack - 4, pc);
    BusWriteWord(cpu, stack - 6, sr);
    cpu.Context.A[7] = stack - 6;
}

bool IsLevel(uint32_t level) { return level >= 1 && level <= 7; }

}  // namespace

bool BuildExceptionFrame(M68kCpu& cpu, uint32_t vectorAddress) {
    PackFlags(cpu);
    PushFrame(cpu, cpu.Context.PC, cpu.Context.SR);
    cpu.Context.SR = (cpu.Context.SR | 0x2000) & kStatusRegisterMask;
    return RebasePC(cpu, BusReadLong(cpu, vectorAddress));
}

void EnterException(M68kCpu& cpu, uint32_t vectorAddress) {
    if (BuildExceptionFrame(cpu, vectorAddress))
        DispatchNext(cpu, kExceptionEntryTime);
}

void RaiseIllegalInstruction(M68kCpu& cpu) {
    cpu.Context.PC -= 2;
    EnterException(cpu, 0x10);
}

void RaiseZeroDivide(M68kCpu& cpu) { EnterException(cpu, 0x14); }

void RaiseChkException(M68kCpu& cpu) { EnterException(cpu, 0x18); }

void RaisePrivilegeViolation(M68kCpu& cpu) {
    cpu.Context.PC -= 2;
    EnterException(cpu, 0x20);
}

void RaiseLineA(M68kCpu& cpu) {
    cpu.Context.PC -= 2;
    EnterException(cpu, 0x28);
}

void RaiseLineF(M68kCpu& cpu) {
    cpu.Context.PC -= 2;
    EnterException(cpu, 0x2C);
}

// SR is stacked without PackFlags, so its low byte must already be current on entry.
void AcknowledgeInterrupts(M68kCpu& cpu) {
    if (cpu.Context.PendingCount == 0)
        return;
    cpu.Context.ExecState |= M68kExecState::Acknowledging;
    uint32_t mask = (cpu.Context.SR >> 8) & 7;
    // Level 7 is taken whatever the mask. Each level taken stacks on the one before, so the
    // highest level's handler runs first and its RTE leads into the next lower one's.
    for (uint32_t level = mask == 7 ? 7 : mask + 1; level <= 7; ++level) {
        uint32_t vector = cpu.Context.PendingVector[level - 1];
        // Zero marks a free slot; RaiseInterrupt refuses vectors below 2, so it can't be a
        // recorded one.
        if (vector == 0)
            continue;
        PushFrame(cpu, cpu.Context.PC, cpu.Context.SR);
        // The mask rises to the level taken and T is cleared.
        cpu.Context.SR = (0x2000 | level << 8 | (cpu.Context.SR & 0xFF)) & kStatusRegisterMask;
        cpu.Context.PC = BusReadLong(cpu, vector * 4);
        cpu.Context.PendingVector[level - 1] = 0;
        --cpu.Context.PendingCount;
        cpu.Context.CyclesRemaining -= kInterruptTime;
        cpu.Context.ExecState &= ~M68kExecState::Stopped;
    }
    // One rebase is enough, as the PCs of lower levels were only stacked.
    RebasePC(cpu, cpu.Context.PC);
    cpu.Context.ExecState &= ~M68kExecState::Acknowledging;
}

}  // namespace M68kCore

using namespace M68kCore;

uint32_t M68kCpu::RaiseInterrupt(uint32_t level, uint32_t vector) {
    if (!IsLevel(level))
        return kBadInterruptLevel;
    if (vector < 2 || vector > kAutovector)
        return kBadInterruptVector;
    // Level 4 gives vector 28, read from address 0x70.
    if (vector == kAutovector)
        vector = 24 + level;
    if (Context.PendingVector[level - 1] != 0)
        return kInterruptAlreadyPending;
    Context.PendingVector[level - 1] = vector;
    ++Context.PendingCount;
    return 0;
}

uint32_t M68kCpu::CancelInterrupt(uint32_t level) {
    if (!IsLevel(level))
        return kBadInterruptLevel;
    // A cancel from a region handler during frame pushes would otherwise lower PendingCount twice
    // for the level being taken.
    if (Context.ExecState & M68kExecState::Acknowledging)
        return 0;
    if (Context.PendingVector[level - 1] != 0) {
        Context.PendingVector[level - 1] = 0;
        --Context.PendingCount;
    }
    return 0;
}

