// Through the whole machine and the emulator's own main loop: our boot image programs the VDP2
// and the VDP1 and idles; the last presented frame, composed at the window's 640 x 480, equals
// the golden file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/video/golden_picture.h"
#include "tools/headless/boot_image.h"
#include "tools/headless/headless_display.h"
#include "tools/headless/headless_session.h"

namespace {

// One run of the checks, then the picture and the idle loops, with the given frames drawn.
struct BootRun {
    int presented = 0;
    int differences = -1;  // from the golden; -1 without one
    std::string candidate;
    std::vector<uint32_t> pixels;
    int width = 0;
    std::string master, slave;  // the register lines, with the instruction counts
    std::vector<uint16_t> spriteStatus;  // EDSR after each frame
    std::vector<uint32_t> results;       // the result table
    bool isDone = false;

    uint32_t Pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

BootRun RunBoot(HeadlessDisplay::Drawing drawing) {
    HeadlessSession session;
    std::string error;
    EXPECT_TRUE(session.PowerOn(BOOT_IMAGE, HeadlessSession::Engine::Recompiler, error)) << error;
    HeadlessDisplay display(session);
    display.drawing = drawing;
    BootRun run;
    SaturnMachine& machine = session.Machine();
    display.afterFrame = [&](uint64_t) { run.spriteStatus.push_back(machine.vdp1->EDSR); };
    EXPECT_TRUE(display.Run(120, KeyScript{}, error)) << error;
    run.presented = display.Window().FrameCount();
    if (run.presented > 0) run.differences = DifferencesFromGolden(display.Window(), "headless/boot", &run.candidate);
    run.pixels = display.Window().Pixels();
    run.width = display.Window().Width();
    run.master = session.MasterRegisterLine();
    run.slave = session.SlaveRegisterLine();
    for (uint32_t address = boot_image::kResults;
         address < boot_image::kFirstEntry + boot_image::kItemCount * boot_image::kEntrySize; address += 4)
        run.results.push_back(machine.bus->ReadWorkRamHigh(address & 0xFFFFF, kSizeLong));
    run.isDone = machine.bus->ReadWorkRamHigh(boot_image::kDoneAddress & 0xFFFFF, kSizeLong) == 1;
    return run;
}

TEST(BootPicture, TheMainLoopsLastFrameOfTheBootImageEqualsItsGolden) {
    const BootRun frame = RunBoot(HeadlessDisplay::Drawing::kEveryFrame);
    ASSERT_TRUE(frame.isDone);
    ASSERT_GE(frame.differences, 0) << "no golden; the frame is in " << frame.candidate;
    EXPECT_EQ(frame.differences, 0);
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

// A run that draws nothing presents nothing, and one that draws only what its last presented
// frame needs gives the same last frame; the machine runs the same in all three (the VDP1
// still ends its plots, the CPUs run the same instructions).
TEST(BootPicture, FramesNobodyLooksAtAreNotDrawnAndTheMachineRunsTheSame) {
    const BootRun every = RunBoot(HeadlessDisplay::Drawing::kEveryFrame);
    ASSERT_TRUE(every.isDone);
    EXPECT_GE(every.presented, 40);
    EXPECT_TRUE(std::count_if(every.spriteStatus.begin(), every.spriteStatus.end(),
                              [](uint16_t status) { return status != 0; }) > 0)
        << "a plot ended";

    const BootRun none = RunBoot(HeadlessDisplay::Drawing::kNone);
    EXPECT_EQ(none.presented, 0);

    const BootRun last = RunBoot(HeadlessDisplay::Drawing::kLastFrame);
    EXPECT_GE(last.presented, 1);
    EXPECT_LE(last.presented, 3);
    EXPECT_EQ(last.differences, 0) << last.candidate;

    for (const BootRun* run : {&none, &last}) {
        EXPECT_TRUE(run->isDone);
        EXPECT_EQ(run->master, every.master);
        EXPECT_EQ(run->slave, every.slave);
        EXPECT_EQ(run->spriteStatus, every.spriteStatus);
        EXPECT_EQ(run->results, every.results);
    }
}

}  // namespace
