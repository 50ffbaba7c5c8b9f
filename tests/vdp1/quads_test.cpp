// Quad lists: routing by sprite priority, drawing a list with the user-clip filter, the
// plot's drawing cost, the coordinate scale, and the sprite colour pass.
#include "tests/vdp1/vdp1_rig.h"

#include <cmath>

namespace {

class Quads : public Vdp1Rig {
protected:
    // Clears the back buffer and draws one displayed list into it.
    void DrawList(int list, int pass) {
        device->Clear(0);
        device->BeginScene();
        renderer.DrawQuadList(device, list, pass);
        device->EndScene();
    }
};

// A palette polygon over (x, y)-(x + 3, y + 3) whose colour-bank code has priority bits
// 14-13 (sprite type 3) = list.
constexpr uint16_t kSpriteType = 3;
CommandEntry PalettePolygon(int list, int x = 0, int y = 0, uint16_t pmod = 0) {
    return {.ctrl = kPolygon, .pmod = pmod, .colr = uint16_t(list << 13 | 0x10), .xa = int16_t(x), .ya = int16_t(y),
            .xb = int16_t(x + 3), .yb = int16_t(y), .xc = int16_t(x + 3), .yc = int16_t(y + 3), .xd = int16_t(x),
            .yd = int16_t(y + 3)};
}
CommandEntry RedPolygon(int x, int y, int size, uint16_t pmod = 0) {
    return {.ctrl = kPolygon, .pmod = pmod, .colr = 0x801F, .xa = int16_t(x), .ya = int16_t(y),
            .xb = int16_t(x + size), .yb = int16_t(y), .xc = int16_t(x + size), .yc = int16_t(y + size),
            .xd = int16_t(x), .yd = int16_t(y + size)};
}

TEST_F(Quads, RoutingByModeAndTopPriority) {
    vdp2.colorCache[0x10] = 0xFFFF;
    SetPriorities(1, 2, 6, 3, 6, 1, 1, 1);  // the top is list 2, the first holding 6
    vdp2.SetRegister(Vdp2Register::SPCTL, kSpriteType);
    struct Case {
        int mode;
        std::vector<int> lists;  // where the quads of lists 0, 1, 2, 3 go
    };
    const Case cases[] = {{0, {0, 1, 2, 3}}, {1, {0, 0, 0, 0}}, {2, {2, 2, 2, 2}}, {7, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        renderer.SetFrameOptions(c.mode, 1);
        WriteTable({PalettePolygon(0), PalettePolygon(1), PalettePolygon(2), PalettePolygon(3)});
        Plot();
        std::vector<int> lists;
        for (int list = 0; list < 9; ++list)
            for (const SpriteQuad& quad : renderer.builtLists[size_t(list)]) {
                (void)quad;
                lists.push_back(list);
            }
        std::sort(lists.begin(), lists.end());
        std::vector<int> expected = c.lists;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lists, expected);
    }
    // All priorities 0: the top list stays.
    SetPriorities(0, 0, 0, 0, 0, 0, 0, 0);
    Plot();
    EXPECT_EQ(renderer.topPriorityList, 2);
}

TEST_F(Quads, DrawnListsShowTheirKindsAndSkipPriorityZero) {
    WriteTable({RedPolygon(2, 2, 4),
                {.ctrl = kPolyline, .colr = 0x83E0, .xa = 10, .ya = 2, .xb = 16, .yb = 2, .xc = 16, .yc = 8, .xd = 10, .yd = 8},
                {.ctrl = kLine, .colr = 0xFC00, .xa = 20, .ya = 2, .xb = 26, .yb = 2}});
    PlotAndShow();
    DrawList(0, 3);
    EXPECT_EQ(sink.Width(), 0);  // nothing presented; read the back buffer
    const gfx::Surface& back = device->BackBuffer();
    EXPECT_EQ(back.Row32(3)[3], 0xF80000u);
    EXPECT_EQ(back.Row32(2)[12], 0x00F800u);  // an edge of the polyline
    EXPECT_EQ(back.Row32(5)[13], 0u);         // its inside stays empty
    EXPECT_EQ(back.Row32(2)[22], 0x0000F8u);

    SetPriorities(0, 1, 1, 1, 1, 1, 1, 1);
    Plot();
    PlotAndShow();
    DrawList(0, 3);
    EXPECT_EQ(back.Row32(3)[3], 0u);
}

TEST_F(Quads, UserClipModesChooseThePass) {
    // Clip mode by CMDPMOD bits 10-9: 0 everywhere, 1 never, 2 in pass 2, 3 in pass 3.
    WriteTable({{.ctrl = kUserClip, .xa = 0, .ya = 0, .xc = 10, .yc = 10}, RedPolygon(0, 0, 2, 0x000),
                RedPolygon(4, 0, 2, 0x200), RedPolygon(8, 0, 2, 0x400), RedPolygon(12, 0, 2, 0x600)});
    PlotAndShow();
    ASSERT_TRUE(renderer.isUserClipActive);
    for (int pass : {2, 3}) {
        SCOPED_TRACE(pass);
        DrawList(0, pass);
        const uint32_t* row = device->BackBuffer().Row32(1);
        EXPECT_EQ(row[1], 0xF80000u);
        EXPECT_EQ(row[5], 0u);
        EXPECT_EQ(row[9], pass == 2 ? 0xF80000u : 0u);
        EXPECT_EQ(row[13], pass == 3 ? 0xF80000u : 0u);
    }
    EXPECT_EQ(renderer.DrawClipQuad(), 0);
    WriteTable({});
    PlotAndShow();
    EXPECT_EQ(renderer.DrawClipQuad(), -1);
}

// 2,000 commands at the ends of the coordinate range: a plot keeps the quads whose drawing
// fits in its screens of fill, counted by what the device does inside the output, not by
// how far the vertices reach outside it.
TEST_F(Quads, APlotKeepsWhatFitsInItsFill) {
    constexpr int16_t kMin = -32768, kMax = 32767;
    const double budget = Vdp1Renderer::kPlotFillScreens * width * height;
    const struct {
        const char* name;
        CommandEntry entry;
        size_t fewestKept, mostKept;
    } cases[] = {
        {"polygons over the whole screen",
         {.ctrl = kPolygon, .colr = 0x801F, .xa = kMin, .ya = kMin, .xb = kMax, .yb = kMin, .xc = kMax, .yc = kMax,
          .xd = kMin, .yd = kMax},
         size_t(Vdp1Renderer::kPlotFillScreens) - 1, size_t(Vdp1Renderer::kPlotFillScreens)},
        {"slivers across the screen",
         {.ctrl = kPolygon, .colr = 0x801F, .xa = kMin, .ya = kMin, .xb = kMin, .yb = kMin, .xc = kMax, .yc = kMax,
          .xd = kMax, .yd = kMax},
         2000, 2000},
        {"lines across the screen", {.ctrl = kLine, .colr = 0x801F, .xa = kMin, .ya = 0, .xb = kMax, .yb = 0}, 2000, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vdp1.Reset();
        for (int i = 0; i < 2000; ++i) Write(uint32_t(i) * 0x20, c.entry);
        Write(2000 * 0x20, {.ctrl = kEnd});
        Plot();
        const size_t kept = BuiltCount();
        EXPECT_GE(kept, c.fewestKept);
        EXPECT_LE(kept, c.mostKept);
        EXPECT_LE(renderer.PlotFill(), budget);
        Plot();
        EXPECT_EQ(BuiltCount(), kept) << "each plot has its whole fill";
    }
}

// A plot's fill counts each pixel by what it costs the device beside a replace-mode flat one,
// so full-screen quads of a costlier kind fit fewer times: 16 screens of flat polygons, 16 /
// 4.5 half-transparent ones, 16 / 2.5 textured sprites, one Gouraud-shaded or costliest one.
TEST_F(Quads, APlotsFillWeighsEachPixelByItsCost) {
    constexpr uint16_t kRgb = 5 << 3, kHalfTransparent = 3, kGouraud = 4;
    constexpr uint16_t kGouraudTable = 0x7000 / 8;
    const CommandEntry screen = {.colr = 0x8210, .srca = 0x1000 / 8, .size = (320 / 8) << 8 | 224, .xb = 319,
                                 .xc = 319, .yc = 223, .yd = 223, .grda = kGouraudTable};
    auto with = [&](uint16_t ctrl, uint16_t pmod) {
        CommandEntry entry = screen;
        entry.ctrl = ctrl;
        entry.pmod = pmod;
        return entry;
    };
    const struct {
        const char* name;
        CommandEntry entry;
        double weight;
    } cases[] = {
        {"flat polygons, replace", with(kPolygon, 0), 1},
        {"half-transparent polygons", with(kPolygon, kHalfTransparent), 4.5},
        {"Gouraud-shaded polygons", with(kPolygon, kGouraud), 9.5},
        {"textured sprites", with(kNormalSprite, kRgb), 2.5},
        {"textured, Gouraud, half-transparent distorted sprites",
         with(kDistortedSprite, kRgb | kGouraud | kHalfTransparent), 14.5},
    };
    WriteWords(uint32_t(kGouraudTable) * 8, {0x0000, 0x7FFF, 0x4210, 0x1CE7});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 40; ++i) Write(uint32_t(i) * 0x20, c.entry);
        Write(40 * 0x20, {.ctrl = kEnd});
        Plot();
        const size_t fits = size_t(Vdp1Renderer::kPlotFillScreens / c.weight);
        EXPECT_LE(BuiltCount(), fits);
        EXPECT_GE(BuiltCount(), std::max<size_t>(fits, 2) - 1);
        EXPECT_LE(renderer.PlotFill(), Vdp1Renderer::kPlotFillScreens * width * height);
    }
}

