// ADD, SUB, ADDI, SUBI, ADDQ, SUBQ, ADDA, SUBA, ADDX, SUBX, NEG and NEGX.
#include "m68k/arith/arith_operations.h"
#include "tests/m68k/arith_test.h"

namespace {

using AddSubtractTest = ArithTest;

struct FlagCase {
    const char* name;
    std::vector<uint16_t> words;
    uint32_t d0, d1, a1;  // D0 is the destination in every case
    uint32_t ccr;
    uint32_t expectedD0;
    uint32_t expectedCcr;
};

using namespace ArithCcr;

const FlagCase kFlagCases[] = {
    {"ADD.B D0,D0 of 0x80 keeps bits 31-8", {0xD000}, 0x12345680, 0, 0, 0, 0x12345600, kX | kZ | kV | kC},
    {"SUB.W #1,D0 of 0x8000 overflows", {0x907C, 0x0001}, 0x8000, 0, 0, kX | kC, 0x7FFF, kV},
    {"SUB.L D1,D0 of 0 - 1 borrows", {0x9081}, 0, 1, 0, 0, 0xFFFFFFFF, kX | kN | kC},
    {"ADD.W A1,D0 adds the low word of A1", {0xD049}, 0xABCD0001, 0, 0x00018001, 0, 0xABCD8002, kN},
    {"ADDQ.L #8,D0 (data field 0) adds 8", {0x5080}, 0x7FFFFFF8, 0, 0, 0, 0x80000000, kN | kV},
    {"ADDQ.B #1,D0 of 0xFF carries to zero", {0x5200}, 0x000000FF, 0, 0, 0, 0, kX | kZ | kC},
    {"SUBQ.B #1,D0 of 0x80 overflows", {0x5300}, 0x80, 0, 0, 0, 0x7F, kV},
    {"ADDI.B ignores the immediate's high byte", {0x0600, 0xFF80}, 0x01, 0, 0, 0, 0x81, kN},
    {"NEG.B of 0x80", {0x4400}, 0x80, 0, 0, kZ, 0x80, kX | kN | kV | kC},
    {"NEG.L of 0 sets Z only", {0x4480}, 0, 0, 0, kX | kN | kV | kC, 0, kZ},
    {"NEGX.W of 0 with X clears Z", {0x4040}, 0, 0, 0, kX | kZ, 0xFFFF, kX | kN | kC},
    {"NEGX.B of 0x80 with X fits", {0x4000}, 0x80, 0, 0, kX, 0x7F, kX | kC},
    {"NEGX.B of 0x80 without X overflows", {0x4000}, 0x80, 0, 0, 0, 0x80, kX | kN | kV | kC},
    {"NEGX.L of 0 without X keeps Z set", {0x4080}, 0, 0, 0, kZ, 0, kZ},
    {"NEGX.L of 0 without X keeps Z clear", {0x4080}, 0, 0, 0, 0, 0, 0},
    {"ADDX.L D1,D0 to zero keeps Z", {0xD181}, 0xFFFFFFFF, 0, 0, kX | kZ, 0, kX | kZ | kC},
    {"ADDX.B D1,D0 overflows into bit 7", {0xD101}, 0xAABBCC7F, 0, 0, kX | kZ, 0xAABBCC80, kN | kV},
    {"SUBX.W D1,D0 borrows the extend bit", {0x9141}, 0x12340000, 0, 0, kX, 0x1234FFFF, kX | kN | kC},
};

TEST_F(AddSubtractTest, ResultsAndFlags) {
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.name);
        M68kContext after = Run(c.words, c.ccr, [&c](M68kContext& context) {
            context.D[0] = c.d0;
            context.D[1] = c.d1;
            context.A[1] = c.a1;
        });
        EXPECT_EQ(after.D[0], c.expectedD0);
        EXPECT_EQ(Ccr(after), c.expectedCcr);
    }
}

