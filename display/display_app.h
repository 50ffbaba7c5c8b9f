#pragma once

#include "display/display_framework.h"
#include "display/machine_port.h"
#include "display/pads.h"
#include "machine/config/settings.h"
#include "machine/pad_bridge.h"
#include "platform/graphics/text_font.h"
#include "video/video_output.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SaturnMachine;

// Commands of the application itself.
constexpr uint16_t kCommandToggleThrottle = 40012;
constexpr uint16_t kCommandLoadExecutable = 40013;

// Where a program chosen with kCommandLoadExecutable is loaded and started.
constexpr uint32_t kExecutableAddress = 0x06004000;

// The emulator's application object: the display framework whose hooks present the
// machine's picture with the status line over it, and the pads' owner. Its main loop pumps
// the window's messages and, whenever none is waiting, paces, runs one emulated frame and
// presents when the frame brought new sprite lists or three frames went by without a
// presented one; a front end that knows a frame is not looked at has it only prepared or
// not made at all (`frameUse`). The keys 1-6 toggle the picture's display switches NBG0-RBG1, the key 0
// its sprites.
class DisplayApp : public DisplayFramework, public PadSource {
public:
    // What the loop makes of an emulated frame. kShown: the picture is prepared and, when the
    // frame is presented, drawn and presented. kPrepared: nobody looks at this frame but at a
    // later one, so the picture follows it as if it were drawn (the screens' refreshes, the
    // size, the rotation screen) without the device's clears, draws and present copies.
    // kUnseen: no frame of the run is looked at, so the picture is not touched at all. The
    // machine runs the same in each.
    enum class FrameUse { kShown, kPrepared, kUnseen };

    DisplayApp();
    ~DisplayApp() override;

    // Keeps the machine and its picture, makes the two keyboard pads and applies USER.INI's
    // input settings.
    // The port form keeps the given machine (not owned). 0.
    int Attach(SaturnMachine& machine);
    int Attach(MachinePort& machine);

    // Runs until the window closes; the quit message's exit code.
    int MainLoop();

    // The pads' bytes: pad 1 then pad 2 (0xFF, 0xFF while there is no pad 2).
    void ReadPads(uint8_t& pad1First, uint8_t& pad1Second, uint8_t& pad2First, uint8_t& pad2Second) override;
    // USER.INI's input settings, read from the user folder.
    void LoadInputSettings();
    void ApplyInputSettings(const Settings& settings);

    // Asks for a program file and, when one is chosen, loads it at kExecutableAddress and
    // starts it; a file that cannot be loaded gets a box and leaves the machine as it was.
    void LoadExecutable();

    // Fits the back buffer (window) or the viewport (fullscreen) to a VDP2 display size.
    void ChangeResolution(int32_t width, int32_t height, int32_t ignored = 0);

    // The frame timer, in units of 0.1 ms from when InitTimer ran (32-bit wrap-around).
    void InitTimer();
    uint32_t ReadTimer() const;

    gfx::Result ToggleFullscreen() override;
    gfx::Result OnCreate() override;
    gfx::Result OnDeviceCreated() override;
    gfx::Result OnDeviceReset() override;
    gfx::Result PrepareFrame() override;
    gfx::Result DrawFrame() override;
    gfx::Result OnDeviceLost() override;
    gfx::Result OnDeviceDestroyed() override;
    gfx::Result OnShutdown() override;
    intptr_t HandleMessage(const window::Message& message) override;

    // The frame period, in units of 0.1 ms (the per-game FrameWait reaches it through the
    // picture).
    void SetFrameWait(int32_t period);
    // The status line again, after a frame-rate measurement.
    void RebuildStatusText();

    bool loopRunning = false;
    std::unique_ptr<gfx::TextFont> statusFont;
    MachinePort* machine = nullptr;
    VideoOutput* video = nullptr;  // the machine's picture
    std::unique_ptr<KeyboardPad> pad1;
    std::unique_ptr<KeyboardPad> pad2;
    bool frameInProgress = false;
    int32_t messageCountdown = 0;
    int32_t framePeriod = 88;  // units of 0.1 ms
    bool throttle = true;
    bool interlace = false;
    bool hiRes = false;
    Guid pad1Instance;
    Guid pad2Instance;
    int32_t fullscreenWidth = 800;
    int32_t fullscreenHeight = 600;
    bool startFullscreen = false;
    bool fitToScreen = true;
    bool showsFrameRate = false;

    // The main loop's counts.
    uint32_t emulatedFrames = 0;
    float lastMeasurement = 0.0f;
    uint32_t framesDrawn = 0;

    // The clock the frame timer reads (in its own ticks per second) and how the loop waits;
    // tests give their own.
    std::function<int64_t()> counter;
    int64_t counterFrequency;
    std::function<void(int milliseconds)> sleep;
    // Asked after each emulated frame; without it every frame is kShown (a window).
    std::function<FrameUse()> frameUse;

private:
    // The status line or a message over the picture.
    void DrawOverlay();

    std::unique_ptr<SaturnMachinePort> ownedPort;
    double ticksPerUnit = 1.0;
    uint32_t timerZero = 0;
};


// The status line: "%.02f / 60 fps %s %s %d \r\n Priority%d %d %d %d %d" with the rate,
// "Hi-Res" or "Normal-Res", a mark per switch NBG0-NBG3, RBG0, RBG1 ('O' on, '-' off), the
// frames drawn and the priorities of NBG0-NBG3 and RBG0.
std::string FormatStatusText(double framesPerSecond, bool isHiRes, const DisplaySwitches& switches, int framesDrawn,
                             const std::array<int, 5>& priorities);
