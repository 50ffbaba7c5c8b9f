#include "display/display_app.h"

#include "display/machine_port.h"
#include "machine/saturn_machine.h"
#include "platform/message_box.h"
#include "platform/open_file_dialog.h"
#include "tests/machine/machine_rig.h"
#include "tests/platform/temp_folder.h"
#include "tests/vdp1/vdp1_rig.h"
#include "tests/vdp2/rotation_table.h"
#include "vdp1/vdp1.h"
#include "vdp2/plane_cache.h"
#include "vdp2/vdp2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// A machine that runs no code: it notes the frame timer and the frames presented so far at
// each frame, ends each frame with the VDP1's frame change (or the changes a test scripts),
// and closes the window after the frames it was asked for.
class FakeMachine : public MachinePort {
public:
    int RunMode() const override { return 1; }
    int RunFrame() override {
        starts.push_back(app->ReadTimer());
        presentsBefore.push_back(screen->FrameCount());
        if (failsAt == int(starts.size())) return -1;
        if (onFrame) onFrame(int(starts.size()));
        if (!swaps) RenewFrameBounds(vdp1);
        isFrameChanged = swaps ? swaps->count(int(starts.size())) > 0 : vdp1.ChangeFrame();
        if (starts.size() == frames) app->messages->Post({window::kMessageClose, 0, 0});
        return 0;
    }
    int RunFrameInterpreted() override { return RunFrame(); }
    void ReportFrameRate(float& rate) override { reported.push_back(rate); }
    VideoOutput& Picture() override { return video; }
    bool IsSpriteFrameChanged() const override { return isFrameChanged; }
    bool LoadProgramFile(uint32_t address, const std::string& path, bool run, std::string& error) override {
        loads.push_back({address, path, run});
        if (!loadSucceeds) error = path + " is a folder";
        return loadSucceeds;
    }

    struct Load {
        uint32_t address;
        std::string path;
        bool run;
        bool operator==(const Load&) const = default;
    };
    std::vector<Load> loads;
    bool loadSucceeds = true;
    DisplayApp* app = nullptr;
    window::HeadlessWindow* screen = nullptr;
    Vdp2 vdp2;
    Vdp1 vdp1;
    VideoOutput video{vdp1, vdp2};
    std::optional<std::set<int>> swaps;  // the frames (counted from 1) whose end swaps
    bool isFrameChanged = false;
    std::function<void(int frame)> onFrame;  // what the frame's program does, counted from 1
    size_t frames = 0;
    int failsAt = -1;
    std::vector<uint32_t> starts;
    std::vector<int> presentsBefore;
    std::vector<float> reported;
};

// The application on a fake machine, a window without a screen and a clock that moves only
// while the loop waits (0.1 ms per Sleep(0)); message boxes are recorded.
struct Rig {
    Rig() {
        SetMessageBoxHandler([this](std::string_view text, std::string_view caption) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
        });
        previousInput = input::SetCurrentInputSystem(&keyboard);
        machine.app = &app;
        machine.screen = &screen;
        app.counter = [this] { return now; };
        app.counterFrequency = 10000;
        app.sleep = [this](int milliseconds) { now += milliseconds == 0 ? 1 : 10 * milliseconds; };
        app.timer = AppTimer([this] { return now; }, 10000);
        app.Attach(machine);
    }
    ~Rig() {
        SetMessageBoxHandler(nullptr);
        input::SetCurrentInputSystem(previousInput);
    }
    bool Create() { return app.CreateMainWindow(&screen, new gfx::GraphicsSystem({gfx::HeadlessAdapter()})) == 0; }
    int Run(size_t frames) {
        machine.frames = frames;
        return app.MainLoop();
    }
    void Sprites(std::set<int> swaps) { machine.swaps = std::move(swaps); }
    void Send(window::MessageId id, uintptr_t value = 0, intptr_t data = 0) { app.SendMessage({id, value, data}); }

    int64_t now = 0;
    input::ScriptedInput keyboard;
    input::InputSystem* previousInput = nullptr;
    window::HeadlessWindow screen{{600, 480}};
    FakeMachine machine;
    DisplayApp app;
    std::vector<std::string> boxes;
};

