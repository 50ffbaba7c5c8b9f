// MOVE.B, MOVE.W, MOVE.L and MOVEA as a region handler and the register file see them: the
// order of the steps when one register is on both sides, one bus call per operand, the full
// 32-bit addresses, and the charges the vectors cannot check (-(An) destinations).
#include <gtest/gtest.h>

#include "m68k/core.h"
#include "tests/m68k/move_fixture.h"

namespace {

using MoveTest = MoveFixture;

enum SizeBits : uint16_t { kByte = 1, kLong = 2, kWord = 3 };

constexpr int BytesOf(SizeBits size) { return size == kByte ? 1 : size == kWord ? 2 : 4; }

uint16_t MoveWord(SizeBits size, unsigned dstReg, unsigned dstMode, unsigned srcMode, unsigned srcReg) {
    return uint16_t(size << 12 | dstReg << 9 | dstMode << 6 | srcMode << 3 | srcReg);
}

// One address register on both sides: where the operand is read and written and what the
// register holds afterwards, in steps s of the size (2 for a byte through A7).
TEST_F(MoveTest, SameRegisterOnBothSidesFollowsTheOrderOfTheSteps) {
    enum Mode : unsigned { kIndirect = 2, kPostIncrement = 3, kPreDecrement = 4, kDisplacement = 5 };
    const struct {
        const char* name;
        Mode source, destination;  // a (2,An) destination has displacement 2
        int read, write, after;    // in steps
    } kCases[] = {
        {"(An)+,(An)+", kPostIncrement, kPostIncrement, 0, 1, 2},
        {"-(An),-(An)", kPreDecrement, kPreDecrement, -1, -2, -2},
        {"(An)+,-(An)", kPostIncrement, kPreDecrement, 0, 0, 0},
        {"-(An),(An)+", kPreDecrement, kPostIncrement, -1, -1, 0},
        {"(An)+,(An)", kPostIncrement, kIndirect, 0, 1, 1},
        {"-(An),(An)", kPreDecrement, kIndirect, -1, -1, -1},
        {"(An),(An)+", kIndirect, kPostIncrement, 0, 0, 1},
        {"(An),-(An)", kIndirect, kPreDecrement, 0, -1, -1},
        {"(An)+,(2,An)", kPostIncrement, kDisplacement, 0, 1, 1},
    };
    constexpr uint32_t kBase = 0x8100;
    for (SizeBits size : {kByte, kWord, kLong}) {
        for (unsigned reg : {3u, 7u}) {
            int step = size == kByte ? (reg == 7 ? 2 : 1) : BytesOf(size);
            for (const auto& test : kCases) {
                uint16_t word = MoveWord(size, reg, test.destination, test.source, reg);
                RunOne({word, 0x0002}, [&](M68kContext& context) { context.A[reg] = kBase; });
                uint32_t write = kBase + test.write * step + (test.destination == kDisplacement ? 2 : 0);
                uint32_t value = DeviceValue(BytesOf(size));
                std::vector<Access> expected = {Read(BytesOf(size), kBase + test.read * step, value),
                                                Write(BytesOf(size), write, value)};
                EXPECT_EQ(Accesses(), expected) << test.name << " size " << BytesOf(size) << " A" << reg;
                EXPECT_EQ(After().A[reg], kBase + test.after * step) << test.name << " size " << BytesOf(size) << " A" << reg;
            }
        }
    }
}

// MOVE An,(An)+ and MOVE An,-(An) store the register's value from before the instruction.
TEST_F(MoveTest, AnAddressRegisterSourceIsTakenBeforeTheDestinationSteps) {
    const struct {
        SizeBits size;
        unsigned reg, destination;
        uint32_t written, after;
    } kCases[] = {
        {kWord, 0, 3, 0x8100, 0x8102},  // MOVE.W A0,(A0)+
        {kWord, 0, 4, 0x80FE, 0x80FE},  // MOVE.W A0,-(A0)
        {kWord, 7, 4, 0x80FE, 0x80FE},  // MOVE.W A7,-(A7)
        {kLong, 7, 4, 0x80FC, 0x80FC},  // MOVE.L A7,-(A7)
        {kLong, 2, 3, 0x8100, 0x8104},  // MOVE.L A2,(A2)+
    };
    for (const auto& test : kCases) {
        RunOne({MoveWord(test.size, test.reg, test.destination, 1, test.reg)},
               [&](M68kContext& context) { context.A[test.reg] = 0x8100; });
        std::vector<Access> expected = {Write(BytesOf(test.size), test.written, 0x8100)};
        EXPECT_EQ(Accesses(), expected) << "A" << test.reg;
        EXPECT_EQ(After().A[test.reg], test.after) << "A" << test.reg;
    }
}

// A destination indexed by the source's (An)+ register sees it already stepped.
TEST_F(MoveTest, ADestinationIndexSeesTheSourceStep) {
    const struct {
        SizeBits size;
        unsigned index;
        uint16_t brief;
        uint32_t step;
    } kCases[] = {
        {kByte, 1, 0x9000, 1},  // MOVE.B (A1)+,(0,A2,A1.W)
        {kByte, 7, 0xF000, 2},  // MOVE.B (A7)+,(0,A2,A7.W)
        {kWord, 1, 0x9000, 2},
        {kLong, 1, 0x9800, 4},  // MOVE.L (A1)+,(0,A2,A1.L)
    };
    for (const auto& test : kCases) {
        RunOne({MoveWord(test.size, 2, 6, 3, test.index), test.brief}, [&](M68kContext& context) {
            context.A[2] = 0x8000;
            context.A[test.index] = 0x0100;
        });
        ASSERT_EQ(Accesses().size(), 1u) << test.index;
        EXPECT_EQ(Accesses()[0].address, 0x8100 + test.step) << test.index;
    }
}

TEST_F(MoveTest, ChargesOfMovesAndAddressMovesWithTheirLength) {
    ExpectCharges({
        {"MOVE.B D0,-(A1)", {0x1300}, 10},
        {"MOVE.B -(A0),-(A0)", {0x1120}, 16},
        {"MOVE.B -(A7),-(A7)", {0x1F27}, 16},
        {"MOVE.B #,-(A1)", {0x133C, 0x0001}, 14},
        {"MOVE.W D0,-(A7)", {0x3F00}, 10},
        {"MOVE.W (d16,A0),-(A1)", {0x3328, 0x0010}, 18},
        {"MOVE.L D0,-(A1)", {0x2300}, 14},
        {"MOVE.L (d8,PC,Xn),-(A1)", {0x233B, 0x0000}, 28},
        {"MOVE.L (xxx).L,-(A1)", {0x2339, 0x0000, 0x3000}, 30},
        {"MOVE.W (d8,A0,D1.L),(xxx).L", {0x33F0, 0x1806, 0x0000, 0x3000}, 26},
        {"MOVE.W (xxx).L,(xxx).L", {0x33F9, 0x0000, 0x3000, 0x0000, 0x3002}, 28},
        {"MOVE.L (xxx).L,(xxx).L", {0x23F9, 0x0000, 0x3000, 0x0000, 0x3004}, 36},
        {"MOVE.L #,(xxx).L", {0x23FC, 0x1234, 0x5678, 0x0000, 0x3000}, 28},
        {"MOVEA.W #,A0", {0x307C, 0x8000}, 8},
        {"MOVEA.L (d8,PC,Xn),A0", {0x207B, 0x0000}, 18},
        {"MOVEA.L -(A7),A7", {0x2E67}, 14},
    });
}

// Every memory operand is one bus call of its size, a long included; MOVEA.W and MOVEM.W read
// through the word list with the sign extended; CLR writes without reading; MOVEP makes one
// byte access per byte; PC-relative operands are read through the data lists.
TEST_F(MoveTest, EachOperandIsOneBusCallOfItsSize) {
    const struct {
        const char* name;
        std::initializer_list<uint16_t> words;
        std::vector<Access> accesses;
        unsigned reg;  // a register to check afterwards (16: none)
        uint32_t value;
    } kCases[] = {
        {"MOVE.L (A2),D1", {0x2212}, {Read(4, 0x8010, 0x89ABCDEF)}, 1, 0x89ABCDEF},
        {"MOVE.L D1,(A2)", {0x2481}, {Write(4, 0x8010, 0x12345678)}, 16, 0},
        {"MOVE.W (A2),(A3)", {0x3692}, {Read(2, 0x8010, 0x8123), Write(2, 0x8020, 0x8123)}, 16, 0},
        {"MOVE.B (d16,PC),D0", {0x103A, 0x5FFE}, {Read(1, 0x8000, 0xC5)}, 0, 0x123456C5},
        {"MOVEA.W (A2),A1", {0x3252}, {Read(2, 0x8010, 0x8123)}, 9, 0xFFFF8123},
        {"MOVEA.L (A2),A1", {0x2252}, {Read(4, 0x8010, 0x89ABCDEF)}, 9, 0x89ABCDEF},
        {"PEA (A0)", {0x4850}, {Write(4, 0x80FC, 0x1234)}, 15, 0x80FC},
        {"LEA (16,A2),A1", {0x43EA, 0x0010}, {}, 9, 0x8020},
        {"CLR.W (A2)", {0x4252}, {Write(2, 0x8010, 0)}, 16, 0},
        {"CLR.L (A2)+", {0x429A}, {Write(4, 0x8010, 0)}, 10, 0x8014},
        {"CLR.B -(A7)", {0x4227}, {Write(1, 0x80FE, 0)}, 15, 0x80FE},
        {"LINK A6,#-8", {0x4E56, 0xFFF8}, {Write(4, 0x80FC, 0x0000A6A6)}, 15, 0x80F4},
        {"UNLK A2", {0x4E5A}, {Read(4, 0x8010, 0x89ABCDEF)}, 15, 0x8014},
        {"MOVEP.L D1,(0,A3)", {0x03CB, 0x0001},
         {Write(1, 0x8021, 0x12), Write(1, 0x8023, 0x34), Write(1, 0x8025, 0x56), Write(1, 0x8027, 0x78)}, 16, 0},
        {"MOVEP.W (0,A2),D1", {0x030A, 0x0000}, {Read(1, 0x8010, 0xC5), Read(1, 0x8012, 0xC5)}, 1, 0x1234C5C5},
        {"MOVEM.L D0/D1,(A2)", {0x48D2, 0x0003}, {Write(4, 0x8010, 0x12345600), Write(4, 0x8014, 0x12345678)}, 16, 0},
        {"MOVEM.W (A2)+,D0/A3", {0x4C9A, 0x0801}, {Read(2, 0x8010, 0x8123), Read(2, 0x8012, 0x8123)}, 0, 0xFFFF8123},
    };
    for (const auto& test : kCases) {
        RunOne(test.words, [](M68kContext& context) {
            context.D[0] = 0x12345600;
            context.D[1] = 0x12345678;
            context.A[0] = 0x1234;
            context.A[2] = 0x8010;
            context.A[3] = 0x8020;
            context.A[6] = 0x0000A6A6;
            context.A[7] = 0x8100;
        });
        EXPECT_EQ(Accesses(), test.accesses) << test.name;
        if (test.reg < 16) {
            EXPECT_EQ(After().R[test.reg], test.value) << test.name;
        }
    }
}

// While a region handler runs, the PC is the next word not yet consumed and the count is the
// one before the instruction's charge (the slice is given 1); what the instruction has
// stepped is already there.
TEST_F(MoveTest, RegionHandlersSeeThePcTheCountAndTheStepsOfTheMoment) {
    const struct {
        const char* name;
        std::initializer_list<uint16_t> words;
        std::vector<uint32_t> pcs;  // one per access, in order, as offsets from kStart
        uint32_t a7;                // A7 during the last access
    } kCases[] = {
        {"MOVE.W (A2),(16,A3)", {0x3752, 0x0010}, {2, 4}, 0x8100},
        {"MOVE.L #,(xxx).L", {0x23FC, 0x1234, 0x5678, 0x0000, 0x8000}, {10}, 0x8100},
        {"MOVEA.L (16,A2),A1", {0x226A, 0x0010}, {4}, 0x8100},
        {"PEA (A2)", {0x4852}, {2}, 0x80FC},
        {"LINK A2,#-8", {0x4E52, 0xFFF8}, {2}, 0x8100},
        {"MOVE.L -(A7),-(A7)", {0x2F27}, {2, 2}, 0x80F8},
    };
    for (const auto& test : kCases) {
        std::vector<uint32_t> stacks;
        machine.onDeviceRead = [&](const TestMachine::DeviceAccess& access) {
            stacks.push_back(After().A[7]);
            return DeviceValue(access.size);
        };
        machine.onDeviceWrite = [&](const TestMachine::DeviceAccess&) { stacks.push_back(After().A[7]); };
        RunOne(test.words, [](M68kContext& context) {
            context.A[2] = 0x8010;
            context.A[3] = 0x8020;
            context.A[7] = 0x8100;
        });
        std::vector<uint32_t> pcs, counts;
        for (const TestMachine::DeviceAccess& access : machine.deviceLog) {
            pcs.push_back(access.pc - kStart);
            counts.push_back(uint32_t(access.remaining));
        }
        EXPECT_EQ(pcs, test.pcs) << test.name;
        EXPECT_EQ(counts, std::vector<uint32_t>(test.pcs.size(), 1)) << test.name;
        ASSERT_FALSE(stacks.empty()) << test.name;
        EXPECT_EQ(stacks.back(), test.a7) << test.name;
    }
}

// A handler that ends the slice does not cut the move short; neither does a short count.
TEST_F(MoveTest, TheSliceEndsOnlyAfterTheWholeMove) {
    machine.onDeviceRead = [this](const TestMachine::DeviceAccess&) {
        machine.cpu.ReleaseTimeSlice();
        return 0x11223344u;
    };
    RunOne({0x2692}, [](M68kContext& context) {  // MOVE.L (A2),(A3)
        context.A[2] = 0x8010;
        context.A[3] = 0x8020;
    }, 100);
    EXPECT_EQ(Accesses().back(), Write(4, 0x8020, 0x11223344));
    EXPECT_EQ(After().CyclesRemaining, -20);
    EXPECT_EQ(After().PC, kStart + 2);

    RunOne({0x2290}, [](M68kContext& context) { context.A[1] = 0x3000; context.A[0] = 0x3004; }, 5);
    EXPECT_EQ(After().CyclesRemaining, -15);
    EXPECT_EQ(After().PC, kStart + 2);
    RunOne({0x2200}, {}, 4);  // MOVE.L D0,D1 leaves 0: the NOP after it runs too
    EXPECT_EQ(After().CyclesRemaining, -4);
    EXPECT_EQ(After().PC, kStart + 4);
}

// A source that no region holds reads as all ones; a dropped write still steps, sets the
// flags and charges in full.
TEST_F(MoveTest, UnmappedOperands) {
    const struct {
        const char* name;
        uint16_t word;
        unsigned reg;
        uint32_t value;
        int32_t cycles;
    } kCases[] = {
        {"MOVE.B (A1),D0", 0x1011, 0, 0x123456FF, 8},
        {"MOVE.W (A1),D0", 0x3011, 0, 0x1234FFFF, 8},
        {"MOVEA.W (A1),A2", 0x3451, 10, 0xFFFFFFFF, 8},
        {"MOVEA.L (A1),A2", 0x2451, 10, 0xFFFFFFFF, 12},
        {"MOVEM.W (A1),D0", 0x4C91, 0, 0xFFFFFFFF, 76},
        {"MOVE.W D0,(A1)+", 0x32C0, 9, 0x00100002, 8},
        {"MOVE.L D0,-(A1)", 0x2300, 9, 0x000FFFFC, 14},
    };
    for (const auto& test : kCases) {
        int32_t cycles = RunOne({test.word, 0x0001}, [](M68kContext& context) {
            context.D[0] = 0x12345678;
            context.A[1] = 0x00100000;
        });
        EXPECT_EQ(After().R[test.reg], test.value) << test.name;
        EXPECT_EQ(cycles, test.cycles) << test.name;
    }
    EXPECT_EQ(After().SR & 0x0F, 0u);  // the last move set the flags from D0
}

// Addresses are whole 32-bit values: sign-extended short addresses, long addresses with bits
// 24-31 set and wrap-around reach the bus unfolded.
TEST_F(MoveTest, AddressesReachTheBusWithAll32Bits) {
    const struct {
        const char* name;
        std::initializer_list<uint16_t> words;
        uint32_t address;  // of the first access the window logs
        uint32_t a2 = 0;
    } kCases[] = {
        {"MOVE.W (0x8000).W,D0", {0x3038, 0x8000}, 0xFFFF8000},
        {"MOVE.L (0xFFFC).W,D0", {0x2038, 0xFFFC}, 0xFFFFFFFC},
        {"MOVE.B D0,(0xFF001234).L", {0x13C0, 0xFF00, 0x1234}, 0xFF001234},
        {"MOVE.B -(A0),D0 from 0", {0x1020}, 0xFFFFFFFF},
        {"MOVE.W (d16,A1),D0 wrapping", {0x3029, 0xFFFE}, 0xFFFFFFFE},
        {"MOVEA.L (0xFFFC).W,A0", {0x2078, 0xFFFC}, 0xFFFFFFFC},
        {"CLR.L (0x8000).W", {0x42B8, 0x8000}, 0xFFFF8000},
        {"MOVEP.L (-16,A2),D0 from 4", {0x014A, 0xFFF0}, 0xFFFFFFF4, 4},
        {"LINK A6 with A7 = 0", {0x4E56, 0x0000}, 0xFFFFFFFC},
        {"MOVEM.W D0/D1,-(A2) from 2", {0x48A2, 0xC000}, 0xFFFFFFFE, 2},  // D1 at 0, then D0
    };
    for (const auto& test : kCases) {
        RunOne(test.words, [&](M68kContext& context) {
            context.A[0] = 0;
            context.A[1] = 0;
            context.A[2] = test.a2;
            context.A[7] = 0;
        });
        ASSERT_FALSE(Accesses().empty()) << test.name;
        EXPECT_EQ(Accesses()[0].address, test.address) << test.name;
    }
}

}  // namespace
