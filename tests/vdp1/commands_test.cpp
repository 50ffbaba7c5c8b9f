// The drawing and setting commands: vertices after the local offset, scale, truncation and
// far-edge rules; colours, alpha and Gouraud shading; the sprite-type split; clipping and
// local coordinates.
#include "tests/vdp1/vdp1_rig.h"

#include <array>

namespace {

using Commands = Vdp1Rig;
using Corners = std::array<std::pair<float, float>, 4>;

// Reduces a quad to the x and y of its four vertices, in vertex order, so one comparison covers
// the whole shape. For an upright square that order is upper left, upper right, lower right, lower
// left.
Corners CornersOf(const SpriteQuad& quad) {
    Corners corners;
    for (int i = 0; i < 4; ++i) corners[size_t(i)] = {quad.vertices[i].x, quad.vertices[i].y};
    return corners;
}

// A 16 x 16 RGB sprite pattern at VRAM 0x1000 (CMDSRCA 0x200).
constexpr uint16_t kSrca = 0x200, kSize16 = 0x0210, kRgbMode = 5 << 3;

// Each kind of command has its own far-edge rule once the frame buffer is scaled, so the same
// square goes through several of them at 800 / 320 = 560 / 224 = 2.5. The fractional factor also
// shows the truncation: the polygon's right edge is 50 + 2.5 = 52.5, kept as 52.
TEST_F(Commands, VerticesAtScaleTwoAndAHalf) {
    renderer.Resize(320, 224, 800, 560);
    struct Case {
        const char* name;
        CommandEntry entry;
        Corners expected;
    };
    const CommandEntry square{.xa = 10, .ya = 10, .xb = 20, .yb = 10, .xc = 20, .yc = 20, .xd = 10, .yd = 20};
    // Turns the square into another command. The pattern address and size are filled in for every
    // kind; the normal sprite takes its extent from that size and not from vertices B to D, so it
    // reaches 26 dots where the others stop at 20.
    auto as = [&](uint16_t ctrl, uint16_t colr, uint16_t pmod = 0) {
        CommandEntry e = square;
        e.ctrl = ctrl, e.colr = colr, e.pmod = pmod, e.srca = kSrca, e.size = kSize16;
        return e;
    };
    // In the scaled sprite from the upper left, XA 100 and width 20 put the right edge at 120 x
    // 2.5 = 300, and 1 more gives 301. In the mirrored one vertex A, at 20 x 2.5 = 50, becomes 51
    // and the opposite corner stays at 25.
    const Case cases[] = {
        // The right-hand edge moves by the scale, the lower one by 1 ...
        {"polygon", as(kPolygon, 0x8001), {{{25, 25}, {52, 25}, {52, 51}, {25, 51}}}},
        // ... and the distorted sprite the other way round.
        {"distorted", as(kDistortedSprite, 0, kRgbMode), {{{25, 25}, {51, 25}, {51, 52}, {25, 52}}}},
        // 10 + 16 = 26 dots wide, scaled 65 and one more.
        {"normal", as(kNormalSprite, 0, kRgbMode), {{{25, 25}, {66, 25}, {66, 66}, {25, 66}}}},
        {"polyline", as(kPolyline, 0x8001), {{{25, 25}, {50, 25}, {50, 50}, {25, 50}}}},
        {"scaled upper left",
         {.ctrl = 0x0500 | kScaledSprite, .pmod = kRgbMode, .srca = kSrca, .size = kSize16, .xa = 100, .ya = 50, .xb = 20, .yb = 10},
         {{{250, 125}, {301, 125}, {301, 151}, {250, 151}}}},
        // x1 above x2 and y1 above y2: the growth moves to the other vertices.
        {"scaled mirrored",
         {.ctrl = kScaledSprite, .pmod = kRgbMode, .srca = kSrca, .size = kSize16, .xa = 20, .ya = 20, .xc = 10, .yc = 10},
         {{{51, 51}, {25, 51}, {25, 25}, {51, 25}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTable({c.entry});
        Plot();
        // A failed ASSERT leaves the whole test, so Built()[0] is not read from an empty list. The
        // count of 1 in each round also relies on Plot starting a new list instead of adding to
        // the last one.
        ASSERT_EQ(BuiltCount(), 1u);
        EXPECT_EQ(CornersOf(Built()[0]), c.expected);
    }
}

// Line ends are scaled without truncation: (1, 2) becomes (2.5, 5) and (5, 7) becomes (12.5,
// 17.5). When both ends meet, the second moves on by one dot before scaling, (3 + 1) x 2.5 = 10,
// so the line keeps a length.
TEST_F(Commands, LinesKeepFractionsAndAPointGrowsByOne) {
    renderer.Resize(320, 224, 800, 560);
    WriteTable({{.ctrl = kLine, .colr = 0x8001, .xa = 3, .ya = 3, .xb = 3, .yb = 3},
                {.ctrl = kLine, .colr = 0x8001, .xa = 1, .ya = 2, .xb = 5, .yb = 7}});
    Plot();
    ASSERT_EQ(Built().size(), 2u);
    EXPECT_EQ(Built()[0].kind, SpriteQuad::kLine);
    EXPECT_EQ((std::pair{Built()[0].vertices[1].x, Built()[0].vertices[1].y}), (std::pair{10.0f, 10.0f}));
    EXPECT_EQ((std::pair{Built()[1].vertices[0].x, Built()[1].vertices[0].y}), (std::pair{2.5f, 5.0f}));
    EXPECT_EQ((std::pair{Built()[1].vertices[1].x, Built()[1].vertices[1].y}), (std::pair{12.5f, 17.5f}));
}

// The zoom code is two 2-bit fields saying where XA, YA lies in the sprite: the low one left,
// centre or right (1 to 3), the high one upper, centre or lower. Zoom 6 is 1 and 2, so x runs from
// 100 - 10 to 100 + 10, a dot short of the width 21. Zoom 9 has y1 = 50 - (-5) = 55 and y2 = 50 +
// (-5) = 45.
TEST_F(Commands, ScaledSpriteZoomPoints) {
    struct Case {
        int zoom;
        float x1, x2, y1, y2;
    };
    // XA 100, YA 50, width 21, height -11: halves truncate toward zero (10, -5).
    const Case cases[] = {
        {0, 100, 7, 50, 9},        {5, 100, 121, 50, 39},   {6, 90, 110, 50, 39},  {7, 79, 100, 50, 39},
        {9, 100, 121, 55, 45},     {10, 90, 110, 55, 45},   {11, 79, 100, 55, 45}, {13, 100, 121, 61, 50},
        {14, 90, 110, 61, 50},     {15, 79, 100, 61, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // XC and YC are set in every case but count only for zoom 0, where they are the opposite
        // corner (7, 9) itself and XB, YB are ignored.
        WriteTable({{.ctrl = uint16_t(c.zoom << 8 | kScaledSprite), .pmod = kRgbMode, .srca = kSrca, .size = kSize16,
                     .xa = 100, .ya = 50, .xb = 21, .yb = -11, .xc = 7, .yc = 9}});
        Plot();
        ASSERT_EQ(BuiltCount(), 1u);
        EXPECT_EQ(CornersOf(Built()[0]), (Corners{{{c.x1, c.y1}, {c.x2, c.y1}, {c.x2, c.y2}, {c.x1, c.y2}}}));
    }
    // Codes with just one of the two fields at 0 name no zoom point. The command builds no quad,
    // yet it is still counted as processed.
    for (int zoom : {1, 2, 3, 4, 8, 12}) {
        SCOPED_TRACE(zoom);
        WriteTable({{.ctrl = uint16_t(zoom << 8 | kScaledSprite), .pmod = kRgbMode, .srca = kSrca, .size = kSize16}});
        Plot();
        EXPECT_EQ(BuiltCount(), 0u);
        EXPECT_EQ(renderer.commandCount, 1);
    }
}

// Adding the local offset wraps at 16 bits: 0x7FFF + 1 is 32768, which becomes -32768, while
// 0x7FFF + 0 stays 32767.
TEST_F(Commands, LocalCoordinatesWrapAndPersistAcrossPlots) {
    WriteTable({{.ctrl = kLocal, .xa = 0x7FFF, .ya = -5},
                {.ctrl = kPolygon, .colr = 0x8001, .xa = 1, .ya = 5, .xb = 0, .yb = 0, .xc = 0, .yc = 0}});
    Plot();
    ASSERT_EQ(BuiltCount(), 1u);
    EXPECT_EQ(Built()[0].vertices[0].x, -32768.0f);
    EXPECT_EQ(Built()[0].vertices[0].y, 0.0f);
    EXPECT_EQ(Built()[0].vertices[1].x, 32767.0f);
    // This table has no local-coordinate command, so the same x shows that the offset of the plot
    // before is still in force.
    WriteTable({{.ctrl = kPolygon, .colr = 0x8001, .xa = 1, .ya = 5}});
    Plot();
    EXPECT_EQ(Built()[0].vertices[0].x, -32768.0f);
}

// Direct colours hold red in the low five bits, the colour cache holds blue there: 0xFC00 is blue
// as a direct colour and red as a cache entry. Five bits widen by a shift of 3, so 31 becomes
// 0xF8.
TEST_F(Commands, UntexturedColoursAndAlpha) {
    vdp2.colorCache[0x10] = 0xFC00;   // palette red, bit 15 set
    vdp2.colorCache[0x7FF] = 0x801F;  // palette blue
    struct Case {
        const char* name;
        uint16_t code, colr, pmod, sdctl;
        uint32_t diffuse;
        int msb;
    };
    // Where several sources of alpha meet, mesh wins over half-transparency: PMOD 0x103 gives
    // 0x80, not 0x40. Palette polygons ignore the PMOD mode but follow SDCTL; the palette line
    // ignores both. The polygon also reports an MSB of 0 although its cache entry has bit 15 set.
    const Case cases[] = {
        {"direct polygon", kPolygon, 0x801F, 0, 0, 0xFFF80000, 1},
        {"direct polygon shadow", kPolygon, 0xFC00, 1, 0, 0x800000F8, 1},
        {"direct polygon half-transparent", kPolygon, 0x83E0, 3, 0, 0x4000F800, 1},
        {"direct polygon mesh", kPolygon, 0x83E0, 0x103, 0, 0x8000F800, 1},
        {"direct polygon SDCTL", kPolygon, 0x83E0, 0, 0x100, 0x8000F800, 1},
        {"direct line", kLine, 0x801F, 2, 0, 0x80F80000, 1},
        {"direct polyline", kPolyline, 0x801F, 0, 0, 0xFFF80000, 1},
        {"palette polygon", kPolygon, 0x0010, 3, 0, 0xFFF80000, 0},
        {"palette polygon SDCTL", kPolygon, 0x0010, 0, 0x100, 0x80F80000, 0},
        {"palette line", kLine, 0x0010, 3, 0x100, 0xFFF80000, 1},
        {"palette polyline", kPolyline, 0x07FF, 0, 0, 0xFF0000F8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in every round, zero included, because the register would otherwise carry the
        // shadow bit over into the next case.
        vdp2.SetRegister(Vdp2Register::SDCTL, c.sdctl);
        WriteTable({{.ctrl = c.code, .pmod = c.pmod, .colr = c.colr, .xb = 4, .yb = 4, .xc = 4, .yc = 4}});
        Plot();
        ASSERT_EQ(BuiltCount(), 1u);
        const SpriteQuad& quad = Built()[0];
        EXPECT_EQ(quad.vertices[0].diffuse, c.diffuse);
        EXPECT_EQ(quad.vertices[1].diffuse, c.diffuse);
        EXPECT_EQ(quad.vertices[0].specular, 0u);
        EXPECT_EQ(quad.colorDataMsb, c.msb);
        EXPECT_EQ(quad.key[0], SpriteQuad::kNoKey);
    }
    // In colour-RAM mode 2 a palette colour takes two cache entries, as everywhere.
    vdp2.colorCache[0x20] = 0x83E0;
    vdp2.SetRegister(Vdp2Register::SDCTL, 0);
    // Code 0x10 now reads entry 0x20, which is green. Entry 0x10 still holds red, so an index that
    // was not doubled would show up as 0xFFF80000.
    vdp2.SetRegister(Vdp2Register::RAMCTL, 0x2000);
    for (uint16_t code : {kPolygon, kLine}) {
        WriteTable({{.ctrl = code, .colr = 0x0010, .xb = 4, .yb = 4, .xc = 4, .yc = 4}});
        Plot();
        ASSERT_EQ(BuiltCount(), 1u);
        EXPECT_EQ(Built()[0].vertices[0].diffuse, 0xFF00F800u) << code;
    }
    vdp2.SetRegister(Vdp2Register::RAMCTL, 0);
    // A palette code of 0 draws nothing.
    for (uint16_t code : {kPolygon, kPolyline, kLine}) {
        WriteTable({{.ctrl = code, .colr = 0x0000}});
        Plot();
        EXPECT_EQ(BuiltCount(), 0u) << code;
    }
}

// Untextured quads put the colour in the diffuse value; a sprite's diffuse is white or grey and
// its colour comes from the pattern. The alpha must be the same in diffuse and specular.
TEST_F(Commands, SpriteColoursAndAlpha) {
    WriteWords(kSrca * 8u, {0x801F});
    struct Case {
        const char* name;
        uint16_t code, pmod;
        uint32_t diffuse, specular;
    };
    const Case cases[] = {
        {"replace", kNormalSprite, kRgbMode, 0xFFFFFFFF, 0xFF000000},
        {"shadow", kNormalSprite, kRgbMode | 1, 0x80FFFFFF, 0x80000000},
        {"half-luminance", kNormalSprite, kRgbMode | 2, 0xFF888888, 0xFF000000},
        {"half-transparent", kDistortedSprite, kRgbMode | 3, 0x80FFFFFF, 0x80000000},
        {"half-luminance distorted", kDistortedSprite, kRgbMode | 2, 0xFF888888, 0xFF000000},
        {"half-luminance scaled stays white", kScaledSprite, kRgbMode | 2, 0xFFFFFFFF, 0xFF000000},
        {"mesh", kNormalSprite, kRgbMode | 0x100 | 2, 0x80888888, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTable({{.ctrl = c.code, .pmod = c.pmod, .srca = kSrca, .size = kSize16, .xb = 4, .yb = 4, .xc = 4, .yc = 4}});
        Plot();
        ASSERT_EQ(BuiltCount(), 1u);
        for (const gfx::Vertex& v : Built()[0].vertices) {
            EXPECT_EQ(v.diffuse, c.diffuse);
            EXPECT_EQ(v.specular, c.specular);
        }
        EXPECT_EQ(Built()[0].colorDataMsb, 1);
        // A textured quad carries a real key, with the pattern address in its second part, where
        // untextured quads have kNoKey.
        EXPECT_EQ(Built()[0].key[0], 0u);
        EXPECT_EQ(Built()[0].key[1], kSrca);
    }
}

// A shade of 16 is neutral and each step is worth 8. Brightening goes into the specular colour and
// darkening comes off the diffuse one: for white, red 31 adds (31 - 16) x 8 = 0x78 to specular,
// and green 0 lowers diffuse from 0xF8 to 0x78.
TEST_F(Commands, GouraudShadesEachVertex) {
    // Per vertex: red 31 (+120), green 0 (-128), blue 16 (0); then all 16; then all 0; then
    // red 17 (+8), green 15 (-8), blue 1 (-120).
    WriteWords(0x2000, {16 << 10 | 0 << 5 | 31, 16 << 10 | 16 << 5 | 16, 0, 1 << 10 | 15 << 5 | 17});
    WriteWords(kSrca * 8u, {0x801F});
    struct Case {
        const char* name;
        CommandEntry entry;
        std::array<uint32_t, 4> diffuse, specular;
    };
    const Case cases[] = {
        {"white polygon",
         {.ctrl = kPolygon, .pmod = 4, .colr = 0xFFFF, .grda = 0x400},
         {0xFFF878F8, 0xFFF8F8F8, 0xFF787878, 0xFFF8F080},
         {0xFF780000, 0xFF000000, 0xFF000000, 0xFF080000}},
        // A channel darker than its shade goes to 0.
        {"dark red polygon",
         {.ctrl = kPolygon, .pmod = 4, .colr = 0x8000 | 10, .grda = 0x400},
         {0xFF500000, 0xFF500000, 0xFF000000, 0xFF500000},
         {0xFF780000, 0xFF000000, 0xFF000000, 0xFF080000}},
        // Sprites carry their own alpha into the specular colour.
        {"half-transparent sprite",
         {.ctrl = kNormalSprite, .pmod = kRgbMode | 4 | 3, .srca = kSrca, .size = kSize16, .grda = 0x400},
         {0x80FF7FFF, 0x80FFFFFF, 0x807F7F7F, 0x80FFF787},
         {0x80780000, 0x80000000, 0x80000000, 0x80080000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTable({c.entry});
        Plot();
        ASSERT_EQ(BuiltCount(), 1u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Built()[0].vertices[i].diffuse, c.diffuse[size_t(i)]) << i;
            EXPECT_EQ(Built()[0].vertices[i].specular, c.specular[size_t(i)]) << i;
        }
    }
}

// The sprite type in SPCTL decides which bits of a code are priority, colour calculation and
// colour. Type 0 splits 0xC812 into list 3 (bits 15-14), ratio 1 (bits 13-11) and colour 0x012.
// From type 8 on the low eight bits all stay in the colour, even those that chose the list.
TEST_F(Commands, SpriteTypeSplitsColourBankCodes) {
    struct Case {
        int type;
        uint32_t code;
        int list, cc;
        uint32_t masked;
    };
    const Case cases[] = {
        {0, 0xC812, 3, 1, 0x012}, {1, 0xFFFF, 7, 3, 0x7FF}, {2, 0xC000, 1, 0, 0}, {3, 0x7800, 3, 3, 0},
        {4, 0x7FFF, 3, 7, 0x3FF}, {5, 0x8800, 0, 1, 0},     {6, 0x7C00, 7, 3, 0}, {7, 0xFFFF, 7, 7, 0x1FF},
        {8, 0x85, 1, 0, 0x85},    {9, 0xC5, 1, 1, 0xC5},    {10, 0xC5, 3, 0, 0xC5}, {11, 0xC5, 0, 3, 0xC5},
        {12, 0x185, 1, 0, 0x85},  {15, 0x40, 0, 1, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        vdp2.SetRegister(Vdp2Register::SPCTL, uint16_t(c.type));
        SpriteQuad quad;
        // DecodeSpriteColor cuts the code down in place, so it gets a copy and the result is read
        // back from it.
        uint32_t code = c.code;
        renderer.DecodeSpriteColor(quad, code);
        EXPECT_EQ(quad.listIndex, c.list);
        EXPECT_EQ(quad.colorCalcIndex, c.cc);
        EXPECT_EQ(code, c.masked);
        EXPECT_EQ(quad.colorDataMsb, 0);
    }
}

TEST_F(Commands, UserAndSystemClipping) {
    renderer.Resize(320, 224, 800, 560);
    // A rectangle over the whole frame buffer switches clipping off.
    WriteTable({{.ctrl = kUserClip, .xc = 318, .yc = 222}});
    Plot();
    EXPECT_FALSE(renderer.isUserClipActive);

    WriteTable({{.ctrl = kUserClip, .xa = 10, .ya = 20, .xc = 99, .yc = 49},
                {.ctrl = kSystemClip, .xc = 319, .yc = 223},
                {.ctrl = kPolygon, .pmod = 0x600, .colr = 0x8001}});
    Plot();
    EXPECT_TRUE(renderer.isUserClipActive);
    // The far edges include their last dot before scaling: (99 + 1) x 2.5 = 250 and (49 + 1) x 2.5
    // = 125.
    EXPECT_EQ((std::array{renderer.userClipLeft, renderer.userClipTop, renderer.userClipRight, renderer.userClipBottom}),
              (std::array{25, 50, 250, 125}));
    // System clipping does not add that dot first: 319 x 2.5 = 797.5 and 223 x 2.5 = 557.5 end as
    // 798 and 558, not 800 and 560.
    EXPECT_EQ((std::pair{renderer.systemClipX, renderer.systemClipY}), (std::pair{798, 558}));
    EXPECT_EQ(Built()[0].userClipMode, 3);
    ASSERT_NE(renderer.renderTarget, nullptr);
    // Texture coordinates are fractions of the render target's own width, so it is read from the
    // target instead of being taken as 800.
    const float rtWidth = float(renderer.renderTarget->Desc().width);
    EXPECT_EQ(renderer.userClipQuad[2].x, 250.0f);
    EXPECT_EQ(renderer.userClipQuad[2].u, 250.0f / rtWidth);
    EXPECT_EQ(renderer.userClipQuad[0].diffuse, 0xFFFFFFFFu);

    // A plot without a clipping command ends with clipping off.
    WriteTable({{.ctrl = kPolygon, .pmod = 0x600, .colr = 0x8001}});
    // Unlike the local offset, user clipping does not carry over from the plot before, even though
    // this polygon asks for it in PMOD.
    Plot();
    EXPECT_FALSE(renderer.isUserClipActive);
}

}  // namespace
