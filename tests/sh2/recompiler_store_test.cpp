// The recompiler's code store on programs that walk more blocks than it can hold: a cycle of
// blocks is translated once per fill of the store, never at every entry, on one CPU and on
// both, and the store's emptying leaves no lookup entry naming code that went with it.
#include <cstdint>
#include <set>
#include <vector>

#include "tests/sh2/recompiler_rig.h"
#include "tests/sh2/sh2_encoder.h"

namespace {

// A cycle of `count` blocks from `base`, 8 bytes apart: ADD #1,R1, then BRA to the next
// block with a NOP in its slot. A pass walks them all once, from `base` to End().
struct BlockCycle {
    uint32_t base;
    uint32_t count;

    uint32_t End() const { return base + 8 * count; }
    void StoreInto(CpuRig& rig) const {
        for (uint32_t i = 0; i < count; ++i) rig.StoreCode(base + 8 * i, {enc::AddImmediate(1, 1), enc::Bra(1), enc::Nop()});
    }
};

// Runs one pass of each cycle on its CPU, a block of each in turn, the recompiled ones through
// their shared recompiler, the others on the interpreter.
void RunPass(const std::vector<CpuRig*>& rigs, const std::vector<BlockCycle>& cycles, bool isRecompiled) {
    for (size_t i = 0; i < rigs.size(); ++i) rigs[i]->registers.PC = cycles[i].base;
    for (bool isRunning = true; isRunning;) {
        isRunning = false;
        for (size_t i = 0; i < rigs.size(); ++i) {
            Sh2Registers& registers = rigs[i]->registers;
            if (registers.PC == cycles[i].End()) continue;
            ASSERT_LT(registers.cycles, 16 * cycles[i].count) << "the pass never ends";
            isRunning = true;
            if (isRecompiled) rigs[i]->RunBlock();
            else rigs[i]->Step();
        }
    }
}

class RecompilerStoreTest : public RecompilerTest {
protected:
    // Each cycle on a CPU of its own, for `passes` passes on both engines: the same registers,
    // and the translations the recompiler made after each pass.
    std::vector<uint64_t> RunOnBothEngines(const std::vector<BlockCycle>& cycles, uint32_t passes) {
        std::vector<std::unique_ptr<CpuRig>> recompiled, interpreted;
        std::vector<CpuRig*> onRecompiler, onInterpreter;
        for (const BlockCycle& cycle : cycles) {
            recompiled.push_back(std::make_unique<CpuRig>(jit.get()));
            interpreted.push_back(std::make_unique<CpuRig>());
            cycle.StoreInto(*recompiled.back());
            cycle.StoreInto(*interpreted.back());
            onRecompiler.push_back(recompiled.back().get());
            onInterpreter.push_back(interpreted.back().get());
        }
        std::vector<uint64_t> translations;
        for (uint32_t pass = 0; pass < passes; ++pass) {
            RunPass(onRecompiler, cycles, true);
            RunPass(onInterpreter, cycles, false);
            translations.push_back(jit->translations);
        }
        for (size_t i = 0; i < cycles.size(); ++i) {
            EXPECT_EQ(onRecompiler[i]->registers.R[1], passes * cycles[i].count) << "cycle " << i;
            EXPECT_EQ(onRecompiler[i]->registers.R[1], onInterpreter[i]->registers.R[1]) << "cycle " << i;
            EXPECT_EQ(onRecompiler[i]->registers.cycles, 9 * passes * cycles[i].count / 3) << "cycle " << i;
        }
        ExpectNoEntryOutsideTheStore(cycles);
        return translations;
    }

