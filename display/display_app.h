#pragma once

#include "display/display_framework.h"
#include "display/frame_hooks.h"
#include "display/machine_port.h"
#include "display/pads.h"
#include "machine/config/settings.h"
#include "machine/pad_bridge.h"
#include "platform/graphics/text_font.h"
#include "vdp1/vdp1_renderer.h"
#include "vdp2/vdp2_listener.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class SaturnMachine;
class Vdp1;
class Vdp2;

// Commands of the application itself.
constexpr uint16_t kCommandToggleThrottle = 40012;
constexpr uint16_t kCommandLoadExecutable = 40013;

// The emulator's application object: the display framework whose hooks draw the console's
// picture, the VDP2's listener and the pads' owner. Its main loop pumps the window's
// messages and, whenever none is waiting, paces, runs one emulated frame, lets the VDP1 side
// change frames and presents when the sprite lists were swapped or three frames went by
// without a presented one.
class DisplayApp : public DisplayFramework, public Vdp2Listener, public PadSource {
public:
    // The display switches, in the order of the status line; the keys 1-6 toggle the first
    // six, the key 0 the last.
    enum Switch { kNbg0, kNbg1, kNbg2, kNbg3, kRbg0, kRbg1, kVdp1, kSwitchCount };

    DisplayApp();
    ~DisplayApp() override;

    // Keeps the machine, its VDP2 and VDP1, makes the frame composition, the sprite side
    // (the VDP1's renderer) and the two keyboard pads, becomes the VDP2's listener and
    // applies USER.INI's input settings.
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

    void SetFrameWait(int32_t period) override;
    void SetCharPatternCheck(int32_t value) override;
    void WindowsChanged() override;
    void VramWritten(uint32_t offset, uint32_t value, int size) override;
    void CramWritten(uint32_t offset, uint32_t value, int size) override;

    bool loopRunning = false;
    std::unique_ptr<gfx::TextFont> statusFont;
    MachinePort* machine = nullptr;
    Vdp2* vdp2 = nullptr;
    Vdp1* vdp1 = nullptr;
    std::unique_ptr<FrameComposition> composition;
    std::unique_ptr<SpriteFrames> sprites;
    std::unique_ptr<KeyboardPad> pad1;
    std::unique_ptr<KeyboardPad> pad2;
    bool frameInProgress = false;
    int32_t refreshInterval = 2;
    int32_t refreshCountdown = 2;
    int32_t lastVdp2Width = 0;
    int32_t lastVdp2Height = 0;
    int32_t messageCountdown = 0;
    int32_t framePeriod = 88;  // units of 0.1 ms
    bool throttle = true;
    bool interlace = false;
    bool hiRes = false;
    bool compositionDrivesVdp1 = true;
    Guid pad1Instance;
    Guid pad2Instance;
    std::array<bool, kSwitchCount> displaySwitches = {true, true, true, true, true, true, true};
    int32_t fullscreenWidth = 800;
    int32_t fullscreenHeight = 600;
    bool startFullscreen = false;
    bool fitToScreen = true;
    // The sprite renderer's flags: shown follows the VDP1 display switch before each frame;
    // textures valid is the sprite-texture-valid flag the renderer reads and writes.
    SpriteLayerFlags spriteFlags;
    bool showsFrameRate = false;
    uint32_t clearColor = 0;  // 0x00RRGGBB

    // The main loop's counts.
    uint32_t emulatedFrames = 0;
    float lastMeasurement = 0.0f;
    uint32_t framesDrawn = 0;

    // The clock the frame timer reads (in its own ticks per second) and how the loop waits;
    // tests give their own.
    std::function<int64_t()> counter;
    int64_t counterFrequency;
    std::function<void(int milliseconds)> sleep;

private:
    std::unique_ptr<SaturnMachinePort> ownedPort;
    double ticksPerUnit = 1.0;
    uint32_t timerZero = 0;
};

// The application object while one exists.
extern DisplayApp* gDisplayApp;
