/*
 * Checks how a plane cache turns pattern names and characters into a picture and keeps up with
 * VRAM writes. Setup decodes the whole plane and records where its names end and which character
 * bytes it used. After that OnVramWrite either lists a changed name or, when a used character is
 * hit or the list is full, asks for a full redraw. The picture itself changes only at the next
 * update, which redraws the listed names or everything. The tests drive this through a small
 * fixture that stands in for a screen.
 */
#include <gtest/gtest.h>

#include <memory>

#include "vdp2/plane_cache.h"
#include "vdp2/vdp2.h"
#include "vdp2/vdp2_listener.h"

namespace {

constexpr uint32_t kMap = 0x40000;  // the plane's pattern names; characters lie below

// One plane cache on a VDP2, told of VRAM writes as a screen tells its caches.
class Plane : public Vdp2Listener {
public:
    // The chip and the source hold pointers into this object, so a Plane must stay where it was
    // built. All map addresses are the same, so it does not matter to the tests which one a plane
    // index picks.
    Plane(bool isOneWordName, bool is16x16, int colorCount = 0) : cache(CreatePlaneCache(isOneWordName, is16x16)) {
        vdp2.listener = this;
        source.vram = vdp2.Vram();
        source.colorCount = uint8_t(colorCount);
        for (uint32_t& address : source.mapAddresses) address = kMap;
    }

    void SetFrameWait(int32_t) override {}
    void SetCharPatternCheck(int32_t) override {}
    void WindowsChanged() override {}
    void VramWritten(uint32_t offset, uint32_t, int size) override {
        // The call arrives before the byte is stored, so the cache can note only the address and
        // must read the data later. Once a full redraw is due there is nothing more to note.
        if (cache->state != PlaneCache::kFullRedraw) cache->OnVramWrite(offset, size, vdp2.isCharPatternCheck);
    }
    void CramWritten(uint32_t, uint32_t, int) override {}

    void Setup() { cache->Setup(&source, 0); }
    // The screen's update: names listed, or everything.
    void Update() {
        // RedrawDirty gets no source, so it has to find the current register value in the cache
        // itself.
        cache->patternNameControl = source.patternNameControl;
        if (cache->state == PlaneCache::kNamesListed) cache->RedrawDirty();
        else if (cache->state == PlaneCache::kFullRedraw) cache->RedrawAll(&source);
    }
    uint16_t Dot(int x, int y) const { return cache->Row(y)[x]; }
    // A 16-colour 8 x 8 character of one code at `address`.
    void FillCharacter(uint32_t address, uint8_t code) {
        // Multiplying by 0x11 puts the code in both nibbles: code 3 becomes 0x33, and 32 such
        // bytes fill all 64 dots.
        for (uint32_t i = 0; i < 32; ++i) vdp2.WriteVram(address + i, uint32_t(code * 0x11), 0);
    }

