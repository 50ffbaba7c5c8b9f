/*
 * Lists the adapters, device types and modes that can show the picture, creates a device from the
 * current choice and carries it through resets, loss and switches between window and fullscreen.
 * CreateMainWindow enumerates, calls OnCreate, then InitDevice, and raises ready last. The current
 * choice lives in currentAdapter, that adapter's currentDevice and windowed, which is mirrored in
 * the device entry, so code that changes one has to keep the others in step. FillPresentSettings
 * turns the choice into presentSettings, which creation and reset both use. The hooks run
 * OnDeviceCreated, OnDeviceReset on the way up and OnDeviceLost, OnDeviceDestroyed on the way
 * down.
 */
#include "display/display_framework.h"

#include "platform/message_box.h"

#include <algorithm>
#include <vector>

namespace {

bool IsSixteenBit(gfx::Format format) {
    return format == gfx::kFormatR5G6B5 || format == gfx::kFormatX1R5G5B5 || format == gfx::kFormatA1R5G5B5;
}

// Format descending, then width ascending, then height ascending.
bool ComesBefore(const ModeEntry& a, const ModeEntry& b) {
    if (a.format != b.format) return a.format > b.format;
    if (a.width != b.width) return a.width < b.width;
    return a.height < b.height;
}

}  // namespace

std::string ErrorText(gfx::Result code, int kind) {
    std::string text;
    // The result constants go through int32_t and are negative, so the code is turned back to
    // unsigned to match the hexadecimal cases.
    switch (uint32_t(code)) {
    case 0x8007000E: text = "メインメモリが足りません。"; break;
    case 0x82000001:
        text = "DirectXの初期化に失敗しました。正しいバー\nジョンのDirectXがインストールされているか\nどうか調べてください。";
        break;
    case 0x82000003: text = "Direct3Dに対応した装置を見つけることができ\nませんでした。"; break;
    case 0x82000004:
        text = "このアプリケーションは現在のディスプレイ\nセッティングでは動作しません。\n16ビット若しくは32ビットモードに変更して\n再び実行してください。";
        break;
    case 0x82000005: text = "Could not find any device that supports Direct3D in hardware."; break;
    case 0x82000006:
    case 0x82000009:
        text = "このアプリケーションはあなたのDirect3Dハード\nウエアではサポートしていない、機能を必要と\nしています。";
        break;
    case 0x82000007:
    case 0x82000008:
        text = "あなたのDirect3Dハードウエアはウインドウモード\nでは実行できません。フルスクリーンモードに\n切り替えて再実行してください。\n";
        break;
    case 0x8200000A: text = "クリーンアップに失敗しました。\nリリースされていない参照があります。\n(プログラムエラー)"; break;
    case 0x8200000B: text = "必要とされる外部装置からの読み込みができません。"; break;
    case 0x8200000C: text = "Direct3D device cannot be reset."; break;
    case 0x8876017C: text = "ビデオメモリが足りません。"; break;
    default: text = "初期化時にエラーが発生しました\n"; break;
    }
    if (kind == 1) text += "\n\nアプリケーションを終了します。";
    else if (kind == 2) text += "\n\nアプリケーションを終了します。\n";
    return text;
}

DisplayFramework::DisplayFramework() = default;

// The device goes before the graphics system that made it. No hooks run here: the derived part is
// already destroyed, so a virtual call would only reach the empty base versions.
DisplayFramework::~DisplayFramework() {
    if (device) device->Release();
    if (graphics) graphics->Release();
}

// Accepts every combination, so the first candidate in EnumerateDevices wins. An override that
// returns a failure makes the enumeration try the next behaviour for that format.
gfx::Result DisplayFramework::ConfirmDevice(const gfx::DeviceCaps&, uint32_t, gfx::Format) { return gfx::kOk; }