TEST(MainLoop, PresentsOnEverySwapAndAfterThreeFramesWithoutOne) {
    const struct {
        std::set<int> swaps;
        std::vector<int> presentedAfter;  // frames presented once each frame has run
    } cases[] = {
        {{}, {0, 0, 1, 1, 1, 2, 2, 2, 3}},
        {{1, 2}, {1, 2, 2, 2, 3, 3, 3, 4, 4}},
        {{4}, {0, 0, 1, 2, 2, 2, 3, 3, 3}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.Sprites(c.swaps);
        ASSERT_TRUE(rig.Create());
        rig.app.throttle = false;
        EXPECT_EQ(rig.Run(9), 0);
        std::vector<int> presented(rig.machine.presentsBefore.begin() + 1, rig.machine.presentsBefore.end());
        presented.push_back(rig.screen.FrameCount());
        EXPECT_EQ(presented, c.presentedAfter) << "swaps: " << c.swaps.size();
    }
}

// RBG0 computes its coordinates at a screen refresh and skips that render; the main loop's
// preparation after the next emulated frame draws them, so the next presented frame shows
// the screen without waiting for another refresh.
TEST(MainLoop, TheRotationScreenIsDrawnInTheFrameAfterItsCoordinatesAreComputed) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    rig.app.throttle = false;
    Vdp2& vdp2 = rig.machine.vdp2;
    // Every name of the map is character 1, all of colour 5 (red); identity parameters.
    for (auto [offset, value] : {std::pair{0x000u, 0x8000}, {0x0FCu, 1}, {0x020u, 0x10}, {0x02Au, 0x1000},
                                 {0x038u, 0x8000}, {0x0BCu, 2}})
        vdp2.WriteRegister(offset, uint16_t(value), 1);
    for (uint32_t r = 0x050; r <= 0x05E; r += 2) vdp2.WriteRegister(r, 0x0808, 1);
    for (uint32_t i = 0; i < 64; ++i) vdp2.WriteVram(32 + i, 5, 0);
    for (uint32_t i = 0; i < 0x2000; i += 2) vdp2.WriteVram(0x10000 + i, 1, 1);
    vdp2.WriteCram(10, 0x001F, 1);
    WriteRotationTable(vdp2, 0x40000, {});
    std::vector<uint32_t> seen;  // the pixel at (100, 100) of the last presented frame, per frame
    auto pixel = [&] { return rig.screen.Pixels().empty() ? 0u : rig.screen.Pixels()[100 * 640 + 100]; };
    rig.machine.onFrame = [&](int) { seen.push_back(pixel()); };
    rig.Run(9);
    seen.push_back(pixel());
    // Presented frames 3 (the size), 6 (the refresh: render skipped), 9 (drawn by frame 7).
    EXPECT_EQ(seen[6], 0u) << "the refresh's own render is skipped";
    EXPECT_EQ(seen[9], 0xFF0000u);
}

TEST(MainLoop, AFrameWhoseProgramChangesTheVdp1FrameIsPresented) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    rig.app.throttle = false;
    rig.machine.vdp1.WriteVram(0, 0x8000, 1);  // a command table that ends at once
    // Frames 2 and 5 plot and ask for a manual frame change; the change swaps the lists.
    rig.machine.onFrame = [&](int frame) {
        if (frame != 2 && frame != 5) return;
        rig.machine.vdp1.WriteRegister(0x04, 1, 1);
        rig.machine.vdp1.WriteRegister(0x02, 3, 1);
    };
    rig.Run(9);
    std::vector<int> presented(rig.machine.presentsBefore.begin() + 1, rig.machine.presentsBefore.end());
    presented.push_back(rig.screen.FrameCount());
    EXPECT_EQ(presented, (std::vector<int>{0, 1, 1, 1, 2, 2, 2, 3, 3}));
}

TEST(MainLoop, EveryThirdFrameWaitsUntilThreeFramePeriodsHavePassed) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    rig.app.SetFrameWait(166);
    rig.Run(9);
    // Frames 1-2 run at once; the third waits for 3 x 16.6 ms since the loop began, and so on.
    const std::vector<uint32_t>& starts = rig.machine.starts;
    ASSERT_EQ(starts.size(), 9u);
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(starts[1], 0u);
    EXPECT_GE(starts[2], 498u);
    EXPECT_LT(starts[2], 510u);
    EXPECT_EQ(starts[3], starts[2]);
    EXPECT_GE(starts[5] - starts[2], 498u);
    EXPECT_GE(starts[8] - starts[5], 498u);

    // Without the throttle nothing waits.
    Rig free;
    ASSERT_TRUE(free.Create());
    free.Send(window::kMessageCommand, kCommandToggleThrottle);
    free.Run(9);
    EXPECT_EQ(free.machine.starts.back(), 0u);
}

