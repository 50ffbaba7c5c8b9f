/*
 * Checks the core's shifts and rotates against a bit-by-bit software model and against results
 * written out by hand. ShiftByRegister builds an opcode, Run executes it on the test machine, and
 * StepByStep computes the expected Outcome from the same operand, count and X. The exhaustive test
 * compares the two; the named cases bypass the model and compare Run with literals. The last test
 * covers the memory form, where the device log shows the bus traffic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

// Shifts and rotates by a register count: every count 0-63 of every kind and size, against
// a model that takes the count one single-bit step at a time, as the instructions are
// defined; then the named cases that pin the model down.
namespace {

constexpr uint32_t kStart = 0x2000;

// The values do double duty: ShiftByRegister puts them in the opcode and Name uses them as an
// index into kNames, so their order must not change.
enum Kind { kAs, kLs, kRox, kRo };  // opcode bits 4-3

// Each flag is 0 or 1, which lets the model and the unpacked SR be compared directly.
struct Flags {
    uint32_t x, n, z, v, c;
};

// From StepByStep the value is trimmed to the operand size; from Run it is the whole of D0, so
// callers mask it before comparing the two.
struct Outcome {
    uint32_t value;
    Flags flags;
};

// Four bytes is a separate case because a 32-bit shift by 32 is undefined.
uint32_t SizeMask(int bytes) { return bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1; }

// n single-bit steps of the instruction on a value of the size.
Outcome StepByStep(Kind kind, bool left, int bytes, uint32_t operand, uint32_t count, uint32_t x) {
    const uint32_t mask = SizeMask(bytes);
    const uint32_t top = 8 * uint32_t(bytes) - 1;
    uint32_t value = operand & mask;
    // This is the C that a count of 0 leaves: ROXL and ROXR copy X into it, the other kinds clear
    // it.
    uint32_t carry = kind == kRox ? x : 0;
    // Sticky: once a step of ASL changes the sign, V stays set even if a later step changes it
    // back. Right shifts leave it 0, as ASR keeps the sign.
    uint32_t overflow = 0;
    for (uint32_t step = 0; step < count; ++step) {
        uint32_t msb = (value >> top) & 1;
        uint32_t out = left ? msb : value & 1;
        if (left) {
            // ROX takes in the X of the previous step, so x may be updated only after the value
            // has been shifted.
            uint32_t in = kind == kRo ? out : kind == kRox ? x : 0;
            value = ((value << 1) & mask) | in;
            if (kind == kAs && ((value >> top) & 1) != msb)
                overflow = 1;
        } else {
            uint32_t in = kind == kAs ? msb : kind == kRo ? out : kind == kRox ? x : 0;
            value = (value >> 1) | (in << top);
        }
        carry = out;
        // Plain rotates leave X as it was; the other kinds copy the last bit out into it, and with
        // a count of 0 X is unchanged.
        if (kind != kRo)
            x = out;
    }
    return {value, {x, (value >> top) & 1, value == 0, overflow, carry}};
}

// The word of "kind.size D1,D0", a count in D1.
uint16_t ShiftByRegister(Kind kind, bool left, int bytes) {
    uint32_t size = bytes == 1 ? 0 : bytes == 2 ? 1 : 2;
    // Bit 9 selects D1 as the count register, bit 5 marks the count as held in a register, and the
    // low three bits stay 0 for D0. LSL.L gives 0xE000 + 0x200 + 0x100 + 0x80 + 0x20 + 0x08 =
    // 0xE3A8.
    return uint16_t(0xE000 | 1 << 9 | uint32_t(left) << 8 | size << 6 | 1 << 5 | uint32_t(kind) << 3);
}

std::string Name(Kind kind, bool left, int bytes) {
    static const char* const kNames[] = {"AS", "LS", "ROX", "RO"};
    return std::string(kNames[kind]) + (left ? "L." : "R.") + (bytes == 1 ? "b" : bytes == 2 ? "w" : "l");
}

class ControlShiftTest : public ::testing::Test {
protected:
    void SetUp() override { machine.FillVectors(); }

    // Runs the one instruction with D0, D1 and X as given; the result is D0 and SR's flags.
    Outcome Run(uint16_t opcode, uint32_t d0, uint32_t d1, uint32_t x) {
        machine.Program(kStart, {opcode, 0x4E71});
        // N, Z, V and C all start set, so an instruction that fails to clear one is caught. X must
        // be 0 or 1, or it would spill into other SR bits.
        machine.SetState(kStart, 0x2700 | x << 4 | 0x0F);
        machine.Update([&](M68kContext& context) {
            context.D[0] = d0;
            context.D[1] = d1;
        });
        EXPECT_EQ(machine.cpu.Execute(0), 0u);
        M68kContext context = machine.Context();
        uint32_t sr = context.SR;
        return {context.D[0], {(sr >> 4) & 1, (sr >> 3) & 1, (sr >> 2) & 1, (sr >> 1) & 1, sr & 1}};
    }

    TestMachine machine;
};

TEST_F(ControlShiftTest, EveryRegisterCountActsAsThatManySingleSteps) {
    const uint32_t kOperands[] = {0x00000000, 0xFFFFFFFF, 0x00000001, 0x80000001, 0x000000C0,
                                  0x00004000, 0x7FFFFFFF, 0x12345678, 0xC0000081, 0x0000A5F0};
    for (int kind = kAs; kind <= kRo; ++kind)
        for (bool left : {false, true})
            for (int bytes : {1, 2, 4}) {
                const uint16_t opcode = ShiftByRegister(Kind(kind), left, bytes);
                // The register bits above the operand, which must survive the instruction; for a
                // long this is 0 and the check on them passes trivially.
                const uint32_t keep = ~SizeMask(bytes);
                for (uint32_t count = 0; count < 64; ++count)
                    for (uint32_t operand : kOperands)
                        for (uint32_t x : {0u, 1u}) {
                            // Bits 6-31 of the count register play no part.
                            uint32_t countRegister = count | (0x5A5A5A40 * (operand & 1));
                            // Odd operands get the extra bits, even ones do not: count 3 becomes
                            // 0x5A5A5A43 or stays 3. The constant's low six bits are 0, so the
                            // count itself is untouched.
                            Outcome got = Run(opcode, operand, countRegister, x);
                            Outcome want = StepByStep(Kind(kind), left, bytes, operand, count, x);
                            std::string where = Name(Kind(kind), left, bytes) + " count " +
                                                std::to_string(count) + " of " + std::to_string(operand) +
                                                " X=" + std::to_string(x);
                            ASSERT_EQ(got.value & SizeMask(bytes), want.value) << where;
                            ASSERT_EQ(got.value & keep, operand & keep) << where << ": upper bits";
                            ASSERT_EQ(got.flags.c, want.flags.c) << where << ": C";
                            ASSERT_EQ(got.flags.x, want.flags.x) << where << ": X";
                            ASSERT_EQ(got.flags.v, want.flags.v) << where << ": V";
                            ASSERT_EQ(got.flags.n, want.flags.n) << where << ": N";
                            ASSERT_EQ(got.flags.z, want.flags.z) << where << ": Z";
                            // The charge follows the full count of 0 to 63, not one cut to the
                            // operand size: a byte shifted by 63 costs 6 + 126 = 132 cycles.
                            ASSERT_EQ(machine.cpu.GetElapsedCycles(), int32_t((bytes == 4 ? 8 : 6) + 2 * count)) << where;
                        }
            }
}

// The cases that fix the model's reading of counts at and beyond the size.
TEST_F(ControlShiftTest, CountsAtAndBeyondTheSize) {
    // ROX rotates through X, so a long turns in a ring of 33 bits: ROXL.L by 32 equals one step
    // right, and 3 with X=1 becomes 0x80000001 with X=1. A byte's ring has 9 bits, so ROXR.B by 63
    // = 7 * 9 returns to its start. LSR.B by 64 counts as 0, which keeps X and clears C.
    const struct {
        const char* name;
        uint16_t opcode;
        uint32_t d0, d1, x;
        uint32_t result;
        Flags flags;  // x, n, z, v, c
    } kCases[] = {
        {"LSL.B #8 of 0x81", 0xE108, 0x00000081, 0, 0, 0x00000000, {1, 0, 1, 0, 1}},
        {"LSR.B count 64", ShiftByRegister(kLs, false, 1), 0x000000F0, 64, 1, 0x000000F0, {1, 1, 0, 0, 0}},
        {"LSL.L 32", ShiftByRegister(kLs, true, 4), 0x80000001, 32, 0, 0x00000000, {1, 0, 1, 0, 1}},
        {"LSL.L 33", ShiftByRegister(kLs, true, 4), 0x80000001, 33, 1, 0x00000000, {0, 0, 1, 0, 0}},
        {"ASR.B 40 of 0x80", ShiftByRegister(kAs, false, 1), 0x00000080, 40, 0, 0x000000FF, {1, 1, 0, 0, 1}},
        {"ASL.L 63 of 1", ShiftByRegister(kAs, true, 4), 0x00000001, 63, 1, 0x00000000, {0, 0, 1, 1, 0}},
        {"ROL.B 8 of 0x81", ShiftByRegister(kRo, true, 1), 0x00000081, 8, 0, 0x00000081, {0, 1, 0, 0, 1}},
        {"ROR.L 32 of 1", ShiftByRegister(kRo, false, 4), 0x00000001, 32, 1, 0x00000001, {1, 0, 0, 0, 0}},
        {"ROXL.L 32, X=1, of 3", ShiftByRegister(kRox, true, 4), 0x00000003, 32, 1, 0x80000001, {1, 1, 0, 0, 1}},
        {"ROXR.B 63, X=0, of 1", ShiftByRegister(kRox, false, 1), 0x00000001, 63, 0, 0x00000001, {0, 0, 0, 0, 0}},
        {"ROXL.W count 0, X=1", ShiftByRegister(kRox, true, 2), 0x00001234, 0, 1, 0x00001234, {1, 0, 0, 0, 1}},
    };
    for (const auto& test : kCases) {
        Outcome got = Run(test.opcode, test.d0, test.d1, test.x);
        // Compares all of D0 without a mask, so stray changes above the operand size fail here
        // too.
        EXPECT_EQ(got.value, test.result) << test.name;
        EXPECT_EQ(got.flags.x, test.flags.x) << test.name;
        EXPECT_EQ(got.flags.n, test.flags.n) << test.name;
        EXPECT_EQ(got.flags.z, test.flags.z) << test.name;
        EXPECT_EQ(got.flags.v, test.flags.v) << test.name;
        EXPECT_EQ(got.flags.c, test.flags.c) << test.name;
    }
}

// A memory word through the handler region: one word read, then the shifted word written.
TEST_F(ControlShiftTest, AMemoryFormReadsThenWritesOneWord) {
    machine.onDeviceRead = [](const TestMachine::DeviceAccess&) { return 0xFFFFu; };
    machine.Program(kStart, {0xE2D0, 0x4E71});  // LSR.W (A0)
    machine.SetState(kStart, 0x2700);
    machine.Update([](M68kContext& context) { context.A[0] = TestMachine::kDeviceFirst + 0x40; });
    EXPECT_EQ(machine.cpu.Execute(0), 0u);
    // Fatal on mismatch, since the checks below index both entries.
    ASSERT_EQ(machine.deviceLog.size(), 2u);
    EXPECT_EQ(machine.deviceLog[0].access, TestMachine::Access::Read);
    EXPECT_EQ(machine.deviceLog[1].access, TestMachine::Access::Write);
    for (const TestMachine::DeviceAccess& access : machine.deviceLog) {
        EXPECT_EQ(access.size, 2);
        EXPECT_EQ(access.address, TestMachine::kDeviceFirst + 0x40);
    }
    // 0xFFFF shifted right once is 0x7FFF, and the 1 shifted out goes to X and C.
    EXPECT_EQ(machine.deviceLog[1].data & 0xFFFF, 0x7FFFu);
    EXPECT_EQ(machine.Context().SR & 0x1F, 0x11u);  // X and C set, N, Z, V clear
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 12);
}

}  // namespace