// Returns code unchanged so that callers can report and return in one statement. Except for kind
// 2, the close message is handled before this returns: ReleaseDevice has then run, and device may
// be null afterwards.
gfx::Result DisplayFramework::ShowError(gfx::Result code, int kind) {
    ShowMessageBox(ErrorText(code, kind), windowTitle,
                   kind == 1 ? MessageBoxIcon::kError : MessageBoxIcon::kWarning);
    // A warning (kind 2) leaves the window open, so the retry with the reference device
    // that follows it still has a window to draw in.
    if (kind != 2 && mainWindow) SendMessage({window::kMessageClose, 0, 0});
    return code;
}

// Fills adapters and selects the first device that can run in a window. An adapter without a
// usable device does not advance adapterCount, so the next adapter overwrites its slot.
gfx::Result DisplayFramework::EnumerateDevices() {
    bool hasHal = false, halCanRenderWindowed = false, halIsDesktopCompatible = false, hasUsableHal = false;
    adapterCount = 0;
    for (uint32_t a = 0; a < graphics->AdapterCount() && adapterCount < adapters.size(); ++a) {
        AdapterEntry& adapter = adapters[adapterCount];
        adapter = AdapterEntry{};
        graphics->GetAdapterName(a, &adapter.description);
        graphics->GetDesktopMode(a, &adapter.desktopMode);

        std::vector<ModeEntry> modes;
        // The desktop format goes in first and stays at index 0; the tests of f == 0 and
        // behaviours[0] below rely on that.
        std::vector<gfx::Format> formats = {adapter.desktopMode.format};
        for (uint32_t m = 0; m < graphics->ModeCount(a); ++m) {
            gfx::DisplayMode mode;
            graphics->GetMode(a, m, &mode);
            // Either dimension is enough to drop a mode: 640 x 200 is left out although it is wide
            // enough.
            if (mode.width < 320 || mode.height < 240) continue;
            bool isKnown = std::any_of(modes.begin(), modes.end(), [&](const ModeEntry& e) {
                return e.width == mode.width && e.height == mode.height && e.format == mode.format;
            });
            if (!isKnown && modes.size() < 100) modes.push_back({mode.width, mode.height, mode.format, 0, gfx::kFormatUnknown});
            if (std::find(formats.begin(), formats.end(), mode.format) == formats.end() && formats.size() < 20)
                formats.push_back(mode.format);
        }
        // The kept modes inherit this order, so the choice of the default mode below depends on
        // it: the last 640 x 480 is the one with the lowest format value.
        std::stable_sort(modes.begin(), modes.end(), ComesBefore);

        // Hardware is tried first and so stands before the reference device in the list, which
        // makes the search for a windowed device below prefer it within an adapter.
        for (gfx::DeviceType type : {gfx::kDeviceHardware, gfx::kDeviceReference}) {
            DeviceEntry entry;
            entry.type = type;
            entry.description = type == gfx::kDeviceHardware ? "HAL" : "REF";
            if (gfx::Failed(graphics->GetCaps(a, type, &entry.caps))) continue;
            // The behaviour of each confirmed format; it always holds the multithreaded flag,
            // so 0 marks a format that no candidate was confirmed for.
            std::vector<uint32_t> behaviours(formats.size(), 0);
            for (size_t f = 0; f < formats.size(); ++f) {
                if (gfx::Failed(graphics->CheckFormat(a, type, formats[f], formats[f], false))) continue;
                if (type == gfx::kDeviceHardware) {
                    // These flags do not affect which device is chosen; they only select the
                    // warning shown when the choice falls on the reference device.
                    hasHal = true;
                    if (entry.caps.caps2 & gfx::kCapsCanRenderWindowed) {
                        halCanRenderWindowed = true;
                        if (f == 0) halIsDesktopCompatible = true;
                    }
                }
                // Ordered by preference: pure hardware, hardware, mixed, then software vertex
                // processing. The loop stops at the first one confirmed, and a device without
                // hardware transform and lighting is offered software alone.
                std::vector<uint32_t> candidates;
                if (entry.caps.deviceCaps & gfx::kCapsHardwareTransformLight) {
                    if (entry.caps.deviceCaps & gfx::kCapsPureDevice)
                        candidates.push_back(gfx::kCreateHardwareVertexProcessing | gfx::kCreatePureDevice);
                    candidates.push_back(gfx::kCreateHardwareVertexProcessing);
                    candidates.push_back(gfx::kCreateMixedVertexProcessing);
                }
                candidates.push_back(gfx::kCreateSoftwareVertexProcessing);
                for (uint32_t behaviour : candidates) {
                    if (gfx::Failed(ConfirmDevice(entry.caps, behaviour, formats[f]))) continue;
                    behaviours[f] = behaviour | gfx::kCreateMultithreaded;
                    break;
                }
            }
            for (const ModeEntry& mode : modes) {
                // A mode whose format came after the list was full has no format entry: left out.
                auto listed = std::find(formats.begin(), formats.end(), mode.format);
                if (listed == formats.end()) continue;
                const uint32_t behaviour = behaviours[size_t(listed - formats.begin())];
                // The mode list stops at 100 entries, so the 150 slots of a device entry are
                // enough for all of them.
                if (behaviour == 0 || entry.modeCount >= entry.modes.size()) continue;
                ModeEntry& kept = entry.modes[entry.modeCount++];
                kept = mode;
                kept.behaviour = behaviour;
            }
            if (entry.modeCount == 0) continue;
            if (type == gfx::kDeviceHardware) hasUsableHal = true;

            // The default mode: the first 16-bit 640 x 480, else the last 640 x 480, else the first.
            int firstSixteenBit = -1, last640 = -1;
            // With 640 x 480 at index 2 in a 16-bit format and at index 8 in a 32-bit one,
            // firstSixteenBit is 2 and last640 is 8, so 2 is chosen. The final fallback to 0 is a
            // valid index because entries without modes were skipped above.
            for (uint32_t m = 0; m < entry.modeCount; ++m) {
                const ModeEntry& mode = entry.modes[m];
                if (mode.width != 640 || mode.height != 480) continue;
                if (firstSixteenBit < 0 && IsSixteenBit(mode.format)) firstSixteenBit = int(m);
                last640 = int(m);
            }
            entry.currentMode = firstSixteenBit >= 0 ? uint32_t(firstSixteenBit) : last640 >= 0 ? uint32_t(last640) : 0;
            // A window shares the desktop's format, so the desktop format must have been confirmed
            // as well. canDoWindowed records the ability, while windowed is the present state that
            // ToggleFullscreen flips.
            if (behaviours[0] != 0 && (entry.caps.caps2 & gfx::kCapsCanRenderWindowed))
                entry.canDoWindowed = entry.windowed = true;
            if (adapter.deviceCount < adapter.devices.size()) adapter.devices[adapter.deviceCount++] = entry;
        }
        if (adapter.deviceCount > 0) ++adapterCount;
    }
    if (adapterCount == 0) return kErrorNoCompatibleDevices;

    for (uint32_t a = 0; a < adapterCount; ++a) {
        for (uint32_t d = 0; d < adapters[a].deviceCount; ++d) {
            if (!adapters[a].devices[d].windowed) continue;
            adapters[a].currentDevice = d;
            currentAdapter = a;
            windowed = true;
            if (adapters[a].devices[d].type == gfx::kDeviceReference) {
                // The tests follow the order in which hardware can drop out, so the message names
                // the earliest stage that failed: no device, no usable mode, no windowed
                // rendering, no match with the desktop format.
                gfx::Result warning = !hasHal                   ? kErrorNoHardwareDevice
                                      : !hasUsableHal           ? kErrorHardwareDeviceNotUsable
                                      : !halCanRenderWindowed   ? kErrorNoWindowedHardware
                                      : !halIsDesktopCompatible ? kErrorNoDesktopHardware
                                                                : kErrorNoHardwareForFeatures;
                ShowError(warning, 2);
            }
            return gfx::kOk;
        }
    }
    // Devices that only run fullscreen are not enough to start with, because the program begins in
    // a window.
    return kErrorNoWindowableDevices;
}

