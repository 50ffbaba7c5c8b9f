#include "tools/headless/headless_display.h"
#include "tools/headless/key_script.h"

#include "platform/graphics/png_file.h"
#include "platform/open_file_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The back-screen program's colour: RGB555 red 11, green 19, blue 5, each shifted left by 3.
constexpr uint32_t kBackScreenColor = 0x589828;

TEST(KeyScript, ReadsFramesPadsAndButtons) {
    KeyScript script;
    std::string error;
    ASSERT_TRUE(ParseKeyScript("# start\n0 1 start\n\n10 2 A b  z # fire\n10 1\n", script, error)) << error;
    const std::vector<KeyScriptLine> expected = {
        {0, 1, 1u << 12}, {10, 2, 1u << 4 | 1u << 5 | 1u << 9}, {10, 1, 0}};
    EXPECT_EQ(script.lines, expected);
}

TEST(KeyScript, NamesTheLineOfEachMistake) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"5", "line 1: needs FRAME PAD [BUTTON...]"},
        {"\nx 1 A", "line 2: the frame is not a whole number: x"},
        {"-1 1 A", "line 1: the frame is not a whole number: -1"},
        {"0 0 A", "line 1: the pad is 1 or 2, not 0"},
        {"0 1 A\n0 1 FIRE", "line 2: no button is called FIRE"},
        {"4 1 A\n3 1 B", "line 2: frame 3 comes before frame 4"},
    };
    for (const auto& c : cases) {
        KeyScript script;
        std::string error;
        EXPECT_FALSE(ParseKeyScript(c.text, script, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

class Display : public ::testing::Test {
protected:
    void PowerOn() {
        std::string error;
        ASSERT_TRUE(session.PowerOn(BOOT_IMAGE, HeadlessSession::Engine::Recompiler, error)) << error;
        ASSERT_TRUE(session.Machine().LoadProgramFile(0x06004000, BACK_SCREEN_PROGRAM, true));
    }
    HeadlessSession session;
};

TEST_F(Display, TheMainLoopPresentsTheBackScreenAtTheWindowedSize) {
    PowerOn();
    HeadlessDisplay display(session);
    std::string error;
    ASSERT_TRUE(display.Run(12, {}, error)) << error;
    // Without sprite swaps every third frame is presented; the first presented frame only
    // takes the display size.
    EXPECT_EQ(display.Window().FrameCount(), 4);
    ASSERT_EQ(display.Window().Width(), 640);
    ASSERT_EQ(display.Window().Height(), 480);
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {320, 240}, {0, 479}, {639, 479}})
        EXPECT_EQ(display.Window().Pixel(x, y), kBackScreenColor) << x << "," << y;
}

// The application's Load Exec command with a chosen program file: the machine loads it at
// 0x06004000 and starts it there, and the picture shows what it draws.
TEST_F(Display, TheLoadExecutableCommandStartsTheChosenProgram) {
    for (bool isLoaded : {false, true}) {
        HeadlessSession booted;
        std::string error;
        ASSERT_TRUE(booted.PowerOn(BOOT_IMAGE, HeadlessSession::Engine::Recompiler, error)) << error;
        HeadlessDisplay display(booted);
        std::vector<std::string> asked;
        SetOpenFileHandler([&](std::string_view title) {
            asked.emplace_back(title);
            return std::string(BACK_SCREEN_PROGRAM);
        });
        display.afterFrame = [&](uint64_t frames) {
            if (frames == 1 && isLoaded)
                display.App().messages->Post({window::kMessageCommand, kCommandLoadExecutable, 0});
        };
        ASSERT_TRUE(display.Run(12, {}, error)) << error;
        SetOpenFileHandler(nullptr);
        EXPECT_EQ(asked.size(), isLoaded ? 1u : 0u);
        for (auto [x, y] : {std::pair{0, 0}, {320, 240}, {639, 479}})
            EXPECT_EQ(display.Window().Pixel(x, y) == kBackScreenColor, isLoaded) << x << "," << y;
    }
}

// A program that writes FBCR 0 once (one-cycle mode, the first write after the reset value
// 0) and then plots in every frame with PTMR 1 has its polygon shown, on either engine: the
// write puts the VDP1 into automatic frame changes.
TEST(OneCycleMode, APlotEachFrameAfterAWriteOfFbcrZeroIsShown) {
    for (HeadlessSession::Engine engine : {HeadlessSession::Engine::Interpreter, HeadlessSession::Engine::Recompiler}) {
        SCOPED_TRACE(engine == HeadlessSession::Engine::Interpreter ? "interpreter" : "recompiler");
        HeadlessSession session;
        std::string error;
        ASSERT_TRUE(session.PowerOn(BOOT_IMAGE, engine, error)) << error;
        ASSERT_TRUE(session.Machine().LoadProgramFile(0x06004000, ONE_CYCLE_PLOT_PROGRAM, true));
        HeadlessDisplay display(session);
        ASSERT_TRUE(display.Run(12, {}, error)) << error;
        ASSERT_EQ(display.Window().Width(), 640);
        // The polygon covers display (0, 0)-(159, 111), output columns 0-319 and the lines
        // above 240; the back screen is black.
        for (auto [x, y] : {std::pair{2, 2}, {160, 120}, {316, 236}}) {
            const uint32_t pixel = display.Window().Pixel(x, y);
            EXPECT_TRUE(pixel >> 16 >= 0xF8 && (pixel & 0xFFFF) == 0) << x << "," << y << ": " << std::hex << pixel;
        }
        EXPECT_EQ(display.Window().Pixel(480, 360), 0u);
    }
}

TEST_F(Display, AKeyScriptHoldsThePadsButtonsFromItsFrameOn) {
    PowerOn();
    HeadlessDisplay display(session);
    KeyScript keys;
    std::string error;
    ASSERT_TRUE(ParseKeyScript("0 1 UP A\n3 1 START\n", keys, error));
    std::vector<std::array<uint8_t, 4>> pads;
    display.afterFrame = [&](uint64_t) {
        std::array<uint8_t, 4> bytes;
        display.App().ReadPads(bytes[0], bytes[1], bytes[2], bytes[3]);
        pads.push_back(bytes);
    };
    ASSERT_TRUE(display.Run(5, keys, error)) << error;
    // Up and A (bits 4 and 2 of the first byte) for frames 0-2, then Start (bit 3) alone;
    // pad 2 is not enabled.
    const std::vector<std::array<uint8_t, 4>> expected = {
        {0xEB, 0xFF, 0xFF, 0xFF}, {0xEB, 0xFF, 0xFF, 0xFF}, {0xEB, 0xFF, 0xFF, 0xFF},
        {0xF7, 0xFF, 0xFF, 0xFF}, {0xF7, 0xFF, 0xFF, 0xFF}};
    EXPECT_EQ(pads, expected);
}

TEST(HeadlessCommand, WritesTheScreenshotOfTheLastPresentedFrame) {
    const std::string path = std::string(VESTREL_BINARY_DIR) + "/headless-display/screenshot.png";
    std::filesystem::remove(path);
    const std::string command = std::string("env -u VESTREL_WINDIR ") + VESTREL_BINARY_DIR +
                                "/bin/vestrel-headless --bios " + BOOT_IMAGE + " --load " + BACK_SCREEN_PROGRAM +
                                "@0x06004000 --frames 12 --screenshot " + path + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(gfx::ReadPngFile(path, &pixels, &width, &height, &error)) << error;
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(pixels.front(), kBackScreenColor);
    EXPECT_EQ(pixels.back(), kBackScreenColor);
}

}  // namespace
