// VDP1 command tables drawn by the sprite renderer and composed with a VDP2 scene as the front
// end composes a presented frame: sprite lists between the scroll screens by their priority
// registers, a distorted sprite, Gouraud shading, half-transparency and user clipping. Each
// picture equals its golden PNG, and a few pixels are checked against the colour, blending
// and clipping rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "video/vdp1_sprites.h"
#include "tests/video/scene_rig.h"
#include "tests/vdp1/vdp1_rig.h"
#include "vdp2/vdp2_registers.h"

namespace {

using namespace Vdp2Register;

// The cells scene (NBG0 at priority 4 over NBG1 at 3, the back screen below) with a VDP1 whose
// renderer draws into the same device at 1:1; sprite list 0 at priority 3 (above NBG1, below
// NBG0), list 1 at 2 (below NBG1), list 2 at 5 (above both).
class SpriteScene : public SceneRig {
public:
    SpriteScene() {
        Replay("cells");
        vdp2.WriteRegister(PRISA, 0x0203, 1);
        vdp2.WriteRegister(PRISB, 0x0005, 1);
        renderer.Attach(&vdp1, &vdp2, device);
        renderer.Resize(320, 224, 320, 224);
        composition.sprites = &layer;
    }
    ~SpriteScene() {
        composition.sprites = nullptr;
        renderer.ReleaseDeviceObjects();
    }

    // Plots the table, changes the frame so the lists are shown, and presents.
    void Show(std::initializer_list<CommandEntry> table) {
        WriteCommandTable(vdp1, table);
        vdp1.WriteRegister(0x04, 1, 1);  // PTMR: plot now
        vdp1.WriteRegister(0x02, 3, 1);  // FBCR: manual change
        RenewFrameBounds(vdp1);
        ASSERT_TRUE(vdp1.ChangeFrame());
        PresentTwice();
    }

    void ExpectPixels(std::initializer_list<std::tuple<int, int, uint32_t, const char*>> cases) const {
        for (const auto& [x, y, pixel, why] : cases)
            EXPECT_EQ(Pixel(x, y), pixel) << "(" << x << ", " << y << "): " << why;
    }

    Vdp1 vdp1;
    Vdp1Renderer& renderer = vdp1.Renderer();
    RendererLayer layer{renderer};
};

constexpr uint32_t kBack = 0x285050;
constexpr uint32_t kRgbMode = 5 << 3, kBankMode = 0 << 3;  // CMDPMOD colour modes
constexpr uint32_t kGrey = PixelOf555(0x4210), kDarkRed = PixelOf555(0x0010);  // NBG1's two colours
constexpr uint16_t kTextureAddress = 0x1000, kBankTextureAddress = 0x1200, kGouraudAddress = 0x2000;

// A channel blended over the target: source x alpha + target x (255 - alpha).
constexpr uint32_t Over(uint32_t source, uint32_t target, uint32_t alpha) {
    return Times(source, alpha) + Times(target, 255 - alpha);
}
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

TEST(SpriteSceneGolden, SpritesBetweenTheScreensAndADistortedSprite) {
    SpriteScene scene;
    // An 8 x 8 RGB pattern: red and green quarters above, blue and transparent ones below.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint16_t texel = y < 4 ? (x < 4 ? 0x801F : 0x83E0) : (x < 4 ? 0xFC00 : 0x0000);
            scene.vdp1.WriteVram(kTextureAddress + 2 * (8 * y + x), texel, 1);
        }
    // A 4-bit bank pattern, each row colours 1, 1, 2, 2, 3, 3, 0, 0.
    for (uint32_t y = 0; y < 8; ++y) WriteVramWords(scene.vdp1, kBankTextureAddress + 4 * y, {0x1122, 0x3300});
    scene.Show({
        {.ctrl = kDistortedSprite, .pmod = kRgbMode, .srca = kTextureAddress / 8, .size = 0x0108,
         .xa = 12, .ya = 2, .xb = 100, .yb = 14, .xc = 92, .yc = 96, .xd = 4, .yd = 80},
        // Palette code 2 (green) with the priority bits of list 1.
        {.ctrl = kPolygon, .colr = 0x4002, .xa = 160, .ya = 100, .xb = 239, .yb = 100, .xc = 239, .yc = 159,
         .xd = 160, .yd = 159},
        // Bank 0x10 with the priority bits of list 2.
        {.ctrl = kNormalSprite, .pmod = kBankMode, .colr = 0x8010, .srca = kBankTextureAddress / 8, .size = 0x0108,
         .xa = 28, .ya = 0},
    });
    scene.ExpectGolden("sprites", "vdp1");
    scene.ExpectPixels({
        // The distorted sprite's texels by the quad's interpolated coordinates.
        {30, 20, PixelOf555(0x001F), "texel (1, 1): red, over NBG1"},
        {70, 25, PixelOf555(0x03E0), "texel (5, 1): green"},
        {30, 60, PixelOf555(0x7C00), "texel (2, 5): blue"},
        {75, 75, kGrey, "texel (6, 6) is transparent: NBG1 shows"},
        {14, 5, PixelOf555(0x7C00), "NBG0's colour 3 lies above the sprite at priority 3"},
        // The polygon of list 1 lies below NBG1: it shows only through NBG1's transparent dots.
        {167, 103, 0x00F800, "palette entry 2 (green 31) x 8 through NBG1's dot (7, 7)"},
        {166, 103, kDarkRed, "NBG1 above the polygon"},
        {247, 103, kBack, "beside the polygon the back screen shows through"},
        // The bank sprite of list 2 lies above NBG0.
        {28, 0, PixelOf555(0x03FF), "bank 0x10 + 1: entry 0x11"},
        {30, 2, PixelOf555(0x7FE0), "bank 0x10 + 2: entry 0x12"},
        {34, 4, PixelOf555(0x7C1F), "dot 0 is transparent: NBG0's palette 1 colour 3"},
    });
}

