/*
 * Checks the step from character data in VRAM to one dot's value, and the tables that reorder dots
 * for flipped characters. A converter is created for a colour RAM mode and a colour count, given
 * its transparency and palette offset, pointed at a character with SetCharacter, and then asked
 * for dots by index. Palette formats answer with a colour cache entry, direct formats with a
 * 16-bit host colour, and 2049 stands for a transparent dot. The flip tables turn a row and column
 * on the screen into such a dot index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vdp2/flip_tables.h"
#include "vdp2/pixel_converter.h"
#include "vdp2/vdp2.h"

namespace {

// dotIndex counts dots, not bytes, so its place in data depends on the format: dot 1 is a nibble
// with 16 colours and starts at byte 4 with 16M colours. colorCount is the format code 0 to 4, not
// a number of colours.
struct Case {
    const char* what;
    int cramMode, colorCount;
    bool transparency;
    int32_t paletteOffset;
    std::vector<uint8_t> data;  // the character's first bytes
    uint32_t dotIndex, palette;
    uint16_t expected;
};

TEST(PixelConverter, ConvertsOneDotPerFormat) {
    // In mode 2 the entry is doubled, because a colour fills two words: palette 1 code 3 is (16 +
    // 3) * 2 = 38, and an offset of 1 adds 256 * 2. Sums are cut to 2048 entries: 7 * 256 + 0x7FF
    // = 3839 becomes 1791. With 2048 colours transparency looks at the whole word, so 0x0800 shows
    // entry 0 instead of being transparent.
    const Case cases[] = {
        {"16 colours: even dot is the high nibble", 1, 0, true, 0, {0x00, 0x00, 0x7A}, 4, 2, 2 * 16 + 7},
        {"16 colours: dot 5 is the low nibble of the third byte", 1, 0, true, 0, {0x00, 0x00, 0x7A}, 5, 2, 2 * 16 + 10},
        {"16 colours with offset", 0, 0, true, 3, {0x50}, 0, 1, 3 * 256 + 16 + 5},
        {"16 colours: code 0 is transparent", 1, 0, true, 0, {0x05}, 0, 4, 2049},
        {"16 colours: code 0 without transparency is colour 0 of the palette", 1, 0, false, 2, {0x05}, 0, 4,
         2 * 256 + 4 * 16},
        {"16 colours, mode 2: palette 1 code 3 is entry 38", 2, 0, true, 0, {0x30}, 0, 1, 38},
        {"16 colours, mode 2 with offset", 2, 0, true, 1, {0x30}, 0, 1, 512 + 38},
        {"256 colours take palette bits 6-4 only", 1, 1, true, 0, {0x00, 0x21}, 1, 0x1F, 256 + 0x21},
        {"256 colours, palette 0x10 is the same", 1, 1, true, 0, {0x00, 0x21}, 1, 0x10, 256 + 0x21},
        {"256 colours, mode 2", 2, 1, true, 1, {0x21}, 0, 0x20, (512 + (2 * 256 + 0x21) * 2) % 2048},
        {"256 colours: code 0 is transparent", 1, 1, true, 5, {0x00}, 0, 0x70, 2049},
        {"2048 colours: the word is the code", 1, 2, true, 0, {0x00, 0x00, 0x03, 0x45}, 1, 0x7F, 0x345},
        {"2048 colours: code 0x0801 is colour 1", 1, 2, true, 0, {0x08, 0x01}, 0, 0, 1},
        {"2048 colours: 0x0800 is not transparent", 1, 2, true, 0, {0x08, 0x00}, 0, 0, 0},
        {"2048 colours with offset wraps", 1, 2, true, 7, {0x07, 0xFF}, 0, 0, (7 * 256 + 0x7FF) % 2048},
        {"2048 colours, mode 2", 2, 2, true, 0, {0x01, 0x02}, 0, 0, (0x102 * 2) % 2048},
        {"32,768 colours: console blue", 1, 3, true, 0, {0xFC, 0x00}, 0, 0, 0x801F},
        {"32,768 colours: console red", 2, 3, true, 0, {0x00, 0x00, 0x80, 0x1F}, 1, 0, 0xFC00},
        {"32,768 colours: bit 15 clear is transparent", 0, 3, true, 0, {0x7F, 0xFF}, 0, 0, 2049},
        {"32,768 colours: without transparency 0 is black", 0, 3, false, 0, {0x00, 0x00}, 0, 0, 0x8000},
        {"16M colours: console blue", 1, 4, true, 0, {0x80, 0xFF, 0x00, 0x00}, 0, 0, 0x801F},
        {"16M colours: second dot", 2, 4, true, 0, {0, 0, 0, 0, 0x80, 0x00, 0x00, 0xFF}, 1, 0, 0xFC00},
        {"16M colours: bit 31 clear is transparent", 1, 4, true, 0, {0x7F, 0xFF, 0xFF, 0xFF}, 0, 0, 2049},
        {"16M colours: without transparency bit 31 is not looked at", 1, 4, false, 0, {0x00, 0xFF, 0, 0}, 0, 0, 0x801F},
        {"colour count 5 names no format", 1, 5, false, 0, {0xFF}, 0, 0, 2049},
        {"colour count 7 names no format", 2, 7, false, 0, {0xFF}, 0, 0, 2049},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> vram(Vdp2::kVramSize);
        // This is a byte address. It is not 0, so a converter that left out the character's
        // address would read zeros and fail.
        const uint32_t character = 0x1240;
        std::copy(c.data.begin(), c.data.end(), vram.begin() + character);
        auto converter = CreatePixelConverter(c.cramMode, c.colorCount);
        converter->transparency = c.transparency;
        converter->paletteOffset = c.paletteOffset;
        converter->SetCharacter(vram.data(), character);
        EXPECT_EQ(converter->Convert(c.dotIndex, c.palette), c.expected) << c.what;
    }
}

TEST(PixelConverter, DotReadsWrapAtTheEndOfVram) {
    std::vector<uint8_t> vram(Vdp2::kVramSize);
    vram[0] = 0x7C;  // the high byte of the word after the last one
    vram[Vdp2::kVramSize - 1] = 0xFF;
    auto converter = CreatePixelConverter(1, 4);
    // Bit 31 is clear in both longs read below, so with transparency on both dots would be 2049
    // and the wrap would not show.
    converter->transparency = false;
    converter->SetCharacter(vram.data(), Vdp2::kVramSize - 4);
    EXPECT_EQ(converter->Convert(0, 0), 0xFC00);  // the last long: 0x000000FF
    EXPECT_EQ(converter->Convert(1, 0), 0x8000);  // wraps to the long at 0: 0x7C000000
    auto nibbles = CreatePixelConverter(1, 0);
    nibbles->SetCharacter(vram.data(), Vdp2::kVramSize - 1);
    EXPECT_EQ(nibbles->Convert(1, 0), 0xF);
    EXPECT_EQ(nibbles->Convert(2, 0), 0x7);
}

TEST(FlipTables, MapDotsThroughTheFourCellsOfALargeCharacter) {
    struct Case {
        int flip, row, column;
        uint8_t index16, index8;
    };
    // Bit 0 of flip mirrors columns and bit 1 rows. A large character is stored as four cells of
    // 64 dots: upper left, upper right, lower left, lower right. With flip 2, row 0 becomes row
    // 15, which is row 7 of the lower-left cell: 128 + 7 * 8 = 184.
    const Case cases[] = {
        {0, 0, 0, 0, 0},      {0, 0, 8, 64, 8},     {0, 8, 0, 128, 0},    {0, 15, 15, 255, 63},
        {0, 1, 2, 10, 10},    {3, 0, 0, 255, 63},   {1, 0, 0, 64 + 7, 7}, {2, 0, 0, 128 + 56, 56},
        {1, 3, 9, 24 + 6, 0},  // column 9 flips to 6: the upper-left cell
    };
    for (const Case& c : cases) {
        const int table = FlipTableIndex(c.flip);
        EXPECT_EQ(gFlipTables16[size_t(table)][size_t(c.row * 16 + c.column)], c.index16)
            << "flip " << c.flip << " (" << c.row << ", " << c.column << ")";
        // The small tables have 8 rows of 8, so index8 is not compared for dots beyond them.
        if (c.row < 8 && c.column < 8) {
            EXPECT_EQ(gFlipTables8[size_t(table)][size_t(c.row * 8 + c.column)], c.index8)
                << "flip " << c.flip << " (" << c.row << ", " << c.column << ")";
        }
    }
    EXPECT_EQ(gFlipTables16[0][0], 255) << "the first table is flipped both ways";
    EXPECT_EQ(gFlipTables16[3][8], 64) << "the last table is not flipped";
    // Each table is a permutation of the character's dots.
    for (const auto& table : gFlipTables16) {
        // A repeated index would leave some other dot unseen, so a count of 256 proves that each
        // dot is used once.
        std::vector<bool> seen(256);
        for (uint8_t index : table) seen[index] = true;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
    }
}

}  // namespace
