/*
 * Raises, cancels and takes interrupt requests on a test machine and checks the registers, stacked
 * frames and cycle counts that result. SetUp fills the vector table and puts NOPs at kStart; a
 * test then sets the status register, whose mask decides which levels get through, before it
 * raises anything. A raised request waits in the context until Execute or FlushInterrupts
 * acknowledges it. The last two tests move the stack into the device range, so the frame writes
 * reach callbacks and the device log.
 */
#include <gtest/gtest.h>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

namespace {

constexpr uint16_t kNop = 0x4E71;
constexpr uint32_t kStart = 0x2000;

class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.FillVectors();
        machine.Fill(kStart, 0x2100, kNop);
    }

    // 0x7000 is the supervisor stack pointer and 0x6000 the user one, whichever mode sr selects.
    void Start(uint32_t sr) { machine.SetState(kStart, sr, 0x7000, 0x6000); }

    TestMachine machine;
};

TEST_F(InterruptTest, RaiseInterruptRefusesBadArgumentsAndSecondRequests) {
    Start(0x2700);
    // Levels run from 1 to 7 and vectors from 2 to 255, with 256 asking for the autovector.
    EXPECT_EQ(machine.cpu.RaiseInterrupt(0, 256), M68kCore::kBadInterruptLevel);
    EXPECT_EQ(machine.cpu.RaiseInterrupt(8, 30), M68kCore::kBadInterruptLevel);
    EXPECT_EQ(machine.cpu.RaiseInterrupt(2, 1), M68kCore::kBadInterruptVector);
    EXPECT_EQ(machine.cpu.RaiseInterrupt(2, 257), M68kCore::kBadInterruptVector);
    EXPECT_EQ(machine.Context().PendingCount, 0);
    EXPECT_EQ(machine.cpu.RaiseInterrupt(2, 256), 0u);
    EXPECT_EQ(machine.cpu.RaiseInterrupt(2, 256), M68kCore::kInterruptAlreadyPending);
    // A level holds one request: a second is refused even with a different vector.
    EXPECT_EQ(machine.cpu.RaiseInterrupt(2, 40), M68kCore::kInterruptAlreadyPending);
    EXPECT_EQ(machine.cpu.RaiseInterrupt(3, 256), 0u);
    EXPECT_EQ(machine.cpu.RaiseInterrupt(4, 64), 0u);
    M68kContext context = machine.Context();
    // The index is level - 1 and the value is the resolved vector, 24 + level for an autovector; 0
    // marks an empty slot.
    EXPECT_EQ(context.PendingVector[1], 26u);  // the autovector of level 2 stays
    EXPECT_EQ(context.PendingVector[2], 27u);
    EXPECT_EQ(context.PendingVector[3], 64u);
    EXPECT_EQ(context.PendingCount, 3);
    EXPECT_EQ(machine.cpu.CancelInterrupt(9), M68kCore::kBadInterruptLevel);
    EXPECT_EQ(machine.cpu.CancelInterrupt(5), 0u);  // nothing there
    EXPECT_EQ(machine.cpu.CancelInterrupt(3), 0u);
    EXPECT_EQ(machine.Context().PendingVector[2], 0u);
    EXPECT_EQ(machine.Context().PendingCount, 2);
}

TEST_F(InterruptTest, AnAutovectorTakesItsHandlerFromTheVectorTable) {
    Start(0x2000);
    machine.cpu.RaiseInterrupt(3, 256);
    // Level 3 has autovector 27, at 4 * 27 = 0x6C. Changing the entry after the raise shows that
    // the handler address is read when the interrupt is taken.
    machine.SetLong(0x6C, 0x3000);
    machine.SetWord(0x3000, kNop);
    EXPECT_EQ(machine.cpu.Execute(0), 0u);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.PC, 0x3002u);
    // A count of 0 still gives one pass: 44 cycles for the interrupt, then 4 for the NOP at
    // 0x3000, which runs although the count is already negative.
    EXPECT_EQ(context.CyclesRemaining, -44 - 4);
    EXPECT_EQ(context.SR, 0x2300u);
    EXPECT_EQ(context.A[7], 0x7000u - 6);
    // The frame is 6 bytes: the old SR at the new stack pointer, the return PC above it.
    EXPECT_EQ(machine.Word(0x7000 - 6), 0x2000u);
    EXPECT_EQ(machine.Long(0x7000 - 4), kStart);
    EXPECT_EQ(context.PendingCount, 0);
}

