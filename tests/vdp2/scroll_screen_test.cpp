#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/vdp2/screen_rig.h"
#include "vdp2/nbg_screens.h"
#include "vdp2/scene.h"
#include "vdp2/vdp2.h"
#include "vdp2/vdp2_listener.h"

namespace {

using namespace Vdp2Register;

// NBG0 and NBG1 shown with zoom 1 at priority 1.
template <typename Screen>
void ShowFullScreen(ScreenRig<Screen>& rig, int layer) {
    rig.Write(BGON, uint16_t(1u << layer));
    rig.Write(PRINA, layer == 0 ? 1 : 0x100);
    const uint32_t zoom = layer == 0 ? ZMXIN0 : ZMXIN1;
    rig.Write(zoom, 1);
    rig.Write(zoom + 4, 1);
}

TEST(NbgScreens, ScrollAndZoomRegistersAsEachScreenReadsThem) {
    struct Case {
        int layer;
        uint32_t offset;
        uint16_t value;
        float scrollX, zoomX;
        const char* why;
    };
    const Case cases[] = {
        {0, SCXIN0, 0x0805, 5.0f, 1.0f, "NBG0 keeps bits 10-0"},
        {1, SCXIN1, 0x0805, 2053.0f, 1.0f, "NBG1 reads a signed 16-bit value"},
        {0, SCXDN0, 0x8000, 128.0f / 255.0f, 1.0f, "the fraction's high byte over 255"},
        {0, ZMXDN0, 0x8000, 0.0f, 1.0f + 128.0f / 255.0f, "zoom integer plus fraction"},
    };
    for (const Case& c : cases) {
        ScreenRig<Nbg0Screen> rig0;
        ScreenRig<Nbg1Screen> rig1;
        ScrollScreen& screen = c.layer == 0 ? static_cast<ScrollScreen&>(rig0.screen) : rig1.screen;
        if (c.layer == 0) {
            ShowFullScreen(rig0, 0);
            rig0.Write(c.offset, c.value);
        } else {
            ShowFullScreen(rig1, 1);
            rig1.Write(c.offset, c.value);
        }
        screen.Update();
        EXPECT_FLOAT_EQ(screen.scrollX, c.scrollX) << c.why;
        EXPECT_FLOAT_EQ(screen.zoomX, c.zoomX) << c.why;
    }
}

TEST(NbgScreens, PriorityZeroOrEnableClearKeepsTheScreenOff) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(PRINA, 0);
    rig.screen.Update();
    EXPECT_FALSE(rig.screen.on) << "priority 0 with BGON bit 0 set";
    rig.Write(PRINA, 1);
    rig.screen.Update();
    EXPECT_TRUE(rig.screen.on);
    rig.Write(BGON, 0);
    rig.screen.Update();
    EXPECT_FALSE(rig.screen.on);
}

TEST(NbgScreens, PlaneSizeTwoKeepsThePreviousSize) {
    ScreenRig<Nbg1Screen> rig;
    ShowFullScreen(rig, 1);
    rig.Write(PLSZ, 3 << 2);
    rig.screen.Update();
    EXPECT_EQ(rig.screen.planeWidth, 2);
    EXPECT_EQ(rig.screen.planeHeight, 2);
    rig.Write(PLSZ, 2 << 2);
    rig.screen.Update();
    EXPECT_EQ(rig.screen.planeWidth, 2);
    EXPECT_EQ(rig.screen.planeHeight, 2);
}

TEST(NbgScreens, PlanesWithEqualMapRegistersShareOneCache) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(MPABN0, 0x0201);
    rig.Write(MPCDN0, 0x0301);  // C as A
    rig.screen.Update();
    EXPECT_EQ(rig.screen.Plane(0), rig.screen.Plane(2));
    EXPECT_NE(rig.screen.Plane(0), rig.screen.Plane(1));
    EXPECT_NE(rig.screen.Plane(1), rig.screen.Plane(3));
}