TEST(MainLoop, AnInactiveWindowWaitsForMessagesInsteadOfRunningFrames) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    rig.app.Pause(true);
    // The loop runs no frame while paused; it waits, then takes the resume and runs.
    rig.app.sleep = [&](int milliseconds) {
        EXPECT_EQ(milliseconds, 10);
        rig.app.Pause(false);
    };
    rig.app.throttle = false;
    rig.Run(1);
    EXPECT_EQ(rig.machine.starts.size(), 1u);
}

TEST(MainLoop, AFrameThatCannotRunEndsTheProgramWithItsBox) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    rig.machine.failsAt = 2;
    EXPECT_EQ(rig.Run(100), 0);
    EXPECT_EQ(rig.machine.starts.size(), 2u);
    EXPECT_EQ(rig.boxes, std::vector<std::string>{
                             "Morvanti Saturn|ファイル読み込みエラーが発生しました\n\nアプリケーションを終了します。"});
    EXPECT_EQ(rig.app.device, nullptr);
}

TEST(MainLoop, TheFrameRateLineMeasuresOnlyWhileShown) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    rig.app.SetFrameWait(200);  // 60 ms per three frames: 50 frames a second
    rig.Send(window::kMessageKeyDown, window::kKeyF1 + 3);
    EXPECT_TRUE(rig.app.showsFrameRate);
    rig.Run(60);
    ASSERT_FALSE(rig.machine.reported.empty());
    // The first measurement covers the time since 0.0 of the timer: 51 frames in just over
    // a second.
    EXPECT_NEAR(rig.app.framesPerSecond, 50.0f, 1.5f);
    EXPECT_NEAR(rig.machine.reported[0], rig.app.framesPerSecond / 60.0f, 0.001f);
    EXPECT_NE(rig.app.statusText.find(" / 60 fps Normal-Res OOOOOO 0 \r\n Priority"), std::string::npos)
        << rig.app.statusText;
    // The frames presented after the measurement carry its two lines in opaque yellow at the
    // top, and nothing yellow below them.
    const std::vector<uint32_t>& pixels = rig.screen.Pixels();
    const auto firstRows = pixels.begin() + 20 * rig.screen.Width();
    EXPECT_NE(std::find(pixels.begin(), firstRows, 0xFFFF00u), firstRows);
    EXPECT_EQ(std::find(firstRows, pixels.end(), 0xFFFF00u), pixels.end());
}

TEST(Resolution, TheWindowFollowsTheVdp2DisplaySize) {
    const struct {
        int width, height;
        int outputWidth, outputHeight;
        bool isHiRes, isInterlaced;
    } cases[] = {
        {320, 224, 640, 480, false, false},
        {352, 240, 704, 528, false, false},
        {704, 480, 704, 528, true, true},
        {640, 448, 640, 480, true, true},
        {320, 256, 640, 480, false, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.Create());
        rig.app.ChangeResolution(c.width, c.height);
        EXPECT_EQ(rig.app.device->Parameters().backBufferWidth, uint32_t(c.outputWidth)) << c.width;
        EXPECT_EQ(rig.app.device->Parameters().backBufferHeight, uint32_t(c.outputHeight)) << c.width;
        EXPECT_EQ(rig.screen.client, (window::Size{c.outputWidth, c.outputHeight})) << c.width;
        EXPECT_EQ(rig.screen.position, (window::Size{(1024 - c.outputWidth) / 2, (768 - c.outputHeight) / 2}));
        EXPECT_EQ(rig.app.hiRes, c.isHiRes) << c.width;
        EXPECT_EQ(rig.app.interlace, c.isInterlaced) << c.width;
        gfx::Viewport viewport;
        rig.app.device->GetViewport(&viewport);
        EXPECT_EQ(viewport.width, uint32_t(c.outputWidth));
        EXPECT_TRUE(rig.app.ready);
    }
}

