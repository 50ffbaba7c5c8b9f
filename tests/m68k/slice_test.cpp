#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

namespace {

constexpr uint16_t kNop = 0x4E71;
constexpr uint16_t kIllegal = 0x4AFC;
constexpr uint32_t kStart = 0x2000;

class SliceTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.FillVectors();
        machine.Fill(kStart, 0x3000, kNop);
        machine.SetState(kStart, 0x2700);
    }

    TestMachine machine;
};

TEST_F(SliceTest, AtLeastOneInstructionRunsWhateverTheCount) {
    for (int32_t cycles : {0, 1, -50}) {
        machine.SetState(kStart, 0x2700);
        EXPECT_EQ(machine.cpu.Execute(cycles), 0u);
        EXPECT_EQ(machine.Context().PC, kStart + 2) << cycles;
        EXPECT_EQ(machine.Context().CyclesRemaining, cycles - 4);
        EXPECT_EQ(machine.cpu.GetElapsedCycles(), 4);
    }
}

// The ends of the count's range: the lowest count still runs one instruction and stops, and
// the counters wrap like the 32-bit values they are instead of overflowing.
TEST_F(SliceTest, CountsAtTheEndsOfTheirRange) {
    machine.SetState(kStart, 0x2700);
    ASSERT_EQ(machine.cpu.RaiseInterrupt(7, 256), 0u);
    EXPECT_EQ(machine.cpu.Execute(INT32_MIN), 0u);
    EXPECT_EQ(machine.Context().PC, TestMachine::HandlerOf(31) + 2);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 44 + 4);
    EXPECT_LT(machine.Context().CyclesRemaining, 0);

    machine.Update([](M68kContext& context) {
        context.CyclesRequested = INT32_MAX;
        context.CyclesRemaining = -8;
    });
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), INT32_MIN + 7);
    machine.cpu.ReleaseTimeSlice();
    EXPECT_EQ(machine.Context().CyclesRequested, INT32_MIN + 7);

    machine.Update([](M68kContext& context) { context.CyclesRemaining = INT32_MIN; });
    ASSERT_EQ(machine.cpu.RaiseInterrupt(7, 256), 0u);
    EXPECT_EQ(machine.cpu.FlushInterrupts(), 0u);
    EXPECT_LT(machine.Context().CyclesRemaining, 0);
}

// A count of exactly 0 runs one more instruction; the slice ends below 0.
TEST_F(SliceTest, SliceEndsOnceTheCountGoesNegative) {
    const struct {
        int32_t cycles;
        uint32_t instructions;
        int32_t remaining;
    } kCases[] = {{100, 26, -4}, {8, 3, -4}, {3, 1, -1}, {4, 2, -4}, {5, 2, -3}};
    for (const auto& test : kCases) {
        machine.SetState(kStart, 0x2700);
        EXPECT_EQ(machine.cpu.Execute(test.cycles), 0u);
        EXPECT_EQ(machine.Context().PC, kStart + 2 * test.instructions) << test.cycles;
        EXPECT_EQ(machine.Context().CyclesRemaining, test.remaining) << test.cycles;
        EXPECT_EQ(machine.Context().ExecState & M68kExecState::Running, 0u);
    }
}

TEST_F(SliceTest, AStoppedCpuSleepsThroughTheSlice) {
    machine.Update([](M68kContext& context) { context.ExecState = M68kExecState::Stopped; });
    EXPECT_EQ(machine.cpu.Execute(500), 0u);
    EXPECT_EQ(machine.Context().PC, kStart);
    EXPECT_EQ(machine.Context().CyclesRemaining, 0);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 500);
    EXPECT_EQ(machine.Context().ExecState, M68kExecState::Stopped);
}

TEST_F(SliceTest, AnUnmappedPcRunsNothing) {
    machine.SetState(0x20000, 0x2715);
    EXPECT_EQ(machine.cpu.Execute(100), M68kCore::kFetchFault);
    EXPECT_EQ(machine.Context().PC, 0x20000u);
    EXPECT_EQ(machine.Context().CyclesRemaining, 100);
    EXPECT_EQ(machine.Context().SR, 0x2715u);
    EXPECT_EQ(machine.Context().ExecState & M68kExecState::Running, 0u);
    // The next slice faults the same way.
    EXPECT_EQ(machine.cpu.Execute(10), M68kCore::kFetchFault);
}