TEST(NbgScreens, ColourCalculationPerScreen) {
    struct Case {
        int layer;
        uint16_t ccctl, sfccmd;
        bool isOn;
        const char* why;
    };
    const Case cases[] = {
        {2, 1u << 2, 0xFF, true, "NBG2 is on whatever SFCCMD says"},
        {3, 1u << 3, 1u << 6, false, "NBG3 needs special mode 0"},
        {3, 1u << 3, 0, true, "NBG3 in mode 0"},
    };
    for (const Case& c : cases) {
        ScreenRig<Nbg2Screen> rig2;
        ScreenRig<Nbg3Screen> rig3;
        ScrollScreen& screen = c.layer == 2 ? static_cast<ScrollScreen&>(rig2.screen) : rig3.screen;
        Vdp2& vdp2 = c.layer == 2 ? rig2.vdp2 : rig3.vdp2;
        vdp2.WriteRegister(BGON, 0xC, 1);
        vdp2.WriteRegister(PRINB, 0x0101, 1);
        vdp2.WriteRegister(CCCTL, c.ccctl, 1);
        vdp2.WriteRegister(SFCCMD, c.sfccmd, 1);
        vdp2.WriteRegister(CCRNB, 0x0505, 1);
        screen.Update();
        EXPECT_EQ(screen.colorCalculation, c.isOn) << c.why;
        EXPECT_EQ(screen.GetColorRatio(), c.isOn ? 5 : 0) << c.why;
    }
}

TEST(NbgScreens, Nbg0ColourCalculationOnInSpecialModeZero) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(CCCTL, 1);
    rig.Write(CCRNA, 9);
    rig.screen.Update();
    EXPECT_TRUE(rig.screen.colorCalculation) << "as NBG1 with its enable bit";
    EXPECT_EQ(rig.screen.GetColorRatio(), 9);
}

TEST(NbgScreens, Nbg0ColourCalculationSwitchesOffWithItsEnableBit) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(PNCN0, 0x8100);
    rig.screen.Update();  // stores the one-word names with bit 8
    rig.Write(CCCTL, 1);
    rig.Write(SFCCMD, 1);
    rig.Write(CCRNA, 9);
    rig.screen.Update();
    EXPECT_TRUE(rig.screen.colorCalculation);
    EXPECT_EQ(rig.screen.GetColorRatio(), 9);
    rig.Write(CCCTL, 0);
    rig.screen.Update();
    EXPECT_FALSE(rig.screen.colorCalculation);
    EXPECT_EQ(rig.screen.GetColorRatio(), 0);
}

TEST(ScrollScreenQuad, TextureCoordinatesColourOffsetAndRatio) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(CLOFEN, 1);
    rig.Write(COAR, 0x1F0);
    rig.Write(COAG, 0x010);
    rig.screen.Update();
    ASSERT_EQ(rig.screen.textureWidth, 512);
    ASSERT_EQ(rig.screen.textureHeight, 256);
    EXPECT_FLOAT_EQ(rig.Vertex(2).u, 320.0f / 512.0f);
    EXPECT_FLOAT_EQ(rig.Vertex(2).v, 224.0f / 256.0f);
    EXPECT_EQ(rig.Vertex(0).diffuse, 0xFFF0FFFFu) << "-16 darkens red through the diffuse colour";
    EXPECT_EQ(rig.Vertex(0).specular, 0x00001000u) << "+16 brightens green through the specular colour";
    rig.screen.ApplyColorRatio(16);
    EXPECT_EQ(rig.Vertex(3).diffuse >> 24, 127u);
    rig.screen.Update();
    EXPECT_EQ(rig.Vertex(3).diffuse >> 24, 255u) << "the decode sets ratio 0 without colour calculation";
}

TEST(ScrollScreenQuad, ZoomNeverWrittenRendersNothing) {
    ScreenRig<Nbg0Screen> rig;
    rig.Write(BGON, 1);
    rig.Write(PRINA, 1);
    rig.screen.Update();
    EXPECT_TRUE(rig.screen.on);
    EXPECT_EQ(rig.screen.dirty, 1) << "not rendered";
    EXPECT_EQ(rig.Vertex(1).x, 0.0f) << "the quad is not written";
}

// A 16-colour cell screen of one-word names whose plane B holds character 1, a character of
// dot columns 1-8.
void CellsInPlaneB(ScreenRig<Nbg0Screen>& rig) {
    ShowFullScreen(rig, 0);
    rig.Write(PNCN0, 0x8000);
    rig.Write(MPABN0, 0x0908);  // A at 0x10000, B at 0x12000
    rig.Write(MPCDN0, 0x0908);
    for (uint32_t row = 0; row < 8; ++row) rig.vdp2.WriteVram(0x20 + 4 * row, 0x12345678, 2);
    for (uint32_t name = 0; name < 0x1000; ++name) rig.vdp2.WriteVram(0x12000 + 2 * name, 1, 1);
    for (uint16_t color = 1; color <= 8; ++color) rig.vdp2.WriteCram(2 * color, color, 1);
}

