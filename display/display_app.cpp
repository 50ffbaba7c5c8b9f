/*
 * Connects an emulated machine to a window, a graphics device and two input pads, and drives them
 * from one loop. Attach must come before device creation and MainLoop, because the device hooks
 * use the picture it stores without a check. The loop handles waiting messages first, then runs a
 * frame and hands the picture to the framework, which reaches back through the overridden hooks.
 * Resolution and frame-period changes come the other way, through callbacks the picture holds. The
 * flags `active`, `ready` and `frameInProgress` tie these paths together: the first two hold the
 * loop back, the last lets PrepareFrame work.
 */
#include "display/display_app.h"

#include "bus/trace.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/open_file_dialog.h"

#include <cstdio>
#include <utility>


namespace {

// Says that a file read error occurred and the application will exit; MainLoop shows it when
// RunFrame returns -1, then sends the close message.
constexpr char kFileReadErrorText[] = "ファイル読み込みエラーが発生しました\n\nアプリケーションを終了します。";
// Says that a changed input device takes effect at the next start.
constexpr char kInputChangeText[] = "入力デバイスの変更は次回起動時に反映されます。";

// Accelerator table 113, then the keys of the window menu's items, since the window has no
// menu bar: F6 "Go/stop", F7 "Single step", F9 "Change device...".
const std::vector<window::Accelerator> kAccelerators = {
    {window::kKeyEscape, false, kCommandExit},
    {window::kKeyReturn, true, kCommandToggleFullscreen},
    {window::kKeyA + ('X' - 'A'), true, kCommandExit},
    {window::kKeyF1 + 5, false, kCommandGoStop},
    {window::kKeyF1 + 6, false, kCommandSingleStep},
    {window::kKeyF1 + 8, false, kCommandChangeDevice},
};

constexpr int kF3 = window::kKeyF1 + 2;
constexpr int kF4 = window::kKeyF1 + 3;

// While the window is inactive or the framework paused, the loop waits this long between
// looks at the message queue instead of polling at full speed.
constexpr int kIdleWaitMilliseconds = 10;

constexpr uint32_t kStatusColor = 0xFFFFFF00;  // opaque yellow

// Device 1 is the joystick; any other number falls back to the keyboard.
std::unique_ptr<KeyboardPad> MakePad(int32_t device) {
    if (device == 1) return std::make_unique<JoystickPad>();
    return std::make_unique<KeyboardPad>();
}

}  // namespace

// The real clock and wait are defaults that can be replaced, but before InitTimer runs, since it
// derives the tick scale from counterFrequency.
DisplayApp::DisplayApp()
    : counter(PerformanceCounter), counterFrequency(kPerformanceCounterFrequency), sleep(SleepMilliseconds) {
    windowTitle = "Morvanti Saturn";
    statusFont = std::make_unique<gfx::TextFont>("Terminal", 10, 0);
}

DisplayApp::~DisplayApp() {
    if (loopRunning) {
        frameInProgress = false;
        ready = false;
        loopRunning = false;
        active = false;
    }
    // Whether the loop ran or not, the picture outlives the application: it lets go of the device and of the hooks.
    if (video) {
        video->DeleteDeviceObjects();
        // Both callbacks capture `this`, so leaving them set would let the surviving picture call
        // into a destroyed object.
        video->composition.changeResolution = nullptr;
        video->composition.frameWaitChanged = nullptr;
    }
    pad1.reset();
    pad2.reset();
}

// The wrapper made here is owned by the application, which keeps the raw `machine` pointer valid
// for as long as `ownedPort` holds it.
int DisplayApp::Attach(SaturnMachine& saturn) {
    ownedPort = std::make_unique<SaturnMachinePort>(saturn);
    return Attach(*ownedPort);
}

int DisplayApp::Attach(MachinePort& port) {
    machine = &port;
    video = &port.Picture();
    video->composition.changeResolution = [this](int32_t width, int32_t height) { ChangeResolution(width, height); };
    video->composition.frameWaitChanged = [this](int32_t period) { SetFrameWait(period); };
    // Both pads start as keyboards so that the settings loaded next have something to compare
    // with; the settings may then replace either one or remove pad 2.
    pad1 = std::make_unique<KeyboardPad>();
    pad2 = std::make_unique<KeyboardPad>();
    LoadInputSettings();
    return 0;
}

void DisplayApp::LoadInputSettings() {
    Settings settings;
    settings.Load();
    ApplyInputSettings(settings);
}

