/*
 * Checks the instructions that raise exceptions: CHK, TRAP, TRAPV, illegal words and the emulator
 * lines. Most tests place one instruction at kStart, run it through RunOne and compare the cycles,
 * the handler reached and the SR and PC in the stacked frame. The last ones run slices of 100
 * cycles to follow repeated exceptions and what device handlers see or change in the middle of an
 * instruction.
 */
#include <gtest/gtest.h>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

namespace {

constexpr uint16_t kNop = 0x4E71;
constexpr uint32_t kStart = 0x2000;
constexpr uint32_t kStack = 0x7000;

class TrapsTest : public ::testing::Test {
protected:
    void SetUp() override { machine.FillVectors(); }

    // Runs the words at kStart as one instruction (the next instruction is a NOP), in the
    // given mode, and gives the cycles it took.
    int32_t RunOne(std::initializer_list<uint16_t> words, uint32_t sr = 0x2700) {
        machine.Program(kStart, words);
        machine.SetWord(kStart + 2 * uint32_t(words.size()), kNop);
        // SetState replaces the whole context, so setUp has to be applied after it.
        machine.SetState(kStart, sr, kStack, 0x6000);
        if (setUp)
            machine.Update(setUp);
        // A count of 1 runs one instruction, as its cost takes the count below 0. A cost of 14
        // leaves -13, and the elapsed cycles are 1 + 13 = 14.
        machine.cpu.Execute(1);
        return machine.cpu.GetElapsedCycles();
    }

    // The exact match also shows that the slice ended before the handler's first NOP, which would
    // have moved the PC on by 2.
    bool Trapped(uint32_t vector) const { return machine.Context().PC == TestMachine::HandlerOf(vector); }
    // An exception frame is 6 bytes, the SR word below the PC long. These offsets hold for a
    // single frame pushed from kStack; a test that moves the stack first must compute its own.
    uint32_t FrameSr() const { return machine.Word(kStack - 6); }
    uint32_t FramePc() const { return machine.Long(kStack - 4); }

    TestMachine machine;
    // Stays in force for later RunOne calls in the same test until it is replaced; while empty,
    // the state is left as SetState made it.
    std::function<void(M68kContext&)> setUp;
};

// CHK traps when the low word of D0 is negative or above the bound, both taken as signed. So 100
// passes as equal to the bound, 101 traps with N clear, and 0xFFFF is -1 and traps with N set.
TEST_F(TrapsTest, ChkAgainstAnImmediateBound) {
    const struct {
        uint32_t d0;
        bool traps;
        uint32_t flags;  // N Z V C after the check
        int32_t cycles;
    } kCases[] = {
        {100, false, 0x0, 14},
        {101, true, 0x0, 44},
        {0xFFFF, true, 0x8, 44},
        {0, false, 0x4, 14},
        {0x12340000, false, 0x4, 14},  // only the low word counts
    };
    for (const auto& test : kCases) {
        // N, Z, V and C start set, so an expected 0 proves that the check cleared them.
        setUp = [&](M68kContext& context) { context.D[0] = test.d0; context.SR |= 0x0F; };
        int32_t cycles = RunOne({0x41BC, 100});  // CHK.W #100,D0
        EXPECT_EQ(Trapped(6), test.traps) << test.d0;
        EXPECT_EQ(cycles, test.cycles) << test.d0;
        if (test.traps) {
            EXPECT_EQ(FrameSr() & 0x0F, test.flags) << test.d0;
            EXPECT_EQ(FramePc(), kStart + 4);
        } else {
            EXPECT_EQ(machine.Context().SR & 0x0F, test.flags) << test.d0;
        }
    }
}

// The bound 0xFFFE is -2, so 5 is above it and traps with N clear; an unsigned comparison would
// let 5 pass. The value -1 is also above the bound, but being negative it sets N.
TEST_F(TrapsTest, ChkAgainstARegisterComparesSigned) {
    for (auto [d0, n] : {std::pair{5u, 0u}, {0xFFFFu, 8u}}) {
        setUp = [&](M68kContext& context) {
            context.D[0] = d0;
            context.D[1] = 0xFFFE;
        };
        RunOne({0x4181});  // CHK.W D1,D0
        EXPECT_TRUE(Trapped(6));
        EXPECT_EQ(FrameSr() & 0x8, n);
    }
}

TEST_F(TrapsTest, ChkStepsThePostIncrementBeforeTheFrameIsPushed) {
    machine.SetWord(kStack, 3);
    setUp = [](M68kContext& context) { context.D[0] = 4; };
    RunOne({0x419F});  // CHK.W (A7)+,D0
    EXPECT_TRUE(Trapped(6));
    // A7 goes from 0x7000 to 0x7002 and then down 6 to 0x6FFC. The stacked PC covers 0x6FFE-0x7001
    // and so overwrites the bound, which has been read by then.
    EXPECT_EQ(machine.Context().A[7], kStack + 2 - 6);
    EXPECT_EQ(machine.Long(kStack + 2 - 4), kStart + 2);
}

TEST_F(TrapsTest, ChkFromPcRelativeMemoryStacksThePcAfterTheDisplacement) {
    setUp = [](M68kContext& context) { context.D[3] = 0x7FFF; };
    // The word at kStart + 0x12 is still 0 from the machine's construction, so 0x7FFF exceeds the
    // bound.
    EXPECT_EQ(RunOne({0x47BA, 0x0010}), 48);  // CHK.W d16(PC),D3: bound read at kStart + 0x12
    EXPECT_TRUE(Trapped(6));
    EXPECT_EQ(FramePc(), kStart + 4);
}

TEST_F(TrapsTest, TrapTakesVector32PlusN) {
    EXPECT_EQ(RunOne({0x4E4F}), 34);  // TRAP #15
    EXPECT_EQ(machine.Context().PC, TestMachine::HandlerOf(47));
    // Vector 32 + 15 = 47 lies at 4 * 47 = 0xBC.
    EXPECT_EQ(machine.Long(0xBC), TestMachine::HandlerOf(47));
    EXPECT_EQ(FramePc(), kStart + 2);
}

TEST_F(TrapsTest, TrapInUserModeSwitchesToTheSupervisorStackKeepingTraceAndMask) {
    // 0x8315 is trace on, user mode, mask 3. Entry only adds the supervisor bit 0x2000, giving
    // 0xA315, while the frame keeps the old value.
    RunOne({0x4E40}, 0x8315);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.SR, 0xA315u);
    EXPECT_EQ(context.A[7], kStack - 6);
    EXPECT_EQ(context.InactiveSP, 0x6000u);
    EXPECT_EQ(FrameSr(), 0x8315u);
}