// NBG0 shown with one-word 8 x 8 names, every plane's at 0x10000.
void OneWordNamesAt0x10000(ScreenRig<Nbg0Screen>& rig) {
    ShowFullScreen(rig, 0);
    rig.Write(PNCN0, 0x8000);
    rig.Write(MPABN0, 0x0808);
    rig.Write(MPCDN0, 0x0808);
}

// 16-colour 8 x 8 cells of one-word names: character n (at n x 32, n 1-8) has every dot n, and
// colour n is written; `character` names the character of each name address.
template <typename Character>
void Cells(ScreenRig<Nbg0Screen>& rig, uint32_t first, uint32_t end, Character&& character) {
    for (uint32_t n = 1; n <= 8; ++n) {
        for (uint32_t i = 0; i < 32; ++i) rig.vdp2.WriteVram(32 * n + i, 0x11 * n, 0);
        rig.vdp2.WriteCram(2 * n, 0x8000 | n, 1);
    }
    for (uint32_t address = first; address < end; address += 2) rig.vdp2.WriteVram(address, character(address), 1);
}

TEST(ScrollScreenRender, ScrollPastThePlaneShowsTheNextPlaneWrapped) {
    ScreenRig<Nbg0Screen> rig;
    CellsInPlaneB(rig);
    rig.Write(SCXIN0, 1000);
    rig.screen.Update();
    // Map column 1000 is plane B's column 488, dot 0 of a character: colour 1.
    EXPECT_EQ(rig.Texel(0, 0), rig.vdp2.colorCache[1]);
    EXPECT_EQ(rig.Texel(7, 0), rig.vdp2.colorCache[8]);
    // Column 1024 wraps to plane A, which holds transparent character 0.
    EXPECT_EQ(rig.Texel(24, 0), 0);
}

TEST(ScrollScreenRender, ZoomHalfDoublesEachDot) {
    ScreenRig<Nbg0Screen> rig;
    CellsInPlaneB(rig);
    rig.Write(SCXIN0, 512);
    rig.Write(ZMXIN0, 0);
    rig.Write(ZMXDN0, 0x8000);
    rig.screen.Update();
    EXPECT_EQ(rig.Texel(0, 0), rig.vdp2.colorCache[1]);
    EXPECT_EQ(rig.Texel(1, 0), rig.vdp2.colorCache[1]);
    EXPECT_EQ(rig.Texel(2, 0), rig.vdp2.colorCache[2]);
}

TEST(ScrollScreenRender, WindowSpansInsideOutsideAndClipped) {
    struct Case {
        uint16_t wctla;
        WindowLineSpan span;
        int first, end;  // the dots drawn on the line
    };
    const Case cases[] = {
        {0x3, {true, 50, 100}, 50, 100},    // W0 area inside
        {0x2, {true, 50, 100}, -1, -1},     // outside: all but 50-99 (checked below)
        {0x3, {true, 300, 1024}, 300, 320}, // a span past the display stops at 319
    };
    for (const Case& c : cases) {
        ScreenRig<Nbg0Screen> rig;
        CellsInPlaneB(rig);
        rig.Write(SCXIN0, 512);
        rig.Write(WCTLA, c.wctla);
        rig.vdp2.windowTables[0].assign(224, {false, 0, 0});
        rig.vdp2.windowTables[0][5] = c.span;
        rig.screen.Update();
        for (int x : {0, 49, 50, 99, 100, 299, 300, 319}) {
            const bool isInside = x >= c.span.startX && x < c.span.endX;
            const bool isDrawn = c.first < 0 ? !isInside : x >= c.first && x < c.end;
            EXPECT_EQ(rig.Texel(x, 5) != 0, isDrawn) << "WCTLA " << c.wctla << " dot " << x;
        }
    }
}

TEST(ScrollScreenRender, BitmapPaletteEntryByCramMode) {
    struct Case {
        uint16_t ramctl;
        uint32_t entry;
    };
    for (const Case& c : {Case{0x1000, 773}, Case{0x2000, 1546}}) {
        ScreenRig<Nbg0Screen> rig;
        ShowFullScreen(rig, 0);
        rig.Write(RAMCTL, c.ramctl);
        rig.Write(CHCTLA, 0x0012);  // 256 colours, bitmap 512 x 256
        rig.Write(CRAOFA, 1);
        rig.Write(BMPNA, 2);
        rig.vdp2.WriteVram(0, 5, 0);
        rig.vdp2.colorCache[c.entry] = 0x8123;
        rig.screen.Update();
        EXPECT_EQ(rig.Texel(0, 0), 0x8123) << "CRAM mode " << (c.ramctl >> 12);
    }
}

