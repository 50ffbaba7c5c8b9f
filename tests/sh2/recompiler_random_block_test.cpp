// Seeded random blocks on both engines: straight-line runs of valid instructions, ended by a
// random branch (with a random delay slot) or by an invalid word, from random registers and
// memory; and runs of the instructions a block kept in host registers may hold, ended by a
// branch such a block may end with, with the switch on and off. A mismatch prints its seed
// and the disassembled block. VESTREL_RECOMPILER_SOAK=N runs N blocks instead of the default.
#include <vector>

#include "tests/sh2/recompiler_random_blocks.h"

namespace {

constexpr uint32_t kDefaultBlocks = 3000;

TEST_F(RecompilerTest, RandomKeptBlocksRunAlikeOnBothEngines) {
    std::vector<int> slots;
    const RecordSets sets = SortKeptRecords(slots);
    // Kept as the host allows, in the forms of hosts without MOVBE and of systems that map
    // the lookup high, and from templates.
    struct Form {
        const char* name;
        Sh2TranslationSwitches switches;
    };
    for (const Form& form : {Form{"kept in host registers", {}},
                             Form{"kept, without MOVBE", {.isUsingMovbe = false}},
                             Form{"kept, the lookup mapped high", {.isMappingLookupLow = false}},
                             Form{"from templates", {.keepBlocksInRegisters = false}}}) {
        SCOPED_TRACE(form.name);
        Remake(form.switches, {});
        RunRandomBlocks(*jit, sets, slots, RandomCaseCount(kDefaultBlocks));
    }
}

TEST_F(RecompilerTest, RandomBlocksRunAlikeOnBothEngines) {
    ForEachPieceForm([&] {
        RunRandomBlocks(*jit, SortRecords(), {}, RandomCaseCount(kDefaultBlocks));
    });
}

// A block run on the interpreter's steps (where the recompiler translates none) leaves what
// its translation leaves, whatever form the translation takes.
TEST_F(RecompilerTest, RandomBlocksStepAsTheyRunTranslated) {
    std::vector<int> slots;
    const RecordSets kept = SortKeptRecords(slots);
    ForEachPieceForm([&] {
        RunRandomBlocks(*jit, SortRecords(), {}, RandomCaseCount(kDefaultBlocks), true);
        RunRandomBlocks(*jit, kept, slots, RandomCaseCount(kDefaultBlocks), true);
    });
}

}  // namespace
