// MOVEM: the two mask orders, the write-back of An, the sign extension of words, and the
// charge of every mask bit, which a region handler sees taken off as the walk goes on.
#include <gtest/gtest.h>

#include "m68k/core.h"
#include "tests/m68k/move_fixture.h"

namespace {

using MultipleMoveTest = MoveFixture;

// Register i (D0-D7, A0-A6) holds (0x10 + i) << 16 | 0x1000; A7 is left as it is.
void NumberRegisters(M68kContext& context) {
    for (unsigned i = 0; i < 15; ++i)
        context.R[i] = (0x10 + i) << 16 | 0x1000;
}

// The charge is the base plus 4 (word) or 8 (long) for each of the 16 mask bits, set or not;
// PC steps over the mask and the address words.
TEST_F(MultipleMoveTest, ChargesEveryMaskBit) {
    ExpectCharges({
        {"MOVEM.W <none>,(A0)", {0x4890, 0x0000}, 72},
        {"MOVEM.W D0,(A0)", {0x4890, 0x0001}, 72},
        {"MOVEM.L D0-D7/A0-A6,-(A7)", {0x48E7, 0xFFFE}, 136},
        {"MOVEM.L <none>,(d8,A0,Xn)", {0x48F0, 0x0000, 0x0000}, 142},
        {"MOVEM.W <none>,(xxx).L", {0x48B9, 0x0000, 0x0000, 0x3000}, 80},
        {"MOVEM.L (A7)+,D0-D7/A0-A6", {0x4CDF, 0x7FFF}, 140},
        {"MOVEM.L (xxx).L,<none>", {0x4CF9, 0x0000, 0x0000, 0x3000}, 148},
        {"MOVEM.W (d16,PC),D0", {0x4CBA, 0x0001, 0x0000}, 80},
        {"MOVEM.W (d8,PC,Xn),D0", {0x4CBB, 0x0001, 0x0000}, 82},
        {"MOVEM.L (d16,A0),D0", {0x4CE8, 0x0001, 0x0000}, 144},
    }, [](M68kContext& context) { context.A[0] = 0x3000; });
}

// A handler called for mask bit i finds the count lowered by 4 (i + 1) or 8 (i + 1) from the
// instruction's start (here 1): the bits before it and its own, transferred or not.
TEST_F(MultipleMoveTest, AHandlerSeesThePerBitChargeOfTheBitsWalked) {
    const struct {
        const char* name;
        std::initializer_list<uint16_t> words;
        std::vector<int32_t> remaining;
        int32_t cycles;
    } kCases[] = {
        {"MOVEM.L D0/D3/A7,(A2)", {0x48D2, 0x8009}, {1 - 8, 1 - 32, 1 - 128}, 136},
        {"MOVEM.W D0/A7,-(A2)", {0x48A2, 0x8001}, {1 - 4, 1 - 64}, 72},  // A7 is bit 0
        {"MOVEM.W (A2),D1/A1", {0x4C92, 0x0202}, {1 - 8, 1 - 40}, 76},
        {"MOVEM.L (A2)+,A6", {0x4CDA, 0x4000}, {1 - 120}, 140},
    };
    for (const auto& test : kCases) {
        int32_t cycles = RunOne(test.words, [](M68kContext& context) { context.A[2] = 0x8100; });
        std::vector<int32_t> remaining;
        for (const TestMachine::DeviceAccess& access : machine.deviceLog)
            remaining.push_back(access.remaining);
        EXPECT_EQ(remaining, test.remaining) << test.name;
        EXPECT_EQ(cycles, test.cycles) << test.name;
    }
}

// -(An) walks the reversed mask from A7 down to D0, storing downwards; every other form walks
// D0 to A7 upwards.
TEST_F(MultipleMoveTest, FullMaskToPreDecrementStoresTheOldA7First) {
    RunOne({0x48E7, 0xFFFF}, NumberRegisters);  // MOVEM.L D0-D7/A0-A7,-(A7)
    EXPECT_EQ(After().A[7], kStack - 64);
    EXPECT_EQ(machine.Long(kStack - 4), kStack);
    for (unsigned i = 0; i < 15; ++i)
        EXPECT_EQ(machine.Long(kStack - 64 + 4 * i), (0x10 + i) << 16 | 0x1000) << i;
}

TEST_F(MultipleMoveTest, SavedRegistersComeBackFromTheSameLayout) {
    RunOne({0x48E7, 0xFFFE}, NumberRegisters);  // MOVEM.L D0-D7/A0-A6,-(A7)
    EXPECT_EQ(After().A[7], kStack - 60);
    EXPECT_EQ(machine.Long(kStack - 60), 0x00101000u);  // D0 lowest
    EXPECT_EQ(machine.Long(kStack - 4), 0x001E1000u);   // A6 highest
    machine.Program(kStart, {0x4CDF, 0x7FFF, kNop});    // MOVEM.L (A7)+,D0-D7/A0-A6
    machine.Update([](M68kContext& context) {
        for (unsigned i = 0; i < 15; ++i)
            context.R[i] = 0;
        context.PC = kStart;
    });
    machine.cpu.Execute(1);
    for (unsigned i = 0; i < 15; ++i)
        EXPECT_EQ(After().R[i], (0x10 + i) << 16 | 0x1000) << i;
    EXPECT_EQ(After().A[7], kStack);
}

// An in its own list: -(An) stores its old value; (An)+ discards the value read for it; with
// (An) the loaded A0 does not move the later addresses; an empty mask leaves An alone.
TEST_F(MultipleMoveTest, TheAddressRegisterInItsOwnList) {
    const struct {
        const char* name;
        std::initializer_list<uint16_t> words;
        std::vector<std::pair<unsigned, uint32_t>> registers;   // register number, value after
        std::vector<std::pair<uint32_t, uint32_t>> memory;      // long address, value after
    } kCases[] = {
        {"MOVEM.L D0/A0,-(A0)", {0x48E0, 0x8080}, {{8, 0x3FF8}}, {{0x3FFC, 0x4000}, {0x3FF8, 0xD0D0D0D0}}},
        {"MOVEM.L (A0)+,D0/A0", {0x4CD8, 0x0101}, {{0, 0x11111111}, {8, 0x4008}}, {}},
        {"MOVEM.L (A0)+,D0/A0/A1", {0x4CD8, 0x0301}, {{0, 0x11111111}, {8, 0x400C}, {9, 0x33333333}}, {}},
        {"MOVEM.L (A0),A0/A1", {0x4CD0, 0x0300}, {{8, 0x11111111}, {9, 0x22222222}}, {}},
        {"MOVEM.L (A0)+,<none>", {0x4CD8, 0x0000}, {{8, 0x4000}}, {}},
        {"MOVEM.L <none>,-(A0)", {0x48E0, 0x0000}, {{8, 0x4000}}, {{0x3FFC, 0}}},
    };
    for (const auto& test : kCases) {
        machine.Fill(0x3F00, 0x4100, 0);
        machine.SetLong(0x4000, 0x11111111);
        machine.SetLong(0x4004, 0x22222222);
        machine.SetLong(0x4008, 0x33333333);
        RunOne(test.words, [](M68kContext& context) {
            context.D[0] = 0xD0D0D0D0;
            context.A[0] = 0x4000;
            context.A[1] = 0xA1A1A1A1;
        });
        for (auto [reg, value] : test.registers)
            EXPECT_EQ(After().R[reg], value) << test.name << " R" << reg;
        for (auto [address, value] : test.memory)
            EXPECT_EQ(machine.Long(address), value) << test.name << std::hex << " @" << address;
    }
}

// MOVEM.W loads sign-extended words into data and address registers alike and stores only
// the low word of each register.
TEST_F(MultipleMoveTest, WordsAreSignExtendedOnLoadAndCutOnStore) {
    machine.SetWord(0x4000, 0x8000);
    machine.SetWord(0x4002, 0x7FFF);
    machine.SetWord(0x4004, 0x8001);
    RunOne({0x4C90, 0x0A01}, [](M68kContext& context) {  // MOVEM.W (A0),D0/A1/A3
        context.A[0] = 0x4000;
        context.D[0] = 0x12345678;
        context.A[1] = 0x12345678;
    });
    EXPECT_EQ(After().D[0], 0xFFFF8000u);
    EXPECT_EQ(After().A[1], 0x00007FFFu);
    EXPECT_EQ(After().A[3], 0xFFFF8001u);

    machine.SetWord(0x4002, 0xEEEE);
    RunOne({0x4890, 0x0001}, [](M68kContext& context) {  // MOVEM.W D0,(A0)
        context.A[0] = 0x4000;
        context.D[0] = 0x12345678;
    });
    EXPECT_EQ(machine.Word(0x4000), 0x5678u);
    EXPECT_EQ(machine.Word(0x4002), 0xEEEEu);
}

// The PC-relative base of MOVEM is its displacement word, after the mask: with displacement
// 0 the first register is loaded from that word itself.
TEST_F(MultipleMoveTest, PcRelativeBaseIsTheWordAfterTheMask) {
    RunOne({0x4CBA, 0x0003, 0x0000}, [](M68kContext& context) {  // MOVEM.W (0,PC),D0/D1
        context.D[0] = 0xFFFFFFFF;
    });
    EXPECT_EQ(After().D[0], 0u);
    EXPECT_EQ(After().D[1], uint32_t(kNop));
}

// MOVEM changes no flag.
TEST_F(MultipleMoveTest, FlagsAreLeftAlone) {
    for (uint32_t sr : {0x2700u, 0x271Fu}) {
        RunOne({0x4CD0, 0x0001}, [](M68kContext& context) { context.A[0] = 0x4000; }, 1, sr);
        EXPECT_EQ(After().SR, sr);
    }
}

}  // namespace
