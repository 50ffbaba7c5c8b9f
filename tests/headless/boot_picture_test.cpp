// Through the whole machine and the emulator's own main loop: our boot image programs the VDP2
// and idles; the last presented frame, composed at the window's 640 x 480, equals the golden
// file.
#include <gtest/gtest.h>

#include <string>

#include "tests/display/golden_picture.h"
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
}

}  // namespace
