/*
 * Drives DisplayFramework through creation, rendering, device loss, fullscreen toggles, pausing
 * and closing against a headless window and software adapters described as plain data. A recording
 * subclass logs its hooks, the fixture catches message boxes as strings, and the tests compare
 * those logs with the framework's state and the window's pixels. Messages go in through
 * SendMessage and take effect before it returns, so checks follow directly. Tests that measure
 * application time swap in a timer whose clock is a local variable. The last test needs no
 * framework and checks only the error texts.
 */
#include "display/display_framework.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A framework whose hooks write down when they run.
class RecordingFramework : public DisplayFramework {
public:
    gfx::Result OnCreate() override { return Note("create"); }
    gfx::Result OnDeviceCreated() override { return Note("created"); }
    gfx::Result OnDeviceReset() override { return Note("reset"); }
    gfx::Result PrepareFrame() override { return Note("prepare"); }
    // The colour is a marker: finding 0x123456 in the window later shows that this back buffer was
    // the one presented. The hook needs a live device.
    gfx::Result DrawFrame() override {
        device->Clear(0x123456);
        return Note("draw");
    }
    gfx::Result OnDeviceLost() override { return Note("lost"); }
    gfx::Result OnDeviceDestroyed() override { return Note("destroyed"); }
    gfx::Result OnShutdown() override { return Note("shutdown"); }

    // Logs the hook's name and reports success, so no hook makes the framework fail and any error
    // code comes from the framework itself.
    gfx::Result Note(const char* hook) {
        hooks.push_back(hook);
        return gfx::kOk;
    }
    // Grows for the framework's whole life. Tests clear it after set-up so that a comparison
    // covers only the step being tested.
    std::vector<std::string> hooks;
};

// Builds an adapter from a mode list and device types. The desktop mode stays 1280 x 1024 in
// X8R8G8B8 whatever modes are passed, so a test may have a desktop mode that its own list lacks.
gfx::AdapterInfo Adapter(std::vector<gfx::DisplayMode> modes, std::vector<gfx::DeviceTypeInfo> types) {
    gfx::AdapterInfo adapter;
    adapter.description = "test adapter";
    adapter.desktopMode = {1280, 1024, 60, gfx::kFormatX8R8G8B8};
    adapter.modes = std::move(modes);
    adapter.deviceTypes = std::move(types);
    return adapter;
}

class Framework : public ::testing::Test {
protected:
    // The handler is shared by all frameworks in the process, not tied to the fixture's own one,
    // so boxes raised by a second framework in a test are also collected here. Each is stored as
    // caption, a bar, then text.
    Framework() {
        SetMessageBoxHandler([this](std::string_view text, std::string_view caption) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
        });
    }
    // The handler captures this fixture, so it must be removed before the members go. The
    // destructor body runs ahead of member destruction, which gives that order.
    ~Framework() override { SetMessageBoxHandler(nullptr); }

    gfx::Result Create(std::vector<gfx::AdapterInfo> adapters) {
        return framework.CreateMainWindow(&screen, new gfx::GraphicsSystem(std::move(adapters)));
    }
    // Takes messages off the queue until it meets a quit, so it consumes what it reads: a second
    // call does not see the same quit again. A framework with no queue counts as no quit.
    bool QuitWasPosted() {
        window::Message message;
        while (framework.messages && framework.messages->Take(&message))
            if (message.id == window::kMessageQuit) return true;
        return false;
    }

    // Declared ahead of the framework that is given a pointer to it. Members are destroyed in
    // reverse order, so the window outlives the framework.
    window::HeadlessWindow screen{{100, 100}};
    RecordingFramework framework;
    std::vector<std::string> boxes;
};

// Unsorted on purpose: it mixes formats, repeats 640 x 480 at 60 and 75 Hz, and includes one size
// that is too small, so filtering, merging and sorting all have something to do.
const std::vector<gfx::DisplayMode> kDesktopModes = {
    {640, 480, 60, gfx::kFormatX8R8G8B8}, {640, 480, 75, gfx::kFormatX8R8G8B8}, {800, 600, 60, gfx::kFormatX8R8G8B8},
    {640, 480, 60, gfx::kFormatR5G6B5},   {320, 200, 60, gfx::kFormatR5G6B5},   {1280, 1024, 60, gfx::kFormatX8R8G8B8}};