void DisplayApp::ApplyInputSettings(const Settings& settings) {
    fullscreenWidth = settings.fullScreenWidth;
    fullscreenHeight = settings.fullScreenHeight;
    startFullscreen = settings.fullScreenAtStart;
    pad1Instance = settings.pad1Instance;
    pad2Instance = settings.pad2Instance;

    // Once a window exists, a different device for pad 1 only brings up the notice and the present
    // pad object stays. Without a window the pad is replaced at once.
    if (!pad1 || settings.pad1InputDevice != pad1->kind) {
        if (pad1 && mainWindow) ShowMessageBox(kInputChangeText, "Info");
        else pad1 = MakePad(settings.pad1InputDevice);
    }
    pad1->SetKeyMap(settings.pad1InputDevice == 1 ? settings.pad1Joystick : settings.pad1Keys);

    // A disabled pad 2 is destroyed, not just muted; the null pointer is what makes ReadPads leave
    // its bytes at 0xFF and the device hooks skip it.
    if (!settings.pad2Enabled) {
        pad2.reset();
        return;
    }
    if (!pad2) pad2 = std::make_unique<KeyboardPad>();
    if (settings.pad2InputDevice != pad2->kind) pad2 = MakePad(settings.pad2InputDevice);
    pad2->SetKeyMap(settings.pad2InputDevice == 1 ? settings.pad2Joystick : settings.pad2Keys);
}

void DisplayApp::ReadPads(uint8_t& pad1First, uint8_t& pad1Second, uint8_t& pad2First, uint8_t& pad2Second) {
    pad1First = pad1Second = pad2First = pad2Second = 0xFF;
    if (pad1) pad1->Poll(pad1First, pad1Second);
    if (pad2) pad2->Poll(pad2First, pad2Second);
}

// Works out how many clock ticks make 0.1 ms. A 10,000,000 Hz clock gives 1000; the division is in
// integers, so a clock below 10,000 Hz gives 0, and the fallback of 1.0 keeps ReadTimer from
// dividing by zero.
void DisplayApp::InitTimer() {
    ticksPerUnit = double(counterFrequency / 10000);
    if (ticksPerUnit <= 0) ticksPerUnit = 1.0;
    // Cleared first so that ReadTimer returns the unshifted count, which then becomes the new zero
    // point.
    timerZero = 0;
    timerZero = ReadTimer();
}

// The count is cut to 32 bits before the unsigned subtraction, so the difference between two
// readings stays right across a wrap, provided they are less than 2^32 units (about 4.9 days)
// apart.
uint32_t DisplayApp::ReadTimer() const {
    const int64_t units = int64_t(double(counter()) / ticksPerUnit);
    return uint32_t(units) - timerZero;
}

int DisplayApp::MainLoop() {
    loopRunning = true;
    window::Message message;
    if (messages) messages->Peek(&message);
    InitTimer();
    int throttleCount = 0;
    int framesSincePresent = 0;
    framesDrawn = 0;
    uint32_t lastThrottle = ReadTimer();

    while (messages) {
        // Each message ends the pass with `continue`, so a frame runs only when the queue is
        // empty. A key in the accelerator table is sent on as its command instead of as a key
        // press; F3 and F4 are not in the table and reach HandleMessage as keys.
        if (messages->Take(&message)) {
            if (message.id == window::kMessageQuit) return int(message.value);
            window::Message command;
            if (window::TranslateAccelerator(kAccelerators, message, &command)) SendMessage(command);
            else SendMessage(message);
            continue;
        }
        if (!active || !ready || !machine) {
            sleep(kIdleWaitMilliseconds);
            continue;
        }

        // Pacing works on groups of three frames: with a period of 88, the third waits until 264
        // units (26.4 ms) have passed since the last group ended. The start is then set to the
        // present time, not advanced by 264, so a slow group is not made up for by a burst of fast
        // ones.
        if (throttle && ++throttleCount == 3) {
            while (ReadTimer() - lastThrottle < uint32_t(3 * framePeriod)) sleep(0);
            lastThrottle = ReadTimer();
            throttleCount = 0;
        }

        if (machine->RunMode() == 1) {
            if (machine->RunFrame() == -1) {
                ShowMessageBox(kFileReadErrorText, windowTitle, MessageBoxIcon::kError);
                // The loop does not end here: it returns to the queue and leaves only when the
                // quit message is taken.
                SendMessage({window::kMessageClose, 0, 0});
                continue;
            }
        } else {
            machine->RunFrameInterpreted();
        }

        const bool isSwapped = machine->IsSpriteFrameChanged();
        const FrameUse use = frameUse ? frameUse() : FrameUse::kShown;
        // Done for frames that will not be presented too, so this stays outside the `presents`
        // test below.
        if (use != FrameUse::kUnseen) video->PrepareRotation();

        // A new sprite frame presents at once and restarts the count. If frame 1 brings one and
        // none follow, frames 2 and 3 are passed over and frame 4 is presented, then frame 7.
        bool presents = false;
        if (isSwapped) {
            if (showsFrameRate) ++framesDrawn;
            presents = true;
            framesSincePresent = 0;
        } else if (++framesSincePresent >= 3) {
            presents = true;
            framesSincePresent = 0;
        }
        if (presents && use != FrameUse::kUnseen) {
            // PrepareFrame does nothing while this flag is off, so it has to be set before either
            // call and cleared after both.
            frameInProgress = true;
            const gfx::Result result = use == FrameUse::kShown ? RenderFrame() : PrepareFrame();
            if (gfx::Failed(result)) SendMessage({window::kMessageClose, 0, 0});
            frameInProgress = false;
        }

        // Counted even while the rate is hidden, so the first measurement after F4 averages over
        // the whole time since the last one.
        ++emulatedFrames;
        if (showsFrameRate) {
            const float now = timer.AbsoluteTime();
            if (now - lastMeasurement > 1.0f) {
                const float rate = float(emulatedFrames) * (1.0f / (now - lastMeasurement));
                framesPerSecond = rate;
                lastMeasurement = now;
                emulatedFrames = 0;
                // Full speed is 1.0: 60 frames per second normally, 30 when interlaced. For
                // example, 90 frames in 1.5 s give a rate of 60 and a share of 1.0, or 2.0 with
                // interlace.
                float share = rate * (interlace ? 0.033333335f : 0.016666668f);
                machine->ReportFrameRate(share);
                RebuildStatusText();
                // Cleared only after the status text is built, because the text shows this count.
                framesDrawn = 0;
            }
        }
    }
    return 0;
}