TEST_F(SliceTest, FlagsAreUnpackedAtEntryAndPackedAtTheEnd) {
    // X, N, V, C set: 0x1B survives a slice that changes no flag; bits 7-5 do not.
    for (auto [in, out] : {std::pair{0x1Bu, 0x1Bu}, {0xFFu, 0x1Fu}, {0xE0u, 0x00u}}) {
        machine.SetState(kStart, 0x2700 | in);
        machine.cpu.Execute(10);
        EXPECT_EQ(machine.Context().SR, 0x2700u | out) << in;
    }
}

TEST_F(SliceTest, ResetLoadsTheVectorsThroughTheProgramList) {
    machine.SetLong(0, 0x00007FF0);
    machine.SetLong(4, kStart);
    machine.Update([](M68kContext& context) {
        for (uint32_t& reg : context.R)
            reg = 0x55555555;
        context.InactiveSP = 0x1234;
        context.SR = 0x0014;
        context.PendingVector[2] = 27;
        context.PendingCount = 1;
        context.CyclesRequested = 9;
        context.ExecState = M68kExecState::Stopped;
    });
    EXPECT_EQ(machine.cpu.Reset(), 0u);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.SR, 0x2700u);
    EXPECT_EQ(context.PC, kStart);
    EXPECT_EQ(context.A[7], 0x7FF0u);
    EXPECT_EQ(context.InactiveSP, 0x7FF0u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(context.R[i], 0u) << i;
    EXPECT_EQ(context.PendingVector[2], 0u);
    EXPECT_EQ(context.PendingCount, 0);
    EXPECT_EQ(context.CyclesRequested, 0);
    EXPECT_EQ(context.CyclesRemaining, 0);
    EXPECT_EQ(context.ExecState, 0u);
    EXPECT_EQ(machine.cpu.Execute(0), 0u);  // X comes from SR, now 0
    EXPECT_EQ(machine.Context().SR, 0x2700u);
}

TEST_F(SliceTest, ResetFailsWhereAVectorOrTheResetPcIsUnmapped) {
    machine.SetLong(0, 0x00007FF0);
    machine.SetLong(4, kStart);
    M68kProgramRegion fromFour[] = {{4, 0xFFFF, machine.programRegions[0].Offset},
                                    {kM68kRegionListEnd, kM68kRegionListEnd, 0}};
    machine.cpu.SetFetchRegions(fromFour, 0);
    EXPECT_EQ(machine.cpu.Reset(), M68kCore::kFetchFault);
    EXPECT_EQ(machine.Context().PC, kStart);
    EXPECT_EQ(machine.Context().A[7], 0u);
    EXPECT_EQ(machine.Context().ExecState & M68kExecState::Running, 0u);

    machine.cpu.SetFetchRegions(machine.programRegions.data(), 0);
    machine.SetLong(4, 0x00400000);
    EXPECT_EQ(machine.cpu.Reset(), M68kCore::kFetchFault);
    EXPECT_EQ(machine.Context().PC, 0x00400000u);

    M68kProgramRegion high[] = {{0x100, 0xFFFF, machine.programRegions[0].Offset},
                                {kM68kRegionListEnd, kM68kRegionListEnd, 0}};
    machine.cpu.SetFetchRegions(high, 0);
    machine.Update([](M68kContext& context) { context.CyclesRemaining = 77; });
    EXPECT_EQ(machine.cpu.Reset(), M68kCore::kFetchFault);
    EXPECT_EQ(machine.Context().CyclesRemaining, 0);
}

// An exception vector that leads nowhere: the frame and the new SR are in place, the PC is
// the vector's value and the entry's cycles are not charged.
TEST_F(SliceTest, AnExceptionIntoUnmappedMemoryEndsTheSliceWithAFetchFault) {
    machine.SetLong(0x10, 0x00ABCDEF);
    machine.SetWord(kStart, kIllegal);
    machine.SetState(kStart, 0x0004, 0x7000, 0x6000);
    EXPECT_EQ(machine.cpu.Execute(100), M68kCore::kFetchFault);
    M68kContext context = machine.Context();
    EXPECT_EQ(context.PC, 0x00ABCDEFu);
    EXPECT_EQ(context.CyclesRemaining, 100);
    EXPECT_EQ(context.SR, 0x2004u);
    EXPECT_EQ(context.A[7], 0x7000u - 6);
    EXPECT_EQ(context.InactiveSP, 0x6000u);
    EXPECT_EQ(machine.Word(0x7000 - 6), 0x0004u);
    EXPECT_EQ(machine.Long(0x7000 - 4), kStart);
}

