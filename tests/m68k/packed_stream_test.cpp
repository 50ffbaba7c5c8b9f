/*
 * Decodes the packed opcode table independently of the core and compares it with the routine
 * numbers the core reports. Unpack expands the byte stream into one number per opcode word and
 * checks the record structure on the way. A second test runs Init again and requires the same
 * handlers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "m68k/core.h"
#include "m68k/opcode_table.h"

namespace {

// Least significant byte first: 34 12 gives 0x1234.
uint32_t Little(std::span<const uint8_t> bytes, size_t position, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[position + size_t(i)];
    return value;
}

// Walks the stream record by record, checking its form, and gives the entries it unpacks to.
std::vector<uint32_t> Unpack(std::span<const uint8_t> stream) {
    std::vector<uint32_t> entries;
    size_t position = 0;
    for (;;) {
        EXPECT_LE(position + 6, stream.size()) << "record cut short at " << position;
        if (position + 6 > stream.size())
            break;
        uint32_t control = Little(stream, position, 2);
        position += 2;
        uint32_t references = 1, fill = control;
        // The top two bits choose the record: 11 is a literal run, 10 repeats each reference eight
        // times, anything else repeats one reference control times. So 0xC003 gives 3 entries,
        // 0x8002 gives 16 and 0x0100 gives 256.
        if ((control & 0xC000) == 0xC000) {
            EXPECT_EQ(control & 0x3C00, 0u) << "reserved bits of a literal run at " << position;
            references = control & 0x3FF;
            fill = 1;
        } else if ((control & 0xC000) == 0x8000) {
            EXPECT_EQ(control & 0x3800, 0u) << "reserved bits of an eight-fold run at " << position;
            references = control & 0x7FF;
            fill = 8;
        }
        EXPECT_GT(references, 0u);
        EXPECT_GT(fill, 0u);
        for (uint32_t i = 0; i < references; ++i, position += 4) {
            uint32_t reference = Little(stream, position, 4);
            EXPECT_LT(reference, M68kCore::kRoutineCount);
            entries.insert(entries.end(), fill, reference);
        }
        // The mark cannot be mistaken for a record, since a control word of 0xFFFF would have
        // reserved bits set.
        if (Little(stream, position, 4) == 0xFFFFFFFF) {
            EXPECT_EQ(position + 4, stream.size()) << "bytes after the end mark";
            break;
        }
    }
    return entries;
}

TEST(PackedStreamTest, UnpacksToExactlyTheTableOfTheRule) {
    M68kCore::Init();
    std::vector<uint32_t> entries = Unpack(M68kPackedOpcodeTable);
    ASSERT_EQ(entries.size(), 65536u);
    for (uint32_t word = 0; word < 65536; ++word)
        ASSERT_EQ(entries[word], M68kCore::RoutineIndexOf(uint16_t(word))) << std::hex << word;
}

TEST(PackedStreamTest, InitTwiceBuildsTheSameTable) {
    M68kCore::Init();
    std::vector<M68kOpcodeHandler> first(M68kOpcodeTable, M68kOpcodeTable + 65536);
    EXPECT_EQ(M68kCore::Init(), 0u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), M68kOpcodeTable));
}

}  // namespace
