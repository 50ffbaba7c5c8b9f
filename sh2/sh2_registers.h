#pragma once

#include <cstddef>
#include <cstdint>

#include "sh2/sh2_register_offsets.h"

// Where generated code finds the part of the machine its CPU is in: the bus's work RAM high,
// which loads and stores reach in place. Set when the CPU is attached to a recompiler;
// assigning a register state to a CPU (a reset, a test's start state) keeps it.
struct Sh2MachineLinks {
    uint8_t* workRamHigh = nullptr;

    Sh2MachineLinks& operator=(const Sh2MachineLinks&) { return *this; }
};

// timerNext while no chain counts the timer's steps: no count reaches it.
inline constexpr uint32_t kSh2NoTimerStep = UINT32_MAX;
// The longest step a chain counts with: one that long lies past every count a frame reaches,
// and the count it gives stays in 32 bits.
inline constexpr uint32_t kSh2LongestTimerStep = 0x7FFFFFFF;

// What generated code shares with the frame loop that runs it: how far a chain of blocks may
// run on, and the free-running timer's steps granted to it. The timer's own state stays in
// the timer (Sh2FreeRunningTimer), which grants steps here at the chain's start and settles
// the steps made against the grant before anything reads or writes it; generated code only
// counts. Nested in the register file, so the base register of generated code reaches it.
//
//   deadline     a block whose exit finds cycles below it runs the next block at once, when
//                that block is compiled, instead of returning; 0 returns every time. In the
//                frame loop's chain, the nearer of eventDeadline and the first count at which
//                a step of the timer past its grant may come
//   blockStart   cycles when the running block began: set by the caller of a block and by
//                each exit that runs the next block at once
//   timerNext    the count of the timer's next step in a chain that counts its steps: the
//                first block end at or past it steps the timer; an exit that runs the next
//                block at once counts that step itself (timerStepsMade) and moves this on by
//                the divider. kSh2NoTimerStep while no chain counts them
//   timerStepsMade  the steps counted against the grant that the timer has not taken in yet
//   eventDeadline  while the frame loop runs a chain of the master's blocks, the first count
//                at which the loop has more to do than step the timer (0 otherwise); a deadline
//                below it is where the grant may run out, which an exit that reaches it
//                looks at again
//   eventsInChain  1 while the frame loop runs a chain whose exits hand the loop's next event,
//                when they reach it, to the CPU's deadlineReached line (which does the loop's
//                work there and may move the deadline on); 0 otherwise
//   timerCycles  the count up to which the timer has been advanced, or of its last step taken
//                in; while a kept loop takes steps at once, the count of the first of them
//   timerGrantedSteps  how many of the timer's next steps raise nothing and set no flag, of
//                which timerStepsMade are made: the ones a chain may count itself
//   timerDivider  instructions per timer step, as at the grant (at most kSh2LongestTimerStep):
//                the next step's count after one made at a count
struct Sh2ChainShare {
    uint32_t deadline;
    uint32_t blockStart;
    uint32_t timerNext = kSh2NoTimerStep;
    uint32_t timerStepsMade;
    uint32_t eventDeadline;
    uint32_t eventsInChain;
    uint32_t timerCycles;
    uint32_t timerGrantedSteps;
    uint32_t timerDivider;
};

// The callee-saved host registers r13 and r14 (and, for a trace, rbp) of the code that
// entered a chain of blocks, while a kept loop (loop_translator.cpp) holds SH-2 registers in
// them: saved where it is entered, put back before each of its ways out and calls. Only that
// loop reads them, so assigning a register state leaves them as they were.
struct Sh2BorrowedHostRegisters {
    uint64_t r13 = 0;
    uint64_t r14 = 0;
    uint64_t rbp = 0;

    Sh2BorrowedHostRegisters& operator=(const Sh2BorrowedHostRegisters&) { return *this; }
};