TEST_F(InterruptTest, MaskSevenLetsOnlyLevelSevenThrough) {
    Start(0x2700);
    machine.cpu.RaiseInterrupt(6, 256);
    EXPECT_EQ(machine.cpu.Execute(0), 0u);
    EXPECT_EQ(machine.Context().PC, kStart + 2);
    EXPECT_EQ(machine.Context().PendingVector[5], 30u);
    machine.cpu.RaiseInterrupt(7, 256);
    machine.cpu.Execute(0);
    // Level 7 does not exceed mask 7 either, yet it is taken, through vector 24 + 7 = 31.
    EXPECT_EQ(machine.Context().PC, TestMachine::HandlerOf(31) + 2);
    EXPECT_EQ(machine.Context().SR & 0x0700, 0x0700u);
    EXPECT_EQ(machine.Context().PendingVector[5], 30u);
}

// Levels above the mask are taken in one pass, lowest first, each frame on the last: the
// highest level's handler runs first and returns into the next lower one's.
TEST_F(InterruptTest, SeveralLevelsAreTakenInOnePass) {
    // Mask 3 with the Z flag set: level 2 has to wait, and the flag must survive in SR and in both
    // frames.
    Start(0x2304);
    for (uint32_t level : {2u, 5u, 6u})
        machine.cpu.RaiseInterrupt(level, 256);
    EXPECT_EQ(machine.cpu.Execute(0), 0u);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.CyclesRemaining, -88 - 4);
    EXPECT_EQ(context.PC, TestMachine::HandlerOf(30) + 2);
    EXPECT_EQ(context.SR, 0x2604u);
    EXPECT_EQ(context.PendingVector[1], 26u);
    EXPECT_EQ(context.PendingCount, 1);
    EXPECT_EQ(context.A[7], 0x7000u - 12);
    EXPECT_EQ(machine.Word(0x7000 - 12), 0x2504u);  // level 6's frame: mask 5 ...
    EXPECT_EQ(machine.Long(0x7000 - 10), TestMachine::HandlerOf(29));  // ... and level 5's handler
    EXPECT_EQ(machine.Word(0x7000 - 6), 0x2304u);
    EXPECT_EQ(machine.Long(0x7000 - 4), kStart);
}

TEST_F(InterruptTest, AnInterruptInUserModeSwapsToTheSupervisorStackAndClearsTrace) {
    // Trace bit set, supervisor bit and mask clear.
    Start(0x8000);
    machine.cpu.RaiseInterrupt(1, 256);
    machine.cpu.Execute(0);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.SR, 0x2100u);
    EXPECT_EQ(context.A[7], 0x7000u - 6);
    EXPECT_EQ(context.InactiveSP, 0x6000u);
    // The frame keeps the trace bit that the live SR has lost, so returning from the handler
    // restores it.
    EXPECT_EQ(machine.Word(0x7000 - 6), 0x8000u);
}

TEST_F(InterruptTest, AnInterruptWakesAStoppedCpu) {
    Start(0x2000);
    machine.Update([](M68kContext& context) { context.ExecState = M68kExecState::Stopped; });
    machine.cpu.Execute(100);
    EXPECT_EQ(machine.Context().PC, kStart);  // asleep: nothing pending
    machine.cpu.RaiseInterrupt(4, 256);
    machine.cpu.Execute(100);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.ExecState, 0u);
    EXPECT_EQ(machine.Long(0x7000 - 4), kStart);
    // The interrupt uses 44 of the 100 cycles and handler code the rest, hence only a lower bound.
    EXPECT_GT(context.PC, TestMachine::HandlerOf(28));
}

TEST_F(InterruptTest, FlushInterruptsTakesThemBetweenSlices) {
    Start(0x2000);
    machine.Update([](M68kContext& context) { context.CyclesRemaining = 10; });
    machine.cpu.RaiseInterrupt(5, 256);
    EXPECT_EQ(machine.cpu.FlushInterrupts(), 0u);
    M68kContext context = machine.Context();
    // No instruction runs here, so PC rests on the handler's first word; the 44 cycles come off
    // the 10 left over, giving -34.
    EXPECT_EQ(context.PC, TestMachine::HandlerOf(29));
    EXPECT_EQ(context.CyclesRemaining, 10 - 44);
    EXPECT_EQ(context.ExecState, 0u);
    EXPECT_EQ(machine.Long(0x7000 - 4), kStart);
    machine.cpu.Execute(0);
    EXPECT_EQ(machine.Context().PC, TestMachine::HandlerOf(29) + 2);
}

