#pragma once

class Sh2Processor;
class Sh2Recompiler;

// Runs the block at the CPU's PC on the interpreter's handlers, as the block translated from
// memory now would run on the recompiled engine, and translates nothing: the same
// instructions (the block ends where the translator would end it), one cycle each, the
// interrupt test at the same place (after the first plain instruction, else at the block's
// end), an invalid word skipped as one instruction (raising invalidWordMet), SLEEP and MAC.W
// by the recompiled engine's rules, and a delayed branch with its slot, whose exit goes where
// the translated block's pending branch would send it. Words are read with the translator's
// word reads, each as its instruction comes, so a store into the block's later words is seen
// (the interpreter's rule; a translated block keeps its old words). The block returns to its
// caller as a block whose chained exit finds nothing filed. True when it went on at its end,
// false when it left early (an interrupt taken, a SLEEP).
bool StepBlock(Sh2Processor& cpu);

// Steps the block at the CPU's PC, then goes on as a chain of blocks goes on from exit to
// exit (the running block's start set, the timer's step made at each entry) into the blocks
// after it that `recompiler` steps too, while the count is below the chain's deadline
// (cpu.chain.deadline: 0 stops after one block, and a store that can move the frame's
// schedule sets it to 0) and no block leaves early. A block it would translate, or finds
// filed, is left to the caller, as the next block the caller runs.
void StepBlocks(Sh2Recompiler& recompiler, Sh2Processor& cpu);