// Sequential fetch that leaves the region of the last rebase continues in the region that
// holds the next address, or ends the slice with a fetch fault there.
class FetchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.FillVectors();
        for (uint32_t i = 0; i < 8; ++i)
            std::memcpy(&first[2 * i], &kNop, 2);
        for (uint32_t i = 0; i < 64; ++i)
            std::memcpy(&second[2 * i], &kIllegal, 2);
    }

    void Map(bool withSecond) {
        uintptr_t firstHost = reinterpret_cast<uintptr_t>(first.get());
        uintptr_t secondHost = reinterpret_cast<uintptr_t>(second.get());
        machine.programRegions = {{0x4000, 0x400F, intptr_t(firstHost - 0x4000)}};
        if (withSecond)
            machine.programRegions.push_back({0x4010, 0x408F, intptr_t(secondHost - 0x4010)});
        // The vectors' handlers.
        machine.programRegions.push_back({0, 0x3FFF, intptr_t(reinterpret_cast<uintptr_t>(machine.memory()))});
        machine.programRegions.push_back({kM68kRegionListEnd, kM68kRegionListEnd, 0});
        machine.SetState(0x4000, 0x2700);
    }

    TestMachine machine;
    // Exactly as large as their regions, so a read past the end shows under the sanitizers.
    std::unique_ptr<uint8_t[]> first{new uint8_t[16]};
    std::unique_ptr<uint8_t[]> second{new uint8_t[128]};
};

TEST_F(FetchWindowTest, RunningOffTheEndOfARegionContinuesInTheNext) {
    Map(true);
    EXPECT_EQ(machine.cpu.Execute(32), 0u);  // eight NOPs to the end, then ILLEGAL at 0x4010
    EXPECT_EQ(machine.Context().PC, TestMachine::HandlerOf(4));
    EXPECT_EQ(machine.Long(0x7000 - 4), 0x4010u);
}

TEST_F(FetchWindowTest, RunningOffTheEndOfTheMapIsAFetchFault) {
    Map(false);
    EXPECT_EQ(machine.cpu.Execute(100), M68kCore::kFetchFault);
    EXPECT_EQ(machine.Context().PC, 0x4010u);
    EXPECT_EQ(machine.Context().CyclesRemaining, 100 - 8 * 4);
}

// An instruction whose opcode lies at the end of the first region reads the extension words
// past it from the second region's own memory, and the stream goes on there.
TEST_F(FetchWindowTest, ExtensionWordsPastTheRegionAreReadFromTheNext) {
    const uint16_t nop = kNop;
    const struct {
        const char* name;
        uint32_t pc;                       // in the first region
        std::vector<uint16_t> first;       // its words from pc to the region's end
        std::vector<uint16_t> second;      // the second region's first words
        int32_t charge;                    // the move's cycles
        uint32_t d0;
    } cases[] = {
        // MOVE.W #0x1234,D0: the immediate is the second region's first word.
        {"word immediate", 0x400E, {0x303C}, {0x1234, nop}, 8, 0x1234},
        // MOVE.L #0x56789ABC,D0 split across the two regions.
        {"long immediate split", 0x400C, {0x203C, 0x5678}, {0x9ABC, nop}, 12, 0x56789ABC},
        {"long immediate", 0x400E, {0x203C}, {0x5678, 0x9ABC, nop}, 12, 0x56789ABC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.first.size(); ++i) std::memcpy(&first[c.pc - 0x4000 + 2 * i], &c.first[i], 2);
        for (size_t i = 0; i < c.second.size(); ++i) std::memcpy(&second[2 * i], &c.second[i], 2);
        Map(true);
        machine.SetState(c.pc, 0x2700);
        // The move leaves the count at 0, so the NOP after it in the second region runs too.
        EXPECT_EQ(machine.cpu.Execute(c.charge), 0u);
        EXPECT_EQ(machine.Context().D[0], c.d0);
        const uint32_t next = 0x4010 + 2 * uint32_t(c.second.size());
        EXPECT_EQ(machine.Context().PC, next) << "the NOP ran; next is the second region's ILLEGAL";
    }
}

