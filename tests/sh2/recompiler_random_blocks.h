#pragma once

// The generator of the random blocks: straight-line runs of valid instructions ended by a
// random branch (with a random delay slot) or by an invalid word, and runs of the instructions
// a block kept in host registers may hold, ended by a branch such a block may end with; each
// run on the recompiler and the interpreter from random registers and memory.
#include <random>
#include <vector>

#include "sh2/block_steps.h"
#include "sh2/loop_translator.h"
#include "sh2/template_table.h"
#include "tests/sh2/recompiler_differential.h"

inline constexpr uint32_t kLongestRun = 24;

// The records a straight-line run may hold, and those that can end a block.
struct RecordSets {
    std::vector<int> straightLine;
    std::vector<int> enders;
};

inline RecordSets SortRecords() {
    RecordSets sets;
    for (int record = 0; record < kSh2RecompilerOpcodeCount; ++record) {
        if (EndsWithExit(gSh2Templates[record].kind)) sets.enders.push_back(record);
        if (IsStraightLineRecord(record)) sets.straightLine.push_back(record);
    }
    return sets;
}

inline int Pick(const std::vector<int>& records, std::mt19937& random) {
    return records[random() % records.size()];
}

// The records of a kept block's run, its slots and its branches.
inline RecordSets SortKeptRecords(std::vector<int>& slots) {
    RecordSets sets;
    for (int record = 0; record < kSh2RecompilerOpcodeCount; ++record) {
        const Sh2Instruction& instruction = Sh2InstructionOf(Sh2Op(record));
        if (Sh2KeptBlockTakes(instruction) && IsStraightLineRecord(record)) sets.straightLine.push_back(record);
        if (instruction.MayLoop() && instruction.kind == kSh2KindPlain) slots.push_back(record);
    }
    using enum Sh2Op;
    for (const Sh2Op op : {Bf, Bt, BfS, BtS, Bra, Bsr, Rts, Jmp, Jsr, Braf, Bsrf}) sets.enders.push_back(int(op));
    return sets;
}

// Runs `blocks` random blocks of `sets` (a delayed branch's slot from `slots`, or from the
// run's records when there are none) on the recompiler of the test and the interpreter.
// With `isStepped`, the second engine runs each block on the interpreter's handlers as the
// recompiled engine runs it (StepBlock), and must end exactly where the translation ends.
inline void RunRandomBlocks(Sh2Recompiler& jit, const RecordSets& sets, const std::vector<int>& slots, uint32_t blocks,
                            bool isStepped = false) {
    EnginePair engines(jit);
    for (uint32_t seed = 1; seed <= blocks; ++seed) {
        std::mt19937 random(seed);
        engines.RandomiseMemory(random);
        std::vector<uint16_t> code;
        const uint32_t run = 1 + random() % kLongestRun;
        for (uint32_t i = 0; i < run; ++i) {
            const int record = Pick(sets.straightLine, random);
            code.push_back(RandomWordOf(record, random));
        }
        const bool endsWithBranch = random() % 3 != 0;
        if (endsWithBranch) {
            const int record = Pick(sets.enders, random);
            code.push_back(RandomWordOf(record, random));
            if (IsDelayedBranch(gSh2Templates[record].kind)) {
                const int slot = Pick(slots.empty() ? sets.straightLine : slots, random);
                code.push_back(RandomWordOf(slot, random));
            }
        } else {
            code.push_back(0x0000);
        }
        engines.StoreCode(code);
        engines.SetState(RandomRegisters(random));
        engines.RunRecompiler();
        const uint32_t instructions = uint32_t(code.size());
        Sh2Processor& second = *engines.interpreter.cpu;
        if (isStepped) {
            second.cycles = 0;
            StepBlock(second);
        } else {
            engines.RunInterpreter(endsWithBranch ? instructions : instructions - 1);
        }
        uint32_t pc = second.PC;
        if (!endsWithBranch && !isStepped) pc += 2;  // past the invalid word
        const std::string differences = engines.Differences(pc, isStepped ? second.cycles : instructions);
        if (!differences.empty()) {
            ADD_FAILURE() << "random block of seed " << seed << ":\n"
                          << engines.Describe() << differences;
            return;
        }
    }
}
