#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sh2/template_table.h"

struct CompiledBlock;
struct Sh2Instruction;
enum class Sh2Op : uint8_t;
class Sh2Processor;
class Sh2Recompiler;

// The entry points of the forms that keep SH-2 registers in host registers (a loop, a region,
// a trace with its selects, a kept block or kept run), the records a kept block's translation
// is given, and the observer of the code they make. Each entry point reads the words and picks
// the form once, by constructing that form's writer (sh2/translator/, a header per form over
// form_writer.h). What each form runs, keeps and checks is described in ARCHITECTURE.md,
// "Where the loop translator's code is" (under "The forms");
// tests/sh2/recompiler_generated_code_test.cpp pins the code.

// Translates the block at the slot's start into `slot` as a loop of one block or as a region
// and returns true; returns false, with the slot as it was, for any other block or when the
// code would not fit, and TranslateBlock then translates it as it does every block. Only for
// the pieces that keep T in a host register, with PC and the count deferred and exits linked
// (Sh2Recompiler's switches).
bool TranslateLoop(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot);

// Translates the loop that calls, from the slot's start, into `slot` as a trace and returns
// true; false, with the slot as it was, for any other block or when the code would not fit.
// The same pieces as TranslateLoop's.
bool TranslateTrace(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot);

// The general registers the instruction `word` writes: bit n for Rn.
uint32_t Sh2LoopWrittenRegisters(uint32_t word);

// An ordinary block's way out as TranslateBlock makes it: `test` JumpIfTClear or JumpIfTSet
// for a two-way direct exit (BF and BF/S, BT and BT/S), SetPc for one way (BRA, BSR), with
// PR = `returnAddress` first where it is not 0 (BSR); BranchExit for the way out from a
// computed PC (RTS, JMP, JSR, BRAF, BSRF), `notTaken` then the address past the slot.
// BF/S and BT/S whose slot sets T test whether the branch is pending (`test` JumpIfPending),
// which `atBranch` (PendingIfTClear or PendingIfTSet, else SetPc for none) notes before the slot.
struct Sh2KeptBlockExit {
    Sh2Glue test;
    uint32_t notTaken;
    uint32_t taken;
    uint32_t returnAddress;
    Sh2Glue atBranch = Sh2Glue::SetPc;
};

// Whether a kept block may hold the instruction before its branch: one a kept loop may hold
// (a transfer of MACH or MACL among them, though not first), MOVA, a PC-relative load, PR's
// push (STS.L PR, @-Rn) or pop (LDS.L @Rm+, PR), ADDC or SUBC.
bool Sh2KeptBlockTakes(const Sh2Instruction& instruction);
// Whether a kept block may end in the branch `op` as a way out from a computed PC (RTS, JMP,
// JSR, BRAF, BSRF), as BranchExit goes with the branch pending, its target kept in a host
// register.
bool Sh2KeptBlockEndsComputed(Sh2Op op);

// One block of the run that TranslateKeptBlock keeps: its address, its number of words and its
// exit.
struct Sh2KeptBlockPart {
    uint32_t address;
    uint32_t count;
    Sh2KeptBlockExit exit;
};

// Translates the block of `words` (instructions Sh2KeptBlockTakes names, then the branch of
// its exit and, for a delayed one, its slot: a plain instruction a kept loop may hold) into
// `slot` as a kept block, or, where `words` hold more blocks after the first (`parts`, in order,
// each entered from the one before), as a kept run, which ends before a block filed from other
// words. Returns true; or false, with the slot as it was, when no register is used twice (then
// the templates' block is faster) or the code of the first block alone would not fit. Only for
// the pieces that keep T in a host register, with PC and the count deferred.
bool TranslateKeptBlock(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
                        std::vector<Sh2KeptBlockPart> parts);

// The code of one translation of TranslateLoop, TranslateTrace or TranslateKeptBlock into a
// slot, as it is made (before any run links its exits): its form ("loop", "loop, two passes
// at once", "region", "trace", "kept block" or "kept run", with ", stack run" and ", select"
// where it holds those), the slot's address, the code, and where the code holds addresses of
// this process (lookup entries, the store map, the routines it calls), which differ from run
// to run: offset and size in bytes.
struct Sh2GeneratedCode {
    std::string form;
    uint32_t address;
    const uint8_t* code;
    uint32_t size;
    const std::vector<std::pair<uint32_t, uint32_t>>& addressPlaces;
};
// Called with each such translation while set, for a test that compares the generated code.
inline std::function<void(const Sh2GeneratedCode&)> gSh2GeneratedCodeObserver;
