/*
 * Checks the last step of a plane, from its decoded picture to 16-bit texels. A cache is set up
 * from one character, then DrawPlaneTexels writes it into a plain buffer or DrawPlaneIntoTexture
 * into a locked texture. Palette values are looked up in the colour cache at draw time, direct
 * colours are copied, and transparent dots become 0. Buffers start as 0x1234, so a texel that was
 * not touched differs from one written as transparent.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/resources.h"
#include "tests/platform/graphics_fixture.h"
#include "vdp2/host_color.h"
#include "vdp2/plane_cache.h"
#include "vdp2/plane_texels.h"
#include "vdp2/vdp2.h"

namespace {

// Plane A of 1-word names at 0x10000, name 0 using character 1 (bytes 0x20-0x3F).
std::unique_ptr<PlaneCache> OneCharacterPlane(Vdp2& vdp2, PlaneSource& source, int colorCount) {
    source.vram = vdp2.Vram();
    source.colorCount = uint8_t(colorCount);
    source.mapAddresses[0] = 0x10000;
    vdp2.WriteVram(0x10000, 0x0001, 1);
    auto cache = CreatePlaneCache(true, false);
    // Decodes at once, and no listener is attached, so a test must write its character data before
    // it calls this helper.
    cache->Setup(&source, 0);
    return cache;
}

TEST(PlaneTexels, PaletteDotsAreLookedUpAndTransparentOnesAreZero) {
    Vdp2 vdp2;
    vdp2.WriteRegister(Vdp2Register::RAMCTL, 0x1000, 1);
    vdp2.WriteCram(2 * 3, 0x7C00, 1);  // colour 3
    vdp2.WriteVram(0x20, 0x30, 0);     // dot 0 code 3, dot 1 transparent
    PlaneSource source;
    auto cache = OneCharacterPlane(vdp2, source, 0);
    // A view wider than the plane's row step: pitch is 2 bytes per texel of a 1024-wide texture.
    const int32_t texture = 1024;
    std::vector<uint16_t> texels(size_t(texture) * 600, 0x1234);
    // The view gives its pitch in bytes and its width in texels. The plane is 512 x 512, so the
    // draw must stop there in a 1024 x 600 view.
    DrawPlaneTexels(*cache, vdp2.colorCache, {texels.data(), texture * 2, texture, 600});
    EXPECT_EQ(texels[0], HostColorFromRgb555(0x7C00));
    EXPECT_EQ(texels[1], 0u);
    EXPECT_EQ(texels[size_t(511 * texture + 511)], 0u);
    EXPECT_EQ(texels[512], 0x1234u) << "past the plane's width";
    EXPECT_EQ(texels[size_t(512 * texture)], 0x1234u) << "past the plane's height";
}

TEST(PlaneTexels, DirectColourIsTheValueAndSmallViewsAreCut) {
    Vdp2 vdp2;
    vdp2.WriteVram(0x20, 0x801F, 1);  // console red
    vdp2.WriteVram(0x22, 0x8000, 1);  // black
    PlaneSource source;
    auto cache = OneCharacterPlane(vdp2, source, 3);
    std::vector<uint16_t> texels(4 * 2, 0x1234);
    // The pitch of 8 bytes is four texels, one more than the width, so the second row starts at
    // texel 4 and texel 3 is padding.
    DrawPlaneTexels(*cache, vdp2.colorCache, {texels.data(), 4 * 2, 3, 2});
    EXPECT_EQ(texels[0], 0xFC00u);
    EXPECT_EQ(texels[1], 0x8000u);
    EXPECT_EQ(texels[2], 0u) << "bit 15 clear with transparency on";
    EXPECT_EQ(texels[3], 0x1234u) << "the view is 3 texels wide";
    EXPECT_EQ(texels[4], 0u);
}

}  // namespace

namespace {

class PlaneTexture : public GraphicsTest {};

TEST_F(PlaneTexture, DrawsThroughTheTextureLockAndKeepsALockedTexture) {
    Vdp2 vdp2;
    vdp2.WriteRegister(Vdp2Register::RAMCTL, 0x1000, 1);
    vdp2.WriteCram(2 * 3, 0x03E0, 1);
    vdp2.WriteVram(0x20, 0x03, 0);  // dot 1 of character 1 is colour 3
    PlaneSource source;
    auto cache = OneCharacterPlane(vdp2, source, 0);
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(512, 512, 1, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged, &texture), gfx::kOk);
    EXPECT_EQ(DrawPlaneIntoTexture(*cache, vdp2.colorCache, *texture), gfx::kOk);
    gfx::LockedRect locked;
    // The lock stays open until Unlock below. It keeps the texels pointer usable and makes the
    // second draw fail.
    ASSERT_EQ(texture->Lock(&locked), gfx::kOk);
    const auto* texels = static_cast<const uint16_t*>(locked.bits);
    EXPECT_EQ(texels[0], 0u);
    EXPECT_EQ(texels[1], HostColorFromRgb555(0x03E0));
    // While locked, a draw fails and leaves the picture.
    vdp2.WriteCram(2 * 3, 0x7C00, 1);
    EXPECT_TRUE(gfx::Failed(DrawPlaneIntoTexture(*cache, vdp2.colorCache, *texture)));
    EXPECT_EQ(texels[1], HostColorFromRgb555(0x03E0));
    texture->Unlock();
    // Gives back the reference that CreateTexture handed out.
    texture->Release();
}

}  // namespace
