// VDP2 scenes replayed from fixture files through the VDP2's bus handlers, composed as the
// front end composes a presented frame. Each picture equals its golden PNG, and a few pixels
// of it are checked against what the colour, window, scroll and blending rules give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/video/scene_rig.h"

namespace {

constexpr uint32_t kBack = 0x285050;  // the back screen's 0x2945, each channel shifted by 3

struct PixelCase {
    int x, y;
    uint32_t pixel;
    const char* why;
};

void ExpectPixels(const SceneRig& rig, std::initializer_list<PixelCase> cases) {
    for (const PixelCase& c : cases)
        EXPECT_EQ(rig.Pixel(c.x, c.y), c.pixel) << "(" << c.x << ", " << c.y << "): " << c.why;
}

TEST(SceneGolden, CellsWithFlipsPalettesPrioritiesAndTransparency) {
    SceneRig rig;
    rig.Replay("cells");
    rig.PresentTwice();
    rig.ExpectGolden("cells");
    ExpectPixels(rig, {
        {0, 0, PixelOf555(0x001F), "NBG0 colour 1 of palette 0"},
        {4, 0, PixelOf555(0x03E0), "colour 2, upper right quadrant"},
        {0, 4, PixelOf555(0x7C00), "colour 3, lower left quadrant"},
        {4, 4, PixelOf555(0x4000), "NBG0 transparent: NBG1's 256-colour block 1, entry 0x142"},
        {8, 0, PixelOf555(0x03E0), "flipped horizontally: dot 7 first"},
        {12, 0, PixelOf555(0x001F), "flipped horizontally: dot 3 at 4"},
        {16, 0, PixelOf555(0x7C00), "flipped vertically: row 7 first"},
        {20, 0, PixelOf555(0x0010), "NBG1 block 0 right half, entry 0x42"},
        {24, 0, PixelOf555(0x4210), "flipped both ways: the transparent dot, NBG1's entry 0x41"},
        {32, 0, PixelOf555(0x03FF), "palette 1 colour 1 is entry 17"},
        {36, 0, PixelOf555(0x7FE0), "palette 1 colour 2 is entry 18"},
        {7, 7, kBack, "both screens transparent: the back screen"},
        {87, 31, kBack, "NBG1's transparent dot (7, 7) of a cell"},
        {86, 31, PixelOf555(0x0010), "NBG1 beside it"},
    });
}

// The colour a band or ramp step k of each bitmap format shows; transparent at k = 0.
uint32_t BitmapStep(int colorCount, int k) {
    if (k == 0) return kBack;
    switch (colorCount) {
    case 0: return Widen5(2 * k) << 16;
    case 1: return Widen5(k) << 8;
    case 2: return Widen5(k);
    case 3: return Widen5(31 - k) << 16 | Widen5(k) << 8;
    default: return Widen5(k) << 16 | Widen5(31 - k);
    }
}

class BitmapGolden : public ::testing::TestWithParam<int> {};

TEST_P(BitmapGolden, GradientOfBandsAndARampAcross) {
    const int colorCount = GetParam();
    const std::string name = "bitmap" + std::to_string(colorCount);
    SceneRig rig;
    rig.Replay(name);
    rig.PresentTwice();
    rig.ExpectGolden(name);
    const int steps = colorCount == 0 ? 16 : 32;
    const int rows = 224 / steps, step = 320 / steps;
    for (int k : {0, 1, 5, steps - 1}) {
        EXPECT_EQ(rig.Pixel(100, k * rows + rows - 1), BitmapStep(colorCount, k))
            << name << " band " << k;
        EXPECT_EQ(rig.Pixel(k * step + step - 1, 3), BitmapStep(colorCount, k)) << name << " ramp step " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, BitmapGolden, ::testing::Values(0, 1, 2, 3, 4));

TEST(SceneGolden, A2048ColourDotWithAZeroLowByteIsShown) {
    // 0x100 has a zero low byte but a colour code of 0x100: it is drawn.
    SceneRig rig;
    rig.Replay("bitmap2");
    rig.PresentTwice();
    EXPECT_EQ(rig.Pixel(100, 7), PixelOf555(1u << 10));
}

TEST(SceneGolden, WindowRectangleAndLineWindow) {
    SceneRig rig;
    rig.Replay("windows");
    rig.PresentTwice();
    rig.ExpectGolden("windows");
    constexpr uint32_t kNbg2 = PixelOf555(0x03E0), kNbg3 = PixelOf555(0x7C00);
    ExpectPixels(rig, {
        {10, 10, kNbg2, "no W1 span on line 10: NBG2 drawn on the whole line"},
        {60, 100, kNbg3, "inside W1 (40-119) NBG2 is not drawn; NBG3 inside W0"},
        {45, 100, kBack, "inside W1, left of W0 (which starts at 100 / 2)"},
        {49, 100, kBack, "just left of W0"},
        {50, 100, kNbg3, "W0's first dot"},
        {119, 100, kNbg3, "W1's last dot on line 100"},
        {120, 100, kNbg2, "W1's end is outside it"},
        {60, 119, kNbg3, "W0's last line (Y 20-120, both limits outside)"},
        {60, 120, kBack, "W0's end line is outside it"},
        {157, 119, kNbg3, "W1's last dot on line 119"},
        {158, 119, kNbg2, "past W1 on line 119"},
        {60, 60, kNbg2, "W1 empty on line 60 (start = end)"},
    });
}

TEST(SceneGolden, LineScrollAndZoom) {
    SceneRig rig;
    rig.Replay("scroll");
    rig.PresentTwice();
    rig.ExpectGolden("scroll");
    constexpr uint32_t kColumns[8] = {0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7FE0, 0x7C1F, 0x7FFF, 0x4210};
    constexpr uint32_t kRows[8] = {0x0010, 0x0200, 0x4000, 0x0210, 0x4200, 0x4010, 0x6318, 0x001F};
    const float zoom = 128.0f / 255.0f;
    for (int line : {0, 3, 4, 50, 111}) {
        for (int x : {0, 1, 2, 3, 100, 319}) {
            // Each line starts at its table's x (line / 4) and steps 128 / 255 of a dot.
            const int mapX = int(float(x) * zoom + float(line / 4));
            EXPECT_EQ(rig.Pixel(x, line), PixelOf555(kColumns[mapX & 7])) << "NBG0 at (" << x << ", " << line << ")";
        }
    }
    for (int line : {112, 113, 200, 223}) {
        // NBG1 scrolled down 5 with zoom Y 2 shows map row 5 + 2 x line.
        EXPECT_EQ(rig.Pixel(7, line), PixelOf555(kRows[(5 + 2 * line) & 7])) << "NBG1 on line " << line;
    }
}

TEST(SceneGolden, ColourOffsetsRatioAndAdditiveScreen) {
    SceneRig rig;
    rig.Replay("colour");
    rig.PresentTwice();
    rig.ExpectGolden("colour");
    // NBG1: red 0x10 widened, offset B adds green 0x40 through the specular colour.
    const uint32_t nbg1[3] = {Widen5(0x10), 0x40, 0};
    // NBG0: blue; offset A -16 darkens red, which is 0 anyway. Its colour calculation is on,
    // so CCMD adds it as is over NBG1 and the ratio does not count.
    const uint32_t nbg0[3] = {0, 0, 255};
    uint32_t blended[3];
    for (int c = 0; c < 3; ++c) blended[c] = std::min(255u, nbg0[c] + nbg1[c]);
    auto pack = [](const uint32_t* rgb, uint32_t add) {
        return std::min(255u, rgb[0] + add) << 16 | std::min(255u, rgb[1] + add) << 8 | std::min(255u, rgb[2] + add);
    };
    // NBG2: grey with offset B's green, where its dots are not transparent.
    const uint32_t grey = Widen5(8);
    auto withNbg2 = [&](const uint32_t* rgb) {
        const uint32_t added[3] = {rgb[0] + grey, rgb[1] + grey + 0x40, rgb[2] + grey};
        return pack(added, 0);
    };
    ExpectPixels(rig, {
        {100, 150, pack(nbg1, 0), "NBG1 with offset B; NBG2's transparent dots add nothing"},
        {100, 50, pack(blended, 0), "NBG0 added as is over NBG1"},
        {10, 150, withNbg2(nbg1), "NBG2 added as is over NBG1"},
        {10, 50, withNbg2(blended), "NBG2 added over both"},
    });
}

}  // namespace
