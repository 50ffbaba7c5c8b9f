#pragma once

#include <cstdint>

struct CompiledBlock;
struct Sh2Registers;

// The run-time entry points that generated code calls besides the memory routines
// (memory_routines.h). Each is given the register file of the CPU whose block runs (always
// an Sh2Processor), through which it reaches the CPU and its recompiler. They take their
// arguments in registers (System V), return in eax and never unwind: nothing may throw
// through generated code.
extern "C" {
// TakePendingInterrupt for generated code: 1 when the CPU took its first request.
int Sh2TakePendingInterrupt(Sh2Registers* cpu) noexcept;

// Where a block that chains on enters the block compiled for `address`: its code past the
// prologue, or null when no lookup holds one (the caller then returns, and RunBlock compiles).
const uint8_t* Sh2ChainedBlock(uint32_t address, Sh2Registers* cpu) noexcept;

// Asked by a block's exit that finds cycles at or past the deadline, inside a chain the frame
// loop runs, at its next event or, below it, when the exit's own routine (ChainStepOrDeadline,
// templates.S) finds the timer's step there past the timer's grant: the count (never 0 there) when the CPU's
// deadlineReached line moved the deadline on past it, so the exit runs on as below it; else 0
// and the block returns.
int Sh2DeadlineReached(Sh2Registers* cpu) noexcept;

// Links the chained exit whose jump displacement ends at `linkEnd` to `target`, the block its
// lookup entry holds (Sh2Recompiler::LinkChain), and returns where it enters that block.
const uint8_t* Sh2LinkChain(uint8_t* linkEnd, CompiledBlock* target, Sh2Registers* cpu) noexcept;

// A loop that holds copies of other blocks' code found one of them no longer filed: it is
// translated again when next entered, or, where a store changed its words, the block of its
// first instructions as it was translated takes its place (Sh2Recompiler::ReplaceLoop).
void Sh2ReplaceRunningLoop(Sh2Registers* cpu, CompiledBlock* block) noexcept;

// A loop that holds copies of other blocks' code enters one of them for the first time, with
// `record` its InnerBlockNote (Sh2Recompiler::EnterInnerBlock): 1 when it runs on into its
// copy, 0 when it goes on into the block itself.
int Sh2EnterInnerBlock(const uint8_t* record, Sh2Registers* cpu) noexcept;

// The debug translator's hooks: the CPU's debuggerStep line, then (for the first) an
// interrupt test that sorts the list first when it is out of order. 1 when an interrupt was
// taken; DebugHook always returns 0.
int DebugHookAndTakeInterrupt(Sh2Registers* cpu) noexcept;
int DebugHook(Sh2Registers* cpu) noexcept;
}
