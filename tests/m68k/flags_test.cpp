/*
 * Calls the core's flag helpers directly, without running any instruction, and compares N, Z, V
 * and C with expected bit patterns. Both tests work on the one global cpu and read it back through
 * Nzvc, so flags left by one call are still there at the next.
 */
#include <gtest/gtest.h>

#include "m68k/flags.h"

namespace {

M68kCpu cpu;

// Packs the flags in SR order, leaving X out. A flag holding anything but 0 or 1 would spill into
// its neighbours and fail the comparison.
uint32_t Nzvc() { return cpu.FlagN << 3 | cpu.FlagZ << 2 | cpu.FlagV << 1 | cpu.FlagC; }

TEST(FlagsTest, AddAndSubtractByTheOperandsSize) {
    const struct {
        bool subtract;
        M68kSize size;
        uint32_t source, destination;
        uint32_t nzvc;
    } kCases[] = {
        {false, M68kSize::Byte, 0x01, 0x7F, 0b1010},        // 0x80: overflow into the sign
        {false, M68kSize::Byte, 0x01, 0xFF, 0b0101},        // 0x00 with a carry
        {false, M68kSize::Byte, 0x80, 0x80, 0b0111},        // 0x00: overflow and carry
        {false, M68kSize::Word, 0x0001, 0x12FF, 0b0000},    // no carry out of bit 7 counts
        {false, M68kSize::Long, 0x80000000, 0x80000000, 0b0111},
        {true, M68kSize::Byte, 0x01, 0x80, 0b0010},         // 0x80 - 1 = 0x7F: overflow
        {true, M68kSize::Byte, 0x01, 0x00, 0b1001},         // 0 - 1: borrow
        {true, M68kSize::Word, 0x1234, 0x1234, 0b0100},
        {true, M68kSize::Long, 0x00000001, 0x80000000, 0b0010},
        {true, M68kSize::Long, 0xFFFFFFFF, 0x00000000, 0b0001},
    };
    for (const auto& test : kCases) {
        // The result goes in untrimmed: for bytes, 0xFF + 0x01 is passed as 0x100 and must still
        // set Z and C.
        uint32_t result = test.subtract ? test.destination - test.source : test.destination + test.source;
        // The helpers take the size as a template argument, so the table's runtime value needs a
        // branch per size.
        switch (test.size) {
        case M68kSize::Byte:
            test.subtract ? M68kCore::SetSubtractFlags<M68kSize::Byte>(cpu, test.source, test.destination, result)
                          : M68kCore::SetAddFlags<M68kSize::Byte>(cpu, test.source, test.destination, result);
            break;
        case M68kSize::Word:
            test.subtract ? M68kCore::SetSubtractFlags<M68kSize::Word>(cpu, test.source, test.destination, result)
                          : M68kCore::SetAddFlags<M68kSize::Word>(cpu, test.source, test.destination, result);
            break;
        case M68kSize::Long:
            test.subtract ? M68kCore::SetSubtractFlags<M68kSize::Long>(cpu, test.source, test.destination, result)
                          : M68kCore::SetAddFlags<M68kSize::Long>(cpu, test.source, test.destination, result);
            break;
        }
        EXPECT_EQ(Nzvc(), test.nzvc) << std::hex << test.destination << (test.subtract ? " - " : " + ") << test.source;
    }
}

TEST(FlagsTest, LogicFlagsClearVAndC) {
    // Set beforehand, so the test fails if the helper merely leaves V and C alone.
    cpu.FlagV = cpu.FlagC = 1;
    M68kCore::SetLogicFlags<M68kSize::Word>(cpu, 0x12348000);
    EXPECT_EQ(Nzvc(), 0b1000u);
    // Only the low byte counts: 0x1200 is not zero, but its byte is, so Z is set and the earlier N
    // must go.
    M68kCore::SetLogicFlags<M68kSize::Byte>(cpu, 0x1200);
    EXPECT_EQ(Nzvc(), 0b0100u);
}

}  // namespace