TEST(Resolution, FullscreenDrawsEverySizeIntoTheConfiguredMode) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    rig.app.video->composition.lastWidth = 352;
    rig.app.video->composition.lastHeight = 240;
    rig.Send(window::kMessageCommand, kCommandToggleFullscreen);
    ASSERT_FALSE(rig.app.windowed);
    // The configured 800 x 600 in 16 bits, not the 32-bit mode of that size.
    EXPECT_EQ(rig.app.device->Parameters().backBufferWidth, 800u);
    EXPECT_EQ(rig.app.device->Parameters().backBufferFormat, gfx::kFormatR5G6B5);
    gfx::Viewport viewport;
    rig.app.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 800u);
    EXPECT_EQ(viewport.height, 600u);
    // A left click goes back to the window, at the display's size.
    rig.Send(window::kMessageLeftButtonDown);
    window::Message message;
    ASSERT_TRUE(rig.app.messages->Take(&message));
    rig.app.SendMessage(message);
    EXPECT_TRUE(rig.app.windowed);
    EXPECT_EQ(rig.app.device->Parameters().backBufferWidth, 704u);
    EXPECT_EQ(rig.app.device->Parameters().backBufferHeight, 528u);
}

TEST(Keys, TheNumberKeysToggleTheDisplaySwitchesOnEveryRepeat) {
    Rig rig;
    const struct {
        uint32_t key;
        DisplaySwitch displaySwitch;
    } cases[] = {
        {window::kKey0, kSwitchSprites},    {window::kKey0 + 1, kSwitchNbg0}, {window::kKey0 + 2, kSwitchNbg1},
        {window::kKey0 + 3, kSwitchNbg2},   {window::kKey0 + 4, kSwitchNbg3}, {window::kKey0 + 5, kSwitchRbg0},
        {window::kKey0 + 6, kSwitchRbg1},
    };
    DisplaySwitches& switches = rig.app.video->Switches();
    for (const auto& c : cases) {
        rig.Send(window::kMessageKeyDown, c.key);
        EXPECT_FALSE(switches[c.displaySwitch]) << c.key;
        rig.Send(window::kMessageKeyDown, c.key, window::kRepeatBit);
        EXPECT_TRUE(switches[c.displaySwitch]) << c.key;
    }
    // Keys 7 to 9 and a key held with Alt change nothing.
    for (uint32_t key : {window::kKey0 + 7, window::kKey0 + 9}) rig.Send(window::kMessageKeyDown, key);
    rig.Send(window::kMessageSystemKeyDown, window::kKey0 + 1);
    for (bool isOn : switches) EXPECT_TRUE(isOn);
}

// Key 0 hides the sprites from the picture; the VDP1 still walks its table, ends the plot and
// changes frames as it would with them shown.
TEST(Keys, TheSpriteSwitchHidesTheSpritesWhileTheVdp1RunsOn) {
    uint32_t pixels[2] = {};
    for (bool isShown : {true, false}) {
        Rig rig;
        ASSERT_TRUE(rig.Create());
        rig.app.throttle = false;
        if (!isShown) rig.Send(window::kMessageKeyDown, window::kKey0);
        Vdp1& vdp1 = rig.machine.vdp1;
        rig.machine.vdp2.WriteRegister(Vdp2Register::TVMD, 0x8000, 1);
        rig.machine.vdp2.WriteRegister(Vdp2Register::PRISA, 1, 1);
        // A red polygon over VDP1 (0, 0)-(100, 100), plotted in frame 1 and shown at its end.
        WriteCommandTable(vdp1, {{.ctrl = kPolygon, .colr = 0x801F, .xb = 100, .xc = 100, .yc = 100, .yd = 100}});
        int ends = 0;
        vdp1.drawEnded.Connect([](void* count) { ++*static_cast<int*>(count); }, &ends);
        size_t quads = 0;  // shown once frame 1 has ended
        rig.machine.onFrame = [&](int frame) {
            if (frame == 2)
                for (const Vdp1Renderer::QuadList& list : vdp1.Renderer().displayedLists) quads += list.size();
            if (frame != 1) return;
            vdp1.WriteRegister(0x04, 1, 1);
            vdp1.WriteRegister(0x02, 3, 1);
        };
        rig.Run(4);
        EXPECT_EQ(ends, 1) << isShown;
        EXPECT_EQ(vdp1.EDSR, 1) << "set by the plot, shifted by the frame change";
        EXPECT_EQ(quads, 1u) << isShown;
        pixels[isShown ? 0 : 1] = rig.screen.Pixels()[100 * 640 + 100];
    }
    EXPECT_EQ(pixels[0], 0xF80000u) << "shown: the polygon's red";
    EXPECT_EQ(pixels[1], 0u) << "hidden: the black back screen";
}