// On failure of the enumeration, OnCreate or InitDevice the graphics system is released and set to
// null before the error box, so neither the close handling nor the destructor releases it a second
// time.
gfx::Result DisplayFramework::CreateMainWindow(window::Window* window, gfx::GraphicsSystem* system) {
    if (!system) return ShowError(kErrorNoDirect3D, 1);
    graphics = system;
    gfx::Result result = EnumerateDevices();
    if (gfx::Failed(result)) {
        graphics->Release();
        graphics = nullptr;
        return ShowError(result, 1);
    }
    // A window that was set beforehand is used as it is; title, size, position and message queue
    // are only set up for one taken over here.
    if (!mainWindow && window) {
        mainWindow = window;
        mainWindow->SetTitle(windowTitle);
        mainWindow->SetClientSize({int(creationWidth), int(creationHeight)});
        mainWindow->SetMinimumSize(kLeastWindowSize);
        window::Size screen = mainWindow->ScreenSize();
        // Centres the window: 600 x 480 on a 1024 x 768 screen goes to (212, 144).
        mainWindow->MoveTo((screen.width - int(creationWidth)) / 2, (screen.height - int(creationHeight)) / 2);
        messages = std::make_unique<window::MessageQueue>(mainWindow->Messages());
    }
    if (!mainWindow) return ShowError(gfx::kFail, 1);
    // Both sizes are needed before InitDevice: clientRect gives the windowed back buffer its size,
    // and windowBounds is what PutWindowBack restores.
    windowBounds = clientRect = mainWindow->ClientSize();
    isFullscreenStyle = false;

    result = OnCreate();
    if (gfx::Failed(result)) {
        graphics->Release();
        graphics = nullptr;
        return ShowError(result, 1);
    }
    result = InitDevice();
    if (gfx::Failed(result)) {
        if (graphics) graphics->Release();
        graphics = nullptr;
        return ShowError(result, 1);
    }
    timer.Start();
    // Raised only now, because mouse moves and the device and fullscreen commands are ignored
    // until ready is set.
    ready = true;
    return gfx::kOk;
}

