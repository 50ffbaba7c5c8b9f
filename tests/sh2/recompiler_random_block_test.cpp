// Seeded random blocks on both engines: straight-line runs of valid instructions, ended by a
// random branch (with a random delay slot) or by an invalid word, from random registers and
// memory. A mismatch prints its seed and the disassembled block. VESTREL_RECOMPILER_SOAK=N
// runs N blocks instead of the default.
#include <vector>

#include "sh2/template_table.h"
#include "tests/sh2/recompiler_differential.h"

namespace {

constexpr uint32_t kDefaultBlocks = 3000;
constexpr uint32_t kLongestRun = 24;

// The records a straight-line run may hold, and those that can end a block.
struct RecordSets {
    std::vector<int> straightLine;
    std::vector<int> enders;
};

RecordSets SortRecords() {
    RecordSets sets;
    for (int record = 0; record < kSh2RecompilerOpcodeCount; ++record) {
        if (EndsWithExit(gSh2Templates[record].kind)) sets.enders.push_back(record);
        if (IsStraightLineRecord(record)) sets.straightLine.push_back(record);
    }
    return sets;
}

int Pick(const std::vector<int>& records, std::mt19937& random) {
    return records[random() % records.size()];
}

TEST_F(RecompilerTest, RandomBlocksRunAlikeOnBothEngines) {
    ForEachPieceForm([&] {
        const RecordSets sets = SortRecords();
        EnginePair engines(*jit);
        const uint32_t blocks = RandomCaseCount(kDefaultBlocks);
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
                    const int slot = Pick(sets.straightLine, random);
                    code.push_back(RandomWordOf(slot, random));
                }
            } else {
                code.push_back(0x0000);
            }
            engines.StoreCode(code);
            engines.SetState(RandomRegisters(random));
            engines.RunRecompiler();
            const uint32_t instructions = uint32_t(code.size());
            engines.RunInterpreter(endsWithBranch ? instructions : instructions - 1);
            uint32_t pc = engines.interpreter.cpu->PC;
            if (!endsWithBranch) pc += 2;  // past the invalid word
            const std::string differences = engines.Differences(pc, instructions);
            if (!differences.empty()) {
                ADD_FAILURE() << "random block of seed " << seed << ":\n"
                              << engines.Describe() << differences;
                return;
            }
        }
    });
}

}  // namespace