TEST_F(FetchWindowTest, AnExtensionWordPastTheMapReadsAllOnes) {
    Map(false);
    // CHK.W #imm,D0 as the region's last word: the bound word lies outside every region.
    uint16_t chk = 0x41BC;
    std::memcpy(&first[14], &chk, 2);
    machine.SetState(0x400E, 0x2700);
    machine.Update([](M68kContext& context) { context.D[0] = 5; });
    // Bound 0xFFFF (-1) < 5: the CHK exception (4 + 40 cycles), then one NOP of its handler.
    EXPECT_EQ(machine.cpu.Execute(44), 0u);
    EXPECT_EQ(machine.Long(0x7000 - 4), 0x4012u);
    EXPECT_EQ(machine.Context().PC, TestMachine::HandlerOf(6) + 2);
}

}  // namespace

// Two cores in one process keep apart: their registers, live flags, fetch windows, slice
// ends and region handlers. One counts D0 up, the other D1 down, each storing its counter to
// its own device; their slices interleave, and each ends exactly where a third core, running
// the first program alone on the same slices, ends.
TEST(CoreInstancesTest, TwoCoresRunTheirOwnProgramsInterleaved) {
    TestMachine up, down, alone;
    // ADDQ.L #1,D0; MOVE.W D0,(0x8000).L; BRA.S back
    for (TestMachine* machine : {&up, &alone})
        machine->Program(kStart, {0x5280, 0x33C0, 0x0000, 0x8000, 0x60F6});
    // SUBQ.L #1,D1; MOVE.W D1,(0x8002).L; BRA.S back
    down.Program(kStart + 0x100, {0x5381, 0x33C1, 0x0000, 0x8002, 0x60F6});
    for (TestMachine* machine : {&up, &down, &alone})
        machine->FillVectors();
    up.SetState(kStart, 0x2700);
    alone.SetState(kStart, 0x2700);
    down.SetState(kStart + 0x100, 0x2704);
    for (int32_t cycles : {50, 7, 200, 1, 90}) {
        EXPECT_EQ(up.cpu.Execute(cycles), 0u);
        EXPECT_EQ(down.cpu.Execute(cycles + 13), 0u);
        EXPECT_EQ(alone.cpu.Execute(cycles), 0u);
        EXPECT_EQ(up.cpu.GetElapsedCycles(), alone.cpu.GetElapsedCycles());
    }
    M68kContext counted = up.Context(), reference = alone.Context(), other = down.Context();
    EXPECT_EQ(std::memcmp(counted.R, reference.R, sizeof counted.R), 0);
    EXPECT_EQ(counted.PC, reference.PC);
    EXPECT_EQ(counted.SR, reference.SR);
    EXPECT_EQ(counted.CyclesRemaining, reference.CyclesRemaining);

    ASSERT_FALSE(up.deviceLog.empty());
    ASSERT_FALSE(down.deviceLog.empty());
    for (size_t i = 0; i < up.deviceLog.size(); ++i) {
        EXPECT_EQ(up.deviceLog[i].address, 0x8000u);
        EXPECT_EQ(up.deviceLog[i].data, i + 1);
    }
    for (size_t i = 0; i < down.deviceLog.size(); ++i) {
        EXPECT_EQ(down.deviceLog[i].address, 0x8002u);
        EXPECT_EQ(down.deviceLog[i].data, uint32_t(-int32_t(i + 1)) & 0xFFFF);
    }
    EXPECT_EQ(counted.D[1], 0u);
    EXPECT_EQ(other.D[0], 0u);
    // Each count's N flag is its own: D0 positive, D1 negative.
    EXPECT_EQ(counted.SR & 0x08, 0u);
    EXPECT_EQ(other.SR & 0x08, 0x08u);
    EXPECT_LT(other.PC - (kStart + 0x100), 0x10u);
}