// The register file of one CPU, which both engines work on: the only CPU state that generated
// code touches directly, at fixed offsets from a base register (sh2_register_offsets.h). A
// plain record with no behaviour of its own; each Sh2Processor is one (and adds the rest of
// its CPU's state).
//
//   offset  field    meaning
//   0x00    R0-R15   general registers
//   0x40    SR       T bit 0, S bit 1, interrupt mask I bits 4-7, Q bit 8, M bit 9
//   0x44    GBR      global base register
//   0x48    VBR      vector base register
//   0x4C    MACH     multiply-accumulate high
//   0x50    MACL     multiply-accumulate low
//   0x54    PR       procedure register (return address)
//   0x58    PC       address of the instruction being executed
//   0x5C    cycles   instructions executed in the current frame, one cycle each
//   0x60    links    Sh2MachineLinks: workRamHigh
//   0x68    pending  level of the first waiting interrupt times 16, 0 while none waits
//   0x6C    chain    Sh2ChainShare
//   0x90    borrowed Sh2BorrowedHostRegisters
//   0xA8    traceScratch  a trace's (loop_translator.cpp): the code address its shared tails go
//                 back to, or a JSR's target while the slot runs; its frame's words count the
//                 timer's steps. Meaningless outside a running trace
struct Sh2Registers {
    uint32_t R[16];
    uint32_t SR;
    uint32_t GBR;
    uint32_t VBR;
    uint32_t MACH;
    uint32_t MACL;
    uint32_t PR;
    uint32_t PC;
    uint32_t cycles;
    Sh2MachineLinks links;
    uint32_t pending;
    Sh2ChainShare chain;
    Sh2BorrowedHostRegisters borrowed;
    uint64_t traceScratch;
};

// SR fields.
constexpr uint32_t kSrT = 0x001;
constexpr uint32_t kSrS = 0x002;
constexpr uint32_t kSrInterruptMask = 0x0F0;
constexpr uint32_t kSrQ = 0x100;
constexpr uint32_t kSrM = 0x200;
// The bits LDC and RTE keep.
constexpr uint32_t kSrWritableBits = 0x3F3;

constexpr uint32_t InterruptMask(uint32_t sr) { return (sr >> 4) & 0xF; }
constexpr uint32_t WithInterruptMask(uint32_t sr, uint32_t mask) {
    return (sr & ~kSrInterruptMask) | ((mask & 0xF) << 4);
}

// Generated code reaches these fields by offset, so the layout is part of the interface.
static_assert(offsetof(Sh2Registers, R) == 0x00);
static_assert(offsetof(Sh2Registers, R) + 15 * 4 == SH2_R15_FIELD);
static_assert(offsetof(Sh2Registers, SR) == SH2_SR_FIELD);
static_assert(offsetof(Sh2Registers, GBR) == SH2_GBR_FIELD);
static_assert(offsetof(Sh2Registers, VBR) == SH2_VBR_FIELD);
static_assert(offsetof(Sh2Registers, MACH) == SH2_MACH_FIELD);
static_assert(offsetof(Sh2Registers, MACL) == SH2_MACL_FIELD);
static_assert(offsetof(Sh2Registers, PR) == SH2_PR_FIELD);
static_assert(offsetof(Sh2Registers, PC) == SH2_PC_FIELD);
static_assert(offsetof(Sh2Registers, cycles) == SH2_CYCLES_FIELD);
static_assert(offsetof(Sh2Registers, pending) == SH2_PENDING_FIELD);
static_assert(offsetof(Sh2Registers, links) + offsetof(Sh2MachineLinks, workRamHigh) == SH2_WORK_RAM_HIGH_FIELD);
static_assert(offsetof(Sh2Registers, chain) == SH2_CHAIN_SHARE_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, deadline) == SH2_DEADLINE_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, blockStart) == SH2_BLOCK_START_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, timerNext) == SH2_TIMER_NEXT_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, eventDeadline) == SH2_EVENT_DEADLINE_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, eventsInChain) == SH2_EVENTS_IN_CHAIN_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, timerCycles) == SH2_TIMER_CYCLES_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, timerGrantedSteps) == SH2_TIMER_GRANTED_STEPS_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, timerStepsMade) == SH2_TIMER_STEPS_MADE_FIELD);
static_assert(SH2_CHAIN_SHARE_FIELD + offsetof(Sh2ChainShare, timerDivider) == SH2_TIMER_DIVIDER_FIELD);
static_assert(offsetof(Sh2Registers, borrowed) + offsetof(Sh2BorrowedHostRegisters, r13) == SH2_BORROWED_R13_FIELD);
static_assert(offsetof(Sh2Registers, borrowed) + offsetof(Sh2BorrowedHostRegisters, r14) == SH2_BORROWED_R14_FIELD);
static_assert(offsetof(Sh2Registers, borrowed) + offsetof(Sh2BorrowedHostRegisters, rbp) == SH2_BORROWED_RBP_FIELD);
static_assert(offsetof(Sh2Registers, traceScratch) == SH2_TRACE_SCRATCH_FIELD);
static_assert(sizeof(Sh2Registers) == SH2_REGISTER_FILE_SIZE);
// The exits' hot fields stay within a one-byte displacement.
static_assert(SH2_DEADLINE_FIELD < 0x80 && SH2_BLOCK_START_FIELD < 0x80 && SH2_WORK_RAM_HIGH_FIELD < 0x80 &&
              SH2_TIMER_NEXT_FIELD < 0x80 && SH2_TIMER_STEPS_MADE_FIELD < 0x80);