    // Every lookup entry of the cycles' blocks is empty or names a block the store holds.
    void ExpectNoEntryOutsideTheStore(const std::vector<BlockCycle>& cycles) {
        std::set<const CompiledBlock*> held;
        for (size_t i = 0; i < jit->StoredBlockCount(); ++i) held.insert(jit->StoredBlock(i));
        for (const BlockCycle& cycle : cycles)
            for (uint32_t address = cycle.base; address < cycle.End(); address += 2) {
                const CompiledBlock* block = *jit->LookupEntry(address);
                ASSERT_TRUE(!block || held.count(block)) << std::hex << address;
            }
    }
};

// More blocks than the 3,072 slots the store once had: each is translated once, whichever
// CPUs walk them.
TEST_F(RecompilerStoreTest, ACycleOfThousandsOfBlocksIsTranslatedOnce) {
    const struct {
        const char* what;
        std::vector<BlockCycle> cycles;
    } cases[] = {
        {"one CPU, 3,100 blocks", {{0x06010000, 3100}}},
        {"both CPUs, 2,000 and 1,200 blocks", {{0x06010000, 2000}, {0x06040000, 1200}}},
        {"both CPUs, 3,100 blocks each", {{0x06010000, 3100}, {0x06040000, 3100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(jit->Reset(), nullptr);
        uint32_t blocks = 0;
        for (const BlockCycle& cycle : c.cycles) blocks += cycle.count;
        const uint64_t before = jit->translations;
        const std::vector<uint64_t> translations = RunOnBothEngines(c.cycles, 3);
        EXPECT_LE(translations[0] - before, blocks);
        EXPECT_EQ(translations[2], translations[0]) << "translated again on a later pass";
        EXPECT_EQ(jit->storeEmptyings, 0u);
    }
}

// A cycle larger than the whole store (here one of 64 KB past its reserve): each fill of the
// store holds hundreds of blocks, so each block is translated at most once a pass.
TEST_F(RecompilerStoreTest, ACycleLargerThanTheStoreIsTranslatedOncePerPass) {
    jit->storeBytes = sizeof(CompiledBlockHeader) + kBlockCodeCapacity + kInCodeReserveBytes + 0x10000;
    ASSERT_NE(jit->Reset(), nullptr);
    constexpr uint32_t kPasses = 3;
    const std::vector<BlockCycle> cycles = {{0x06010000, 1000}, {0x06040000, 500}};
    const std::vector<uint64_t> translations = RunOnBothEngines(cycles, kPasses);
    EXPECT_LE(translations.back(), kPasses * 1500u);
    EXPECT_GT(translations.back(), 1500u) << "the cycle fits: the test shows nothing";
    EXPECT_GE(jit->storeEmptyings, 2u);
    EXPECT_GE(translations.back(), 100 * jit->storeEmptyings) << "a fill holds a few blocks only";
}

// A block waits on the stack while its exit hands the frame loop's work to the deadline line,
// which runs the slave's catch-up: translations there never empty the store under it. They
// take the store's room to its last block, which then runs each block unfiled; the store is
// emptied once no block waits.
TEST_F(RecompilerStoreTest, AStoreFilledWhileABlockWaitsIsEmptiedOnceItIsDone) {
    jit->storeBytes = sizeof(CompiledBlockHeader) + kBlockCodeCapacity + kInCodeReserveBytes + 0x10000;
    ASSERT_NE(jit->Reset(), nullptr);
    constexpr uint32_t kMaster = 0x06004000;
    CpuRig master(jit.get()), slave(jit.get()), interpreted;
    master.StoreCode(kMaster, {enc::AddImmediate(1, 2), enc::Bra(1), enc::Nop()});
    const BlockCycle cycle = {0x06010000, 2500};
    cycle.StoreInto(slave);
    cycle.StoreInto(interpreted);
    // The line runs two passes of the slave's cycle, as a catch-up would.
    struct Line {
        CpuRig* slave;
        const BlockCycle* cycle;
        uint64_t emptyings;
        bool isFullWhileWaiting;
    } line = {&slave, &cycle, 0, false};
    master.cpu->deadlineReached.Connect(
        [](void* receiver, bool&) {
            Line& line = *static_cast<Line*>(receiver);
            Sh2Recompiler& jit = *line.slave->cpu->recompiler;
            EXPECT_EQ(jit.blocksWaiting, 1u);
            const uint64_t emptyings = jit.storeEmptyings;
            for (int pass = 0; pass < 2; ++pass) RunPass({line.slave}, {*line.cycle}, true);
            line.emptyings = jit.storeEmptyings - emptyings;
            line.isFullWhileWaiting = jit.isEmptyingDue;
        },
        &line);
    master.registers.PC = kMaster;
    // Every exit's count is past the deadline, and the next event is due: the line is asked.
    master.registers.chain.deadline = 1;
    master.registers.chain.eventDeadline = 1;
    master.registers.chain.eventsInChain = 1;
    master.RunBlock();
    const CompiledBlock* block = *jit->LookupEntry(kMaster);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(line.emptyings, 0u);
    EXPECT_TRUE(line.isFullWhileWaiting) << "the cycle fits: the test shows nothing";
    EXPECT_EQ(master.registers.R[2], 1u);
    EXPECT_EQ(master.registers.PC, kMaster + 8);
    for (int pass = 0; pass < 2; ++pass) RunPass({&interpreted}, {cycle}, false);
    EXPECT_EQ(slave.registers.R[1], interpreted.registers.R[1]);
    EXPECT_EQ(slave.registers.R[1], 2 * cycle.count);

    jit->EmptyStoreWhereDue();
    EXPECT_EQ(jit->storeEmptyings, 1u);
    EXPECT_EQ(*jit->LookupEntry(kMaster), nullptr);
    ExpectNoEntryOutsideTheStore({cycle});
    master.registers.PC = kMaster;
    master.registers.chain = {};
    master.RunBlock();
    EXPECT_EQ(master.registers.R[2], 2u);
}

}  // namespace
