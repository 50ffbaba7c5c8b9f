// Through the whole machine and the emulator's own main loop: our boot image programs the VDP2
// and the VDP1 and idles; the last presented frame, composed at the window's 640 x 480, equals
// the golden file.
#include <gtest/gtest.h>

#include <string>

#include "tests/video/golden_picture.h"
#include "tools/headless/boot_image.h"
#include "tools/headless/headless_display.h"
#include "tools/headless/headless_session.h"

namespace {

TEST(BootPicture, TheMainLoopsLastFrameOfTheBootImageEqualsItsGolden) {
    HeadlessSession session;
    std::string error;
    ASSERT_TRUE(session.PowerOn(BOOT_IMAGE, HeadlessSession::Engine::Recompiler, error)) << error;
    HeadlessDisplay display(session);
    // The checks, then the picture and the idle loops.
    ASSERT_TRUE(display.Run(120, KeyScript{}, error)) << error;
    ASSERT_EQ(session.Machine().bus->ReadWorkRamHigh(boot_image::kDoneAddress & 0xFFFFF, kSizeLong), 1u);
    const window::HeadlessWindow& frame = display.Window();
    std::string candidate;
    const int differences = DifferencesFromGolden(frame, "headless/boot", &candidate);
    ASSERT_GE(differences, 0) << "no golden; the frame is in " << candidate;
    EXPECT_EQ(differences, 0);
    // The 320 x 224 display drawn at 640 x 480: display dot (x, y) covers output column 2x
    // and the output lines whose centres fall in line y (y x 480 / 224 onwards).
    // NBG0's solid character in colour 1 (blue), red raised by the colour offset +64.
    EXPECT_EQ(frame.Pixel(0, 0), 0x4000FFu);
    // A hollow character's centre inside window 0 (X 20-299, lines 17-199) shows NBG1's
    // bitmap: dot (25, 17) is colour 1 + (42 / 16) = 3 of the block at entry 256, whose
    // entry 259 holds red 27, green 4.
    EXPECT_EQ(frame.Pixel(50, 37), PixelOf555(27 | 4 << 5));
    // Outside the window a centre shows the back screen: dots (9, 17) and (25, 1).
    EXPECT_EQ(frame.Pixel(18, 37), 0x285050u);
    EXPECT_EQ(frame.Pixel(50, 3), 0x285050u);
    // The green polygon of sprite list 1 (priority 1, drawn after NBG1 at 1 and before NBG0
    // at 2) covers VDP1 (96, 48)-(223, 175), output (192, 102)-(447, 375): it shows in the
    // centre of the hollow character at cell (14, 7), dot (118, 60), and NBG0's solid
    // character at cell (13, 7) lies above it.
    EXPECT_EQ(frame.Pixel(236, 130), 0x00F800u);
    EXPECT_EQ(frame.Pixel(220, 130), 0x4000FFu);
    // The Gouraud polygon of list 0 (priority 3, above both) at its vertex A, VDP1 (200, 20),
    // output (400, 42): grey 128 with red raised by (31 - 16) x 8 and blue lowered by 128.
    EXPECT_EQ(frame.Pixel(400, 42), 0xF88000u);
}

}  // namespace