// Only records the style that follows from windowed, so windowed must be up to date before the
// call.
gfx::Result DisplayFramework::AdjustWindowStyle() {
    isFullscreenStyle = !windowed;
    return gfx::kOk;
}

// Starts from a fresh structure so that nothing of the previous mode survives, such as the
// immediate presentation interval that only fullscreen sets. It reads entry.windowed, not the
// framework's own flag, so the entry must be updated first.
void DisplayFramework::FillPresentSettings(const DeviceEntry& entry) {
    const ModeEntry& mode = entry.modes[entry.currentMode];
    presentSettings = gfx::PresentSettings{};
    presentSettings.windowed = entry.windowed;
    presentSettings.backBufferCount = 1;
    presentSettings.multiSampleType = entry.multiSampleType;
    presentSettings.swapEffect = gfx::kSwapEffectDiscard;
    presentSettings.enableAutoDepthStencil = useDepthBuffer;
    presentSettings.autoDepthStencilFormat = mode.depthStencilFormat;
    presentSettings.deviceWindow = &mainWindow->Frames();
    if (entry.windowed) {
        // A client area can shrink to zero; the lower bound of 1 keeps the back buffer from
        // getting a zero size.
        presentSettings.backBufferWidth = uint32_t(std::max(1, clientRect.width));
        presentSettings.backBufferHeight = uint32_t(std::max(1, clientRect.height));
        presentSettings.backBufferFormat = adapters[currentAdapter].desktopMode.format;
    } else {
        presentSettings.backBufferWidth = mode.width;
        presentSettings.backBufferHeight = mode.height;
        presentSettings.backBufferFormat = mode.format;
        presentSettings.presentationInterval = gfx::kPresentIntervalImmediate;
    }
}

// Fullscreen is left first, so that the client size is applied to the ordinary window.
void DisplayFramework::PutWindowBack() {
    mainWindow->SetFullscreen(false, {});
    mainWindow->SetClientSize(windowBounds);
}

