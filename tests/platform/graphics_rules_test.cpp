// The drawing rules, each pinned by small scenes on an 8 x 8 back buffer.
#include "tests/platform/graphics_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class DrawingRules : public GraphicsTest {
protected:
    DrawingRules() : GraphicsTest(8, 8) {}

    // One triangle as a fan of three vertices, for edges that an axis-aligned quad cannot show.
    void DrawTriangle(gfx::Vertex a, gfx::Vertex b, gfx::Vertex c) {
        gfx::Vertex fan[3] = {a, b, c};
        Draw(gfx::kPrimitiveTriangleFan, 1, fan);
    }
    void DrawLine(gfx::Vertex a, gfx::Vertex b) {
        gfx::Vertex line[2] = {a, b};
        Draw(gfx::kPrimitiveLineList, 1, line);
    }
};

using Rows = std::vector<std::string>;

TEST_F(DrawingRules, PixelCentresAreIntegerAndTopLeftEdgesOwnTheirPixels) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        Rows covered;
    };
    // Coverage is half open: a centre on the left or top edge is in, one on the right or bottom
    // edge is out. From 1 to 4 that gives x 1, 2 and 3; from 0.5 to 3.5 the centres inside are the
    // same three, so both cases share one picture. Between 1.2 and 1.8 there is no whole number,
    // so nothing is drawn.
    const Case cases[] = {
        {"edges through centres", 1, 1, 4, 3,
         {"........", ".###....", ".###....", "........", "........", "........", "........", "........"}},
        {"edges between centres", 0.5f, 0.5f, 3.5f, 2.5f,
         {"........", ".###....", ".###....", "........", "........", "........", "........", "........"}},
        {"no centre inside", 1.2f, 1.2f, 1.8f, 1.8f,
         {"........", "........", "........", "........", "........", "........", "........", "........"}},
        {"clipped at the target", -3, 6, 20, 20,
         {"........", "........", "........", "........", "........", "........", "########", "########"}},
    };
    for (const Case& c : cases) {
        device->Clear(0);
        DrawQuad(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
        EXPECT_EQ(Coverage(), c.covered) << c.name;
    }

    // A right edge through pixel centres leaves them out; the left and top edges keep theirs.
    device->Clear(0);
    // The slanted edge is x + y = 4. In row 1 the centre at x 3 lies exactly on it and is left
    // out, so the row ends at x 2.
    DrawTriangle(At(0, 0), At(4, 0), At(0, 4));
    EXPECT_EQ(Coverage(), (Rows{"####....", "###.....", "##......", "#.......", "........",
                                "........", "........", "........"}));
}

TEST_F(DrawingRules, TrianglesSharingEdgesDrawEachPixelOnce) {
    // A fan of eight triangles around (4, 4) whose edges run along row 4, column 4 and both
    // diagonals, through pixel centres; added up, every pixel gets exactly one contribution.
    device->SetState(gfx::kStateSourceBlend, gfx::kBlendOne);
    // With both factors at one, a pixel missed by every triangle would stay 0 and one drawn twice
    // would read 0x020202.
    device->SetState(gfx::kStateDestinationBlend, gfx::kBlendOne);
    device->Clear(0);
    const uint32_t one = 0xFF010101;
    // The second vertex is repeated at the end to close the ring, so eight triangles need ten
    // vertices. The outer corners lie beyond the target, so clipping must not disturb the shared
    // edges either.
    gfx::Vertex fan[10] = {At(4, 4, one),   At(14, 4, one), At(14, 14, one), At(4, 14, one),
                           At(-6, 14, one), At(-6, 4, one), At(-6, -6, one), At(4, -6, one),
                           At(14, -6, one), At(14, 4, one)};
    Draw(gfx::kPrimitiveTriangleFan, 8, fan);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, y), 0x010101u) << x << "," << y;
}

TEST_F(DrawingRules, TexelsArePointSampledClampedAndWidenedFromFiveBits) {
    // 4 x 2 texels; red, green and blue fields chosen to show the widening 1 -> 0x08,
    // 16 -> 0x84, 31 -> 0xFF, 0 -> 0.
    auto texel = [](int r, int g, int b) { return uint16_t(0x8000 | r << 10 | g << 5 | b); };
    // Each texel has the alpha bit set, so the blending left on by the fixture shows its colour
    // unchanged.
    std::vector<uint16_t> texels = {texel(1, 0, 0),  texel(16, 1, 0), texel(31, 16, 1), texel(0, 31, 16),
                                    texel(0, 0, 31), texel(31, 0, 0), texel(0, 31, 0),  texel(16, 16, 16)};
    // The top bits of a field are repeated below it: 16 gives 128 | 4 = 0x84, and 31 gives 248 | 7
    // = 0xFF, so full intensity stays full.
    auto widened = [](uint16_t t) {
        auto w = [](uint32_t f) { return f << 3 | f >> 2; };
        return w(t >> 10 & 31) << 16 | w(t >> 5 & 31) << 8 | w(t & 31);
    };
    // Checks the helper itself against a hand-worked value, since the expectations below are
    // computed with it.
    EXPECT_EQ(widened(texel(1, 16, 31)), 0x0884FFu);
    gfx::Texture* texture = MakeTexture(4, 2, texels);
    device->SetTexture(texture);

    // Each texel covers 2 x 2 pixels.
    DrawQuad(0, 0, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(x, y), widened(texels[(y / 2) * 4 + x / 2])) << x << "," << y;

    // u from -0.5 to 1.5 over 8 pixels: texel columns floor(-2 + x), clamped to 0..3.
    DrawQuad(0, 4, 8, 8, 0xFFFFFFFF, 0, 1.5f, 1, -0.5f, 0);
    // u advances by 2 / 8 a pixel, which is one texel of four, starting at texel -2. The columns
    // -2 to 5 are then clamped: the first two fall on 0 and the last two on 3.
    const int columns[8] = {0, 0, 0, 1, 2, 3, 3, 3};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, 4), widened(texels[columns[x]])) << x;
    texture->Release();
}