TEST(ScrollScreenRender, BitmapScrollWrapsInsideTheRowAndWindowEdgesKeepEveryDot) {
    struct Case {
        uint16_t chctla;  // 512 x 256 bitmap
        uint16_t scroll;
        int16_t start, end;  // drawn inside window 0
        int x;
        uint32_t entry;  // 0: transparent
        const char* why;
    };
    // Row 0 starts 5, 3, 4 and ends 7; row 1 starts 9.
    const Case cases[] = {
        {0x0012, 511, 0, 320, 0, 7, "256 colours: the row's last dot"},
        {0x0012, 511, 0, 320, 1, 5, "then the row's first, not the next row's"},
        {0x0002, 511, 0, 320, 0, 7, "16 colours: the row's last dot"},
        {0x0002, 511, 0, 320, 1, 5, "16 colours wrap inside the row too"},
        {0x0002, 0, 1, 320, 1, 3, "a window starting at an odd dot draws it"},
        {0x0002, 0, 1, 320, 0, 0, "and not the dot before"},
        {0x0002, 0, 0, 3, 2, 4, "a window ending after an even dot draws it"},
        {0x0002, 1, 0, 320, 0, 3, "an odd scroll moves by one dot"},
    };
    for (const Case& c : cases) {
        ScreenRig<Nbg0Screen> rig;
        ShowFullScreen(rig, 0);
        rig.Write(RAMCTL, 0x1000);
        rig.Write(CHCTLA, c.chctla);
        rig.Write(SCXIN0, c.scroll);
        if (c.chctla == 0x0002) {
            rig.vdp2.WriteVram(0, 0x5340, 1);
            rig.vdp2.WriteVram(255, 0x07, 0);  // dot 511
            rig.vdp2.WriteVram(256, 0x90, 0);  // row 1, dot 0
        } else {
            rig.vdp2.WriteVram(0, 0x0503, 1);
            rig.vdp2.WriteVram(2, 0x04, 0);
            rig.vdp2.WriteVram(511, 7, 0);
            rig.vdp2.WriteVram(512, 9, 0);
        }
        for (uint16_t n = 1; n <= 9; ++n) rig.vdp2.WriteCram(2 * n, 0x8000 | n, 1);
        rig.Write(WCTLA, 0x3);
        rig.vdp2.windowTables[0].assign(224, {true, c.start, c.end});
        rig.screen.Update();
        EXPECT_EQ(rig.Texel(c.x, 0), c.entry ? rig.vdp2.colorCache[c.entry] : 0) << c.why;
    }
}

TEST(ScrollScreenRender, BitmapPastVramWritesNothing) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(CHCTLA, 0x0032);  // 32,768 colours
    rig.Write(MPOFN, 4);        // 0x80000
    rig.vdp2.WriteVram(0, 0xFFFF, 1);
    rig.screen.Update();
    EXPECT_EQ(rig.Texel(0, 0), 0);
    rig.Write(MPOFN, 0);
    rig.screen.Update();
    EXPECT_EQ(rig.Texel(0, 0), 0xFFFF);
}

// Plane size 2 x 1: each plane is two pages side by side (0x4000 bytes of one-word 8 x 8
// names, map numbers counted in such planes), so the map is 2,048 dots wide: plane A's two
// pages, then plane B's.
TEST(ScrollScreenRender, PlanesOfTwoPagesLieSideBySide) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(PNCN0, 0x8000);
    rig.Write(PLSZ, 1);
    rig.Write(MPABN0, 0x0A08);  // A at (8 >> 1) x 0x4000 = 0x10000, B at 0x14000
    rig.Write(MPCDN0, 0x0A08);
    // Page by page: A's 1, 2; B's 3, 4.
    Cells(rig, 0x10000, 0x18000, [](uint32_t address) { return 1 + (address - 0x10000) / 0x2000; });
    for (const auto& [scroll, character] : {std::pair{0, 1u}, {511, 1u}, {512, 2u}, {1024, 3u}, {1536, 4u}, {2047, 4u}}) {
        rig.Write(SCXIN0, uint16_t(scroll));
        rig.screen.Update();
        EXPECT_EQ(rig.Texel(0, 0), rig.vdp2.colorCache[character]) << "scroll " << scroll;
    }
    EXPECT_EQ(rig.Texel(1, 0), rig.vdp2.colorCache[1]) << "past the last dot the map starts again";
}