TEST_F(TrapsTest, TrapvTrapsOnlyWithOverflow) {
    EXPECT_EQ(RunOne({0x4E76}, 0x2700), 4);
    EXPECT_EQ(machine.Context().PC, kStart + 2);
    EXPECT_EQ(RunOne({0x4E76}, 0x2702), 38);
    EXPECT_TRUE(Trapped(7));
    EXPECT_EQ(FrameSr(), 0x2702u);
    EXPECT_EQ(FramePc(), kStart + 2);
}

// ILLEGAL, an invalid word and the emulator lines stack the address of the word itself.
TEST_F(TrapsTest, IllegalInvalidAndLineWordsStackTheirOwnAddress) {
    for (auto [word, vector] : {std::pair<uint16_t, uint32_t>{0x4AFC, 4}, {0x42C0, 4}, {0x4E74, 4},
                                {0xA123, 10}, {0xFFFF, 11}}) {
        EXPECT_EQ(RunOne({word}), 40) << std::hex << word;
        EXPECT_TRUE(Trapped(vector)) << std::hex << word;
        EXPECT_EQ(FramePc(), kStart) << std::hex << word;
    }
}

// The vector points back at the ILLEGAL itself. At 40 cycles a round the count goes 100, 60, 20,
// -20: three exceptions, hence three 6-byte frames or 18 bytes of stack.
TEST_F(TrapsTest, AnIllegalVectorLoopEndsWhenTheSliceIsSpent) {
    machine.SetWord(kStart, 0x4AFC);
    machine.SetLong(0x10, kStart);
    machine.SetState(kStart, 0x2700, kStack, 0x6000);
    EXPECT_EQ(machine.cpu.Execute(100), 0u);
    EXPECT_EQ(machine.Context().CyclesRemaining, -20);
    EXPECT_EQ(machine.Context().A[7], kStack - 18);
}

// What a region handler sees: the PC of the next word not yet consumed and the count less
// what the instruction charged before the access (CHK charges its operand time first).
TEST_F(TrapsTest, RegionHandlersSeeThePcAndTheCountOfTheMoment) {
    machine.Program(kStart, {0x41B9, 0x0000, 0x8000, kNop});  // CHK.W (0x8000).L,D0
    machine.onDeviceRead = [](const TestMachine::DeviceAccess&) { return 0x7FFFu; };
    machine.SetState(kStart, 0x2700);
    machine.cpu.Execute(100);
    ASSERT_EQ(machine.deviceLog.size(), 1u);
    EXPECT_EQ(machine.deviceLog[0].address, 0x8000u);
    // All three words of the CHK are consumed before the operand is read, so the PC is already at
    // the NOP.
    EXPECT_EQ(machine.deviceLog[0].pc, kStart + 6);
    EXPECT_EQ(machine.deviceLog[0].remaining, 100 - 12);
}

TEST_F(TrapsTest, ReleaseTimeSliceFromAHandlerEndsTheSliceAfterTheInstruction) {
    machine.Program(kStart, {0x4E40, kNop});  // TRAP #0 with its frame on the device
    // From 0x8100 the frame's SR goes to 0x80FA and its PC to 0x80FC, both in the device range.
    // The hook releases the slice on the PC's 4-byte write, before TRAP's 34 cycles are charged;
    // they then take the count from 0 to -34.
    machine.SetState(kStart, 0x2700, 0x8100, 0x6000);
    machine.onDeviceWrite = [this](const TestMachine::DeviceAccess& access) {
        if (access.size == 4)
            machine.cpu.ReleaseTimeSlice();
    };
    machine.cpu.Execute(100);
    EXPECT_EQ(machine.Context().CyclesRemaining, -34);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 34);
    EXPECT_EQ(machine.Context().PC, TestMachine::HandlerOf(32));
}

TEST_F(TrapsTest, AHandlerMayLowerTheCount) {
    machine.Program(kStart, {0x41B9, 0x0000, 0x8000, kNop, kNop});
    machine.onDeviceRead = [this](const TestMachine::DeviceAccess&) {
        M68kContext context;
        machine.cpu.GetContext(&context);
        // The running slice goes on with the count written here, so the handler must read the
        // context first and change just this field.
        context.CyclesRemaining -= 76;
        machine.cpu.SetContext(&context);
        return 0x7FFFu;
    };
    machine.SetState(kStart, 0x2700);
    machine.cpu.Execute(100);
    // 100 - 12 - 76 - 10 = 2 after CHK: one NOP more.
    EXPECT_EQ(machine.Context().CyclesRemaining, -2);
    EXPECT_EQ(machine.Context().PC, kStart + 8);
}

}  // namespace
