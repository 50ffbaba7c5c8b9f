// LINK and UNLK, A7 included, and what they leave of the frame.
#include <gtest/gtest.h>

#include "m68k/core.h"
#include "tests/m68k/move_fixture.h"

namespace {

using StackFrameTest = MoveFixture;

// LINK pushes four bytes at 0xA000 - 4 = 0x9FFC, copies that address to An and then adds the
// sign-extended displacement to A7. For #-32768 that gives 0x9FFC - 0x8000 = 0x1FFC, which the
// table writes as 0xA000 - 32772.
TEST_F(StackFrameTest, LinkPushesTheOldRegisterAndMovesA7) {
    const struct {
        const char* name;
        std::initializer_list<uint16_t> words;
        uint32_t pushed, an, a7;
    } kCases[] = {
        {"LINK A6,#-8", {0x4E56, 0xFFF8}, 0x12345678, 0x9FFC, 0x9FF4},
        {"LINK A6,#0", {0x4E56, 0x0000}, 0x12345678, 0x9FFC, 0x9FFC},
        {"LINK A6,#4", {0x4E56, 0x0004}, 0x12345678, 0x9FFC, 0xA000},
        {"LINK A6,#-32768", {0x4E56, 0x8000}, 0x12345678, 0x9FFC, 0xA000 - 32772},
        {"LINK A7,#-8", {0x4E57, 0xFFF8}, 0xA000, 0x9FF4, 0x9FF4},  // the old A7 is pushed
    };
    for (const auto& test : kCases) {
        // 0x271F has X, N, Z, V and C all set, so the SR check below would show a flag that LINK
        // cleared.
        int32_t cycles = RunOne(test.words, [](M68kContext& context) {
            context.A[6] = 0x12345678;
            context.A[7] = 0xA000;
        }, 1, 0x271F);
        // The opcode's low three bits number the register. For 0x4E57 that is A7, so the two
        // register checks read the same register and their expected values must agree.
        unsigned reg = *test.words.begin() & 7;
        EXPECT_EQ(machine.Long(0x9FFC), test.pushed) << test.name;
        EXPECT_EQ(After().A[reg], test.an) << test.name;
        EXPECT_EQ(After().A[7], test.a7) << test.name;
        EXPECT_EQ(After().InactiveSP, 0x6000u) << test.name;
        EXPECT_EQ(After().SR, 0x271Fu) << test.name;
        EXPECT_EQ(cycles, 16) << test.name;
    }
}

// UNLK A7 ends with the old A7 + 4: A7 is set after An, so the long read is dropped. UNLK from
// an unmapped frame pointer loads all ones.
TEST_F(StackFrameTest, UnlinkRestoresFromTheFramePointer) {
    const struct {
        const char* name;
        uint16_t word;
        uint32_t framePointer;
        uint32_t an, a7;
    } kCases[] = {
        {"UNLK A6", 0x4E5E, 0x1FFC, 0x00012345, 0x2000},
        {"UNLK A7", 0x4E5F, 0x1FFC, 0x2000, 0x2000},
        {"UNLK A6 unmapped", 0x4E5E, 0x00100000, 0xFFFFFFFF, 0x00100004},
    };
    for (const auto& test : kCases) {
        machine.SetLong(0x1FFC, 0x00012345);
        int32_t cycles = RunOne({test.word}, [&](M68kContext& context) {
            context.A[test.word & 7] = test.framePointer;
            // For UNLK A7 the frame pointer is A7 itself, and 0x5000 would overwrite it. In the
            // other cases 0x5000 must vanish, since the new A7 comes from An.
            if ((test.word & 7) != 7)
                context.A[7] = 0x5000;
        });
        EXPECT_EQ(After().A[test.word & 7], test.an) << test.name;
        EXPECT_EQ(After().A[7], test.a7) << test.name;
        EXPECT_EQ(cycles, 12) << test.name;
    }
}

TEST_F(StackFrameTest, UnlinkUndoesLink) {
    machine.Program(kStart, {0x4E55, 0xFFE0, 0x4E5D, kNop});  // LINK A5,#-32; UNLK A5
    machine.SetState(kStart, 0x2700, kStack);
    machine.Update([](M68kContext& context) { context.A[5] = 0xCAFEF00D; });
    // LINK takes 16 of the 17 cycles and leaves 1, so UNLK still runs; its 12 bring the count to
    // -11 and the slice ends before the NOP.
    machine.cpu.Execute(17);
    EXPECT_EQ(After().A[5], 0xCAFEF00Du);
    EXPECT_EQ(After().A[7], kStack);
    EXPECT_EQ(After().PC, kStart + 6);
}

}  // namespace
