#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sh2/breakpoint_list.h"

class Sh2Processor;

// The debugger state the machine keeps: the CPU the debugger follows, two breakpoint lists
// and the flags through which a front end breaks and continues. Nothing in the emulator fills
// the lists or drives the flags; the flags are atomic so another thread could.
struct Sh2Debugger {
    Sh2Processor* debugCpu = nullptr;  // the master, once the machine has powered on
    BreakpointList breakpointsA;
    BreakpointList breakpointsB;
    std::atomic<bool> breakRequested{false};
    std::atomic<bool> dumpHistory{false};
    std::atomic<bool> continueRequested{false};
};

// The PCs each CPU's history keeps.
constexpr size_t kSh2PcHistoryLength = 64;

// The per-instruction hook; SaturnMachine::DebuggerHook forwards here with the CPU whose
// code runs and its PC. For debugCpu: a PC in list A sets the break and history flags; while
// the break flag is set it traces the PC history (once per history request) and the current
// instruction, then waits, 16 ms at a time, for the continue flag and clears it. Then, for
// every CPU, the PC joins the CPU's history, the oldest falling out past its length.
// Returns 0.
int RunSh2DebuggerHook(Sh2Debugger& debugger, Sh2Processor* runningCpu, uint32_t pc);
