#pragma once

#include "sh2/translation_switches.h"

// Every way the machine and its CPUs run faster than step by step, each of which must change
// nothing a program sees at any instruction: one switch each, all on by default. A machine
// takes the record at construction and keeps it (SaturnMachine::switches); its recompiler is
// made with the translation's, and power-on hands the CPUs' to them. Turning one off runs the
// plain path it stands in for, so the differential tests turn each off alone and compare.
struct SpeedSwitches {
    // The recompiled frame.
    // Blocks run on into the next one while nothing the frame loop does after a block can
    // happen (SaturnMachine::ChainDeadline); off, every block returns.
    bool isChainingBlocks = true;
    // A chain that reaches the loop's next event does the loop's work there and runs on
    // (OnChainDeadline); off, the block returns to the loop at every event.
    bool isCountingInChain = true;
    // Such a chain makes the quiet H-blanks and SCSP steps without counting its instructions
    // first (MakeQuietStepsInChain); off, it counts them at every event.
    bool isMakingQuietStepsInChain = true;
    // The rounds before the next event run in a row while the slave or the 68000 runs
    // (RunQuietRounds); off, the loop does its work after each.
    bool isBatchingRounds = true;

    // Both engines: with both CPUs in loops that touch none of each other's memory, each runs
    // up to the next event without the other's steps in between (AreLoopsApart); off, they take
    // turns as everywhere else.
    bool isRunningApart = true;

    // The interpreted frame runs the steps that only count in batches (RunFrameInterpreted);
    // off, every step is counted on its own.
    bool isBatchingSteps = true;
    // Each CPU's interpreter: one countdown to the step's next event, the master's timer caught
    // up lazily, delay slots run from their mark (given to each Sh2Processor at construction); off, every step
    // takes its slow path.
    bool isFastPathOn = true;

    // The recompiler's translation, which it is made with (Sh2Recompiler::switches): PC and
    // the cycle count kept out of the register file where nothing looks, chained exits linked
    // to their blocks, T kept in a host register, blocks that branch back to their start
    // run as loops in host registers, MOVBE for their longs in work RAM high, and the work RAM
    // high lookup mapped where a 32-bit address reaches it.
    Sh2TranslationSwitches translation;
};
