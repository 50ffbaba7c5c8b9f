#pragma once

#include <cstdint>
#include <vector>

struct CompiledBlock;
class Sh2Processor;
class Sh2Recompiler;

// Fills a slot's code from the SH-2 code at its start address: the prologue, then each
// instruction's template patched with its word and followed by its glue, until the code area
// is used up to BlockCodeLimit or the block ends (a branch with its delay slot, TRAPA, an
// invalid word), then the exit of a branch and the epilogue. Before each instruction the
// translator checks that the instruction, a delay slot, the exit and the epilogue still fit,
// so nothing is written past the code area. Instruction words are read with Sh2ReadWord for
// `cpu`, the CPU the block is translated for; the pieces, the lookups the exits go through and
// the switches are `recompiler`'s.
void TranslateBlock(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot);
// The same with the debugger's glue: DebugInstructionGlue after every plain instruction,
// DebugBranchGlue after every other one.
void TranslateBlockWithDebugHook(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot);
// As TranslateBlock translates a block that is not kept as a loop, with the words from the
// slot's start address on taken from `words` (as far as they go) instead of memory.
void TranslateBlockFrom(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot,
                        const std::vector<uint32_t>& words);

// Bytes of code after which no further instruction is started: the code area less the
// largest tail one instruction can need (its template and glue, a delay slot's template and
// glue, the exit and the epilogue). About 380 NOPs fill a block up to it.
uint32_t BlockCodeLimit();
// The room, as blocks are measured, that the instruction `word` must find left before it
// starts: its template and glue, a delay slot's, and the tail.
uint32_t BlockRoomFor(uint32_t word);
// An invalid word raises the invalidWordMet line of the CPU's processor.
//
// With the recompiler's switches.deferPcAndCycles, TranslateBlock keeps PC and the cycle count out of
// the register file except where something looks at them (templates that read PC or store,
// interrupt tests, the exit). Off, every instruction's glue stores both, as the debug
// translator's does. The two translations run alike; tests compare them. With
// switches.keepBlocksInRegisters as well, a block that a kept loop's emitter can hold is
// translated by it with its registers in host registers (TranslateKeptBlock), the others as
// before; its words are read once either way.