TEST_F(Framework, EnumerationKeepsDistinctModesSortedAndDefaultsToTheFirstSixteenBit640x480) {
    ASSERT_EQ(Create({Adapter(kDesktopModes, gfx::SoftwareDeviceTypes())}), gfx::kOk);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(framework.adapterCount, 1u);
    const AdapterEntry& adapter = framework.adapters[0];
    ASSERT_EQ(adapter.deviceCount, 2u);
    const DeviceEntry& hal = adapter.devices[0];
    EXPECT_EQ(hal.description, "HAL");
    EXPECT_EQ(adapter.devices[1].description, "REF");
    // 320 x 200 is too low; the two refresh rates of 640 x 480 give one entry.
    ASSERT_EQ(hal.modeCount, 4u);
    // Sizes rise, and at 640 x 480 the 16-bit format comes ahead of the 32-bit one, although the
    // adapter lists them the other way round. That puts the 16-bit mode at index 0, the default
    // checked below.
    const uint32_t order[4][3] = {{640, 480, gfx::kFormatR5G6B5},
                                  {640, 480, gfx::kFormatX8R8G8B8},
                                  {800, 600, gfx::kFormatX8R8G8B8},
                                  {1280, 1024, gfx::kFormatX8R8G8B8}};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(hal.modes[m].width, order[m][0]) << m;
        EXPECT_EQ(hal.modes[m].height, order[m][1]) << m;
        EXPECT_EQ(uint32_t(hal.modes[m].format), order[m][2]) << m;
        EXPECT_EQ(hal.modes[m].behaviour, gfx::kCreateSoftwareVertexProcessing | gfx::kCreateMultithreaded);
    }
    EXPECT_EQ(hal.currentMode, 0u);
    EXPECT_TRUE(hal.canDoWindowed);
    EXPECT_TRUE(framework.windowed);
    EXPECT_EQ(adapter.currentDevice, 0u);

    // Created windowed at the creation size, hooks in order, the window centred.
    EXPECT_EQ(framework.hooks, (std::vector<std::string>{"create", "created", "reset"}));
    EXPECT_TRUE(framework.active);
    EXPECT_TRUE(framework.ready);
    EXPECT_EQ(framework.device->BackBuffer().Width(), 600);
    EXPECT_EQ(framework.device->BackBuffer().Height(), 480);
    EXPECT_EQ(screen.title, "D3D8 Application");
    // The centre is worked out on a 1024 x 768 screen, not on the adapter's 1280 x 1024 desktop
    // mode, giving position 212, 144.
    EXPECT_EQ(screen.position, (window::Size{(1024 - 600) / 2, (768 - 480) / 2}));
    EXPECT_EQ(screen.minimumSize, (window::Size{100, 100}));
}

// An adapter of more formats than the format list holds: the modes of the formats past the
// list are left out, and every kept mode has its format's behaviour.
TEST_F(Framework, ModesOfFormatsPastTheFullFormatListAreLeftOut) {
    // With the desktop format there are 31 formats for 20 places. The list keeps X8R8G8B8 and
    // formats 100 to 118; the modes of formats 119 to 129 drop out.
    constexpr uint32_t kFirstExtra = 100, kExtraFormats = 30, kListedFormats = 20;
    std::vector<gfx::DisplayMode> modes = {{640, 480, 60, gfx::kFormatX8R8G8B8}};
    std::vector<gfx::DeviceTypeInfo> types = gfx::SoftwareDeviceTypes();
    for (uint32_t f = kFirstExtra; f < kFirstExtra + kExtraFormats; ++f) {
        modes.push_back({640, 480, 60, gfx::Format(f)});
        // Both device types accept the extra formats, so a missing mode can only come from the
        // full list and not from a device refusing the format.
        for (gfx::DeviceTypeInfo& type : types) type.formats.push_back(gfx::Format(f));
    }
    ASSERT_EQ(Create({Adapter(modes, types)}), gfx::kOk);
    const AdapterEntry& adapter = framework.adapters[0];
    ASSERT_EQ(adapter.deviceCount, 2u);
    for (uint32_t d = 0; d < adapter.deviceCount; ++d) {
        const DeviceEntry& device = adapter.devices[d];
        // The desktop format first, then the extra formats in the order the adapter lists them.
        ASSERT_EQ(device.modeCount, kListedFormats);
        for (uint32_t m = 0; m < device.modeCount; ++m) {
            const uint32_t format = device.modes[m].format;
            EXPECT_TRUE(format == gfx::kFormatX8R8G8B8 ||
                        (format >= kFirstExtra && format < kFirstExtra + kListedFormats - 1))
                << format;
            // Behaviour is found per format, so a mode whose format had no place in the list would
            // have none to take.
            EXPECT_EQ(device.modes[m].behaviour, gfx::kCreateSoftwareVertexProcessing | gfx::kCreateMultithreaded);
        }
    }
}

