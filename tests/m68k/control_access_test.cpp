/*
 * Runs one 68000 instruction per table row and compares its memory traffic, flags and registers
 * with values written out in the row. Run loads the program and registers, picks the value that
 * device reads return, empties the log and executes; the tests then inspect machine.deviceLog and
 * machine.Context(). Rows of a test share one machine, so Run sets up code, registers and log
 * afresh each time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

// The accesses the control instructions make to a memory operand, seen by a region handler:
// which lists, in which order, at which address; and what they do with unmapped memory.
namespace {

constexpr uint32_t kStart = 0x2000;
// Lies 0x80 bytes into the handler region, so the predecrement row's access at kDevice - 2 still
// falls inside it.
constexpr uint32_t kDevice = TestMachine::kDeviceFirst + 0x80;
constexpr uint32_t kUnmapped = 0x00120000;

using Access = TestMachine::Access;

struct Expected {
    Access access;
    int size;
    uint32_t address;
    uint32_t data;  // written data (low bits of the size); not compared for reads
};

class ControlAccessTest : public ::testing::Test {
protected:
    void SetUp() override { machine.FillVectors(); }

    void Run(const std::vector<uint16_t>& program, uint32_t a0, uint32_t readValue) {
        // NOPs wipe the previous row's words and give the tested instruction a harmless successor.
        machine.Fill(kStart, kStart + 16, 0x4E71);
        for (size_t i = 0; i < program.size(); ++i)
            machine.SetWord(kStart + 2 * uint32_t(i), program[i]);
        machine.SetState(kStart, 0x2700);
        machine.Update([&](M68kContext& context) {
            context.A[0] = a0;
            context.D[0] = 0x0F0F0F0F;
        });
        // The handler stays in the machine after Run returns, so it holds a copy of readValue; a
        // reference would dangle.
        machine.onDeviceRead = [readValue](const TestMachine::DeviceAccess&) { return readValue; };
        machine.deviceLog.clear();
        // A budget of 0 still executes one instruction, so the state afterwards is that of the
        // tested instruction alone.
        EXPECT_EQ(machine.cpu.Execute(0), 0u);
    }

    TestMachine machine;
};

TEST_F(ControlAccessTest, MemoryOperandsAreReadAndWrittenOnceInOrder) {
    const struct {
        const char* name;
        std::vector<uint16_t> program;
        uint32_t readValue;
        std::vector<Expected> accesses;
        uint32_t a0After;
    } kCases[] = {
        {"EOR.L D0,(A0)+", {0xB198}, 0x12345678,
         {{Access::Read, 4, kDevice, 0}, {Access::Write, 4, kDevice, 0x1D3B5977}}, kDevice + 4},
        {"NOT.W -(A0)", {0x4660}, 0x00FF,
         {{Access::Read, 2, kDevice - 2, 0}, {Access::Write, 2, kDevice - 2, 0xFF00}}, kDevice - 2},
        {"ANDI.B #0x3C,(A0)", {0x0210, 0x123C}, 0xF0,
         {{Access::Read, 1, kDevice, 0}, {Access::Write, 1, kDevice, 0x30}}, kDevice},
        {"BSET #7,(A0) of 0x80", {0x08D0, 0x0007}, 0x80,
         {{Access::Read, 1, kDevice, 0}, {Access::Write, 1, kDevice, 0x80}}, kDevice},
        {"BTST #7,(A0)", {0x0810, 0x0007}, 0x80, {{Access::Read, 1, kDevice, 0}}, kDevice},
        {"TAS (A0)", {0x4AD0}, 0x01,
         {{Access::Read, 1, kDevice, 0}, {Access::Write, 1, kDevice, 0x81}}, kDevice},
        {"CMPI.B #0x80,(A0)", {0x0C10, 0x0080}, 0x7F, {{Access::Read, 1, kDevice, 0}}, kDevice},
        {"CMPM.B (A0)+,(A0)+", {0xB108}, 0x00,
         {{Access::Read, 1, kDevice, 0}, {Access::Read, 1, kDevice + 1, 0}}, kDevice + 2},
        {"ST (A0)+, no read first", {0x50D8}, 0x00, {{Access::Write, 1, kDevice, 0xFF}}, kDevice + 1},
        {"MOVE SR,(A0), no read first", {0x40D0}, 0x00, {{Access::Write, 2, kDevice, 0x2700}}, kDevice},
    };
    for (const auto& test : kCases) {
        Run(test.program, kDevice, test.readValue);
        // Fatal on mismatch, because the loop below indexes deviceLog by the expected count.
        ASSERT_EQ(machine.deviceLog.size(), test.accesses.size()) << test.name;
        for (size_t i = 0; i < test.accesses.size(); ++i) {
            const TestMachine::DeviceAccess& got = machine.deviceLog[i];
            const Expected& want = test.accesses[i];
            EXPECT_EQ(got.access, want.access) << test.name << " #" << i;
            EXPECT_EQ(got.size, want.size) << test.name << " #" << i;
            EXPECT_EQ(got.address, want.address) << test.name << " #" << i;
            if (want.access == Access::Write) {
                // Size 4 is handled apart because shifting a 32-bit value by 32 is undefined; size
                // 2 gives 0x10000 - 1 = 0xFFFF.
                uint32_t mask = want.size == 4 ? 0xFFFFFFFF : (1u << (8 * want.size)) - 1;
                EXPECT_EQ(got.data & mask, want.data) << test.name << " #" << i;
            }
            EXPECT_EQ(got.pc, kStart + 2 * uint32_t(test.program.size())) << test.name << ": the next instruction";
        }
        EXPECT_EQ(machine.Context().A[0], test.a0After) << test.name;
    }
}

// An unmapped operand reads all ones; the instruction completes on that value.
TEST_F(ControlAccessTest, UnmappedOperandsReadAllOnes) {
    const struct {
        const char* name;
        std::vector<uint16_t> program;
        // Worked from the all-ones operand: ASL.W turns 0xFFFF into 0xFFFE, shifting out a 1 (X
        // and C) and keeping the sign (N set, V clear), so 0x10 + 0x08 + 0x01 = 0x19.
        uint32_t ccr;  // X N Z V C after, from SR 0x2700
    } kCases[] = {
        {"TAS (A0)", {0x4AD0}, 0x08},
        {"BTST #0,(A0)", {0x0810, 0x0000}, 0x00},
        {"TST.L (A0)", {0x4A90}, 0x08},
        {"CMPI.W #0xFFFF,(A0)", {0x0C50, 0xFFFF}, 0x04},
        {"ASL.W (A0)", {0xE1D0}, 0x19},
    };
    for (const auto& test : kCases) {
        // A read value of 0 would show up in the flags if it were used: TST.L would then set Z
        // (0x04), not N (0x08).
        Run(test.program, kUnmapped, 0);
        EXPECT_EQ(machine.Context().SR & 0xFF, test.ccr) << test.name;
        EXPECT_EQ(machine.Context().PC, kStart + 2 * uint32_t(test.program.size())) << test.name;
    }
}

}  // namespace
