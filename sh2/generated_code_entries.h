#pragma once

#include <cstdint>

struct CompiledBlock;

// The run-time entry points that generated code calls besides the memory routines
// (memory_routines.h), and the state it reads. They take their arguments in registers
// (System V), return in eax and never unwind: nothing may throw through generated code.
extern "C" {
// The bus's work RAM high of gCurrentSh2's processor; RunBlock sets it before each block, and
// the load templates read work RAM high straight from it.
extern uint8_t* gSh2WorkRamHigh;

// TakePendingInterrupt for generated code: 1 when gCurrentSh2 took its first request.
int Sh2TakePendingInterrupt() noexcept;

// Where a block that chains on enters the block compiled for `address`: its code past the
// prologue, or null when no lookup holds one (the caller then returns, and RunBlock compiles).
const uint8_t* Sh2ChainedBlock(uint32_t address) noexcept;

// Links the chained exit whose jump displacement ends at `linkEnd` to `target`, the block its
// lookup entry holds (when gLinkChainedExits is on), and returns where it enters that block:
// its code past the prologue.
const uint8_t* Sh2LinkChain(uint8_t* linkEnd, CompiledBlock* target) noexcept;

// The debug translator's hooks: the machine's debugger hook, then (for the first) an
// interrupt test that sorts the list first when it is out of order. 1 when an interrupt was
// taken; DebugHook always returns 0.
int DebugHookAndTakeInterrupt() noexcept;
int DebugHook() noexcept;
}

// SaturnMachine::DebuggerHook, set by the machine; while it is null the hooks call nothing.
extern int (*gDebuggerHook)();