TEST_F(Framework, NoUsableDeviceEndsWithTheBoxBeforeTheWindowIsMade) {
    struct Case {
        const char* name;
        gfx::AdapterInfo adapter;
    };
    std::vector<gfx::DeviceTypeInfo> onlyTrueColour = gfx::SoftwareDeviceTypes();
    // No mode in kDesktopModes uses A8R8G8B8, so accepting only that format refuses them all.
    for (auto& type : onlyTrueColour) type.formats = {gfx::kFormatA8R8G8B8};
    const Case cases[] = {
        {"only small modes", Adapter({{320, 200, 60, gfx::kFormatR5G6B5}, {256, 240, 60, gfx::kFormatR5G6B5}},
                                     gfx::SoftwareDeviceTypes())},
        {"both device types refuse every format", Adapter(kDesktopModes, onlyTrueColour)},
    };
    // The same framework is used for all the attempts, so a failed creation has to leave it fit
    // for another try.
    for (const Case& c : cases) {
        boxes.clear();
        EXPECT_EQ(framework.CreateMainWindow(&screen, new gfx::GraphicsSystem({c.adapter})), kErrorNoCompatibleDevices)
            << c.name;
        // The Japanese text says that no device supporting Direct3D was found and that the
        // application will close.
        EXPECT_EQ(boxes, std::vector<std::string>{"D3D8 Application|Direct3Dに対応した装置を見つけることができ\n"
                                                  "ませんでした。\n\nアプリケーションを終了します。"})
            << c.name;
        EXPECT_EQ(framework.graphics, nullptr);
    }
    // A null graphics system gets its own error code, distinct from having a system with no usable
    // device.
    EXPECT_EQ(framework.CreateMainWindow(&screen, nullptr), kErrorNoDirect3D);
    EXPECT_EQ(framework.mainWindow, nullptr);
    EXPECT_EQ(screen.title, "") << "the window was never taken";
}

TEST_F(Framework, AReferenceDeviceAloneWarnsAndCarriesOn) {
    // Index 1 is the reference type, REF; index 0, the HAL, is left out.
    std::vector<gfx::DeviceTypeInfo> types = {gfx::SoftwareDeviceTypes()[1]};
    ASSERT_EQ(Create({Adapter(kDesktopModes, types)}), gfx::kOk);
    EXPECT_EQ(boxes, std::vector<std::string>{"D3D8 Application|Could not find any device that supports Direct3D "
                                              "in hardware.\n\nアプリケーションを終了します。\n"});
    EXPECT_FALSE(QuitWasPosted()) << "a warning leaves the window open";
    EXPECT_EQ(framework.CurrentDevice().description, "REF");
    EXPECT_NE(framework.device, nullptr);

    // A hardware type that cannot render windowed: its own warning.
    RecordingFramework second;
    std::vector<gfx::DeviceTypeInfo> fullscreenHal = gfx::SoftwareDeviceTypes();
    // Clearing caps2 removes the capability bit for windowed rendering from the HAL entry only;
    // the reference type keeps its own caps.
    fullscreenHal[0].caps.caps2 = 0;
    boxes.clear();
    window::HeadlessWindow other({100, 100});
    ASSERT_EQ(second.CreateMainWindow(&other, new gfx::GraphicsSystem({Adapter(kDesktopModes, fullscreenHal)})), gfx::kOk);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "D3D8 Application|" + ErrorText(kErrorNoWindowedHardware, 2));
}

