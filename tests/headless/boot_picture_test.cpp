// Through the whole machine: our boot image programs the VDP2 and idles; the screens composed
// as the front end composes them give the picture of the golden file.
#include <gtest/gtest.h>

#include <string>

#include "tests/display/golden_picture.h"
#include "tools/headless/boot_image.h"
#include "tools/headless/headless_session.h"

namespace {

TEST(BootPicture, TheBootImagesVdp2PictureEqualsItsGolden) {
    HeadlessSession session;
    std::string error;
    ASSERT_TRUE(session.PowerOn(std::string(VESTREL_BINARY_DIR) + "/boot/vestrel-boot.bin",
                                HeadlessSession::Engine::Recompiler, error))
        << error;
    SaturnMachine& machine = session.Machine();
    ComposedPicture picture(*machine.vdp2);
    // The checks, then the picture and the idle loops; a frame is presented every third one.
    for (int frame = 0; frame < 120; ++frame) {
        ASSERT_TRUE(session.RunFrame());
        if (frame % 3 == 2) picture.Present();
    }
    ASSERT_EQ(machine.bus->ReadWorkRamHigh(boot_image::kDoneAddress & 0xFFFFF, kSizeLong), 1u);
    std::string candidate;
    const int differences = DifferencesFromGolden(picture, "vdp2/boot", &candidate);
    ASSERT_GE(differences, 0) << "no golden; the frame is in " << candidate;
    EXPECT_EQ(differences, 0);
    // NBG0's solid character in colour 1 (blue), red raised by the colour offset +64.
    EXPECT_EQ(picture.Pixel(0, 0), 0x4000FFu);
    // A hollow character's centre inside window 0 (X 20-299, lines 17-199) shows NBG1's
    // bitmap: dot (25, 17) is colour 1 + (42 / 16) = 3 of the block at entry 256, whose
    // entry 259 holds red 27, green 4.
    EXPECT_EQ(picture.Pixel(25, 17), PixelOf555(27 | 4 << 5));
    // Outside the window a centre shows the back screen.
    EXPECT_EQ(picture.Pixel(9, 17), 0x285050u);
    EXPECT_EQ(picture.Pixel(25, 1), 0x285050u);
}

}  // namespace