TEST_F(InterruptTest, FlushInterruptsFaultsOnAnUnmappedHandler) {
    Start(0x2000);
    machine.SetLong(4 * 29, 0x00F00000);
    machine.cpu.RaiseInterrupt(5, 256);
    EXPECT_EQ(machine.cpu.FlushInterrupts(), M68kCore::kFetchFault);
    // The fault shows in the return value alone: PC is already on the handler address and
    // ExecState stays 0.
    EXPECT_EQ(machine.Context().PC, 0x00F00000u);
    EXPECT_EQ(machine.Context().ExecState, 0u);
}

// A region handler runs inside the acknowledge step when the stack lies in its range: there
// CancelInterrupt does nothing, a higher level raised joins the same pass, and FlushInterrupts
// does nothing either.
TEST_F(InterruptTest, RequestsFromARegionHandlerDuringTheAcknowledgeStep) {
    machine.SetState(kStart, 0x2000, 0x8100, 0x6000);
    machine.cpu.RaiseInterrupt(2, 256);
    machine.cpu.RaiseInterrupt(3, 256);
    bool once = false;
    machine.onDeviceWrite = [&](const TestMachine::DeviceAccess&) {
        // Three frames of two writes each call this six times; the requests belong to the first
        // call, while level 2 is being acknowledged.
        if (once)
            return;
        once = true;
        EXPECT_EQ(machine.cpu.CancelInterrupt(3), 0u);
        EXPECT_EQ(machine.cpu.RaiseInterrupt(6, 256), 0u);
        EXPECT_EQ(machine.cpu.FlushInterrupts(), 0u);
    };
    machine.cpu.Execute(0);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.PendingCount, 0);
    EXPECT_EQ(context.SR & 0x0700, 0x0600u);
    // Three frames of 6 bytes, for levels 2, 3 and 6: level 3 was taken despite the cancel.
    EXPECT_EQ(context.A[7], 0x8100u - 18);
    EXPECT_EQ(context.CyclesRemaining, -3 * 44 - 4);
}

TEST_F(InterruptTest, TheHandlerOfALongReadSeesTheVectorAddressAndFramesGoLongThenWord) {
    machine.SetState(kStart, 0x2000, 0x8100, 0x6000);
    // Routes long reads of 0-0xFF, the start of the vector table, to the logging handler, borrowed
    // from the list's first entry.
    machine.readRegions[2].insert(machine.readRegions[2].begin(), {0, 0xFF, 0, machine.readRegions[2][0].Handler, &machine});
    // The insert can move the vector's storage, so the lists are installed again before the core
    // runs.
    machine.InstallLists();
    machine.onDeviceRead = [](const TestMachine::DeviceAccess&) { return TestMachine::HandlerOf(4); };
    // ILLEGAL takes vector 4, read from 4 * 4 = 0x10 after both frame writes, and stacks its own
    // address.
    machine.SetWord(kStart, 0x4AFC);
    machine.cpu.Execute(0);
    ASSERT_EQ(machine.deviceLog.size(), 3u);
    EXPECT_EQ(machine.deviceLog[0].access, TestMachine::Access::Write);
    EXPECT_EQ(machine.deviceLog[0].size, 4);
    EXPECT_EQ(machine.deviceLog[0].address, 0x8100u - 4);
    EXPECT_EQ(machine.deviceLog[0].data, kStart);
    EXPECT_EQ(machine.deviceLog[1].size, 2);
    EXPECT_EQ(machine.deviceLog[1].address, 0x8100u - 6);
    EXPECT_EQ(machine.deviceLog[2].access, TestMachine::Access::Read);
    EXPECT_EQ(machine.deviceLog[2].size, 4);
    EXPECT_EQ(machine.deviceLog[2].address, 0x10u);
    EXPECT_EQ(machine.Context().PC, TestMachine::HandlerOf(4));
}

}  // namespace