// Pauses are counted: two pauses need two resumes. After the first resume the framework is still
// not ready.
TEST_F(Framework, PausesNestAndOnlyTheLastResumeMakesItReady) {
    ASSERT_EQ(Create({gfx::HeadlessAdapter()}), gfx::kOk);
    framework.Pause(true);
    framework.Pause(true);
    EXPECT_FALSE(framework.ready);
    EXPECT_TRUE(framework.timer.IsStopped());
    framework.Pause(false);
    EXPECT_FALSE(framework.ready);
    framework.Pause(false);
    EXPECT_TRUE(framework.ready);
    EXPECT_FALSE(framework.timer.IsStopped());
}

TEST_F(Framework, RenderingDrawsPresentsAndRecoversALostDevice) {
    ASSERT_EQ(Create({gfx::HeadlessAdapter()}), gfx::kOk);
    framework.hooks.clear();
    EXPECT_EQ(framework.RenderFrame(), gfx::kOk);
    EXPECT_EQ(framework.hooks, (std::vector<std::string>{"prepare", "draw"}));
    // Creation itself presents nothing, so the count is exactly 1 after the first rendered frame.
    EXPECT_EQ(screen.FrameCount(), 1);
    EXPECT_EQ(screen.Pixel(0, 0), 0x123456u);

    framework.hooks.clear();
    framework.device->Lose();
    // A lost device that cannot be restored yet is not an error: the call returns kOk and the
    // caller may simply try again.
    EXPECT_EQ(framework.RenderFrame(), gfx::kOk);
    EXPECT_TRUE(framework.hooks.empty()) << "nothing is drawn while lost";
    framework.device->MakeRestorable();
    EXPECT_EQ(framework.RenderFrame(), gfx::kOk);
    // The frame that restores the device only runs the lost and reset hooks. It neither draws nor
    // presents, so the frame count below stays at 1.
    EXPECT_EQ(framework.hooks, (std::vector<std::string>{"lost", "reset"}));
    EXPECT_EQ(framework.device->TestLoss(), gfx::kOk);
    EXPECT_EQ(screen.FrameCount(), 1);
}

TEST_F(Framework, CommandsToggleFullscreenAndCloseTheWindow) {
    ASSERT_EQ(Create({gfx::HeadlessAdapter()}), gfx::kOk);
    // The default mode of the headless adapter is its 16-bit 640 x 480.
    framework.SendMessage({window::kMessageCommand, kCommandToggleFullscreen, 0});
    EXPECT_FALSE(framework.windowed);
    EXPECT_TRUE(screen.isFullscreen);
    // Fullscreen takes its size and format from the selected mode, 640 x 480 in R5G6B5. Going back
    // to a window restores the creation width of 600, not the mode's 640.
    EXPECT_EQ(framework.device->BackBuffer().Width(), 640);
    EXPECT_EQ(framework.presentSettings.backBufferFormat, gfx::kFormatR5G6B5);
    framework.SendMessage({window::kMessageCommand, kCommandToggleFullscreen, 0});
    EXPECT_TRUE(framework.windowed);
    EXPECT_FALSE(screen.isFullscreen);
    EXPECT_EQ(framework.device->BackBuffer().Width(), 600);
    EXPECT_TRUE(framework.ready);

    framework.SendMessage({window::kMessageCommand, kCommandGoStop, 0});
    EXPECT_FALSE(framework.frameMoving);
    EXPECT_TRUE(framework.timer.IsStopped());
    framework.SendMessage({window::kMessageCommand, kCommandGoStop, 0});
    EXPECT_TRUE(framework.frameMoving);

    framework.hooks.clear();
    framework.SendMessage({window::kMessageCommand, kCommandExit, 0});
    // Teardown mirrors set-up: device resources are released before the device's own objects, and
    // the shutdown hook comes last.
    EXPECT_EQ(framework.hooks, (std::vector<std::string>{"lost", "destroyed", "shutdown"}));
    EXPECT_EQ(framework.device, nullptr);
    EXPECT_FALSE(framework.active);
    EXPECT_TRUE(QuitWasPosted());
}

