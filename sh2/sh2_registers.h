#pragma once

#include <cstddef>
#include <cstdint>

class Sh2FreeRunningTimer;

// Where generated code finds the parts of the machine its CPU is in: the bus's work RAM high,
// which loads and stores reach in place, and the CPU's free-running timer, whose count steps
// it makes itself (see `eventDeadline`). Set when the CPU is attached to a recompiler;
// assigning a register state to a CPU (a reset, a test's start state) keeps them.
struct Sh2MachineLinks {
    uint8_t* workRamHigh = nullptr;
    Sh2FreeRunningTimer* timer = nullptr;

    Sh2MachineLinks& operator=(const Sh2MachineLinks&) { return *this; }
};

// The register file of one CPU, which both engines work on: the only CPU state that generated
// code touches directly, at fixed offsets from a base register. A plain record with no
// behaviour of its own; each Sh2Processor is one (and adds the rest of its CPU's state).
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
//   0x60    pending  level of the first waiting interrupt times 16, 0 while none waits
//   0x64    deadline a block whose exit finds cycles below it runs the next block at once,
//                    when that block is compiled, instead of returning; 0 returns every time
//   0x68    blockStart  cycles when the running block began: set by the caller of a block and
//                    by each exit that runs the next block at once
//   0x6C    eventDeadline  while the frame loop runs a chain of the master's blocks, the first
//                    count at which the loop has more to do than step the timer (0 otherwise);
//                    a deadline below it is the timer's next count step, which an exit that
//                    reaches it makes itself when the step only counts
//   0x70    links    Sh2MachineLinks: workRamHigh, timer (0x78)
//   0x80    timerCycles  the count up to which the CPU's timer has been advanced (the master's,
//                    by the recompiled frame loop and its chains)
//   0x84    timerQuietSteps  how many of the timer's next count steps raise nothing and set no
//                    flag (counted when the frame loop sets the deadline): the ones the exits
//                    make themselves, counting this down
//   0x88    eventsInChain  1 while the frame loop runs a chain whose exits hand the loop's
//                    next event, when they reach it, to the CPU's deadlineReached line (which
//                    does the loop's work there and may move the deadline on); 0 otherwise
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
    uint32_t pending;
    uint32_t deadline;
    uint32_t blockStart;
    uint32_t eventDeadline;
    Sh2MachineLinks links;
    uint32_t timerCycles;
    uint32_t timerQuietSteps;
    uint32_t eventsInChain;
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
static_assert(offsetof(Sh2Registers, SR) == 0x40);
static_assert(offsetof(Sh2Registers, GBR) == 0x44);
static_assert(offsetof(Sh2Registers, VBR) == 0x48);
static_assert(offsetof(Sh2Registers, MACH) == 0x4C);
static_assert(offsetof(Sh2Registers, MACL) == 0x50);
static_assert(offsetof(Sh2Registers, PR) == 0x54);
static_assert(offsetof(Sh2Registers, PC) == 0x58);
static_assert(offsetof(Sh2Registers, cycles) == 0x5C);
static_assert(offsetof(Sh2Registers, pending) == 0x60);
static_assert(offsetof(Sh2Registers, deadline) == 0x64);
static_assert(offsetof(Sh2Registers, blockStart) == 0x68);
static_assert(offsetof(Sh2Registers, eventDeadline) == 0x6C);
static_assert(offsetof(Sh2Registers, links) == 0x70);
static_assert(offsetof(Sh2MachineLinks, workRamHigh) == 0x00);
static_assert(offsetof(Sh2MachineLinks, timer) == 0x08);
static_assert(offsetof(Sh2Registers, timerCycles) == 0x80);
static_assert(offsetof(Sh2Registers, timerQuietSteps) == 0x84);
static_assert(offsetof(Sh2Registers, eventsInChain) == 0x88);
static_assert(sizeof(Sh2Registers) == 0x90);