void DisplayApp::ChangeResolution(int32_t width, int32_t height, int32_t) {
    // Nothing was shown yet (a toggle before the first frame); the first presented frame
    // applies the size.
    if (!active || width <= 0 || height <= 0) return;
    // Widths below 640 are doubled, and the output height follows from the width alone at 4:3. So
    // 320x224 gives 640x480, while 704x480 counts as high resolution and interlaced and gives
    // 704x528.
    hiRes = width >= 640;
    const int32_t outputWidth = hiRes ? width : 2 * width;
    interlace = height >= 448;
    const int32_t outputHeight = 3 * outputWidth / 4;
    int32_t viewWidth = outputWidth, viewHeight = outputHeight;

    if (windowed) {
        // There is no menu bar, so the client area is the back buffer.
        mainWindow->SetClientSize({outputWidth, outputHeight});
        const window::Size screen = mainWindow->ScreenSize();
        mainWindow->MoveTo((screen.width - outputWidth) / 2, (screen.height - outputHeight) / 2);
        clientRect = {outputWidth, outputHeight};
        presentSettings.backBufferWidth = uint32_t(outputWidth);
        presentSettings.backBufferHeight = uint32_t(outputHeight);
        // Keeps MainLoop from running frames unless the reset succeeds; after a failure it stays
        // false and the loop only idles and handles messages.
        ready = false;
        if (gfx::Failed(ResetDevice())) {
            ShowError(kErrorResetFailed, 1);
            return;
        }
        ready = true;
        video->SetSize(width, height, outputWidth, outputHeight, true);
    } else {
        // Fullscreen keeps the back buffer and does no reset; the picture is fitted to the
        // configured fullscreen size instead.
        viewWidth = fullscreenWidth;
        viewHeight = fullscreenHeight;
        video->SetSize(width, height, viewWidth, viewHeight, false);
    }
    if (device) device->SetViewport({0, 0, uint32_t(viewWidth), uint32_t(viewHeight), 0.0f, 1.0f});
    Trace("ch res %dx%d to %dx%d\r\n", width, height, viewWidth, viewHeight);
}

gfx::Result DisplayApp::ToggleFullscreen() {
    DeviceEntry& entry = CurrentDevice();
    // Picks the fullscreen mode of the configured size whose format is not 32 bits. The search
    // does not stop at a match, so the last one wins; with no match the current mode stays.
    for (uint32_t m = 0; m < entry.modeCount; ++m) {
        const ModeEntry& mode = entry.modes[m];
        if (int32_t(mode.width) == fullscreenWidth && int32_t(mode.height) == fullscreenHeight &&
            gfx::FormatBits(mode.format) != 32)
            entry.currentMode = m;
    }
    const gfx::Result result = DisplayFramework::ToggleFullscreen();
    // The last picture size is applied again because ChangeResolution takes a different path for
    // window and fullscreen. The framework's result is returned whatever happens here.
    ChangeResolution(video->composition.lastWidth, video->composition.lastHeight);
    return result;
}