TEST_F(DrawingRules, ColourIsTextureTimesDiffusePlusSpecularThenBlended) {
    struct Case {
        const char* name;
        int texel;  // -1: no texture
        uint32_t diffuse, specular;
        bool isSpecularEnabled;
        uint32_t sourceBlend, destinationBlend;  // 0: blending off
        uint32_t expected;
    };
    const uint32_t kSrcAlpha = gfx::kBlendSourceAlpha, kInvSrcAlpha = gfx::kBlendInverseSourceAlpha;
    const uint32_t kOne = gfx::kBlendOne;
    // The target holds 0x204060 before each draw.
    const Case cases[] = {
        {"no texture reads white", -1, 0xFF804020, 0, true, 0, 0, 0x804020},
        {"texture x diffuse", 0xFC00, 0xFF808080, 0, true, 0, 0, 0x800000},
        {"plus specular", 0xFC00, 0xFF808080, 0x00101010, true, 0, 0, 0x901010},
        {"saturates", 0xFFFF, 0xFFFFFFFF, 0x00202020, true, 0, 0, 0xFFFFFF},
        {"specular off", 0xFC00, 0xFF808080, 0x00101010, false, 0, 0, 0x800000},
        {"unblended transparent texel keeps its colour", 0x7C00, 0xFFFFFFFF, 0, true, 0, 0, 0xFF0000},
        {"half alpha", 0xFFFF, 0x80C8C8C8, 0, true, kSrcAlpha, kInvSrcAlpha, 0x748494},
        {"opaque over", 0xFC00, 0xFFFFFFFF, 0, true, kSrcAlpha, kInvSrcAlpha, 0xFF0000},
        {"transparent texel leaves the target", 0x0000, 0xFFFFFFFF, 0x00101010, true, kSrcAlpha,
         kInvSrcAlpha, 0x204060},
        {"transparent texel still adds its specular", 0x0000, 0xFFFFFFFF, 0x00101010, true, kOne, kOne,
         0x305070},
        {"adding saturates", 0xFC00, 0xFFFFFFFF, 0, true, kOne, kOne, 0xFF4060},
    };
    for (const Case& c : cases) {
        gfx::Texture* texture = c.texel >= 0 ? MakeTexture(1, 1, {uint16_t(c.texel)}) : nullptr;
        device->SetTexture(texture);
        // Specular and blending are set for each case, so no case inherits them from the one
        // before.
        device->SetState(gfx::kStateSpecularEnable, c.isSpecularEnabled);
        device->SetState(gfx::kStateAlphaBlendEnable, c.sourceBlend != 0);
        // A zero factor only marks blending as off in the table and is never passed to the device.
        if (c.sourceBlend) {
            device->SetState(gfx::kStateSourceBlend, c.sourceBlend);
            device->SetState(gfx::kStateDestinationBlend, c.destinationBlend);
        }
        device->Clear(0x204060);
        DrawQuad(0, 0, 2, 2, c.diffuse, c.specular);
        EXPECT_EQ(Pixel(1, 1), c.expected) << c.name;
        // The centre (2, 2) lies on the quad's right and bottom edges, so it must keep the cleared
        // colour.
        EXPECT_EQ(Pixel(2, 2), 0x204060u) << c.name;
        if (texture) texture->Release();
    }
}

TEST_F(DrawingRules, GouraudColoursAreInterpolatedAtPixelCentres) {
    device->SetState(gfx::kStateAlphaBlendEnable, 0);
    // Red grows from 0 at x 0 to 255 at x 8; pixel x gets round(255 x / 8).
    gfx::Vertex quad[4] = {At(0, 0, 0xFF000000), At(8, 0, 0xFFFF0000), At(8, 8, 0xFFFF0000),
                           At(0, 8, 0xFF000000)};
    Draw(gfx::kPrimitiveTriangleFan, 2, quad);
    // At x 4 the value is 127.5, which rounds up to 0x80. Row 0 lies in the first triangle and
    // most of row 7 in the second, so a different slope in either one would show.
    for (int x = 0; x < 8; ++x)
        for (int y : {0, 3, 7})
            EXPECT_EQ(Pixel(x, y), uint32_t(std::lround(255.0 * x / 8)) << 16) << x << "," << y;
}