TEST(Keys, F3CyclesTheSpriteRoutingAndF4TheFrameRateLine) {
    Rig rig;
    for (int start : {0, 1, 2}) {
        int& routingMode = rig.app.video->Sprites().routingMode;
        routingMode = start;
        std::vector<int> modes;
        for (int press = 0; press < 3; ++press) {
            rig.Send(window::kMessageKeyDown, window::kKeyF1 + 2);
            modes.push_back(routingMode);
        }
        EXPECT_EQ(modes, (std::vector<int>{(start + 1) % 3, (start + 2) % 3, start}));
    }
    rig.Send(window::kMessageKeyDown, window::kKeyF1 + 3);
    EXPECT_TRUE(rig.app.showsFrameRate);
    rig.Send(window::kMessageKeyDown, window::kKeyF1 + 3);
    EXPECT_FALSE(rig.app.showsFrameRate);
}

TEST(Keys, EscapeAndAltXCloseAndAltEnterTogglesFullscreenInTheLoop) {
    const struct {
        window::Message message;
        bool closes;
    } cases[] = {
        {{window::kMessageKeyDown, window::kKeyEscape, 0}, true},
        {{window::kMessageSystemKeyDown, window::kKeyA + 23, 0}, true},
        {{window::kMessageKeyDown, window::kKeyA + 23, 0}, false},
        {{window::kMessageSystemKeyDown, window::kKeyReturn, 0}, false},
        // F9 opens the device dialog, which the Esc that follows cancels.
        {{window::kMessageKeyDown, window::kKeyF1 + 8, 0}, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.Create());
        rig.app.throttle = false;
        rig.app.messages->Post(c.message);
        if (c.message.value == window::kKeyF1 + 8) rig.app.messages->Post({window::kMessageKeyDown, window::kKeyEscape, 0});
        rig.Run(3);
        EXPECT_EQ(rig.machine.starts.size(), c.closes ? 0u : 3u) << c.message.value;
        if (c.message.value == window::kKeyReturn) {
            EXPECT_TRUE(rig.screen.isFullscreen);
        }
    }
}

TEST(Keys, DeactivationReleasesThePadsUntilActivation) {
    Rig rig;
    Settings settings;
    settings.pad2Enabled = true;
    rig.app.ApplyInputSettings(settings);
    ASSERT_TRUE(rig.Create());
    rig.keyboard.SetKey(44, true);  // Z: A on both pads
    uint8_t bytes[4];
    rig.app.ReadPads(bytes[0], bytes[1], bytes[2], bytes[3]);
    EXPECT_EQ(bytes[0], 0xFB);
    EXPECT_EQ(bytes[2], 0xFB);
    rig.Send(window::kMessageActivate, 0);
    rig.app.ReadPads(bytes[0], bytes[1], bytes[2], bytes[3]);
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 4)), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    rig.Send(window::kMessageActivate, 1);
    rig.app.ReadPads(bytes[0], bytes[1], bytes[2], bytes[3]);
    EXPECT_EQ(bytes[0], 0xFB);
}

// F7 is the window menu's "Single step": it stops the application time and then steps it;
// the emulation and the drawing go on.
TEST(Keys, F7StepsTheApplicationTimeWhileTheFramesRunOn) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    rig.app.throttle = false;
    rig.now = 20000;
    const float time = rig.app.timer.AppTime();
    for (int press = 0; press < 3; ++press) rig.app.messages->Post({window::kMessageKeyDown, window::kKeyF1 + 6, 0});
    rig.Run(6);
    EXPECT_EQ(rig.machine.starts.size(), 6u);
    EXPECT_EQ(rig.screen.FrameCount(), 2);
    EXPECT_FALSE(rig.app.frameMoving);
    EXPECT_TRUE(rig.app.singleStep);
    EXPECT_TRUE(rig.app.timer.IsStopped());
    rig.now += 50000;
    EXPECT_NEAR(rig.app.timer.AppTime(), time + 0.2f, 1e-4f) << "stopped by the first press, two steps after";
}

