#pragma once

#include "display/display_app.h"
#include "platform/graphics/graphics_system.h"
#include "platform/input.h"
#include "platform/window/window.h"
#include "tools/headless/headless_session.h"
#include "tools/headless/key_script.h"

#include <functional>
#include <memory>
#include <string>

// The emulator's own application object and main loop on a powered-on headless session: the
// software device presents into a window without a screen, always windowed (so a 320 x 224
// display presents at 640 x 480) and without pacing. The pads read a scripted keyboard that
// a key script drives frame by frame.
class HeadlessDisplay : private MachinePort {
public:
    explicit HeadlessDisplay(HeadlessSession& session);
    ~HeadlessDisplay() override;

    // Runs the main loop until `frames` emulated frames have run and the window has closed.
    // False, with the reason, when the window or device cannot be made or a frame could not
    // run.
    bool Run(uint64_t frames, const KeyScript& keys, std::string& error);

    // Asks the main loop to close the window, as its close box would.
    void Close();

    DisplayApp& App() { return app; }
    // The window; it keeps the last presented frame.
    window::HeadlessWindow& Window() { return screen; }
    input::ScriptedInput& Input() { return keyboard; }

    // Called after each emulated frame with the count of frames run (tests watch the pads).
    std::function<void(uint64_t framesRun)> afterFrame;

    // Which frames are drawn: every presented one (the window keeps the last), only what the
    // last presented frame needs (a screenshot of the run's end: the presented frames among
    // the last three, as a frame is presented at least every third frame, and the picture
    // follows the earlier ones without drawing them), or none (nobody looks: the window stays
    // empty). The machine runs the same in each.
    enum class Drawing { kEveryFrame, kLastFrame, kNone };
    Drawing drawing = Drawing::kEveryFrame;

private:
    int RunMode() const override;
    int RunFrame() override;
    int RunFrameInterpreted() override;
    VideoOutput& Picture() override;
    bool IsSpriteFrameChanged() const override;
    bool LoadProgramFile(uint32_t address, const std::string& path, bool run, std::string& error) override;

    // Presses the keys of the script's lines for the frame about to run.
    void ApplyKeys();
    // One emulated frame; -1 when it could not run.
    int Step();
    // What the main loop makes of the frame that has just run.
    DisplayApp::FrameUse UseOfFrame() const;

    HeadlessSession& session;
    window::HeadlessWindow screen{{600, 480}};
    input::ScriptedInput keyboard;
    input::InputSystem* previousInput = nullptr;
    DisplayApp app;
    const KeyScript* script = nullptr;
    size_t nextLine = 0;
    uint16_t held[2] = {};
    uint64_t framesRun = 0;
    uint64_t framesWanted = 0;
    bool hasFailed = false;
};
