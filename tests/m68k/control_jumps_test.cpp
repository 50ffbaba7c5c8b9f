#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

// Transfers of control: the far ones rebase through the program list and fault on an
// unmapped target; the calls move the PC before they push, which a region handler sees.
namespace {

constexpr uint32_t kStart = 0x2000;
constexpr uint32_t kStack = 0x7000;
constexpr uint32_t kUnmapped = 0x00120000;  // beyond the machine's 64 KB

class ControlJumpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.FillVectors();
        machine.Fill(kStart, 0x3000, 0x4E71);  // NOPs
    }

    void Load(const std::vector<uint16_t>& program, uint32_t sr = 0x2700, uint32_t stack = kStack) {
        for (size_t i = 0; i < program.size(); ++i)
            machine.SetWord(kStart + 2 * uint32_t(i), program[i]);
        machine.SetState(kStart, sr, stack, stack);  // A7 = stack in either mode
    }

    TestMachine machine;
};

// What each far transfer has done when its target leads nowhere: nothing is charged, the PC
// is the target, and a later slice faults again until the map changes.
TEST_F(ControlJumpsTest, AnUnmappedTargetEndsTheSliceWithAFetchFault) {
    const struct {
        const char* name;
        std::vector<uint16_t> program;
        uint32_t stack;         // A7 before
        uint32_t pc;            // the target that faulted
        uint32_t stackAfter;    // A7 after
        uint32_t ccr;           // SR's low byte after
    } kCases[] = {
        {"JMP (A0)", {0x4ED0}, kStack, kUnmapped, kStack, 0x04},
        {"JMP (0x8000).W", {0x4EF8, 0x8000}, kStack, 0xFFFF8000, kStack, 0x04},
        {"JSR (xxx).L", {0x4EB9, 0x0012, 0x0000}, kStack, kUnmapped, kStack, 0x04},
        {"RTS", {0x4E75}, 0x7100, kUnmapped, 0x7104, 0x04},
        {"RTS from an unmapped stack", {0x4E75}, 0x00200000, 0xFFFFFFFF, 0x00200004, 0x04},
        {"RTR from an unmapped stack", {0x4E77}, 0x00200000, 0xFFFFFFFF, 0x00200006, 0x1F},
    };
    machine.SetLong(0x7100, kUnmapped);
    for (const auto& test : kCases) {
        Load(test.program, 0x2704, test.stack);
        machine.Update([](M68kContext& context) { context.A[0] = kUnmapped; });
        EXPECT_EQ(machine.cpu.Execute(100), M68kCore::kFetchFault) << test.name;
        M68kContext context = machine.Context();
        EXPECT_EQ(context.PC, test.pc) << test.name;
        EXPECT_EQ(context.A[7], test.stackAfter) << test.name;
        EXPECT_EQ(context.SR & 0xFF, test.ccr) << test.name;
        EXPECT_EQ(context.CyclesRemaining, 100) << test.name;
        EXPECT_EQ(machine.Long(kStack - 4), 0u) << test.name << ": nothing pushed";
        EXPECT_EQ(machine.cpu.Execute(100), M68kCore::kFetchFault) << test.name;
        EXPECT_EQ(machine.Context().PC, test.pc) << test.name;
    }
}

// JSR and BSR move the PC first: the handler of the push's long write sees the target as the
// PC and the count before the call's charge.
TEST_F(ControlJumpsTest, CallsPushTheReturnAddressAfterMovingThePc) {
    const struct {
        const char* name;
        std::vector<uint16_t> program;
        uint32_t target, returnAddress;
        int32_t cycles;  // the call's charge
    } kCases[] = {
        {"JSR (0x2800).W", {0x4EB8, 0x2800}, 0x2800, kStart + 4, 18},
        {"JSR d16(PC)", {0x4EBA, 0x0100}, kStart + 2 + 0x100, kStart + 4, 18},
        {"BSR.S", {0x6110}, kStart + 2 + 0x10, kStart + 2, 18},
        {"BSR.W", {0x6100, 0x0200}, kStart + 2 + 0x200, kStart + 4, 18},
    };
    const uint32_t stack = TestMachine::kDeviceFirst + 0x100;
    for (const auto& test : kCases) {
        Load(test.program, 0x2700, stack);
        machine.deviceLog.clear();
        EXPECT_EQ(machine.cpu.Execute(10), 0u) << test.name;
        ASSERT_EQ(machine.deviceLog.size(), 1u) << test.name;
        const TestMachine::DeviceAccess& push = machine.deviceLog[0];
        EXPECT_EQ(push.access, TestMachine::Access::Write) << test.name;
        EXPECT_EQ(push.size, 4) << test.name;
        EXPECT_EQ(push.address, stack - 4) << test.name;
        EXPECT_EQ(push.data, test.returnAddress) << test.name;
        EXPECT_EQ(push.pc, test.target) << test.name;
        EXPECT_EQ(push.remaining, 10) << test.name;
        EXPECT_EQ(machine.Context().A[7], stack - 4) << test.name;
        EXPECT_EQ(machine.Context().PC, test.target) << test.name;
        EXPECT_EQ(machine.cpu.GetElapsedCycles(), test.cycles) << test.name;
    }
}

TEST_F(ControlJumpsTest, ReturnsRebaseToThePoppedAddress) {
    // RTR: CCR from the word's low five bits, whatever the mode; then the PC.
    machine.SetWord(0x7100, 0xFFE5);
    machine.SetLong(0x7102, 0x2800);
    for (uint32_t sr : {0x2700u, 0x0000u}) {
        Load({0x4E77}, sr, 0x7100);
        EXPECT_EQ(machine.cpu.Execute(0), 0u);
        M68kContext context = machine.Context();
        EXPECT_EQ(context.SR, (sr & 0xFF00) | 0x05);
        EXPECT_EQ(context.PC, 0x2800u);
        EXPECT_EQ(context.A[7], 0x7106u);
        EXPECT_EQ(machine.cpu.GetElapsedCycles(), 20);
    }
}

}  // namespace