gfx::Result DisplayApp::OnCreate() {
    // Posted, not called, so the switch happens when the loop takes the message and not in the
    // middle of creation.
    if (startFullscreen && messages) messages->Post({window::kMessageCommand, kCommandToggleFullscreen, 0});
    return gfx::kOk;
}

gfx::Result DisplayApp::OnDeviceCreated() {
    if (statusFont) statusFont->Attach(device);
    if (gfx::Failed(video->CreateDeviceObjects(*device))) return gfx::kFail;
    for (auto [pad, instance] : {std::pair{pad1.get(), &pad1Instance}, std::pair{pad2.get(), &pad2Instance}}) {
        if (!pad) continue;
        if (gfx::Failed(pad->Init(mainWindow, *instance))) return gfx::kFail;
        pad->acquired = true;
        pad->SetAcquired();
    }
    return gfx::kOk;
}

gfx::Result DisplayApp::OnDeviceReset() {
    // With depth testing off, draw order alone decides what lies on top. Blending weighs by source
    // alpha: at alpha 0.25 a pixel is a quarter new colour and three quarters what was there.
    const std::pair<gfx::RenderState, uint32_t> states[] = {
        {gfx::kStateCullMode, gfx::kCullNone},
        {gfx::kStateClipping, 0},
        {gfx::kStateAlphaBlendEnable, 1},
        {gfx::kStateSourceBlend, gfx::kBlendSourceAlpha},
        {gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha},
        {gfx::kStateDitherEnable, 1},
        {gfx::kStateZEnable, 0},
        {gfx::kStateLighting, 0},
        {gfx::kStateSpecularEnable, 1},
        {gfx::kStateShadeMode, gfx::kShadeGouraud},
    };
    for (auto [state, value] : states) device->SetState(state, value);
    // Point filtering keeps texels unblended when scaled, and clamping stops the opposite edge
    // from showing at the borders. Modulate multiplies texture by vertex colour, so opaque white
    // leaves the texture unchanged.
    const std::pair<gfx::StageState, uint32_t> stageStates[] = {
        {gfx::kStageAddressU, gfx::kAddressClamp},  {gfx::kStageAddressV, gfx::kAddressClamp},
        {gfx::kStageMinFilter, gfx::kFilterPoint},  {gfx::kStageMagFilter, gfx::kFilterPoint},
        {gfx::kStageMipFilter, gfx::kFilterNone},   {gfx::kStageColorOp, gfx::kOpModulate},
        {gfx::kStageColorArg1, gfx::kArgTexture},   {gfx::kStageColorArg2, gfx::kArgDiffuse},
        {gfx::kStageAlphaOp, gfx::kOpModulate},     {gfx::kStageAlphaArg1, gfx::kArgTexture},
        {gfx::kStageAlphaArg2, gfx::kArgDiffuse},
    };
    for (auto [state, value] : stageStates) device->SetStageState(state, value);
    video->RestoreDeviceObjects();
    if (statusFont) statusFont->Restore();
    return gfx::kOk;
}

// Counterpart of OnDeviceReset: gives up the font and picture resources which that hook restores.
gfx::Result DisplayApp::OnDeviceLost() {
    if (statusFont) statusFont->Invalidate();
    video->InvalidateDeviceObjects();
    return gfx::kOk;
}

// Undoes OnDeviceCreated but keeps the font and pad objects themselves, so a later device can be
// attached to them.
gfx::Result DisplayApp::OnDeviceDestroyed() {
    if (statusFont) statusFont->Release();
    frameInProgress = false;
    video->DeleteDeviceObjects();
    if (pad1) pad1->Release();
    if (pad2) pad2->Release();
    return gfx::kOk;
}

gfx::Result DisplayApp::OnShutdown() {
    statusFont.reset();
    return gfx::kOk;
}

// Only for a presented frame of the main loop.
gfx::Result DisplayApp::PrepareFrame() {
    if (!frameInProgress) return gfx::kOk;
    return video->PrepareFrame();
}

gfx::Result DisplayApp::DrawFrame() {
    // The overlay goes along as a callback, leaving the picture to choose the moment at which it
    // is drawn.
    return video->DrawFrame(loopRunning && ready, [this] { DrawOverlay(); });
}

