/*
 * Checks that a new MemoryBlock reads as zeros and that the big-endian helpers store the high byte
 * first.
 */
#include "bus/memory_block.h"

#include <gtest/gtest.h>

TEST(MemoryBlock, StartsZeroFilled) {
    MemoryBlock block(4096);
    ASSERT_EQ(block.size, 4096u);
    // ASSERT ends the test at the first nonzero byte, where EXPECT could report up to 4096
    // failures.
    for (uint32_t i = 0; i < block.size; ++i) ASSERT_EQ(block.data[i], 0) << "byte " << i;
}

TEST(MemoryBlock, BigEndianHelpersRoundTrip) {
    MemoryBlock block(8);
    WriteBigEndian32(block.data, 0x12345678);
    EXPECT_EQ(block.data[0], 0x12);
    EXPECT_EQ(block.data[3], 0x78);
    EXPECT_EQ(ReadBigEndian32(block.data), 0x12345678u);
    WriteBigEndian16(block.data + 4, 0xABCD);
    EXPECT_EQ(block.data[4], 0xAB);
    EXPECT_EQ(ReadBigEndian16(block.data + 4), 0xABCDu);
}
