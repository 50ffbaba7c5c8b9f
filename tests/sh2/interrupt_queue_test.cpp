#include "sh2/interrupt_queue.h"

#include "tests/sh2/sh2_rig.h"

namespace {

// The master's vector table at VBR 0x06000000 and its stack in work RAM high.
class InterruptRig : public Sh2Rig {
protected:
    static constexpr uint32_t kVbr = 0x06000000;
    static constexpr uint32_t kStack = 0x06002000;

    InterruptRig() {
        registers.VBR = cpu.VBR = kVbr;
        registers.R[15] = cpu.R[15] = kStack;
        registers.PC = cpu.PC = 0x06004000;
        for (uint32_t vector = 0; vector < 0x80; ++vector)
            WriteBigEndian32(bus->WorkRamHigh() + vector * 4, 0x06010000 + vector * 0x10);
    }

    uint32_t Stacked(uint32_t address) { return ReadBigEndian32(bus->WorkRamHigh() + (address & 0xFFFFF)); }

    Sh2Processor& cpu = master;
    Sh2Registers& registers = masterRegisters;
};

TEST_F(InterruptRig, ContextQueueSortsMergesNeighboursAndMirrorsTheFirstLevel) {
    struct Case { const char* name; Requests queued; Requests expected; uint32_t pending; } cases[] = {
        {"higher level first", {{0x40, 15}, {0x41, 1}}, {{0x40, 15}, {0x41, 1}}, 240},
        {"sorted on append", {{0x41, 1}, {0x40, 15}}, {{0x40, 15}, {0x41, 1}}, 240},
        {"equal levels keep their age", {{0x50, 5}, {0x51, 5}, {0x52, 6}}, {{0x52, 6}, {0x50, 5}, {0x51, 5}}, 96},
        {"a repeat merges", {{0x45, 7}, {0x45, 7}}, {{0x45, 7}}, 112},
        {"a merged repeat keeps the first level", {{0x45, 7}, {0x45, 9}}, {{0x45, 7}}, 112},
        // The sort after the second append makes the two 0x45 requests neighbours.
        {"neighbours after the sort merge", {{0x45, 7}, {0x46, 9}, {0x45, 7}}, {{0x46, 9}, {0x45, 7}}, 144},
        {"twins apart stay twice", {{0x50, 5}, {0x51, 5}, {0x50, 5}}, {{0x50, 5}, {0x51, 5}, {0x50, 5}}, 80},
        {"the NMI", {{0x40, 15}, {11, 31}}, {{11, 31}, {0x40, 15}}, 496},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.pendingList.Clear();
        for (auto [vector, level] : c.queued) cpu.QueueInterrupt(vector, level);
        EXPECT_EQ(ListOf(cpu.pendingList), c.expected);
        EXPECT_EQ(registers.pending, c.pending);
    }
}

TEST_F(InterruptRig, ControllerQueueSortsOnlyWhenTested) {
    Sh2InterruptController& intc = *cpu.intc;
    intc.Request(0x45, 7);
    intc.Request(0x46, 9);
    intc.Request(0x45, 7);
    // Not neighbours when the third request is appended, so both 0x45 requests stay.
    EXPECT_EQ(ListOf(cpu.pendingList), (Requests{{0x45, 7}, {0x46, 9}, {0x45, 7}}));
    EXPECT_FALSE(cpu.pendingList.IsSorted());

    cpu.SR = 0xF0;  // mask 15: the test sorts but takes nothing
    EXPECT_FALSE(intc.Check());
    EXPECT_EQ(ListOf(cpu.pendingList), (Requests{{0x46, 9}, {0x45, 7}, {0x45, 7}}));

    cpu.SR = 0x80;  // mask 8
    EXPECT_TRUE(intc.Check());
    EXPECT_EQ(cpu.PC, 0x06010000u + 0x46 * 0x10);
    EXPECT_EQ(ListOf(cpu.pendingList), (Requests{{0x45, 7}, {0x45, 7}}));
}

// A program that keeps interrupts masked while it alternates two requests of one level (two
// DMA channels' end vectors, say) never gets them merged. The list stays bounded by dropping
// repeated requests, so a request of any other vector, above or below them, is still kept.
// The master keeps its list by the recompiled engine's rule, the slave by the interpreter's.
TEST_F(InterruptRig, ListsStayBoundedWhileRequestsOfOneLevelAlternate) {
    Sh2Processor& interpreted = slave;
    interpreted.VBR = kVbr;
    interpreted.R[15] = kStack;
    cpu.SR = interpreted.SR = 0xF0;
    for (int n = 0; n < 1000; ++n) {
        cpu.QueueInterrupt(uint8_t(0x60 + n % 2), 6);
        interpreted.intc->Request(uint8_t(0x60 + n % 2), 6);
    }
    EXPECT_LE(cpu.pendingList.Count(), PendingInterruptList::kCapacity);
    EXPECT_LE(interpreted.pendingList.Count(), PendingInterruptList::kCapacity);

    cpu.QueueInterrupt(0x70, 1);
    interpreted.intc->Request(0x70, 1);
    cpu.QueueInterrupt(0x40, 15);
    interpreted.intc->Request(0x40, 15);
    EXPECT_EQ(cpu.pendingList.First().Vector(), 0x40);
    EXPECT_EQ(cpu.pendingList.Entries().back().Vector(), 0x70);
    EXPECT_LE(cpu.pendingList.Count(), PendingInterruptList::kCapacity);
    EXPECT_EQ(registers.pending, 240u);
    interpreted.SR = 0xE0;
    EXPECT_TRUE(interpreted.intc->Check());
    EXPECT_EQ(interpreted.PC, 0x06010400u);
}

TEST_F(InterruptRig, AcceptanceComparesTheLevelWithTheMask) {
    struct Case { uint32_t mask; uint8_t level; bool isTaken; uint32_t newMask; } cases[] = {
        {3, 10, true, 10}, {14, 15, true, 15}, {15, 15, false, 15}, {0, 0, false, 0},
        {9, 9, false, 9},  {14, 31, true, 15}, {15, 31, true, 15},
        // A level of 16 or more is always above the mask; only its low four bits are kept.
        {15, 16, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " level " << int(c.level));
        registers.SR = 0x301 | c.mask << 4;  // M, Q and T must survive
        registers.R[15] = kStack;
        registers.PC = 0x06004000;
        const uint32_t oldSr = registers.SR;
        EXPECT_EQ(AcceptInterrupt(cpu, 0x41, c.level), c.isTaken ? 1 : 0);
        EXPECT_EQ(InterruptMask(registers.SR), c.newMask);
        EXPECT_EQ(registers.SR & ~kSrInterruptMask, 0x301u);
        if (c.isTaken) {
            EXPECT_EQ(registers.R[15], kStack - 8);
            EXPECT_EQ(Stacked(kStack - 4), oldSr);
            EXPECT_EQ(Stacked(kStack - 8), 0x06004002u);  // the instruction after the one just run
            EXPECT_EQ(registers.PC, 0x06010410u);
        } else {
            EXPECT_EQ(registers.R[15], kStack);
            EXPECT_EQ(registers.PC, 0x06004000u);
        }
    }
}

TEST_F(InterruptRig, TakingARequestRemovesItAndUpdatesThePendingField) {
    registers.SR = 0xF0;
    cpu.QueueInterrupt(0x40, 15);
    cpu.QueueInterrupt(0x42, 13);
    EXPECT_EQ(TakePendingInterrupt(cpu), 0);  // refused: it stays first
    EXPECT_EQ(registers.pending, 240u);
    EXPECT_EQ(cpu.pendingList.Count(), 2u);

    registers.SR = 0xE0;
    EXPECT_EQ(TakePendingInterrupt(cpu), 1);
    EXPECT_EQ(registers.PC, 0x06010400u);
    EXPECT_EQ(registers.pending, 13u * 16);
    registers.SR = 0x00;
    EXPECT_EQ(TakePendingInterrupt(cpu), 1);
    EXPECT_EQ(registers.PC, 0x06010420u);
    EXPECT_EQ(registers.pending, 0u);
    EXPECT_EQ(TakePendingInterrupt(cpu), 0);
}

TEST_F(InterruptRig, InterpreterEntryPushesPcItselfThroughTheBus) {
    cpu.SR = 0x30;
    EXPECT_EQ(cpu.intc->Accept(0x41, 10), 1);
    EXPECT_EQ(InterruptMask(cpu.SR), 10u);
    EXPECT_EQ(cpu.R[15], kStack - 8);
    EXPECT_EQ(Stacked(kStack - 4), 0x30u);
    EXPECT_EQ(Stacked(kStack - 8), 0x06004000u);
    EXPECT_EQ(cpu.PC, 0x06010410u);
    EXPECT_EQ(cpu.intc->Accept(0x41, 10), 0);
}

}  // namespace