// Creates the device for the current choice. If a hardware device fails, it warns, switches to the
// reference device of adapter 0 and calls itself again; that call cannot recurse further, because
// a failing reference device returns at once.
gfx::Result DisplayFramework::InitDevice() {
    DeviceEntry& entry = CurrentDevice();
    AdjustWindowStyle();
    FillPresentSettings(entry);
    if (!entry.windowed)
        mainWindow->SetFullscreen(true, {int(presentSettings.backBufferWidth), int(presentSettings.backBufferHeight)});
    gfx::Result result = graphics->CreateDevice(currentAdapter, entry.type, &mainWindow->Frames(),
                                                entry.modes[entry.currentMode].behaviour, presentSettings, &device);
    if (!gfx::Failed(result)) {
        if (entry.windowed) PutWindowBack();
        result = OnDeviceCreated();
        if (!gfx::Failed(result)) result = OnDeviceReset();
        if (!gfx::Failed(result)) {
            active = true;
            return gfx::kOk;
        }
        // Both hooks run even when OnDeviceCreated failed and OnDeviceReset was never called, so
        // overrides must cope with objects that were not made.
        OnDeviceLost();
        OnDeviceDestroyed();
        device->Release();
        device = nullptr;
    }
    if (entry.type != gfx::kDeviceHardware) return result;
    ShowError(result, 2);
    currentAdapter = 0;
    AdapterEntry& adapter = adapters[0];
    for (uint32_t d = 0; d < adapter.deviceCount; ++d) {
        if (adapter.devices[d].type != gfx::kDeviceReference) continue;
        adapter.currentDevice = d;
        windowed = adapter.devices[d].windowed;
        return InitDevice();
    }
    return result;
}

// OnDeviceLost comes first because Direct3D refuses a reset while resources tied to the device's
// video memory are still held. It also runs when there is no device, and the result is then
// kInvalidCall.
gfx::Result DisplayFramework::ResetDevice() {
    OnDeviceLost();
    gfx::Result result = device ? device->Reset(presentSettings) : gfx::kInvalidCall;
    if (gfx::Failed(result)) return result;
    result = OnDeviceReset();
    if (gfx::Failed(result)) return result;
    // With motion stopped, singleStep is raised, and the timer is left stopped again to agree with
    // frameMoving.
    if (!frameMoving) {
        singleStep = true;
        timer.Start();
        timer.Stop();
    }
    return gfx::kOk;
}

// A lost device is no error: the frame is skipped and kOk returned, so the caller can simply try
// again. Once the device can be reset, this call only resets it and drawing resumes with the next
// one.
gfx::Result DisplayFramework::RenderFrame() {
    if (!device) return gfx::kInvalidCall;
    gfx::Result state = device->TestLoss();
    if (state == gfx::kDeviceLost) return gfx::kOk;
    if (state == gfx::kDeviceNotReset) {
        // The desktop's colour format may have changed while the device was lost, and a windowed
        // back buffer has to follow it.
        if (windowed) {
            gfx::DisplayMode desktop;
            graphics->GetDesktopMode(currentAdapter, &desktop);
            adapters[currentAdapter].desktopMode = desktop;
            presentSettings.backBufferFormat = desktop.format;
        }
        return ResetDevice();
    }
    if (gfx::Failed(state)) return state;
    gfx::Result result = PrepareFrame();
    if (gfx::Failed(result)) return result;
    result = DrawFrame();
    if (gfx::Failed(result)) return result;
    device->Present();
    return gfx::kOk;
}

