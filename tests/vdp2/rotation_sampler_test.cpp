/*
 * Checks the samplers that turn rotated coordinates into texels, one for each combination of cell
 * or bitmap, name form, character size and colour count in a RotationSamplerKey. A rig builds a
 * Vdp2, a screen and a parameter set, creates the sampler for the key and calls Setup before the
 * first sample. Tests then write pattern names and dots into VRAM and compare single texels or
 * short lines. Since the colour cache is filled with its own indices, a wrong texel shows which
 * entry was fetched. Results fall into three kinds: a colour, 0 for transparent, and a texel left
 * as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vdp2/rbg0_screen.h"
#include "vdp2/rotation_sampler.h"
#include "vdp2/vdp2.h"

namespace {

constexpr uint32_t kMap = 0x10000;      // every plane's names
// Bit 15 is clear and the value is not 0, so it cannot be mistaken for a cache colour or for
// transparent.
constexpr uint16_t kUntouched = 0x1234;  // a texel no sampler writes

// One sampler on a VDP2 whose colour cache entry n is the texel 0x8000 | n, so a texel names
// the entry it came from. Every plane of the parameter set lies at kMap, 1 x 1 pages.
struct SamplerRig {
    explicit SamplerRig(RotationSamplerKey key, uint16_t pncr = 0, bool transparency = true, uint16_t cramMode = 0,
                        int32_t cramOffset = 0) {
        for (int n = 0; n < Vdp2::kColorCacheSize; ++n) vdp2.colorCache[n] = uint16_t(0x8000 | n);
        // The screen points at the Vdp2 inside this same rig, so a rig has to stay where it was
        // built.
        screen.vdp2 = &vdp2;
        screen.bitmap = key.isBitmap;
        screen.bitmapWidth = 512;
        screen.bitmapHeight = 256;
        screen.bitmapStart = 0x20000;
        screen.bitmapPalette = 2;
        screen.colorCount = key.colorCount;
        screen.cramMode = cramMode;
        screen.cramOffset = cramOffset;
        screen.transparency = transparency;
        screen.patternNameControl = pncr;
        sampler = CreateRotationSampler(key);
        // The screen's fields are filled before Setup runs; a test that changes one afterwards
        // calls Setup again.
        sampler->Setup(screen);
        for (uint32_t& address : set.mapAddresses) address = kMap;
    }

    // Samples one dot as a line of length 1. The texel is filled beforehand, so a sampler that
    // stops early can be told from one that writes transparent.
    uint16_t At(int32_t x, int32_t y) {
        RotationCoord coord{x, y, &set};
        uint16_t texel = kUntouched;
        sampler->SampleLine(&texel, &coord, 0, 1);
        return texel;
    }

    Vdp2 vdp2;
    Rbg0Screen screen;
    RotationParameters set;
    std::unique_ptr<RotationSampler> sampler;
};

// The leading false selects cells rather than a bitmap. Colour counts 0 to 4 stand for 16, 256 and
// 2048 colours, RGB555 and RGB888.
RotationSamplerKey Cells(bool isOneWord, bool isCnsm, bool isChar16, uint8_t colorCount) {
    return {false, isOneWord, isCnsm, isChar16, colorCount};
}

// Wraps at the size of the cache, so expected values can be written as the plain sum of offset,
// palette and dot code.
uint16_t Entry(uint32_t n) { return uint16_t(0x8000 | (n % 2048)); }

TEST(RotationSamplers, PatternNameFormsReadTheirCharacterAndPalette) {
    struct Case {
        RotationSamplerKey key;
        uint16_t pncr;
        uint32_t name;
        uint32_t character;
        uint16_t texel;
        const char* why;
    };
    // Every case draws dot code 7 at the character's first dot.
    const Case cases[] = {
        {Cells(false, false, false, 0), 0, 0x00230123, 0x123, Entry(0x23 * 16 + 7), "2-word 8 x 8, pal7 0x23"},
        {Cells(false, false, true, 1), 0, 0x00230123, 0x123, Entry(2 * 256 + 7), "2-word 16 x 16: pal7 bits 6-4"},
        {Cells(true, false, false, 1), 0x0005, 0x3123, 0x1523, Entry(3 * 256 + 7), "SPCN as bits 14-10, PN 9-0"},
        {Cells(true, false, true, 1), 0x0005, 0x3123, 0x148D, Entry(3 * 256 + 7), "SPCN 4-2 high, 1-0 low"},
        {Cells(true, true, false, 1), 0x0005, 0x3D23, 0x1D23, Entry(3 * 256 + 7), "CNSM: twelve bits, no flip"},
        {Cells(true, true, true, 1), 0x0005, 0x3D23, 0x348D, Entry(3 * 256 + 7), "CNSM 16 x 16"},
        {Cells(true, true, true, 1), 0x0015, 0x3D23, 0x348D, kUntouched, "SPCN4 as bit 14: past VRAM, the line ends"},
        {Cells(true, false, false, 0), 0x0045, 0x3123, 0x1523, Entry(0x23 * 16 + 7), "Pal16: SPLT as palette 6-4"},
        {Cells(true, false, true, 0), 0x0045, 0x3123, 0x148D, Entry(0x23 * 16 + 7), "Pal16 16 x 16"},
        {Cells(true, true, false, 0), 0x0045, 0x3D23, 0x1D23, Entry(0x23 * 16 + 7), "CNSM Pal16"},
        {Cells(true, true, true, 0), 0x0045, 0x3D23, 0x348D, Entry(0x23 * 16 + 7), "CNSM Pal16 16 x 16"},
    };
    for (const Case& c : cases) {
        SamplerRig rig(c.key, c.pncr);
        rig.vdp2.WriteVram(kMap, c.name, c.key.isOneWord ? 1 : 2);
        // Character numbers count 32-byte units in every colour format. The first dot of a
        // 16-colour character is the upper nibble, hence 0x70.
        rig.vdp2.WriteVram(c.character * 32, c.key.colorCount == 0 ? 0x70 : 0x07, 0);
        EXPECT_EQ(rig.At(0, 0), c.texel) << c.why;
    }
}

TEST(RotationSamplers, FlipBitsAndPagePlacement) {
    // 2-word 8 x 8, 256 colours; character 2 has code 0x10 + x + 8y at dot (x, y).
    SamplerRig rig(Cells(false, false, false, 1));
    // Giving each dot its own code lets a result name the dot it came from, so swapped or mirrored
    // axes show up.
    for (uint32_t i = 0; i < 64; ++i) rig.vdp2.WriteVram(2 * 32 + i, 0x10 + i, 0);
    rig.vdp2.WriteVram(kMap, 0x00000002u, 2);
    rig.vdp2.WriteVram(kMap + 4, 0x40000002u, 2);    // next name: flipped horizontally
    rig.vdp2.WriteVram(kMap + 64 * 4, 0x80000002u, 2);  // the name below: flipped vertically
    EXPECT_EQ(rig.At(1, 2), Entry(0x10 + 1 + 16));
    // A horizontal flip reads column 7 - 1 = 6 of the character; the vertical flip below reads row
    // 7 - 2 = 5, which is 5 x 8 = 40 codes on.
    EXPECT_EQ(rig.At(8 + 1, 2), Entry(0x10 + 6 + 16)) << "horizontal flip";
    EXPECT_EQ(rig.At(1, 8 + 2), Entry(0x10 + 1 + 40)) << "vertical flip";
    // Plane B (map column 512-1023) and plane E (rows 512-1023) are looked up by coordinate.
    rig.set.mapAddresses[1] = 0x20000;
    // The 16 planes of the map are numbered four to a row, so index 4 is the first plane of the
    // second row.
    rig.set.mapAddresses[4] = 0x30000;
    rig.vdp2.WriteVram(0x20000, 0x00000002u, 2);
    rig.vdp2.WriteVram(0x30000 + 4, 0x00000002u, 2);
    EXPECT_EQ(rig.At(512, 0), Entry(0x10));
    EXPECT_EQ(rig.At(8 + 3, 512), Entry(0x10 + 3));
    EXPECT_EQ(rig.At(0, 512), 0) << "name 0 of plane E: character 0, all zero, transparent";
}

TEST(RotationSamplers, TwoByTwoPagesOfOnePlane) {
    // A 2 x 2 plane of 8 x 8 one-word names: page 1 to the right, page 2 below.
    SamplerRig rig(Cells(true, false, false, 1));
    rig.set.planeWidth = rig.set.planeHeight = 2;
    // The mask, the shift and the page counts describe the same plane and must be changed
    // together: two pages of 512 dots make 1024, so the mask is 1023 and the shift 10.
    rig.set.maskX = rig.set.maskY = 1023;
    rig.set.planeShiftX = rig.set.planeShiftY = 10;
    rig.vdp2.WriteVram(2 * 32, 0x09, 0);
    // A page of 8 x 8 characters holds 64 x 64 = 4096 names of 2 bytes, so page 1 starts 0x2000
    // bytes after page 0. Page 2 starts at twice that, and its second row is 64 names further.
    rig.vdp2.WriteVram(kMap + 2 * (4096 + 1), 0x0002, 1);
    rig.vdp2.WriteVram(kMap + 2 * (2 * 4096 + 64), 0x0002, 1);
    EXPECT_EQ(rig.At(512 + 8, 0), Entry(9)) << "page 1, name 1";
    EXPECT_EQ(rig.At(0, 512 + 8), Entry(9)) << "page 2, row 1";
    EXPECT_EQ(rig.At(8, 0), 0) << "page 0's name 1 is character 0";
}

// The same dot value can be shown, hidden or read in another size depending on the name form. The
// transparency switch is one part of this: some forms hide code 0 even when it is off.
TEST(RotationSamplers, DotRules) {
    struct Case {
        RotationSamplerKey key;
        bool transparency;
        uint16_t cramMode;
        uint32_t name;  // character 4 (16 x 16 supplement names: 1), as the key's form holds it
        uint32_t dots;  // written at the character's first dot, in the dot's own size
        int dotSize;
        uint16_t texel;
        const char* why;
    };
    const uint32_t two = 0x00000004, one = 0x0004;
    // Palette 1 and nibble 3 make entry 1 x 16 + 3 = 19, doubled to 38 in mode 2. With 256 colours
    // a two-word name uses palette bits 6-4, so 0x10 and 0x1F both start at 256. Direct colours
    // are repacked with red in bits 14-10: red 0x1F from 0x801F becomes 0x7C00, plus bit 15. CNSM
    // 16 x 16 names with colour count 3 follow the colour RAM mode: in mode 2 the word 0x031F is
    // read as bytes, and its first byte, 3, gives entry 6.
    const Case cases[] = {
        {Cells(false, false, false, 0), false, 0, 0x00010004, 0x05, 0, 0, "2-word nibble 0: transparent whatever the switch"},
        {Cells(true, false, false, 0), false, 0, 0x1004, 0x05, 0, Entry(16), "1-word nibble 0, transparency off: pal7 x 16"},
        {Cells(true, false, false, 0), true, 0, 0x1004, 0x05, 0, 0, "1-word nibble 0, transparency on"},
        {Cells(false, false, false, 0), true, 2, 0x00010004, 0x30, 0, Entry(2 * 19), "mode 2 doubles 2-word colours"},
        {Cells(true, false, false, 0), true, 2, 0x1004, 0x30, 0, Entry(2 * 19), "1-word Pal16 doubles as NBG does"},
        {Cells(false, false, false, 1), true, 0, 0x00100004, 0x05, 0, Entry(256 + 5), "2-word palette 0x10"},
        {Cells(false, false, false, 1), true, 0, 0x001F0004, 0x05, 0, Entry(256 + 5), "palette 0x1F: the same block"},
        {Cells(false, false, false, 1), false, 0, two, 0x00, 0, Entry(0), "byte 0 with transparency off"},
        {Cells(false, false, false, 2), true, 0, two, 0x0100, 1, Entry(0x100), "2048 colours: 0x0100 is a colour"},
        {Cells(false, false, false, 2), false, 0, two, 0x0000, 1, 0, "2048 colours: word 0 always transparent"},
        {Cells(false, false, false, 2), true, 2, two, 0x0801, 1, Entry(2), "only bits 10-0, doubled in mode 2"},
        {Cells(false, false, false, 3), true, 0, two, 0x801F, 1, 0xFC00, "RGB555: red moves to bits 14-10"},
        {Cells(false, false, false, 3), true, 0, two, 0x001F, 1, 0, "2-word RGB15: bit 15 clear is transparent"},
        {Cells(false, false, false, 4), true, 0, two, 0x80F80000, 2, 0x801F, "RGB888: blue in bits 23-19"},
        {Cells(false, false, false, 4), true, 0, two, 0x00F80000, 2, 0, "RGB888: bit 31 clear is transparent"},
        {Cells(false, false, false, 4), false, 0, two, 0x00F80000, 2, 0x801F, "RGB888, transparency off"},
        {Cells(true, true, false, 3), true, 0, one, 0x001F, 1, 0, "CNSM RGB15: bit 15 clear is transparent"},
        {Cells(true, true, false, 3), true, 0, one, 0x801F, 1, 0xFC00, "bit 15 set is shown"},
        {Cells(true, true, false, 3), false, 0, one, 0x001F, 1, 0xFC00, "transparency off shows every word"},
        {Cells(true, true, true, 3), true, 0, 0x0001, 0x001F, 1, 0, "CNSM 16 x 16, mode 0: the 2-word RGB rule"},
        {Cells(true, true, true, 3), true, 2, 0x0001, 0x031F, 1, Entry(2 * 0x03), "CNSM 16 x 16, mode 2: bytes"},
        {Cells(true, true, true, 2), true, 0, 0x0001, 0x09, 0, Entry(9), "CNSM 16 x 16, 2048 colours: bytes"},
        {Cells(true, true, false, 4), true, 2, one, 0x09, 0, Entry(18), "CNSM 8 x 8 bytes double in mode 2"},
        {Cells(true, false, false, 1), true, 2, one, 0x09, 0, Entry(18), "1-word bytes double in mode 2"},
        {Cells(false, false, false, 5), true, 0, two, 0xFF, 0, 0, "colour count 5 shows nothing"},
    };
    for (const Case& c : cases) {
        SamplerRig rig(c.key, 0, c.transparency, c.cramMode);
        rig.vdp2.WriteVram(kMap, c.name, c.key.isOneWord ? 1 : 2);
        // Matches the name column: character 4 starts at byte 128, and a 16 x 16 one-word name of
        // 1 is shifted left by 2 to reach the same place.
        rig.vdp2.WriteVram(4 * 32, c.dots, c.dotSize);
        EXPECT_EQ(rig.At(0, 0), c.texel) << c.why;
    }
}

TEST(RotationSamplers, ColourRamOffsetWrapsInTheCache) {
    SamplerRig rig(Cells(false, false, false, 1), 0, true, 2, 3);
    rig.vdp2.WriteVram(kMap, 0x00700004u, 2);
    rig.vdp2.WriteVram(4 * 32, 0x05, 0);
    // 1536 + 2 x 1797 = 5130, which is 1034 modulo 2,048, so the texel is 0x840A.
    EXPECT_EQ(rig.At(0, 0), Entry(3 * 512 + 2 * (7 * 256 + 5))) << "offset x 512 entries in mode 2, modulo 2,048";
}

TEST(RotationSamplers, AddressesPastVramEndTheLine) {
    SamplerRig rig(Cells(false, false, false, 1));
    rig.vdp2.WriteVram(1 * 32, 0x01, 0);
    // The third character starts at 0x4000 x 32 = 0x80000, the first byte past VRAM. The fourth
    // name is good again, which shows that the sampler leaves the line at the bad one instead of
    // skipping a dot.
    const uint32_t names[4] = {0x00000001, 0x00000001, 0x00004000, 0x00000001};
    for (uint32_t i = 0; i < 4; ++i) rig.vdp2.WriteVram(kMap + 4 * i, names[i], 2);
    std::vector<RotationCoord> line;
    for (int32_t x : {0, 8, 16, 24}) line.push_back({x, 0, &rig.set});
    uint16_t texels[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    rig.sampler->SampleLine(texels, line.data(), 0, 4);
    EXPECT_EQ(texels[1], Entry(1));
    EXPECT_EQ(texels[2], kUntouched) << "character 0x4000 starts at 0x80000";
    EXPECT_EQ(texels[3], kUntouched) << "the rest of the line stays";

    // A map address near the end: the name of row 1 lies past VRAM.
    rig.set.mapAddresses[0] = 0x7FFF0;
    uint16_t texel = kUntouched;
    // Row 1's name would be at 0x7FFF0 + 64 x 4 = 0x800F0. Names are checked against the end of
    // VRAM just as characters are.
    const RotationCoord below{0, 8, &rig.set};
    rig.sampler->SampleLine(&texel, &below, 0, 1);
    EXPECT_EQ(texel, kUntouched);
}

TEST(RotationSamplers, FetchedCharacterRangeWidensOnlyForTwoWord8x8) {
    for (bool isChar16 : {false, true}) {
        SamplerRig rig(Cells(false, false, isChar16, 1));
        rig.vdp2.WriteVram(kMap, 0x00000010u, 2);
        rig.vdp2.WriteVram(kMap + 4, 0x00000030u, 2);
        rig.At(0, 0);
        rig.At(isChar16 ? 16 : 8, 0);
        // Going back to the lower character shows that the range only grows and is kept from one
        // SampleLine call to the next.
        rig.At(0, 0);
        if (isChar16) {
            // Minimum above maximum is the empty range; 16 x 16 sampling leaves it that way.
            EXPECT_EQ(rig.sampler->fetchedMin, 0xFFFFFFFFu);
            EXPECT_EQ(rig.sampler->fetchedMax, 0u);
        } else {
            EXPECT_EQ(rig.sampler->fetchedMin, 0x10u * 32);
            EXPECT_EQ(rig.sampler->fetchedMax, 0x30u * 32);
        }
    }
}

TEST(RotationSamplers, CoordinatesWithoutASetAreTransparent) {
    for (uint8_t count : {0, 1, 3}) {
        for (bool isBitmap : {false, true}) {
            SamplerRig rig({isBitmap, true, false, false, count});
            const RotationCoord none{};
            uint16_t texels[2] = {kUntouched, kUntouched};
            // The range is one texel, except for 16-colour bitmaps, which get the whole pair. One
            // coordinate is enough there because both texels use that of the even one.
            rig.sampler->SampleLine(texels, &none, 0, 2 - (isBitmap && count == 0 ? 0 : 1));
            EXPECT_EQ(texels[0], 0) << int(count) << isBitmap;
            EXPECT_EQ(texels[1], isBitmap && count == 0 ? 0 : kUntouched) << "a 16-colour bitmap clears the pair";
        }
    }
}

TEST(RotationSamplers, Bitmaps) {
    const uint32_t start = 0x20000;
    struct Case {
        uint8_t colorCount;
        uint16_t cramMode;
        uint32_t dot;
        int size;
        uint16_t texel;
        const char* why;
    };
    // Dot (3, 2) of a 512 x 256 bitmap, palette 2.
    const Case cases[] = {
        {1, 0, 0x09, 0, Entry(2 * 256 + 9), "256 colours of the bitmap palette"},
        {1, 2, 0x09, 0, Entry(2 * (2 * 256 + 9)), "doubled in mode 2"},
        {1, 0, 0x00, 0, 0, "code 0 transparent"},
        {3, 0, 0x83E0, 1, 0x83E0, "RGB555"},
        {3, 0, 0x03E0, 1, 0, "RGB555: bit 15 clear is transparent"},
        {4, 0, 0x80F8F8F8, 2, 0xFFFF, "RGB888"},
        {2, 0, 0x0123, 1, Entry(0x123), "2048 colours"},
    };
    for (const Case& c : cases) {
        SamplerRig rig({true, false, false, false, c.colorCount}, 0, true, c.cramMode);
        const uint32_t bytes = c.size == 0 ? 1 : c.size == 1 ? 2 : 4;
        // The dot is number 3 + 512 x 2 = 1027 from the start of the bitmap, multiplied by the
        // bytes per dot.
        rig.vdp2.WriteVram(start + (3 + 512 * 2) * bytes, c.dot, c.size);
        EXPECT_EQ(rig.At(3, 2), c.texel) << c.why;
        EXPECT_EQ(rig.At(3 + 512, 2 + 256), c.texel) << c.why << ": the bitmap repeats";
    }
    // The dot offset wraps at the end of VRAM.
    SamplerRig wrap({true, false, false, false, 4});
    wrap.screen.bitmapStart = 0x70000;
    // The constructor ran Setup with the start at 0x20000, so it is repeated for the new one.
    wrap.sampler->Setup(wrap.screen);
    // 0x70000 + 0x7F800 = 0xEF800 wraps to 0x6F800. Bitmaps differ from cells here: an address
    // past the end comes round to the start of VRAM and does not stop the line.
    wrap.vdp2.WriteVram((0x70000 + 4 * (512 * 255)) % 0x80000, 0x800000F8, 2);
    EXPECT_EQ(wrap.At(0, 255), 0x8000 | 0x7C00);
}

TEST(RotationSamplers, SixteenColourBitmapWorksOnPairs) {
    SamplerRig rig({true, false, false, false, 0});
    // Byte 0 of line 0: nibbles 1 and 2; the odd coordinates would name other bytes.
    for (uint32_t i = 0; i < 8; ++i) rig.vdp2.WriteVram(0x20000 + i, 0x12 + 0x11 * i, 0);
    std::vector<RotationCoord> line;
    // Odd texels get x = 100, whose byte was not written. If their coordinates were used, they
    // would come out transparent and not as the second nibble.
    for (int32_t x = 0; x < 8; ++x) line.push_back({x % 2 ? 100 : x, 0, &rig.set});
    std::vector<uint16_t> texels(8, kUntouched);
    // The range starts at 3, in the middle of a pair, and is widened down to 2. A caller must
    // therefore expect the texel before an odd start to be overwritten.
    rig.sampler->SampleLine(texels.data(), line.data(), 3, 8);
    EXPECT_EQ(texels[0], kUntouched);
    EXPECT_EQ(texels[1], kUntouched);
    EXPECT_EQ(texels[2], Entry(2 * 256 + 2)) << "the pair of texel 2: byte (2 >> 1) = 0x23";
    EXPECT_EQ(texels[3], Entry(2 * 256 + 3));
    EXPECT_EQ(texels[6], Entry(2 * 256 + 4)) << "byte 3 is 0x45";
    EXPECT_EQ(texels[7], Entry(2 * 256 + 5));

    SamplerRig mode2({true, false, false, false, 0}, 0, true, 2);
    uint16_t pair[2] = {kUntouched, kUntouched};
    mode2.sampler->SampleLine(pair, line.data(), 0, 2);
    EXPECT_EQ(pair[0], kUntouched) << "colour RAM modes 2 and 3 leave the texels";
}

}  // namespace