TEST_F(Quads, ScaleFollowsDisplaySizeAndTvMode) {
    struct Case {
        int width, height, outWidth, outHeight, tvMode;
        float scaleX, scaleY;
        bool isSixteenBit;
    };
    const Case cases[] = {
        {320, 224, 800, 600, 0, 2.5f, 600.0f / 224.0f, true},
        {640, 448, 800, 600, 0, 2.5f, 2 * 600.0f / 448.0f, true},
        {640, 448, 800, 600, 1, 1.25f, 600.0f / 448.0f, false},
        {704, 240, 704, 528, 2, 1.0f, 2.2f, true},
        {638, 445, 638, 445, 3, 1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        vdp1.WriteRegister(0x00, uint16_t(c.tvMode), 1);
        renderer.Resize(c.width, c.height, c.outWidth, c.outHeight);
        EXPECT_FLOAT_EQ(renderer.scaleX, c.scaleX);
        EXPECT_FLOAT_EQ(renderer.scaleY, c.scaleY);
        EXPECT_EQ(renderer.isSixteenBitPixel, c.isSixteenBit);
    }
    // A TV mode change alone recomputes the scale.
    vdp1.WriteRegister(0x00, 0, 1);
    renderer.Resize(640, 448, 800, 600);
    vdp1.WriteRegister(0x00, 1, 1);
    EXPECT_FLOAT_EQ(renderer.scaleX, 1.25f);
}

TEST_F(Quads, ColourOffsetGoesIntoDiffuseAndSpecular) {
    WriteWords(0x1000, {0xFFFF});
    const CommandEntry sprite{.ctrl = kNormalSprite, .pmod = 5 << 3, .srca = 0x200, .size = 0x0101};
    struct Case {
        const char* name;
        uint16_t clofsl, r, g, b;
        uint32_t diffuse, specular;
    };
    const Case cases[] = {
        {"A", 0, 0x010, 0x1F0, 0x000, 0xFFFFF0FF, 0xFF100000},
        {"B", 0x40, 0x0FF, 0x100, 0x1FE, 0xFFFF00FE, 0xFFFF0000},
        // +0 and -255 on every channel change nothing.
        {"none", 0, 0x1FF, 0x000, 0x1FF, 0xFFFFFFFF, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vdp2.SetRegister(Vdp2Register::CLOFEN, 0x40);
        vdp2.SetRegister(Vdp2Register::CLOFSL, c.clofsl);
        const uint32_t base = c.clofsl ? Vdp2Register::COBR : Vdp2Register::COAR;
        vdp2.SetRegister(base, c.r);
        vdp2.SetRegister(base + 2, c.g);
        vdp2.SetRegister(base + 4, c.b);
        WriteTable({sprite});
        Plot();
        EXPECT_EQ(Built()[0].vertices[2].diffuse, c.diffuse);
        EXPECT_EQ(Built()[0].vertices[2].specular, c.specular);
    }
    // Switched off, nothing changes.
    vdp2.SetRegister(Vdp2Register::CLOFEN, 0);
    Plot();
    EXPECT_EQ(Built()[0].vertices[0].diffuse, 0xFFFFFFFFu);
}

TEST_F(Quads, ColourCalculationConditionsSetRatioAlpha) {
    vdp2.colorCache[0x10] = 0xFFFF;
    SetPriorities(1, 2, 3, 4, 1, 1, 1, 1);
    vdp2.SetRegister(Vdp2Register::CCCTL, 0x40);
    // Ratio registers: 0 -> 0, 1 -> 31, 2 -> 16 (register numbers of the sprite type 0 split).
    vdp2.SetRegister(Vdp2Register::CCRSA, 31 << 8 | 0);
    vdp2.SetRegister(Vdp2Register::CCRSB, 16);
    // Quads of lists 0-3 (priorities 1-4), colour-calculation index 1, and a direct colour.
    auto withRatio = [](CommandEntry e) { e.colr |= 1 << 11; return e; };
    struct Case {
        int condition, number;
        std::array<uint32_t, 5> alphas;  // lists 0, 1, 2, 3, then the direct-colour polygon
    };
    const Case cases[] = {
        {0, 2, {7, 7, 0xFF, 0xFF, 0xFF}},
        {1, 3, {0xFF, 0xFF, 7, 0xFF, 0xFF}},
        {2, 3, {0xFF, 0xFF, 7, 7, 0xFF}},
        {3, 7, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        vdp2.SetRegister(Vdp2Register::SPCTL, uint16_t(c.condition << 12 | c.number << 8 | kSpriteType));
        WriteTable({withRatio(PalettePolygon(0)), withRatio(PalettePolygon(1)), withRatio(PalettePolygon(2)),
                    withRatio(PalettePolygon(3)), RedPolygon(0, 0, 2)});
        Plot();
        std::array<uint32_t, 5> alphas;
        for (int list = 0; list < 4; ++list) alphas[size_t(list)] = Built(list)[0].vertices[3].diffuse >> 24;
        alphas[4] = Built(0)[1].vertices[0].diffuse >> 24;
        // Condition 3 takes the direct colour at register 0's ratio 0: alpha 255.
        EXPECT_EQ(alphas, c.alphas);
    }
    // Condition 3 with ratio 16 on register 0: only the direct colour changes, and its
    // half-transparency (alpha 0x40) gives way to the ratio's 127.
    vdp2.SetRegister(Vdp2Register::CCRSA, 16);
    vdp2.SetRegister(Vdp2Register::SPCTL, 0x3000 | kSpriteType);
    WriteTable({withRatio(PalettePolygon(0)), RedPolygon(0, 0, 2, 3)});
    Plot();
    EXPECT_EQ(Built(0)[0].vertices[0].diffuse >> 24, 0xFFu);
    EXPECT_EQ(Built(0)[1].vertices[0].diffuse >> 24, 127u);
}

}  // namespace