// Every byte pair, with and without X, against wide integer arithmetic: C from the unsigned
// result, V from the exact signed one, Z only cleared (the ADDX and SUBX rule).
TEST(AddSubtractFlags, EveryBytePairMatchesWideArithmetic) {
    using M68kCore::ArithOp;
    M68kCpu cpu;
    int mismatches = 0;
    for (int d = 0; d < 256; ++d) {
        for (int s = 0; s < 256; ++s) {
            for (int x = 0; x < 2; ++x) {
                for (ArithOp op : {ArithOp::Add, ArithOp::Subtract}) {
                    bool isAdd = op == ArithOp::Add;
                    int unsignedResult = isAdd ? d + s + x : d - s - x;
                    int signedResult = isAdd ? int8_t(d) + int8_t(s) + x : int8_t(d) - int8_t(s) - x;
                    cpu.FlagZ = 1;
                    uint32_t result =
                        isAdd ? M68kCore::AddSubtract<ArithOp::Add, M68kSize::Byte, M68kCore::ZeroRule::ClearOnly>(cpu, d, s, x)
                              : M68kCore::AddSubtract<ArithOp::Subtract, M68kSize::Byte, M68kCore::ZeroRule::ClearOnly>(cpu, d, s, x);
                    bool isExpected = result == uint32_t(unsignedResult & 0xFF) &&
                                      cpu.FlagC == uint32_t(unsignedResult < 0 || unsignedResult > 0xFF) &&
                                      cpu.FlagV == uint32_t(signedResult < -128 || signedResult > 127) &&
                                      cpu.FlagN == (result >> 7) && cpu.FlagZ == uint32_t(result == 0) &&
                                      cpu.ExtendFlag == cpu.FlagC;
                    if (!isExpected && ++mismatches <= 5)
                        ADD_FAILURE() << (isAdd ? "add " : "subtract ") << d << ", " << s << ", X " << x;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// ADDA, SUBA and ADDQ/SUBQ to an address register change the whole register and no flag.
TEST_F(AddSubtractTest, AddressRegisterFormsTouchNoFlag) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        uint32_t before, expected;  // of the destination register
        unsigned reg;
        int32_t cycles;
    };
    const Case kCases[] = {
        {"ADDA.W #0x8000,A0 sign-extends", {0xD0FC, 0x8000}, 0, 0xFFFF8000, 0, 12},
        {"SUBA.W D0,A1 with D0 = 0x1FFFF subtracts -1", {0x92C0}, 0x100, 0x101, 1, 8},
        {"SUBA.L A3,A3 gives 0", {0x97CB}, 0x1234, 0, 3, 8},
        {"SUBQ.W #1,A0 works on all 32 bits", {0x5348}, 0x10000, 0xFFFF, 0, 4},
        {"ADDQ.L #8,A0 wraps", {0x5088}, 0xFFFFFFFC, 4, 0, 8},
    };
    for (const Case& c : kCases) {
        for (uint32_t ccr : {0u, 0x1Fu}) {
            SCOPED_TRACE(testing::Message() << c.name << ", CCR " << ccr);
            M68kContext after = Run(c.words, ccr, [&c](M68kContext& context) {
                context.D[0] = 0x1FFFF;
                context.A[c.reg] = c.before;
            });
            EXPECT_EQ(after.A[c.reg], c.expected);
            EXPECT_EQ(Ccr(after), ccr);
            EXPECT_EQ(cycles, c.cycles);
        }
    }
}

// ADDX.L D2,D0 then ADDX.L D3,D1: a 64-bit sum whose Z covers both halves.
TEST_F(AddSubtractTest, ExtendedChainKeepsZOnlyWhenEveryPieceIsZero) {
    struct Case {
        const char* name;
        uint32_t d0, d1, d2, d3, ccr;
        uint32_t expectedCcr;
    };
    const Case kCases[] = {
        {"every piece zero, Z set before", 0, 0, 0, 0, kZ, kZ},
        {"every piece zero, Z clear before", 0, 0, 0, 0, 0, 0},
        {"low piece non-zero, high piece zero", 1, 0, 0, 0, kZ, 0},
        {"the carry runs through to a zero sum", 0xFFFFFFFF, 0, 1, 0xFFFFFFFF, kZ, kX | kZ | kC},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // An 8-cycle budget runs the first ADDX to a count of 0, so the second one runs too.
        M68kContext after = RunWithData({0xD182, 0xD383}, c.ccr, {c.d0, c.d1, c.d2, c.d3}, 8);
        EXPECT_EQ(cycles, 16);
        EXPECT_EQ(Ccr(after), c.expectedCcr);
    }
}

TEST_F(AddSubtractTest, MemoryDestinationIsSteppedReadAndWrittenOnce) {
    machine.SetLong(0x3000, 0x11111111);
    M68kContext after = Run({0xD1A1}, 0, [](M68kContext& context) {  // ADD.L D0,-(A1)
        context.D[0] = 0x22222222;
        context.A[1] = 0x3004;
    });
    EXPECT_EQ(after.A[1], 0x3000u);
    EXPECT_EQ(machine.Long(0x3000), 0x33333333u);
    EXPECT_EQ(cycles, 12);

    // The same through a region handler: one long read, then one long write, both at the
    // stepped address.
    machine.onDeviceRead = [](const TestMachine::DeviceAccess&) { return 0x7FFFFFFFu; };
    after = Run({0xD1A1}, 0, [](M68kContext& context) {
        context.D[0] = 1;
        context.A[1] = 0x8104;
    });
    ASSERT_EQ(machine.deviceLog.size(), 2u);
    EXPECT_EQ(machine.deviceLog[0].access, TestMachine::Access::Read);
    EXPECT_EQ(machine.deviceLog[0].size, 4);
    EXPECT_EQ(machine.deviceLog[0].address, 0x8100u);
    EXPECT_EQ(machine.deviceLog[1].access, TestMachine::Access::Write);
    EXPECT_EQ(machine.deviceLog[1].size, 4);
    EXPECT_EQ(machine.deviceLog[1].address, 0x8100u);
    EXPECT_EQ(machine.deviceLog[1].data, 0x80000000u);
    EXPECT_EQ(Ccr(after), kN | kV);
}

TEST_F(AddSubtractTest, UnmappedDestinationReadsAllOnesAndDropsTheWrite) {
    // ADD.W D0,(0x8000).W reaches 0xFFFF8000, outside the map: 0xFFFF + 1 carries to zero.
    M68kContext after = Run({0xD178, 0x8000}, 0, [](M68kContext& context) { context.D[0] = 1; });
    EXPECT_EQ(Ccr(after), kX | kZ | kC);
    EXPECT_TRUE(machine.deviceLog.empty());
    EXPECT_EQ(after.PC, kProgram + 4);
}

TEST_F(AddSubtractTest, PredecrementPairsLowerSourceThenDestination) {
    // ADDX.W -(A0),-(A0): the source just below A0, the destination just below the source.
    machine.SetWord(0x2FFE, 0x0102);
    machine.SetWord(0x2FFC, 0x1000);
    M68kContext after = Run({0xD148}, 0, [](M68kContext& context) { context.A[0] = 0x3000; });
    EXPECT_EQ(after.A[0], 0x2FFCu);
    EXPECT_EQ(machine.Word(0x2FFC), 0x1102u);
    EXPECT_EQ(machine.Word(0x2FFE), 0x0102u);
    EXPECT_EQ(cycles, 18);

    // ADDX.B -(A7),-(A0): A7 steps by 2 for a byte, A0 by 1.
    SetByte(0x6FFE, 0x05);
    SetByte(0x2FFF, 0x03);
    after = Run({0xD10F}, 0, [](M68kContext& context) { context.A[0] = 0x3000; });
    EXPECT_EQ(after.A[7], 0x6FFEu);
    EXPECT_EQ(after.A[0], 0x2FFFu);
    EXPECT_EQ(Byte(0x2FFF), 0x08u);
}

TEST_F(AddSubtractTest, SourceStepsComeFirst) {
    // ADDA.L (A0)+,A0: the register is stepped before the sum.
    machine.SetLong(0x3000, 0x10);
    M68kContext after = Run({0xD1D8}, 0, [](M68kContext& context) { context.A[0] = 0x3000; });
    EXPECT_EQ(after.A[0], 0x3014u);

    // SUB.B (A7)+,D0 steps A7 by 2, ADD.B (A6)+,D0 steps A6 by 1.
    after = Run({0x901F}, 0);
    EXPECT_EQ(after.A[7], 0x7002u);
    after = Run({0xD01E}, 0, [](M68kContext& context) { context.A[6] = 0x3000; });
    EXPECT_EQ(after.A[6], 0x3001u);
}

TEST_F(AddSubtractTest, InvalidEncodingDoesNothingButTrap) {
    // 0x4408 would be NEG.B A0: the illegal-instruction exception, the word's address stacked.
    M68kContext after = Run({0x4408}, 0, [](M68kContext& context) { context.A[0] = 0x80; });
    EXPECT_EQ(after.A[0], 0x80u);
    EXPECT_EQ(after.PC, TestMachine::HandlerOf(4));
    EXPECT_EQ(machine.Long(after.A[7] + 2), kProgram);
}

}  // namespace