// Single step stops the application time, then moves it a tenth of a second per step;
// Go/stop lets it run again.
TEST_F(Framework, SingleStepStopsTheTimerAndThenAdvancesItInSteps) {
    int64_t now = 0;
    // The clock reads now by reference at 10000 ticks a second, so assigning now moves time. It is
    // installed before creation, while now is 0, so 20000 ticks later the time is 2.0 seconds.
    framework.timer = AppTimer([&] { return now; }, 10000);
    ASSERT_EQ(Create({gfx::HeadlessAdapter()}), gfx::kOk);
    now = 20000;
    const float running = framework.timer.AppTime();
    EXPECT_FLOAT_EQ(running, 2.0f);

    framework.SendMessage({window::kMessageCommand, kCommandSingleStep, 0});
    EXPECT_FALSE(framework.frameMoving);
    EXPECT_TRUE(framework.singleStep);
    EXPECT_TRUE(framework.timer.IsStopped());
    now = 50000;
    EXPECT_FLOAT_EQ(framework.timer.AppTime(), running) << "stopped, not advanced by the first step";
    // Real time stands still at 50000 here, so the change comes from the steps alone: 2.1, then
    // 2.2 seconds.
    for (int step = 1; step <= 2; ++step) {
        framework.SendMessage({window::kMessageCommand, kCommandSingleStep, 0});
        EXPECT_NEAR(framework.timer.AppTime(), running + 0.1f * float(step), 1e-4f) << step;
    }
    EXPECT_FALSE(framework.frameMoving);

    framework.SendMessage({window::kMessageCommand, kCommandGoStop, 0});
    EXPECT_TRUE(framework.frameMoving);
    now = 60000;
    // The timer restarted at tick 50000 with 2.2 seconds. The 10000 ticks since then add 1.0,
    // giving 3.2, which is running + 1.2. The ticks spent stopped are not counted.
    EXPECT_NEAR(framework.timer.AppTime(), running + 1.2f, 1e-4f) << "runs again from where the steps left it";
}

// A paint while the framework is not ready (paused, or its device being changed) shows the
// last frame again, in the window only; a ready framework draws its own frames.
TEST_F(Framework, APaintWhileNotReadyPresentsTheBackBufferInTheWindow) {
    const struct {
        const char* name;
        bool isPaused;
        bool isFullscreen;
        bool isClosed;
        int presents;
    } cases[] = {
        {"ready", false, false, false, 0},
        {"paused", true, false, false, 1},
        {"paused fullscreen", true, true, false, 0},
        {"closed", false, false, true, 0},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh window and framework, since closing or toggling one would spoil
        // the next case.
        window::HeadlessWindow window({100, 100});
        RecordingFramework painted;
        ASSERT_EQ(painted.CreateMainWindow(&window, new gfx::GraphicsSystem({gfx::HeadlessAdapter()})), gfx::kOk);
        if (c.isFullscreen) painted.SendMessage({window::kMessageCommand, kCommandToggleFullscreen, 0});
        // Drawn before the pause or close, so the back buffer already holds the marker colour when
        // the paint arrives.
        ASSERT_EQ(painted.RenderFrame(), gfx::kOk);
        if (c.isPaused) painted.Pause(true);
        if (c.isClosed) painted.SendMessage({window::kMessageClose, 0, 0});
        // Taken after the rendered frame, so the difference counts only what the paint presents.
        const int before = window.FrameCount();
        EXPECT_EQ(painted.SendMessage({window::kMessagePaint, 0, 0}), 0);
        EXPECT_EQ(window.FrameCount() - before, c.presents) << c.name;
        EXPECT_EQ(window.Pixel(0, 0), 0x123456u) << c.name;
    }
}