TEST_F(DrawingRules, LinesStepAlongTheMajorAxisAndStopBeforeTheLastPixel) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        Rows covered;
    };
    // The number of steps is the longer distance between the rounded end points, and the end pixel
    // is left out. Leftward from 4 to 0 therefore draws 4, 3, 2 and 1. In the steep case x is 0,
    // 1/3 and 2/3 over three rows, rounded to 0, 0 and 1. From 2 to 2.3 both ends round to 2,
    // which leaves no step at all.
    const Case cases[] = {
        {"horizontal", 0, 0, 4, 0, {"####....", "........", "........", "........"}},
        {"leftward", 4, 1, 0, 1, {"........", ".####...", "........", "........"}},
        {"diagonal", 0, 0, 3, 3, {"#.......", ".#......", "..#.....", "........"}},
        {"steep, minor axis rounded", 0, 0, 1, 3, {"#.......", "#.......", ".#......", "........"}},
        {"end points rounded to pixels", 0.4f, 2.6f, 3.4f, 2.6f, {"........", "........", "........", "###....."}},
        {"a point draws nothing", 2, 2, 2.3f, 2.2f, {"........", "........", "........", "........"}},
    };
    for (const Case& c : cases) {
        device->Clear(0);
        DrawLine(At(c.x0, c.y0), At(c.x1, c.y1));
        Rows all = Coverage();
        // No end point lies below row 3, so the tables list only the top four rows.
        Rows top(all.begin(), all.begin() + 4);
        EXPECT_EQ(top, c.covered) << c.name;
    }

    // Colours follow the step's fraction: black to white over four steps.
    device->SetState(gfx::kStateAlphaBlendEnable, 0);
    device->Clear(0);
    // The fractions are 0, 1/4, 1/2 and 3/4, so 63.75, 127.5 and 191.25 round to 0x40, 0x80 and
    // 0xBF. White itself would belong to pixel 4, which is not drawn.
    DrawLine(At(0, 0, 0xFF000000), At(4, 0, 0xFFFFFFFF));
    EXPECT_EQ(Pixel(0, 0), 0x000000u);
    EXPECT_EQ(Pixel(1, 0), 0x404040u);
    EXPECT_EQ(Pixel(2, 0), 0x808080u);
    EXPECT_EQ(Pixel(3, 0), 0xBFBFBFu);
    EXPECT_EQ(Pixel(4, 0), 0x000000u);
}

TEST_F(DrawingRules, RenderTargetTexturesKeepRgb565AndReadBackWidened) {
    gfx::Texture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, gfx::kUsageRenderTarget, gfx::kFormatR5G6B5,
                                    gfx::kPoolDefault, &target),
              gfx::kOk);
    gfx::Surface* backBuffer = nullptr;
    gfx::Surface* surface = nullptr;
    // The back buffer's surface is kept so that it can become the target again below; it is a
    // reference of the test's own, released at the end.
    ASSERT_EQ(device->GetRenderTarget(&backBuffer), gfx::kOk);
    ASSERT_EQ(target->GetSurface(&surface), gfx::kOk);
    // A viewport smaller than the new target makes the reset visible.
    device->SetViewport({0, 0, 2, 2, 0, 1});
    ASSERT_EQ(device->SetRenderTarget(surface, nullptr), gfx::kOk);
    gfx::Viewport viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 4u) << "a new target resets the viewport";

    // 0x123456 keeps 5, 6 and 5 bits: red 2, green 13, blue 10.
    device->Clear(0x123456);
    // The far corner is read to show that the clear reached the whole target.
    EXPECT_EQ(surface->Row16(3)[3], uint16_t(2 << 11 | 13 << 5 | 10));
    // Blending reads the target widened (0x10, 0x34, 0x52): white at alpha 128 gives
    // 128 + 16 x 127 = 136, 128 + 52 x 127 = 154, 128 + 82 x 127 = 169, kept as 17, 38, 21.
    DrawQuad(0, 0, 2, 4, 0x80FFFFFF);
    EXPECT_EQ(surface->Row16(0)[0], uint16_t(17 << 11 | 38 << 5 | 21));

    // Drawn as a texture, the target's texels come back widened from 5 and 6 bits.
    ASSERT_EQ(device->SetRenderTarget(backBuffer, nullptr), gfx::kOk);
    device->SetTexture(target);
    DrawQuad(0, 0, 4, 4);
    // The quad drawn into the target covered only columns 0 and 1, so this texel still holds the
    // clear colour: 2, 13 and 10 widen to 0x10, 0x34 and 0x52.
    EXPECT_EQ(Pixel(3, 3), 0x103452u);
    // The blended texel's 17, 38 and 21 widen to 0x8C, 0x9A and 0xAD.
    EXPECT_EQ(Pixel(0, 0), 0x8C9AADu);
    surface->Release();
    backBuffer->Release();
    // The target is still bound as the texture here, yet the expected count is zero: the binding
    // does not show in it.
    EXPECT_EQ(target->Release(), 0u);
}

}  // namespace
