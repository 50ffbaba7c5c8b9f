// gfx-scene's picture matches the golden file byte for byte, and the golden file holds what
// the drawing rules give at a few telling pixels.
#include "platform/graphics/png_file.h"

#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kGolden = std::string(VESTREL_SOURCE_DIR) + "/tests/golden/gfx/scene.png";

TEST(GraphicsScene, TheToolDrawsTheGoldenPicture) {
    TempFolder folder;
    std::string out = folder / "scene.png";
    std::string command = std::string(VESTREL_BINARY_DIR) + "/bin/gfx-scene " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string golden = ReadFile(kGolden);
    ASSERT_FALSE(golden.empty());
    EXPECT_TRUE(ReadFile(out) == golden) << "gfx-scene's output differs from " << kGolden;
}

TEST(GraphicsScene, TheGoldenPictureFollowsTheRules) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(gfx::ReadPngFile(kGolden, &pixels, &width, &height, &error)) << error;
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 192);
    auto at = [&](int x, int y) { return pixels[size_t(y) * width + x]; };
    // Background 0x203040; the checkerboard's cells are 8 x 8 pixels, white at (0, 0).
    EXPECT_EQ(at(8, 8), 0xFFFFFFu);
    EXPECT_EQ(at(16, 8), 0xFF0000u);
    // Its last texel is transparent: there only the background lies under the yellow quad.
    EXPECT_EQ(at(71, 71), at(100, 90));
    // Darkened to half and green added: 128, 128 + 64, 128.
    EXPECT_EQ(at(80, 8), 0x80C080u);
    // The Gouraud quad's corner pixel has the corner's colour.
    EXPECT_EQ(at(152, 8), 0xFF0000u);
    // Yellow at alpha 128 over the background: 128 + 32 x 127, 128 + 48 x 127, 64 x 127.
    EXPECT_EQ(at(100, 90), 0x909820u);
    // Added with specular 0x202020: a red texel saturates red; the transparent one adds
    // its specular alone.
    EXPECT_EQ(at(16, 110), 0xFF5060u);
    EXPECT_EQ(at(71, 173), 0x405060u);
    // The render target's dark blue keeps 5 bits: 0x80 stays 0x84 after widening (16 -> 0x84).
    EXPECT_EQ(at(89, 111), 0x000084u);
}

}  // namespace