    Vdp2 vdp2;
    PlaneSource source;
    std::unique_ptr<PlaneCache> cache;
};

TEST(PlaneCache, DecodesEachPatternNameFormat) {
    struct Case {
        const char* what;
        bool isOneWord, is16x16;
        int colorCount;
        uint16_t control;
        uint32_t name;
        uint32_t character;  // number
        uint32_t palette;
        int flip;
    };
    // In a 1-word name the control register supplies the upper character bits. Name 0x3812 with
    // control 0x0004 has palette 3, flip 2 and number 0x012, and control bits 4-2 add 1 << 12,
    // which gives 0x1012. For 16 x 16 characters the number is multiplied by 4 and takes its low
    // two bits from the control: name 0x0405 with control 0x0005 gives 5 * 4 + 1 + 0x1000 =
    // 0x1015. With CNSM the two flip bits belong to the number: 0xC01 * 4 + 2 = 0x3006, and the
    // 0x4000 from control bit 4 falls away.
    const Case cases[] = {
        {"2 words, 8 x 8", false, false, 0, 0, 0xC0251000, 0x1000, 0x25, 3},
        {"2 words: bits 15-14 are not character bits", false, false, 0, 0, 0x0000D000, 0x1000, 0, 0},
        {"2 words, 16 x 16", false, true, 0, 0, 0x407F1004, 0x1004, 0x7F, 1},
        {"1 word, 8 x 8", true, false, 0, 0x0004, 0x3812, 0x1012, 0x03, 2},
        {"1 word, 8 x 8, SPLT", true, false, 0, 0x00A4, 0x3012, 0x1012, 0x53, 0},
        {"1 word, 8 x 8, 256 colours", true, false, 1, 0x00A4, 0xF012, 0x1012, 0x70, 0},
        {"1 word, 8 x 8, CNSM never flips", true, false, 0, 0x4004, 0x0C34, 0x1C34, 0, 0},
        {"1 word, 16 x 16", true, true, 0, 0x0005, 0x0405, 0x1015, 0, 1},
        {"1 word, 16 x 16, CNSM; the number wraps at 0x4000", true, true, 0, 0x4012, 0x0C01, 0x3006, 0, 0},
    };
    for (const Case& c : cases) {
        Plane plane(c.isOneWord, c.is16x16, c.colorCount);
        plane.source.patternNameControl = c.control;
        const int size = c.is16x16 ? 16 : 8;
        // Character numbers count steps of 32 bytes whatever the format, so number 0x1000 lies at
        // 0x20000.
        const uint32_t address = c.character * 32;
        const uint32_t bytes = uint32_t(size * size) * (c.colorCount == 0 ? 4 : 8) / 8;
        // Dot 0 of the character is code 1, every other dot code 2.
        for (uint32_t i = 0; i < bytes; ++i)
            plane.vdp2.WriteVram(address + i, c.colorCount == 0 ? 0x22 : 0x02, 0);
        plane.vdp2.WriteVram(address, c.colorCount == 0 ? 0x12 : 0x01, 0);
        // The name and its character must be in VRAM before Setup, because a cache that has not
        // been set up ignores writes.
        plane.vdp2.WriteVram(kMap, c.name, c.isOneWord ? 1 : 2);
        plane.Setup();

        auto color = [&](uint32_t code) {
            return uint16_t(c.colorCount == 0 ? c.palette * 16 + code : ((c.palette >> 4) & 7) * 256 + code);
        };
        // The marker is dot 0, so a flip moves it to the opposite edge: with flip 1 a 16 x 16
        // character shows it at (15, 0). The corner diagonally across must then show code 2.
        const int markerX = (c.flip & 1) ? size - 1 : 0, markerY = (c.flip & 2) ? size - 1 : 0;
        EXPECT_EQ(plane.Dot(markerX, markerY), color(1)) << c.what;
        EXPECT_EQ(plane.Dot(size - 1 - markerX, size - 1 - markerY), color(2)) << c.what;
        // The names not written here use character 0, whose bytes end at 31 in the smallest
        // format. The character under test lies higher in each case, so its last byte is the
        // maximum.
        EXPECT_EQ(plane.cache->characterMax, std::max<uint32_t>(address + bytes - 1, 31)) << c.what;
        EXPECT_EQ(plane.Dot(size, 0), PixelConverter::kTransparent) << c.what << ": the next name is character 0";
        EXPECT_EQ(plane.cache->state, PlaneCache::kClean);
    }
}

TEST(PlaneCache, LargeCharacterFlippedBothWaysStartsWithItsLastDot) {
    Plane plane(false, true);
    const uint32_t character = 0x100;  // address 0x2000, 128 bytes
    plane.vdp2.WriteVram(character * 32 + 127, 0x05, 0);  // the last dot, code 5
    // The top two bits flip both ways, so dot 255, the low nibble of byte 127, moves to (0, 0).
    plane.vdp2.WriteVram(kMap, 0xC0000000 | character, 2);
    plane.Setup();
    EXPECT_EQ(plane.Dot(0, 0), 5);
    EXPECT_EQ(plane.Dot(15, 15), PixelConverter::kTransparent);
}

TEST(PlaneCache, RepeatedWritesToOneNameListItOnce) {
    Plane plane(true, false);
    plane.Setup();
    // Each value differs from the last, because Vdp2 reports only writes that change memory.
    // Counting from 1 makes the first write a change as well.
    for (uint32_t i = 1; i <= 200; ++i) plane.vdp2.WriteVram(kMap + 0x82, i, 1);
    EXPECT_EQ(plane.cache->state, PlaneCache::kNamesListed);
    EXPECT_EQ(plane.cache->dirtyNames, std::vector<uint32_t>{kMap + 0x82});
}

TEST(PlaneCache, MoreThanAHundredNamesAskForAFullRedraw) {
    Plane plane(true, false);
    plane.Setup();
    // The addresses go downwards, so the list comes out sorted only if the cache orders it and not
    // by the luck of arrival.
    for (uint32_t i = 100; i > 0; --i) plane.vdp2.WriteVram(kMap + 2 * i, 0x1000 + i, 1);
    EXPECT_EQ(plane.cache->state, PlaneCache::kNamesListed);
    ASSERT_EQ(plane.cache->dirtyNames.size(), 100u);
    EXPECT_TRUE(std::is_sorted(plane.cache->dirtyNames.begin(), plane.cache->dirtyNames.end()));
    // This is the 101st different name. The list holds 100, so the cache gives it up for a full
    // redraw.
    plane.vdp2.WriteVram(kMap, 0x1000, 1);
    EXPECT_EQ(plane.cache->state, PlaneCache::kFullRedraw);
    plane.Update();
    EXPECT_EQ(plane.cache->state, PlaneCache::kClean);
    EXPECT_TRUE(plane.cache->dirtyNames.empty());
}

TEST(PlaneCache, WritesOutsideTheNamesAndLongWritesAtTheEnd) {
    Plane plane(true, false);  // 8 KB of names
    plane.Setup();
    const uint32_t end = kMap + 0x2000;
    // A page has 64 x 64 names of 2 bytes, 0x2000 in all, and nameEnd is the first address after
    // them.
    EXPECT_EQ(plane.cache->nameEnd, end);
    struct Case {
        const char* what;
        uint32_t address;
        uint32_t value;
        int size;
        std::vector<uint32_t> listed;
    };
    // Memory carries over from case to case, so each value must differ from what its address
    // already holds, or no call would come. The long at end - 2 writes 3 over the 2 left by the
    // case before it.
    const Case cases[] = {
        {"below the names", kMap - 2, 0x1234, 1, {}},
        {"past the names", end, 0x1234, 1, {}},
        {"a long at the last two names lists both halves", end - 4, 0x00010002, 2, {end - 4, end - 2}},
        {"a long at the last name lists it only", end - 2, 0x00030004, 2, {end - 2}},
        {"a byte inside a name lists its own address", kMap + 5, 0x77, 0, {kMap + 5}},
    };
    for (const Case& c : cases) {
        // Returns the cache to kClean with an empty list, so that a case sees only its own write.
        plane.cache->RedrawAll(&plane.source);
        plane.vdp2.WriteVram(c.address, c.value, c.size);
        EXPECT_EQ(plane.cache->dirtyNames, c.listed) << c.what;
        EXPECT_EQ(plane.cache->state, c.listed.empty() ? PlaneCache::kClean : PlaneCache::kNamesListed) << c.what;
    }
}

TEST(PlaneCache, RedrawDirtyDecodesOnlyTheListedNames) {
    Plane plane(true, false);
    plane.vdp2.isCharPatternCheck = false;
    plane.source.patternNameControl = 0;  // characters 0x000-0x3FF
    plane.FillCharacter(0x200, 3);          // character 0x10
    for (uint32_t i = 0; i < 4; ++i) plane.vdp2.WriteVram(kMap + 2 * i, 0x0010, 1);
    plane.Setup();
    plane.FillCharacter(0x200, 4);  // not followed while the check is off
    EXPECT_EQ(plane.cache->state, PlaneCache::kClean);
    // The new value differs in the palette bits alone, which is enough to list the name and decode
    // it from the changed character.
    plane.vdp2.WriteVram(kMap + 2, 0x1010, 1);  // name 1: palette 1
    plane.Update();
    EXPECT_EQ(plane.Dot(0, 0), 3) << "name 0 keeps the old character";
    EXPECT_EQ(plane.Dot(8, 7), 16 + 4) << "name 1 is decoded again";
    EXPECT_EQ(plane.Dot(16, 0), 3);
    // The range still counts the names that were not redrawn: 3 comes from them and 20 = 16 + 4
    // from name 1. Transparent dots are left out, or the maximum would be 2049.
    EXPECT_EQ(plane.cache->valueMin, 3u);
    EXPECT_EQ(plane.cache->valueMax, 20u);
}

TEST(PlaneCache, CharacterWritesForceAFullRedrawAnywhereInAUsedCharacter) {
    struct Case {
        const char* what;
        uint32_t address;
        bool isFullRedraw;
    };
    // The plane uses characters 0 (every name but one) and 0x10 (bytes 0x200-0x21F).
    const Case cases[] = {
        {"the start of the highest character", 0x200, true},
        {"a later byte of the highest character", 0x21F, true},
        {"character 0", 0x000, true},
        {"between the characters", 0x100, true},  // the range is one interval
        {"past the highest character", 0x220, false},
    };
    for (const Case& c : cases) {
        Plane plane(true, false);
        plane.vdp2.WriteVram(kMap, 0x0010, 1);
        plane.Setup();
        EXPECT_EQ(plane.cache->characterMin, 0u);
        // Character 0x10 starts at 0x10 * 32 = 0x200 and has 32 bytes, so the last byte used is
        // 0x21F.
        EXPECT_EQ(plane.cache->characterMax, 0x21Fu);
        plane.vdp2.WriteVram(c.address, 0x5A, 0);
        EXPECT_EQ(plane.cache->state == PlaneCache::kFullRedraw, c.isFullRedraw) << c.what;
        if (c.isFullRedraw) {
            EXPECT_EQ(plane.cache->characterMin, PlaneCache::kEmptyLow) << "a hit empties the range";
            EXPECT_EQ(plane.cache->characterMax, PlaneCache::kEmptyHigh);
        }
    }
}

TEST(PlaneCache, CharacterWritesAreNotFollowedWhileTheCheckIsOff) {
    Plane plane(true, false);
    plane.vdp2.isCharPatternCheck = false;
    plane.Setup();
    plane.vdp2.WriteVram(0x0000, 0x5A, 0);
    EXPECT_EQ(plane.cache->state, PlaneCache::kClean);
}

TEST(PlaneCache, PagesOfAWidePlaneLieSideBySide) {
    Plane plane(false, false);  // 2-word names, 8 x 8: 16 KB per page
    plane.source.planeWidth = 2;
    plane.source.planeHeight = 2;
    plane.FillCharacter(0x200, 6);
    plane.Setup();
    EXPECT_EQ(plane.cache->width, 1024);
    EXPECT_EQ(plane.cache->height, 1024);
    struct Case {
        uint32_t page, row, column;
        int x, y;
    };
    // Pages are numbered from left to right and then downwards, 512 dots apart. Page 2, row 3,
    // column 1 is the name at 0x40000 + 0x8000 + 193 * 4 = 0x48304 and shows at x = 8, y = 512 +
    // 24.
    for (const Case& c : {Case{1, 0, 0, 512, 0}, Case{2, 3, 1, 8, 512 + 24}, Case{3, 63, 63, 1016, 1016}}) {
        const uint32_t address = kMap + 0x4000 * c.page + (c.row * 64 + c.column) * 4;
        plane.vdp2.WriteVram(address, 0x00010010, 2);  // palette 1, character 0x10
        plane.Update();
        EXPECT_EQ(plane.Dot(c.x, c.y), 16 + 6) << "page " << c.page;
        EXPECT_EQ(plane.Dot(c.x + 7, c.y + 7), 16 + 6) << "page " << c.page;
    }
}

TEST(PlaneCache, NothingTheRegistersSayLeavesVramOrThePicture) {
    Plane plane(true, true, 4);  // 16M colours, 16 x 16: 1 KB per character
    // Page counts are held to 1 or 2, so 7 gives a width of 1024 and -3 a height of 512.
    plane.source.planeWidth = 7;
    plane.source.planeHeight = -3;
    for (uint32_t& address : plane.source.mapAddresses) address = 0x7F800;  // names run past VRAM
    // Character 0x3FFF, the last of VRAM, runs 1 KB past its end.
    plane.source.patternNameControl = 0x000F;
    plane.source.transparency = false;  // so that the zero dots are shown
    // The number is 0x3FF * 4 + 3 + 0x3000 = 0x3FFF, at byte 0x7FFE0. Only 32 of its 1024 bytes
    // lie before the end of VRAM and the rest wrap to 0, so the range has to cover all of VRAM.
    plane.vdp2.WriteVram(0x7F800, 0x03FF, 1);
    plane.Setup();
    EXPECT_EQ(plane.cache->width, 1024);
    EXPECT_EQ(plane.cache->height, 512);
    EXPECT_EQ(plane.cache->characterMin, 0u) << "a character that wraps covers the start of VRAM";
    EXPECT_EQ(plane.cache->characterMax, Vdp2::kVramMask);
    plane.cache->OnVramWrite(0xFFFFFFFE, 2, true);
    plane.cache->DrawPattern(0x7FFFE, 1020, 0);    // would leave the picture
    plane.cache->DrawPattern(0x80000, 0, 0);       // past VRAM
    // The first page ends with the name at 0x7FFFE, and its zero dots show as opaque black,
    // 0x8000. The second page starts at 0x80000, so its part of the picture keeps the initial 0.
    EXPECT_EQ(plane.Dot(511, 511), 0x8000) << "the last name inside VRAM is decoded";
    EXPECT_EQ(plane.Dot(1023, 511), 0) << "names past VRAM are not";
}

TEST(PlaneCache, ColourCountsWithoutAFormatStoreTransparentDots) {
    // Count 6 has no converter behind it. The character is filled with code 7 to show that its
    // data has no effect on the dots or the ranges.
    Plane plane(true, false, 6);
    plane.vdp2.WriteVram(kMap, 0x0010, 1);
    plane.FillCharacter(0x200, 7);
    plane.Setup();
    EXPECT_EQ(plane.Dot(0, 0), PixelConverter::kTransparent);
    EXPECT_EQ(plane.cache->valueMin, PlaneCache::kEmptyLow);
    EXPECT_EQ(plane.cache->characterMin, PlaneCache::kEmptyLow) << "no character data is read";
}

TEST(PlaneCache, NewCacheMatchesNoAddress) {
    auto cache = CreatePlaneCache(false, false);
    EXPECT_EQ(cache->state, PlaneCache::kNew);
    EXPECT_EQ(cache->planeIndex, -1);
    // With no Setup the cache has no plane yet, so writes at both ends of VRAM must leave it in
    // kNew with nothing listed.
    cache->OnVramWrite(0, 1, true);
    cache->OnVramWrite(0x7FFFE, 2, true);
    EXPECT_EQ(cache->state, PlaneCache::kNew);
    EXPECT_TRUE(cache->dirtyNames.empty());
}

}  // namespace