// Command 40012 turns the throttle off and on and keeps the menu item's check mark with it.
TEST(Commands, TheThrottleCommandTogglesTheThrottleAndItsCheckMark) {
    Rig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.app.throttle);
    for (bool isOn : {false, true, false}) {
        rig.Send(window::kMessageCommand, kCommandToggleThrottle);
        EXPECT_EQ(rig.app.throttle, isOn);
        EXPECT_EQ(rig.screen.IsMenuItemChecked(kCommandToggleThrottle), isOn);
    }
    EXPECT_FALSE(rig.screen.IsMenuItemChecked(kCommandLoadExecutable));
}

// Command 40013 asks for a program file and loads it at 0x06004000 to run; nothing is loaded
// when the user cancels, and a file that cannot be loaded gets a box.
TEST(Commands, LoadExecutableLoadsTheChosenFileAtItsAddressAndStartsIt) {
    const struct {
        const char* chosen;
        bool loadSucceeds;
        size_t loads;
        size_t boxes;
    } cases[] = {
        {"/tmp/programs/demo.bin", true, 1, 0},
        {"", true, 0, 0},
        {"/tmp/programs/folder", false, 1, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.Create());
        std::vector<std::string> titles;
        SetOpenFileHandler([&](std::string_view title) {
            titles.emplace_back(title);
            return std::string(c.chosen);
        });
        rig.machine.loadSucceeds = c.loadSucceeds;
        rig.Send(window::kMessageCommand, kCommandLoadExecutable);
        SetOpenFileHandler(nullptr);
        EXPECT_EQ(titles, std::vector<std::string>{"Open"}) << c.chosen;
        ASSERT_EQ(rig.machine.loads.size(), c.loads) << c.chosen;
        if (c.loads) {
            EXPECT_EQ(rig.machine.loads[0], (FakeMachine::Load{0x06004000, c.chosen, true}));
        }
        ASSERT_EQ(rig.boxes.size(), c.boxes) << c.chosen;
        if (c.boxes) {
            EXPECT_EQ(rig.boxes[0], "Morvanti Saturn|The program was not loaded: /tmp/programs/folder is a folder.");
        }
        EXPECT_TRUE(rig.app.ready) << c.chosen;
    }

    // Without a machine nothing is asked.
    DisplayApp detached;
    bool isAsked = false;
    SetOpenFileHandler([&](std::string_view) {
        isAsked = true;
        return std::string("/tmp/programs/demo.bin");
    });
    detached.SendMessage({window::kMessageCommand, kCommandLoadExecutable, 0});
    SetOpenFileHandler(nullptr);
    EXPECT_FALSE(isAsked);
}

TEST(StatusLine, MarksEachSwitchAndNamesTheResolution) {
    DisplaySwitches switches;
    switches.fill(true);
    switches[kSwitchRbg1] = false;
    const std::string text = FormatStatusText(59.94, false, switches, 30, {1, 2, 3, 4, 5});
    EXPECT_EQ(text, "59.94 / 60 fps Normal-Res OOOOO- 30 \r\n Priority1 2 3 4 5");
}

TEST(Listener, ThePictureListensToTheVdp2AndHandsThePerGameFrameWaitToTheLoop) {
    Rig rig;
    ASSERT_EQ(rig.machine.vdp2.listener, &rig.machine.video.composition);
    rig.machine.vdp2.listener->SetFrameWait(166);
    EXPECT_EQ(rig.app.framePeriod, 166);
}

TEST(Lifecycle, TheApplicationPresentsThePictureUntilItGoes) {
    FakeMachine machine;
    {
        DisplayApp app;
        app.Attach(machine);
        EXPECT_EQ(app.video, &machine.video);
        EXPECT_TRUE(machine.video.composition.changeResolution);
        EXPECT_EQ(app.windowTitle, "Morvanti Saturn");
    }
    // The picture stays with the machine, listening, and no longer calls the application.
    EXPECT_EQ(machine.vdp2.listener, &machine.video.composition);
    EXPECT_FALSE(machine.video.composition.changeResolution);
    EXPECT_FALSE(machine.video.composition.frameWaitChanged);
}

}  // namespace

