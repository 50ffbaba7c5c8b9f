#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

// The status-register and privileged instructions: STOP and its wake-up, the exchange of the
// stack pointers whenever S changes, the privilege check before anything else, RTE's fetch
// fault and RESET.
namespace {

constexpr uint32_t kStart = 0x2000;
constexpr uint32_t kSupervisorStack = 0x7000;
constexpr uint32_t kUserStack = 0x6000;
constexpr uint32_t kPrivilegeViolation = 8;

class ControlStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.FillVectors();
        machine.Fill(kStart, 0x3000, 0x4E71);  // NOPs
    }

    // The program at kStart over NOPs, and the state to run it from.
    void Load(const std::vector<uint16_t>& program, uint32_t sr) {
        machine.Fill(kStart, kStart + 8, 0x4E71);
        for (size_t i = 0; i < program.size(); ++i)
            machine.SetWord(kStart + 2 * uint32_t(i), program[i]);
        machine.SetState(kStart, sr, kSupervisorStack, kUserStack);
    }

    void Run(const std::vector<uint16_t>& program, uint32_t sr, int32_t cycles = 0) {
        Load(program, sr);
        result = machine.cpu.Execute(cycles);
    }

    TestMachine machine;
    uint32_t result = 0;
};

TEST_F(ControlStatusTest, StopEndsTheSliceUntilAnInterruptAboveTheMaskWakesIt) {
    Run({0x4E72, 0x2000}, 0x2700, 100);  // STOP #0x2000
    EXPECT_EQ(result, 0u);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.PC, kStart + 4);
    EXPECT_EQ(context.SR, 0x2000u);
    EXPECT_EQ(context.ExecState, M68kExecState::Stopped);
    EXPECT_EQ(context.CyclesRemaining, 0) << "the rest of the slice counts as spent";
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 100);

    // Stopped, nothing pending: the next slice is slept through.
    EXPECT_EQ(machine.cpu.Execute(50), 0u);
    EXPECT_EQ(machine.Context().PC, kStart + 4);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 50);

    // Level 3 wakes it at the next slice entry; the frame holds the PC after STOP.
    ASSERT_EQ(machine.cpu.RaiseInterrupt(3, M68kCore::kAutovector), 0u);
    EXPECT_EQ(machine.cpu.Execute(0), 0u);
    context = machine.Context();
    EXPECT_EQ(context.ExecState, 0u);
    EXPECT_EQ(context.PC, TestMachine::HandlerOf(27) + 2) << "one instruction of the handler ran";
    EXPECT_EQ(context.A[7], kSupervisorStack - 6);
    EXPECT_EQ(machine.Word(kSupervisorStack - 6), 0x2000u);
    EXPECT_EQ(machine.Long(kSupervisorStack - 4), kStart + 4);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 44 + 4);
}

TEST_F(ControlStatusTest, StopStaysStoppedWhileNoRequestIsAboveTheMask) {
    Run({0x4E72, 0x2700}, 0x2700, 2);  // STOP #0x2700 with 2 cycles: the charge overruns
    EXPECT_EQ(machine.Context().CyclesRemaining, -2);
    ASSERT_EQ(machine.cpu.RaiseInterrupt(6, M68kCore::kAutovector), 0u);
    EXPECT_EQ(machine.cpu.Execute(40), 0u);
    EXPECT_EQ(machine.Context().ExecState, M68kExecState::Stopped);
    EXPECT_EQ(machine.Context().PC, kStart + 4);
    EXPECT_EQ(machine.Context().PendingCount, 1);
}

// Every instruction that clears S exchanges A7 and InactiveSP; those that keep S do not.
TEST_F(ControlStatusTest, ChangesOfSupervisorModeExchangeTheStackPointers) {
    const struct {
        const char* name;
        std::vector<uint16_t> program;
        uint32_t sr, a7, inactive;
    } kCases[] = {
        {"MOVE #0x0700,SR", {0x46FC, 0x0700}, 0x0700, kUserStack, kSupervisorStack},
        {"MOVE #0x2000,SR", {0x46FC, 0x2000}, 0x2000, kSupervisorStack, kUserStack},
        {"MOVE #0xFFFF,SR", {0x46FC, 0xFFFF}, 0xA71F, kSupervisorStack, kUserStack},
        {"ANDI #0xDFFF,SR", {0x027C, 0xDFFF}, 0x0700, kUserStack, kSupervisorStack},
        {"EORI #0x2000,SR", {0x0A7C, 0x2000}, 0x0700, kUserStack, kSupervisorStack},
        {"ORI #0x0700,SR", {0x007C, 0x0700}, 0x2700, kSupervisorStack, kUserStack},
        {"STOP #0x0000", {0x4E72, 0x0000}, 0x0000, kUserStack, kSupervisorStack},
        {"MOVE USP,A7", {0x4E6F}, 0x2700, kUserStack, kUserStack},
        {"MOVE A7,USP", {0x4E67}, 0x2700, kSupervisorStack, kSupervisorStack},
    };
    for (const auto& test : kCases) {
        Run(test.program, 0x2700);
        EXPECT_EQ(result, 0u) << test.name;
        M68kContext context = machine.Context();
        EXPECT_EQ(context.SR, test.sr) << test.name;
        EXPECT_EQ(context.A[7], test.a7) << test.name;
        EXPECT_EQ(context.InactiveSP, test.inactive) << test.name;
    }
}