TEST_F(Framework, MouseMovesPutTheDeviceCursorAtThePointerWhileReady) {
    ASSERT_EQ(Create({gfx::HeadlessAdapter()}), gfx::kOk);
    // The cases share one framework and their order matters: the paused case expects the position
    // left by the case before it. 599, 479 is the last pixel of the 600 x 480 window, and -3
    // checks that packing keeps the sign.
    const struct {
        int x, y;
        bool isPaused;
        int cursorX, cursorY;
    } cases[] = {
        {10, 20, false, 10, 20},
        {599, 479, false, 599, 479},
        {-3, 5, false, -3, 5},  // dragged out of the window's left side
        {40, 50, true, -3, 5},  // paused: the cursor stays
    };
    for (const auto& c : cases) {
        if (c.isPaused) framework.Pause(true);
        framework.SendMessage({window::kMessageMouseMove, 0, window::PackPoint(c.x, c.y)});
        EXPECT_EQ(framework.device->CursorX(), c.cursorX) << c.x;
        EXPECT_EQ(framework.device->CursorY(), c.cursorY) << c.y;
        if (c.isPaused) framework.Pause(false);
    }
}

// With frame moving off, every reset of the device (a restored loss, a fullscreen toggle)
// marks a single step and leaves the application time stopped where it was.
TEST_F(Framework, AResetWhileFramesDoNotMoveMarksASingleStep) {
    // Two separate routes to a device reset, each run with frames moving and with frames stopped.
    const struct {
        const char* name;
        std::function<void(RecordingFramework&)> reset;
    } triggers[] = {
        {"a restored loss",
         [](RecordingFramework& f) {
             f.device->Lose();
             f.device->MakeRestorable();
             EXPECT_EQ(f.RenderFrame(), gfx::kOk);
         }},
        {"a fullscreen toggle",
         [](RecordingFramework& f) { f.SendMessage({window::kMessageCommand, kCommandToggleFullscreen, 0}); }},
    };
    for (const auto& trigger : triggers) {
        for (bool isMoving : {true, false}) {
            int64_t now = 0;
            window::HeadlessWindow window({100, 100});
            RecordingFramework reset;
            reset.timer = AppTimer([&] { return now; }, 10000);
            ASSERT_EQ(reset.CreateMainWindow(&window, new gfx::GraphicsSystem({gfx::HeadlessAdapter()})), gfx::kOk);
            // Stops the frames while now is 0, so the time read below is 0 in the stopped runs and
            // 1.0 second in the moving ones.
            if (!isMoving) reset.SendMessage({window::kMessageCommand, kCommandGoStop, 0});
            now = 10000;
            const float before = reset.timer.AppTime();
            reset.hooks.clear();
            // The argument is the framework named reset; the member called is the trigger's
            // function.
            trigger.reset(reset);
            EXPECT_EQ(reset.hooks, (std::vector<std::string>{"lost", "reset"})) << trigger.name;
            EXPECT_EQ(reset.singleStep, !isMoving) << trigger.name;
            EXPECT_EQ(reset.timer.IsStopped(), !isMoving) << trigger.name;
            now = 30000;
            // From tick 10000 to 30000 is 2.0 seconds. The moving timer gains all of it, so the
            // reset costs no application time, while the stopped one gains nothing.
            EXPECT_NEAR(reset.timer.AppTime(), isMoving ? before + 2.0f : before, 1e-4f) << trigger.name;
            EXPECT_TRUE(reset.ready) << trigger.name;
        }
    }
}

// The second argument selects the ending: 1 adds a blank line and the Japanese notice that the
// application will close, 2 adds the same notice with a newline after it, and 3 adds nothing.
TEST(DisplayErrors, TextsFollowTheCodeAndTheKind) {
    EXPECT_EQ(ErrorText(kErrorResetFailed, 1), "Direct3D device cannot be reset.\n\nアプリケーションを終了します。");
    // Two different codes share one text, so the text alone does not tell which of them occurred.
    EXPECT_EQ(ErrorText(kErrorNoHardwareForFeatures, 0), ErrorText(kErrorHardwareDeviceNotUsable, 0));
    EXPECT_EQ(ErrorText(gfx::kOutOfVideoMemory, 3), "ビデオメモリが足りません。");
    EXPECT_EQ(ErrorText(gfx::kFail, 2), "初期化時にエラーが発生しました\n\n\nアプリケーションを終了します。\n");
}

}  // namespace