TEST(SpriteSceneGolden, GouraudShadingAndHalfTransparency) {
    SpriteScene scene;
    // Gouraud words per vertex (red bits 0-4, green 5-9, blue 10-14; 16 leaves the base).
    WriteVramWords(scene.vdp1, kGouraudAddress, {0x021F, 0x4210, 0x43E0, 0x7FFF});
    for (uint32_t i = 0; i < 64; ++i) scene.vdp1.WriteVram(kTextureAddress + 2 * i, 0x801F, 1);
    scene.Show({
        // Grey 16 x 8 = 128 per channel, shaded.
        {.ctrl = kPolygon, .pmod = 0x0004, .colr = 0xC210, .xa = 120, .ya = 40, .xb = 200, .yb = 40, .xc = 200,
         .yc = 120, .xd = 120, .yd = 120, .grda = kGouraudAddress / 8},
        // A half-transparent red sprite and a blue polygon in colour-calculation mode 3.
        {.ctrl = kNormalSprite, .pmod = kRgbMode | 3, .srca = kTextureAddress / 8, .size = 0x0108, .xa = 240,
         .ya = 40},
        {.ctrl = kPolygon, .pmod = 3, .colr = 0xFC00, .xa = 240, .ya = 100, .xb = 279, .yb = 100, .xc = 279,
         .yc = 139, .xd = 240, .yd = 139},
    });
    scene.ExpectGolden("shading", "vdp1");
    const uint32_t grey = Widen5(16);
    scene.ExpectPixels({
        // Vertex A: red 31 adds (31 - 16) x 8 = 120 as specular to the base 128, green 16 keeps
        // 128, blue 0 takes 128 away: 248, 128, 0.
        {120, 40, Rgb(248, 128, 0), "vertex A"},
        // Halfway from A to D (every channel 31: 128 + 120): diffuse (128, 128, 64) plus
        // specular (120, 60, 60).
        {120, 80, Rgb(248, 188, 124), "the middle of A-D"},
        // Halfway from A to C (red 0, green 31, blue 16): diffuse (64, 128, 64) plus specular
        // (60, 60, 0).
        {160, 80, Rgb(124, 188, 64), "the middle of A-C"},
        // The sprite's alpha is 0x80 over NBG1's grey, the polygon's 0x40 over NBG1.
        {240, 40, Rgb(Over(255, grey, 0x80), Over(0, grey, 0x80), Over(0, grey, 0x80)), "half-transparent sprite"},
        {240, 100, Rgb(Over(0, grey, 0x40), Over(0, grey, 0x40), Over(248, grey, 0x40)), "polygon in mode 3"},
        {244, 100, Rgb(Over(0, 0x84, 0x40), Over(0, 0, 0x40), Over(248, 0, 0x40)), "over NBG1's dark red"},
    });
}

TEST(SpriteSceneGolden, UserClipShowsModeTwoInsideAndModeThreeOutside) {
    SpriteScene scene;
    constexpr uint16_t kInside = 2 << 9, kOutside = 3 << 9;
    scene.Show({
        {.ctrl = kUserClip, .xa = 100, .ya = 60, .xc = 219, .yc = 163},
        {.ctrl = kPolygon, .pmod = kInside, .colr = 0x801F, .xa = 60, .ya = 30, .xb = 159, .yb = 30, .xc = 159,
         .yc = 119, .xd = 60, .yd = 119},
        {.ctrl = kPolygon, .pmod = kOutside, .colr = 0xFC00, .xa = 180, .ya = 30, .xb = 279, .yb = 30, .xc = 279,
         .yc = 119, .xd = 180, .yd = 119},
        {.ctrl = kPolygon, .colr = 0x83E0, .xa = 140, .ya = 140, .xb = 179, .yb = 140, .xc = 179, .yc = 199,
         .xd = 140, .yd = 199},
    });
    scene.ExpectGolden("userclip", "vdp1");
    // Inside the rectangle (100, 60)-(219, 163) the picture comes from the R5G6B5 render
    // target: 5 bits of red and blue and 6 of green, widened again.
    const uint32_t greyInside = Rgb(Widen5(16), (0x84 >> 2) << 2 | (0x84 >> 2) >> 4, Widen5(16));
    scene.ExpectPixels({
        {120, 80, Rgb(255, 0, 0), "mode 2 inside: red 248 through the render target"},
        {80, 80, kGrey, "mode 2 outside: not drawn"},
        {200, 80, greyInside, "mode 3 inside: not drawn, NBG1 through the render target"},
        {250, 80, Rgb(0, 0, 248), "mode 3 outside"},
        {160, 150, Rgb(0, 251, 0), "unclipped inside: green 248 as 6 bits"},
        {160, 180, Rgb(0, 248, 0), "unclipped outside"},
    });
}

}  // namespace