// The caches of planes A and C (equal map registers) and of B and D are shared: a name
// written in either reaches its cache once and shows through the lower plane at the next
// update. Scrolled to (400, 500): A and B above line 12, C and D below; A and C left of dot
// 112, B and D from there.
TEST(ScrollScreenRender, AWriteToASharedPlaneShowsWhereverThePlaneIs) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(PNCN0, 0x8000);
    rig.Write(MPABN0, 0x0908);  // A and C at 0x10000, B and D at 0x12000
    rig.Write(MPCDN0, 0x0908);
    rig.Write(SCXIN0, 400);
    rig.Write(SCYIN0, 500);
    Cells(rig, 0x10000, 0x14000, [](uint32_t address) { return address < 0x12000 ? 1 : 2; });
    rig.screen.Update();
    ASSERT_EQ(rig.screen.Plane(0), rig.screen.Plane(2));
    ASSERT_EQ(rig.screen.Plane(1), rig.screen.Plane(3));
    ASSERT_NE(rig.screen.Plane(0), rig.screen.Plane(1));
    const uint16_t* colour = rig.vdp2.colorCache;
    EXPECT_EQ(rig.Texel(111, 12), colour[1]);
    EXPECT_EQ(rig.Texel(112, 12), colour[2]);

    rig.vdp2.WriteVram(0x10000 + 2 * 63, 3, 1);  // row 0, column 63: dots 504-511 of C's rows 0-7
    rig.vdp2.WriteVram(0x12000, 4, 1);           // row 0, column 0 of D
    rig.screen.Update();
    EXPECT_EQ(rig.Texel(104, 12), colour[3]);
    EXPECT_EQ(rig.Texel(111, 19), colour[3]);
    EXPECT_EQ(rig.Texel(112, 12), colour[4]);
    EXPECT_EQ(rig.Texel(119, 19), colour[4]);
    EXPECT_EQ(rig.Texel(104, 11), colour[1]) << "A's row 511 is another name";
    EXPECT_EQ(rig.Texel(120, 12), colour[2]);

    // A character the planes use rewritten: each shared cache is decoded anew, once.
    for (uint32_t i = 0; i < 32; ++i) rig.vdp2.WriteVram(32 + i, 0x55, 0);
    EXPECT_EQ(rig.screen.Plane(2)->state, PlaneCache::kFullRedraw);
    rig.screen.Update();
    EXPECT_EQ(rig.screen.Plane(2)->state, PlaneCache::kClean);
    EXPECT_EQ(rig.Texel(104, 11), colour[5]) << "A";
    EXPECT_EQ(rig.Texel(103, 12), colour[5]) << "C";
    EXPECT_EQ(rig.Texel(104, 12), colour[3]);
}

// Cells of direct colour: the plane caches hold finished texels, which are drawn as they are;
// with transparency on a dot without its top bit is transparent.
TEST(ScrollScreenRender, DirectColourCellsShowTheirDots) {
    struct Case {
        const char* name;
        uint16_t chctla;
        uint32_t dotBytes;
        uint32_t dots[2];
        uint16_t texels[2];  // transparency on; the second dot's texel with it off
        uint16_t opaqueSecond;
    };
    const Case cases[] = {
        {"32,768 colours", 0x0030, 2, {0x801F, 0x03E0}, {0xFC00, 0}, 0x83E0},
        {"16M colours", 0x0040, 4, {0x800000FF, 0x0000FF00}, {0xFC00, 0}, 0x83E0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool isTransparent : {true, false}) {
            ScreenRig<Nbg0Screen> rig;
            OneWordNamesAt0x10000(rig);
            if (!isTransparent) rig.Write(BGON, 0x101);
            rig.Write(CHCTLA, c.chctla);
            constexpr uint32_t kCharacter = 8;  // at 0x100
            for (uint32_t name = 0; name < 0x1000; ++name) rig.vdp2.WriteVram(0x10000 + 2 * name, kCharacter, 1);
            for (uint32_t d = 0; d < 2; ++d)
                rig.vdp2.WriteVram(32 * kCharacter + c.dotBytes * d, c.dots[d], c.dotBytes == 2 ? 1 : 2);
            rig.screen.Update();
            EXPECT_EQ(rig.Texel(0, 0), c.texels[0]);
            EXPECT_EQ(rig.Texel(1, 0), isTransparent ? c.texels[1] : c.opaqueSecond) << isTransparent;
            EXPECT_EQ(rig.Texel(8, 8), c.texels[0]) << "the next character";
        }
    }
}

