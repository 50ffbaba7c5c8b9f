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

// The translators of the forms that keep SH-2 registers in host registers: a loop of one block,
// a region (a loop with branches inside), a trace (a loop that calls, with its selects), and a
// kept block or kept run. These entry points read the words and pick the form once, by
// constructing that form's writer (sh2/translator/loop_writer.h): LoopWriter, RegionWriter,
// TraceWriter or KeptBlockWriter, each over FormWriter, which holds the parts they share and
// asks the form's writer through virtual hooks where the forms differ. Each writer's code is in
// the file of sh2/translator/ named after its form, writing host code through x86::Emitter
// (sh2/x86_emitter.h). tests/sh2/recompiler_generated_code_test.cpp pins the code they make for
// a fixed corpus.

// A block whose last instruction is BF or BT back to its own first address, and whose other
// instructions all may loop (Sh2Instruction::MayLoop), runs as a loop that keeps the
// SH-2 registers it uses most (up to four, the ones that carry a value from one pass to the
// next first) and the cycle count in host registers across its passes. Each pass makes the
// checks the block's chained run to itself makes, at the same instruction boundaries: the
// interrupt test at the first plain instruction (or, without one, at the end of the pass),
// the count against the deadline at the end, a reached deadline through the same test as a
// way out, and a pass whose store may have cleared the block's own lookup entry leaves when
// the entry no longer names the block. The
// register file gets every kept register, the count, PC and blockStart as the chained run
// would have them before anything can look at them: before every call out (a memory
// routine, the interrupt take, the deadline's test) and on the way out.
//
// A loop whose body also holds BF and BT that branch inside it, and that stores nothing, runs
// the same way as a region of the blocks those branches make (up to three registers kept:
// r11 then counts the timer's granted steps). It runs its copy of an inner block only while
// that block is filed and was translated from the words it copied: it is not kept while one
// was translated from others (a store into the block's middle leaves it as it was), it
// leaves where it first enters one not filed yet, as a chain does, and once one of their
// entries is cleared it is translated again, or, where a store changed its words, it gives
// way to the block of its first instructions as they were translated, which the chained run
// keeps. A block without a plain instruction tests for
// interrupts at its end, as TranslateBlock's does.
//
// Translates such a block into `slot` and returns true; returns false, with the slot as it
// was, for any other block (or when the code would not fit), which TranslateBlock then
// translates as it does every block. Only for the pieces that keep T in a host register,
// with PC and the count deferred and exits linked (Sh2Recompiler's switches).
bool TranslateLoop(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot);

// A loop that calls: the blocks that the chained run of the block at the slot's start goes
// through, as far as they lie within a loop's words from the start or from a call's target
// (before the start, or far after it) (BF and BT either way, BRA and BSR to their targets, JSR
// to the address its block loaded into its register from a literal, or where its block does
// not write the register, to the address the register held at the translation, while the
// register holds it, RTS back past a call among them while PR holds that address), when one of them
// calls (BSR, or such a JSR) and a way goes back to the start. It runs them as one piece of code with
// the SH-2 registers it uses most (up to seven) and the count in host registers, each block
// with the checks its chained run makes at the same points (the interrupt test at its first
// plain instruction or, without one, at its end; the count against the deadline at its end,
// the timer's steps through the same test as a way out), its stores as a kept loop's, and it
// leaves wherever a block would go elsewhere (RTS with PR at another address, JSR with its
// register at another, a block not of the trace) as that block's exit goes. Its copies of the other blocks are guarded as a
// region's are; a store through a memory routine that cleared one of their entries, or the
// trace's own, ends it at the end of the running block, as the chained run would go on
// there through the lookup. Where both ways of a BF or BT run register instructions only up
// to the same instruction, and from there the same ones up to the next branch, the trace
// makes both without a branch and lets T pick (a select), while nothing could stop them: no
// interrupt is taken there (only the trace's calls out change what its tests find, so a block
// entered from another's end without one leaves its test out), the deadline lies past the
// longer way, the loads after the join read work RAM high in place, and an RTS there finds PR
// at its return address; only over blocks that were filed when it was translated (it gives
// way, to be translated again, once one it entered through a check is filed). Translates it into `slot` and returns true; false, with
// the slot as it was, for any other block or when the code would not fit. The same pieces as
// TranslateLoop's.
bool TranslateTrace(Sh2Recompiler& recompiler, Sh2Processor& cpu, CompiledBlock* slot);

// The general registers such an instruction writes: bit n for Rn.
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

// A block whose `words` are instructions Sh2KeptBlockTakes names, then the branch of `exit`
// and, for a delayed one, its slot (a plain instruction a kept loop may hold), runs with the SH-2 registers it uses most (up to six) in
// host registers: loaded at its entry, written back before every call out (a memory routine,
// the interrupt take) and before its exit. It makes the checks TranslateBlock's block of the
// same words makes, at the same points: the interrupt test after its first instruction with
// PC and the count as they stood before it, PC and the count as that block leaves them where
// a memory routine can look at them, blockStart as the exits set it, and the same exit (no
// link to its own start when it may have stored).
//
// `words` may hold more blocks after the first (`parts`, in order), each entered from the one
// before: the block after it in memory, where that one's two-way exit (JumpIfTClear or
// JumpIfTSet) is not taken, or the target of its BRA. The run keeps its registers in host registers
// from one block into the next, and each block makes its own checks as the chained run of its
// own block would: the count against the deadline where the block before it ends, the
// timer's step at its entry, the interrupt test after its first instruction, and its exit.
// Its copy of a block after the first runs only while that block is filed and was translated
// from the words the copy was made from, as a region's does: it is guarded on the block's
// entry, a block not filed yet is entered through a check the first time (Sh2EnterInnerBlock),
// and one filed from other words ends the run before it. Wherever the copy may not run, the
// way on goes into the block itself, as the chained run goes.
//
// Translates it into `slot` and returns true, or returns false, with the slot as it was, when
// no register is used twice (then nothing is kept, and the templates' block is faster) or the
// code of the first block alone would not fit. Only for the pieces that keep T in a host
// register, with PC and the count deferred.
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