namespace {

// The real machine's port hands the rate the main loop measured on to the machine.
class RateMachine : public SaturnMachine {
public:
    using SaturnMachine::SaturnMachine;
    void ReportFrameRate(float* rate) override { rates.push_back(*rate); }
    std::vector<float> rates;
};

TEST(SaturnMachinePortTest, TheMeasuredFrameRateReachesTheMachine) {
    TempFolder folder;
    ScopedCurrentFolder current{folder.path};
    RateMachine machine("BIOS.BIN");
    SaturnMachinePort port(machine);
    float rate = 0.5f;
    port.ReportFrameRate(rate);
    EXPECT_EQ(machine.rates, std::vector<float>{0.5f});
    // The machine's own keeps nothing and fails nothing, with a rate or without.
    machine.SaturnMachine::ReportFrameRate(&rate);
    machine.SaturnMachine::ReportFrameRate(nullptr);
}

// Load Exec on the real machine, its saves in the user folder: a program goes in at
// 0x06004000 only when it holds a byte and ends inside work RAM high; any other is refused,
// with a box that names the file and its size, before a byte is written, and the saves keep
// their bytes whatever the file held.
using LoadExecutableOnTheMachine = MachineTest;

TEST_F(LoadExecutableOnTheMachine, OnlyAProgramThatEndsInWorkRamHighIsLoaded) {
    constexpr uint64_t kRoom = 0x06100000 - 0x06004000;
    const std::string program = current / "PROG.BIN";
    const auto tooLarge = [&](uint64_t size) {
        return "Morvanti Saturn|The program was not loaded: " + program + " holds " + std::to_string(size) +
               " bytes, but work RAM high holds only 1032192 bytes from 0x06004000 to its end at 0x060FFFFF.";
    };
    const struct {
        uint64_t size;
        std::string box;  // none when it is loaded
    } cases[] = {
        {0, "Morvanti Saturn|The program was not loaded: " + program + " is empty (0 bytes)."},
        {1, ""},
        {kRoom, ""},
        {kRoom + 1, tooLarge(kRoom + 1)},
        {2 << 20, tooLarge(2 << 20)},
        {36 << 20, tooLarge(36 << 20)},
    };
    const std::string user = windows / "profiles/saturn";
    std::filesystem::create_directories(user);
    std::string saves(0x10000, '\0');
    for (size_t i = 0; i < saves.size(); ++i) saves[i] = char(i * 7);
    WriteFile(user + "/BKRAM1.BIN", saves);
    WriteFile(user + "/SMEM.BIN", "\x11\x22\x33\x44");
    WriteBios(BiosImage::Spinning());
    input::ScriptedInput keyboard;
    input::InputSystem* previousInput = input::SetCurrentInputSystem(&keyboard);
    SetOpenFileHandler([&](std::string_view) { return program; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The bytes a program would leave in the saves, had it run on past work RAM high.
        WriteFile(program, std::string(c.size, '\x17'));
        SaturnMachine& built = PoweredOn(1);
        SaturnMachinePort port(built);
        {
            DisplayApp app;
            app.Attach(port);
            app.SendMessage({window::kMessageCommand, kCommandLoadExecutable, 0});
        }
        const bool isLoaded = c.box.empty();
        EXPECT_EQ(shown, isLoaded ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(built.master->PC, isLoaded ? 0x06004000u : 0x100u);
        EXPECT_EQ(built.bus->Read(0x06004000, kSizeByte), isLoaded ? 0x17u : 0u);
        if (c.size < kRoom) {
            EXPECT_EQ(built.bus->Read(0x06004000 + uint32_t(c.size), kSizeByte), 0u);
        }
        EXPECT_EQ(built.bus->Read(0x060FFFFF, kSizeByte), c.size == kRoom ? 0x17u : 0u);
        machine.reset();
        EXPECT_TRUE(ReadFile(user + "/BKRAM1.BIN") == saves);
        EXPECT_EQ(ReadFile(user + "/SMEM.BIN"), "\x11\x22\x33\x44");
        shown.clear();
    }
    SetOpenFileHandler(nullptr);
    input::SetCurrentInputSystem(previousInput);
}

}  // namespace