// Normally switches by resetting the existing device. The lambda is the way back to a window when
// a reset will not do: it destroys the device and creates one through InitDevice.
gfx::Result DisplayFramework::ToggleFullscreen() {
    auto recreateWindowed = [&]() -> gfx::Result {
        AdapterEntry* found = nullptr;
        // The current device is kept if it can run in a window; otherwise the first one that can,
        // on any adapter, becomes current. A reset cannot move a device to another adapter or
        // type, hence the new creation.
        if (CurrentDevice().canDoWindowed) {
            found = &adapters[currentAdapter];
        } else {
            for (uint32_t a = 0; a < adapterCount && !found; ++a)
                for (uint32_t d = 0; d < adapters[a].deviceCount; ++d)
                    if (adapters[a].devices[d].canDoWindowed) {
                        adapters[a].currentDevice = d;
                        currentAdapter = a;
                        found = &adapters[a];
                        break;
                    }
        }
        if (!found) return gfx::kFail;
        CurrentDevice().windowed = windowed = true;
        ready = false;
        OnDeviceLost();
        OnDeviceDestroyed();
        if (device && device->Release() > 0) ShowError(kErrorReferencesLeft, 1);
        device = nullptr;
        gfx::Result result = InitDevice();
        if (gfx::Failed(result)) ShowError(result, 1);
        ready = true;
        return gfx::kOk;
    };
    if (!windowed && !CurrentDevice().canDoWindowed) return recreateWindowed();

    // Keeps mouse moves and commands from using the device during the switch; it is raised again
    // once the switch succeeds.
    ready = false;
    windowed = !windowed;
    CurrentDevice().windowed = windowed;
    AdjustWindowStyle();
    FillPresentSettings(CurrentDevice());
    // Going fullscreen, the window changes before the reset; going back, PutWindowBack runs only
    // after it.
    if (!windowed) mainWindow->SetFullscreen(true, {int(presentSettings.backBufferWidth), int(presentSettings.backBufferHeight)});
    if (gfx::Failed(ResetDevice())) {
        if (windowed) return recreateWindowed();
        return gfx::kFail;
    }
    if (windowed) PutWindowBack();
    ready = true;
    return gfx::kOk;
}

// Pauses nest: after two Pause(true) calls the first Pause(false) leaves the count at 1 and ready
// false, and the second brings both back. The timer is touched only at the outermost pair, and
// only when frameMoving is set. Calls must be balanced, since ready needs a count of exactly 0.
void DisplayFramework::Pause(bool pause) {
    pauseCount += pause ? 1 : -1;
    ready = pauseCount == 0;
    if (pause && pauseCount == 1 && frameMoving) timer.Stop();
    if (!pause && pauseCount == 0 && frameMoving) timer.Start();
}

// May run more than once: with device already null only OnShutdown is called again, so an override
// has to allow that. Without a device the graphics system is left to the destructor.
void DisplayFramework::ReleaseDevice() {
    active = false;
    ready = false;
    if (device) {
        OnDeviceLost();
        OnDeviceDestroyed();
        device->Release();
        device = nullptr;
        if (graphics) graphics->Release();
        graphics = nullptr;
    }
    OnShutdown();
}

intptr_t DisplayFramework::HandleMessage(const window::Message& message) {
    switch (message.id) {
    case window::kMessagePaint:
        if (device && !ready && windowed) device->Present();
        return 0;
    case window::kMessageSize:
        active = true;
        return 0;
    // The position is packed with x in the low 16 bits and y in the next 16: 0xFFFB0010 gives x 16
    // and y -5.
    case window::kMessageMouseMove:
        // Signed: while a button is held the pointer may leave the window to the left or above.
        if (active && ready && device)
            device->SetCursorPosition(int16_t(message.data & 0xFFFF), int16_t(message.data >> 16 & 0xFFFF), 0);
        return 0;
    case window::kMessageClose:
        ReleaseDevice();
        if (messages) messages->PostQuit(0);
        return 0;
    case window::kMessageCommand:
        switch (uint16_t(message.value)) {
        case kCommandGoStop:
            frameMoving = !frameMoving;
            if (frameMoving) timer.Start();
            else timer.Stop();
            return 0;
        // While frames are moving, the first step only stops the motion; once stopped, each
        // further step advances the timer.
        case kCommandSingleStep:
            if (!frameMoving) timer.Advance();
            else timer.Stop();
            frameMoving = false;
            singleStep = true;
            return 0;
        // The pause is lifted only when ChooseDevice succeeds; after a failure it stays in place.
        case kCommandChangeDevice:
            if (active && ready) {
                Pause(true);
                if (!gfx::Failed(ChooseDevice())) Pause(false);
            }
            return 0;
        case kCommandToggleFullscreen:
            if (active && ready && gfx::Failed(ToggleFullscreen())) ShowError(kErrorResetFailed, 1);
            return 0;
        case kCommandExit:
            SendMessage({window::kMessageClose, 0, 0});
            return 0;
        default: return 0;
        }
    default: return 0;
    }
}