TEST_F(ControlStatusTest, RteToUserModeExchangesTheStacksAfterPoppingTheFrame) {
    machine.SetWord(kSupervisorStack, 0x0000);
    machine.SetLong(kSupervisorStack + 2, 0x2800);
    Run({0x4E73}, 0x2704);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.SR, 0x0000u) << "the popped SR replaces the flags, none is folded in";
    EXPECT_EQ(context.A[7], kUserStack);
    EXPECT_EQ(context.InactiveSP, kSupervisorStack + 6);
    EXPECT_EQ(context.PC, 0x2800u);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 20);
}

// The stacked SSP can lead nowhere: RTE faults with SR loaded and the stacks already
// exchanged for the new mode, charging nothing.
TEST_F(ControlStatusTest, RteToAnUnmappedPcFaultsWithTheStacksOfTheNewMode) {
    machine.SetWord(kSupervisorStack, 0x0015);
    machine.SetLong(kSupervisorStack + 2, 0x00120000);
    Run({0x4E73}, 0x2700, 30);
    EXPECT_EQ(result, M68kCore::kFetchFault);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.PC, 0x00120000u);
    EXPECT_EQ(context.SR, 0x0015u);
    EXPECT_EQ(context.A[7], kUserStack);
    EXPECT_EQ(context.InactiveSP, kSupervisorStack + 6);
    EXPECT_EQ(context.CyclesRemaining, 30);
}

// In user mode a privileged instruction only raises the privilege violation: no extension
// word is fetched, no register stepped, no memory touched, and the frame holds the opcode's
// address.
TEST_F(ControlStatusTest, PrivilegeIsTestedBeforeAnythingElse) {
    const struct {
        const char* name;
        std::vector<uint16_t> program;
    } kCases[] = {
        {"MOVE (A0)+,SR", {0x46D8}},
        {"MOVE -(A0),SR", {0x46E0}},
        {"MOVE (0x8010).L,SR", {0x46F9, 0x0000, 0x8010}},
        {"MOVE #0x2700,SR", {0x46FC, 0x2700}},
        {"ANDI #0,SR", {0x027C, 0x0000}},
        {"ORI #0x2000,SR", {0x007C, 0x2000}},
        {"EORI #0x2000,SR", {0x0A7C, 0x2000}},
        {"STOP #0x2700", {0x4E72, 0x2700}},
        {"MOVE A0,USP", {0x4E60}},
        {"MOVE USP,A0", {0x4E68}},
        {"RESET", {0x4E70}},
        {"RTE", {0x4E73}},
    };
    for (const auto& test : kCases) {
        Load(test.program, 0x0009);
        machine.Update([](M68kContext& context) { context.A[0] = TestMachine::kDeviceFirst + 0x20; });
        machine.deviceLog.clear();
        EXPECT_EQ(machine.cpu.Execute(0), 0u) << test.name;
        M68kContext context = machine.Context();
        EXPECT_EQ(context.A[0], TestMachine::kDeviceFirst + 0x20) << test.name;
        EXPECT_TRUE(machine.deviceLog.empty()) << test.name;
        EXPECT_EQ(context.A[7], kSupervisorStack - 6) << test.name;
        EXPECT_EQ(context.InactiveSP, kUserStack) << test.name;
        EXPECT_EQ(machine.Word(kSupervisorStack - 6), 0x0009u) << test.name;
        EXPECT_EQ(machine.Long(kSupervisorStack - 4), kStart) << test.name;
        EXPECT_EQ(context.PC, TestMachine::HandlerOf(kPrivilegeViolation)) << test.name;
        EXPECT_EQ(machine.cpu.GetElapsedCycles(), 40) << test.name;
    }
}

TEST_F(ControlStatusTest, MoveFromSrIsUnprivilegedAndFoldsTheLiveFlagsFirst) {
    // CMP.W D0,D0 sets Z; MOVE SR,D1 then writes only D1's low word.
    Load({0xB040, 0x40C1}, 0x0000);
    machine.Update([](M68kContext& context) { context.D[1] = 0xABCD1234; });
    EXPECT_EQ(machine.cpu.Execute(5), 0u);
    EXPECT_EQ(machine.Context().D[1], 0xABCD0004u);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 4 + 6);
}

// The callback takes no argument, so it reaches the core that runs through this.
M68kCpu* gResetCpu;
uint32_t gResetCalls;
uint32_t gResetCallbackPc;

uint32_t CountReset() {
    ++gResetCalls;
    gResetCallbackPc = gResetCpu->GetPC();
    return 0;
}

TEST_F(ControlStatusTest, ResetCostsItsCyclesAndCallsOnlyACallbackThatIsSet) {
    Run({0x4E70}, 0x2705);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 132);
    EXPECT_EQ(machine.Context().SR, 0x2705u);
    EXPECT_EQ(machine.Context().A[7], kSupervisorStack);

    gResetCalls = 0;
    gResetCpu = &machine.cpu;
    Load({0x4E70}, 0x2700);
    machine.Update([](M68kContext& context) { context.ResetCallback = CountReset; });
    EXPECT_EQ(machine.cpu.Execute(0), 0u);
    EXPECT_EQ(gResetCalls, 1u);
    EXPECT_EQ(gResetCallbackPc, kStart + 2);
    EXPECT_EQ(machine.Context().PC, kStart + 2);
}

}  // namespace