void DisplayApp::DrawOverlay() {
    if (!statusFont) return;
    // A message hides the status line and blinks, being drawn only on odd counts: from 4 it shows
    // at 3 and 1, then is cleared. Text set with a countdown of 0 is cleared without being shown.
    if (!messageText.empty()) {
        if (messageCountdown & 1) statusFont->DrawText(2.0f, 0.0f, kStatusColor, messageText, 0);
        if (--messageCountdown <= 0) {
            messageText.clear();
            messageCountdown = 0;
        }
        return;
    }
    if (showsFrameRate) statusFont->DrawText(2.0f, 0.0f, kStatusColor, statusText, 0);
}

void DisplayApp::RebuildStatusText() {
    // A missing screen keeps priority 0. The index is not checked against the array, so
    // kScreenCount must not exceed 5.
    std::array<int, 5> priorities = {};
    for (int index = 0; index < ScreenComposition::kScreenCount; ++index)
        if (const ScrollScreen* screen = video->composition.Screen(index)) priorities[size_t(index)] = screen->priority;
    statusText = FormatStatusText(framesPerSecond, hiRes, video->Switches(), int(framesDrawn), priorities);
}

intptr_t DisplayApp::HandleMessage(const window::Message& message) {
    switch (message.id) {
    case window::kMessageCommand:
        // Only the low 16 bits hold the command number, hence the cast before comparing.
        if (uint16_t(message.value) == kCommandToggleThrottle) {
            throttle = !throttle;
            if (mainWindow) mainWindow->CheckMenuItem(kCommandToggleThrottle, throttle);
        } else if (uint16_t(message.value) == kCommandLoadExecutable) {
            LoadExecutable();
        }
        break;
    case window::kMessageKeyDown:
        if (message.value == window::kKey0) {
            bool& sprites = video->Switches()[kSwitchSprites];
            sprites = !sprites;
        } else if (message.value >= window::kKey0 + 1 && message.value <= window::kKey0 + 6) {
            // Key 1 maps to switch 0 and key 6 to switch 5, the same order as the marks in the
            // status line.
            bool& displaySwitch = video->Switches()[message.value - window::kKey0 - 1];
            displaySwitch = !displaySwitch;
        } else if (message.value == kF3) {
            int& routingMode = video->Sprites().routingMode;
            // Steps through 0, 1, 2 and back to 0.
            routingMode = routingMode + 1 > 2 ? 0 : routingMode + 1;
        } else if (message.value == kF4) {
            showsFrameRate = !showsFrameRate;
        }
        break;
    case window::kMessageActivate:
        for (KeyboardPad* pad : {pad1.get(), pad2.get()}) {
            if (!pad) continue;
            pad->acquired = message.value != 0;
            pad->SetAcquired();
        }
        break;
    case window::kMessageLeftButtonDown:
        if (messages) messages->Post({window::kMessageCommand, kCommandToggleFullscreen, 0});
        break;
    default: break;
    }
    // Messages handled above are passed on as well, so the framework still acts on commands and
    // activation.
    return DisplayFramework::HandleMessage(message);
}

void DisplayApp::LoadExecutable() {
    if (!machine) return;
    const std::string path = AskForFileToOpen("Open");
    // An empty path means no file was chosen, and the machine is left alone.
    if (path.empty()) return;
    std::string error;
    if (!machine->LoadProgramFile(kExecutableAddress, path, true, error))
        ShowMessageBox("The program was not loaded: " + error + ".", windowTitle, MessageBoxIcon::kWarning);
}

// Takes effect at the loop's next pacing check, which reads the period afresh. 0 removes the wait;
// the value must not be negative, because the loop converts it to unsigned.
void DisplayApp::SetFrameWait(int32_t period) { framePeriod = period; }

std::string FormatStatusText(double framesPerSecond, bool isHiRes, const DisplaySwitches& switches, int framesDrawn,
                             const std::array<int, 5>& priorities) {
    // Six marks and the terminator; with only the second switch off they read "O-OOOO".
    char marks[7];
    for (int i = 0; i < 6; ++i) marks[i] = switches[size_t(i)] ? 'O' : '-';
    marks[6] = '\0';
    char text[160];
    std::snprintf(text, sizeof text, "%.02f / 60 fps %s %s %d \r\n Priority%d %d %d %d %d", framesPerSecond,
                  isHiRes ? "Hi-Res" : "Normal-Res", marks, framesDrawn, priorities[0], priorities[1], priorities[2],
                  priorities[3], priorities[4]);
    return text;
}
