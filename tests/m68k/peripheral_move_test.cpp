// MOVEP: each byte is its own access and finds its own region.
#include <gtest/gtest.h>

#include "m68k/core.h"
#include "tests/m68k/move_fixture.h"

namespace {

using PeripheralMoveTest = MoveFixture;

// A long whose first two bytes lie at the end of the device range and the last two in the
// memory behind it is split byte by byte; the bytes between them are left alone.
TEST_F(PeripheralMoveTest, ALongIsSplitAcrossRegionsByteByByte) {
    machine.Fill(0x9000, 0x9004, 0xEEEE);
    RunOne({0x07C9, 0x0000}, [](M68kContext& context) {  // MOVEP.L D3,(0,A1)
        context.D[3] = 0x12345678;
        context.A[1] = 0x8FFC;
    });
    std::vector<BusAccess> expected = {Write(1, 0x8FFC, 0x12), Write(1, 0x8FFE, 0x34)};
    EXPECT_EQ(Accesses(), expected);
    EXPECT_EQ(machine.Word(0x9000), 0x56EEu);
    EXPECT_EQ(machine.Word(0x9002), 0x78EEu);
    EXPECT_EQ(After().A[1], 0x8FFCu);
}

TEST_F(PeripheralMoveTest, UnmappedBytesReadAsOnesAndTheRegisterKeepsItsHighWord) {
    RunOne({0x0109, 0x0000}, [](M68kContext& context) {  // MOVEP.W (0,A1),D0
        context.D[0] = 0x12345678;
        context.A[1] = 0x00100000;
    });
    EXPECT_EQ(After().D[0], 0x1234FFFFu);
    RunOne({0x0149, 0x0000}, [](M68kContext& context) { context.A[1] = 0x00100000; });  // MOVEP.L
    EXPECT_EQ(After().D[0], 0xFFFFFFFFu);
}

}  // namespace