TEST(ScrollScreenLineScroll, IntervalFourFillsFourEntriesFromEach) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(SCRCTL, 0x0022);  // line scroll X, interval 4
    rig.Write(LSTA0U, 1);       // table at 0x20000
    rig.vdp2.WriteVram(0x20000, 0x07FF, 1);  // -1
    rig.vdp2.WriteVram(0x20004, 0x0003, 1);
    rig.screen.Update();
    for (int line : {0, 3}) EXPECT_EQ(rig.screen.lineTable[size_t(line)].x, -1) << line;
    for (int line : {4, 7}) EXPECT_EQ(rig.screen.lineTable[size_t(line)].x, 3) << line;
}

// Line scroll Y: each line shows the map row of the screen's scroll Y plus its own entry,
// whatever the line's number.
TEST(ScrollScreenLineScroll, LineScrollYPicksEachLinesRow) {
    ScreenRig<Nbg0Screen> rig;
    OneWordNamesAt0x10000(rig);
    Cells(rig, 0x10000, 0x12000, [](uint32_t address) { return 1 + (address - 0x10000) / 128 % 4; });  // by name row
    rig.Write(SCRCTL, 0x0014);  // line scroll Y, every 2 lines
    rig.Write(LSTA0U, 1);
    rig.Write(SCYIN0, 6);
    const int16_t entries[] = {0, 8, 0x7FC /* -4 */, 20};
    for (uint32_t i = 0; i < 4; ++i) rig.vdp2.WriteVram(0x20000 + 4 * i, uint16_t(entries[i]), 1);
    rig.screen.Update();
    // Rows 6, 14, 2 and 26 (not 6, 7, 16, 17, ... as without line scroll Y): name rows 0, 1, 0, 3.
    const uint32_t characters[] = {1, 1, 2, 2, 1, 1, 4, 4};
    for (int line = 0; line < 8; ++line) EXPECT_EQ(rig.Texel(0, line), rig.vdp2.colorCache[characters[line]]) << line;
    EXPECT_EQ(rig.screen.lineTable[4].y, -4);
}

// A bitmap with line scroll Y takes one row less on a line whose scrolled start lies to the
// right of its entry's x. The line table is loaded before the decode reaches the bitmap
// fields, so the rule holds from the second refresh in bitmap mode.
TEST(ScrollScreenLineScroll, BitmapLineScrollYStepsBackWhenScrolledRight) {
    for (const auto& [scroll, y] : {std::pair{0, 3}, {5, 2}}) {
        ScreenRig<Nbg0Screen> rig;
        ShowFullScreen(rig, 0);
        rig.Write(CHCTLA, 0x0012);  // 256 colours, 512 x 256
        rig.Write(SCRCTL, 0x0004);
        rig.Write(LSTA0U, 1);
        rig.Write(SCXIN0, uint16_t(scroll));
        rig.vdp2.WriteVram(0x20000, 3, 1);
        rig.vdp2.WriteVram(512 * 2 + scroll, 9, 0);  // row 2
        rig.vdp2.WriteVram(512 * 3 + scroll, 7, 0);  // row 3
        rig.vdp2.WriteCram(14, 0x8007, 1);
        rig.vdp2.WriteCram(18, 0x8009, 1);
        rig.screen.Update();
        rig.screen.Update();
        EXPECT_EQ(rig.screen.lineTable[0].y, y) << "scroll " << scroll;
        EXPECT_EQ(rig.Texel(0, 0), rig.vdp2.colorCache[y == 3 ? 7 : 9]) << "scroll " << scroll;
    }
}

TEST(ScrollScreenLineScroll, LineZoomAloneLoadsZooms) {
    ScreenRig<Nbg0Screen> rig;
    ShowFullScreen(rig, 0);
    rig.Write(SCRCTL, 0x0008);
    rig.Write(LSTA0U, 1);
    rig.vdp2.WriteVram(0x20000, 0x0001, 1);
    rig.vdp2.WriteVram(0x20002, 0x8000, 1);
    rig.screen.Update();
    EXPECT_EQ(rig.screen.lineScrollTable, 0x20000);
    EXPECT_FLOAT_EQ(rig.screen.lineTable[0].zoom, 1.0f + 128.0f / 255.0f);
}

}  // namespace
