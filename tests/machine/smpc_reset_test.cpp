// What the SMPC's commands that reset or interrupt a CPU leave behind, on both engines, with
// programs of our own (tests/machine/*.s) loaded at 0x06004000.

#include "sh2/register_line.h"
#include "tests/machine/machine_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

namespace {

constexpr uint32_t kProgramAddress = 0x06004000;
constexpr uint32_t kRecord = 0x06002000;  // where the programs record what they found
constexpr uint32_t kComreg = 0x0010001F;

constexpr int kRecompiler = 1;
constexpr int kInterpreter = 0;

class SmpcResetTest : public MachineTest {
protected:
    SaturnMachine& RunProgram(const char* name, int runMode) {
        WriteBios(BiosImage::Spinning());
        SaturnMachine& built = PoweredOn(runMode);
        std::string error;
        EXPECT_TRUE(built.LoadProgramFile(kProgramAddress, std::string(MACHINE_PROGRAM_DIR "/") + name, true, &error))
            << error;
        return built;
    }
    void RunFrames(int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            if (machine->runMode == kRecompiler) ASSERT_EQ(machine->RunFrame(), 0);
            else ASSERT_EQ(machine->RunFrameInterpreted(), 0);
        }
    }
};

// The slave starts itself with SSHON every 100 rounds. Each start must begin at the entry
// (the first instruction runs) with the started registers, whether the store that asked ends
// an interpreted step or sits in the middle of a recompiled block. The SMPC serves 16
// commands a frame, so ten frames hold more than 100 starts.
TEST_F(SmpcResetTest, SlaveThatStartsItselfBeginsAtItsEntryEachTime) {
    for (int runMode : {kRecompiler, kInterpreter}) {
        SCOPED_TRACE(runMode == kRecompiler ? "recompiler" : "interpreter");
        RunProgram("slave_restart.bin", runMode);
        RunFrames(10);
        EXPECT_GT(ReadLong(kRecord), 100u) << "starts that ran the entry";
        EXPECT_EQ(ReadLong(kRecord + 4), 0u) << "R8 left from before a start";
        EXPECT_EQ(ReadLong(kRecord + 8), kDefaultSlaveStack);
        EXPECT_EQ(ReadLong(kRecord + 12), 0x06000400u);
        EXPECT_EQ(ReadLong(kRecord + 16), 0u);
        EXPECT_TRUE(machine->IsSlaveEnabled());
        machine.reset();
    }
}

// The master's state after a command written while it sleeps, the point at which both
// engines test for interrupts alike: its registers (the count left out), the NMI handler's
// record (NMIs, R15, SR in the handler, the return PC, the SR pushed) and the slave.
struct StateAfterCommand {
    std::string registers;
    uint32_t pc = 0;
    std::array<uint32_t, 5> record{};
    bool isSlaveEnabled = false;
    int32_t clockHz = 0;

    bool operator==(const StateAfterCommand&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StateAfterCommand& state) {
    out << state.registers << std::hex << " record=";
    for (uint32_t value : state.record) out << value << ' ';
    return out << "slave=" << state.isSlaveEnabled << std::dec << " clock=" << state.clockHz;
}

// SYSRES only reports itself; a clock change stops the slave and raises the NMI. Landing at
// the same instruction, each leaves the same state on both engines: where a flood of them
// leaves the engines apart, the difference is only where each engine takes the NMI (the
// interpreter before the next instruction, the recompiler at its block's interrupt test).
TEST_F(SmpcResetTest, CommandAtTheSameInstructionLeavesBothEnginesAlike) {
    struct Case {
        const char* name;
        uint8_t command;
        uint32_t nmis;
        int32_t clockHz;
    };
    const Case cases[] = {
        {"SYSRES", 0x0D, 0, 26874100},
        {"CKCHG352", 0x0E, 1, 28636400},
        {"CKCHG320", 0x0F, 1, 26874100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateAfterCommand states[2];
        for (int runMode : {kRecompiler, kInterpreter}) {
            SaturnMachine& built = RunProgram("sleeping_master.bin", runMode);
            RunFrames(1);
            ASSERT_TRUE(built.IsSlaveEnabled());
            WriteByte(kComreg, c.command);
            RunFrames(1);
            StateAfterCommand& state = states[runMode];
            state.registers = Sh2RegisterLine("master", *built.master, 0);
            state.pc = built.master->PC;
            for (uint32_t i = 0; i < state.record.size(); ++i) state.record[i] = ReadLong(kRecord + 4 * i);
            state.isSlaveEnabled = built.IsSlaveEnabled();
            state.clockHz = built.ClockHz();
            machine.reset();
        }
        EXPECT_EQ(states[kRecompiler], states[kInterpreter]);
        const StateAfterCommand& state = states[kInterpreter];
        EXPECT_EQ(state.record[0], c.nmis);
        EXPECT_EQ(state.isSlaveEnabled, c.nmis == 0);
        EXPECT_EQ(state.clockHz, c.clockHz);
        if (c.nmis == 0) continue;
        EXPECT_EQ(state.record[1], 0x06003FF8u) << "R15 after the two pushes";
        EXPECT_EQ(InterruptMask(state.record[2]), 15u) << "the NMI's mask";
        EXPECT_EQ(state.record[3], state.pc + 2) << "the return past the SLEEP it sleeps in again";
        EXPECT_EQ(state.record[4], 0u) << "the SR the program slept with";
    }
}

}  // namespace
