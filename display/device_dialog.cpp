/*
 * Lets the user choose adapter, device, window or fullscreen mode and multisampling, then rebuilds
 * the graphics device to match. DeviceDialog edits a working copy of the choice and writes it to
 * the framework's tables only on OK; after other changes Refill rebuilds its lists from that copy.
 * DeviceDialogOverlay turns keys into dialog calls and the lists into text. RunDeviceDialog pumps
 * messages until there is an outcome, and ChooseDevice leaves fullscreen before it and replaces
 * the device after it.
 */
#include "display/device_dialog.h"

#include "display/display_framework.h"
#include "platform/clock.h"
#include "platform/graphics/text_font.h"

#include <cstdio>

namespace {

constexpr gfx::MultiSampleType kLargestMultiSample = 16;

}  // namespace

DeviceDialog::DeviceDialog(DisplayFramework& owner) : framework(owner) {
    current.adapter = framework.currentAdapter;
    const AdapterEntry& adapter = framework.adapters[current.adapter];
    current.device = adapter.currentDevice;
    const DeviceEntry& device = adapter.devices[current.device];
    current.mode = device.currentMode;
    current.windowed = device.windowed;
    current.multiSample = device.multiSampleType;
    // Taken before Refill, which may replace a multisample type the device does not offer; current
    // then differs from start, and OK counts as a change.
    start = current;
    Refill();
}

// Sets the window choice first, because Command copies isWindowChecked into the working selection.
// A click on a disabled window button leaves the choice as it was.
DeviceDialog::Outcome DeviceDialog::Click(Control control) {
    if (control == kWindowButton && isWindowEnabled) isWindowChecked = true;
    if (control == kFullscreenButton) isWindowChecked = false;
    return Command(control, false, -1);
}

DeviceDialog::Outcome DeviceDialog::Select(Control list, int index) {
    List* lists[] = {&adapters, &devices, &modes, &multiSamples};
    const Control ids[] = {kAdapterList, kDeviceList, kModeList, kMultiSampleList};
    for (int i = 0; i < 4; ++i) {
        if (ids[i] != list) continue;
        // Arrow keys step past either end of a list, to -1 or to its size; such an index is
        // ignored rather than wrapped, as is a choice in a disabled list.
        if (!lists[i]->isEnabled || index < 0 || index >= int(lists[i]->items.size())) return Outcome::kOpen;
        lists[i]->selection = index;
        return Command(list, true, index);
    }
    return Outcome::kOpen;
}

DeviceDialog::Outcome DeviceDialog::Command(Control control, bool isSelectionChange, int selection) {
    current.windowed = isWindowChecked;
    if (control == kOk) {
        // An unchanged selection is reported as a cancel, so the caller does not rebuild the
        // device for nothing.
        if (current == start) return Outcome::kCancel;
        // The choice is stored at each level of the tables: the adapter remembers its device, and
        // the device its mode, window state and multisample type. Entries of other adapters and
        // devices keep theirs.
        framework.currentAdapter = current.adapter;
        AdapterEntry& adapter = framework.adapters[current.adapter];
        adapter.currentDevice = current.device;
        DeviceEntry& device = adapter.devices[current.device];
        device.currentMode = current.mode;
        device.windowed = current.windowed;
        device.multiSampleType = current.multiSample;
        return Outcome::kOk;
    }
    if (control == kCancel) return Outcome::kCancel;
    if (isSelectionChange) {
        const AdapterEntry* adapter = &framework.adapters[current.adapter];
        // A choice high in the hierarchy reloads what lies below it from the remembered entries,
        // since the old device and mode indices belong to another table. The multisample type is
        // carried over, and Refill checks it against the new device.
        switch (control) {
        case kAdapterList:
            current.adapter = uint32_t(selection);
            adapter = &framework.adapters[current.adapter];
            current.device = adapter->currentDevice;
            current.mode = adapter->devices[current.device].currentMode;
            current.windowed = adapter->devices[current.device].windowed;
            break;
        case kDeviceList:
            current.device = uint32_t(selection);
            current.mode = adapter->devices[current.device].currentMode;
            current.windowed = adapter->devices[current.device].windowed;
            break;
        case kModeList: current.mode = uint32_t(selection); break;
        // The item's data is the sample count, not its position; it must be read before Refill
        // replaces the list.
        case kMultiSampleList: current.multiSample = multiSamples.items[size_t(selection)].data; break;
        default: break;
        }
    }
    Refill();
    return Outcome::kOpen;
}

// Rebuilds the lists and button states from the working selection, top down, as each list depends
// on the choices above it. It can also change the selection: a multisample type that is no longer
// offered falls back to none.
void DeviceDialog::Refill() {
    adapters = {};
    for (uint32_t a = 0; a < framework.adapterCount; ++a) adapters.items.push_back({framework.adapters[a].description, a});
    adapters.selection = int(current.adapter);

    const AdapterEntry& adapter = framework.adapters[current.adapter];
    devices = {};
    for (uint32_t d = 0; d < adapter.deviceCount; ++d) devices.items.push_back({adapter.devices[d].description, d});
    devices.selection = int(current.device);

    const DeviceEntry& device = adapter.devices[current.device];
    modes = {};
    for (uint32_t m = 0; m < device.modeCount; ++m) {
        const ModeEntry& mode = device.modes[m];
        char text[64];
        std::snprintf(text, sizeof text, "%ld x %ld x %ld", long(mode.width), long(mode.height),
                      long(gfx::FormatBits(mode.format)));
        modes.items.push_back({text, m});
    }
    modes.selection = int(current.mode);

    multiSamples = {};
    // A window uses the desktop's format and fullscreen the chosen mode's, so switching between
    // them can change which sample counts are offered.
    const gfx::Format format = current.windowed ? adapter.desktopMode.format : device.modes[current.mode].format;
    for (gfx::MultiSampleType type = 0; type <= kLargestMultiSample; ++type) {
        if (type == 1) continue;
        // Type 0 skips the check and is therefore in the list even without a graphics object, so
        // the list is never empty and the lookup of the selected item below is valid.
        if (type != 0 && (!framework.graphics ||
                          gfx::Failed(framework.graphics->CheckMultiSample(current.adapter, device.type, format,
                                                                           current.windowed, type))))
            continue;
        char text[32];
        if (type == 0) std::snprintf(text, sizeof text, "none");
        else std::snprintf(text, sizeof text, "%d samples", int(type));
        multiSamples.items.push_back({text, type});
    }
    // Starts at "none" and moves only on a match: with 4 samples current and a list of none and 2,
    // the selection stays 0 and the current type becomes 0.
    multiSamples.selection = 0;
    for (size_t i = 0; i < multiSamples.items.size(); ++i)
        if (multiSamples.items[i].data == current.multiSample) multiSamples.selection = int(i);
    current.multiSample = multiSamples.items[size_t(multiSamples.selection)].data;
    multiSamples.isEnabled = multiSamples.items.size() > 1;

    isWindowEnabled = device.canDoWindowed;
    isWindowChecked = current.windowed;
    // The mode matters only in fullscreen, so a checked window turns this list off and Select
    // refuses changes to it.
    modes.isEnabled = !current.windowed;
}

DeviceDialog::Outcome DeviceDialogOverlay::Key(uint32_t key) {
    const int step = key == window::kKeyRight ? 1 : key == window::kKeyLeft ? -1 : 0;
    switch (key) {
    // Adding kRowCount - 1 steps back without going negative, so Up on row 0 lands on the last
    // row.
    case window::kKeyUp: focus = (focus + kRowCount - 1) % kRowCount; return DeviceDialog::Outcome::kOpen;
    case window::kKeyDown: focus = (focus + 1) % kRowCount; return DeviceDialog::Outcome::kOpen;
    case window::kKeyEscape: return dialog.Click(DeviceDialog::kCancel);
    // Return confirms from whatever row has the focus, except the Cancel row.
    case window::kKeyReturn: return dialog.Click(focus == kCancelRow ? DeviceDialog::kCancel : DeviceDialog::kOk);
    case window::kKeyLeft:
    case window::kKeyRight:
        switch (focus) {
        case kAdapterRow: return dialog.Select(DeviceDialog::kAdapterList, dialog.adapters.selection + step);
        case kDeviceRow: return dialog.Select(DeviceDialog::kDeviceList, dialog.devices.selection + step);
        case kWindowRow:
            // Left and Right do the same here: either one flips between window and fullscreen.
            return dialog.Click(dialog.isWindowChecked ? DeviceDialog::kFullscreenButton : DeviceDialog::kWindowButton);
        case kModeRow: return dialog.Select(DeviceDialog::kModeList, dialog.modes.selection + step);
        case kMultiSampleRow:
            return dialog.Select(DeviceDialog::kMultiSampleList, dialog.multiSamples.selection + step);
        default: return DeviceDialog::Outcome::kOpen;
        }
    default: return DeviceDialog::Outcome::kOpen;
    }
}

std::string DeviceDialogOverlay::Text() const {
    // A selection outside the list gives an empty text instead of an invalid access. The arrows
    // show that Left and Right work on the row; a disabled list is marked as off.
    auto entry = [](const DeviceDialog::List& list) {
        std::string text = list.selection >= 0 && list.selection < int(list.items.size())
                               ? list.items[size_t(list.selection)].text
                               : "";
        return list.isEnabled ? "< " + text + " >" : "  " + text + "  (off)";
    };
    const std::string rows[kRowCount] = {
        "Adapter:      " + entry(dialog.adapters),
        "Device:       " + entry(dialog.devices),
        std::string(dialog.isWindowChecked ? "(*) Use desktop window  ( ) Fullscreen mode:"
                                           : "( ) Use desktop window  (*) Fullscreen mode:") +
            (dialog.isWindowEnabled ? "" : "  (window off)"),
        "Mode:         " + entry(dialog.modes),
        "Multisample:  " + entry(dialog.multiSamples),
        "[ OK ]",
        "[ Cancel ]",
    };
    std::string text = "Select Device\n\n";
    for (int row = 0; row < kRowCount; ++row) text += (row == focus ? "> " : "  ") + rows[row] + "\n";
    return text;
}

void DeviceDialogOverlay::Draw(gfx::Device& device, gfx::TextFont& font) const {
    device.Clear(0x000020);
    if (gfx::Failed(device.BeginScene())) return;
    font.DrawText(8.0f, 8.0f, 0xFFFFFFFF, Text());
    device.EndScene();
    device.Present();
}

gfx::Result DisplayFramework::ChooseDevice() {
    // The dialog is drawn on the current device, so fullscreen is left first; if that fails, the
    // error is shown and the dialog does not open.
    if (!windowed && gfx::Failed(ToggleFullscreen())) {
        ShowError(kErrorResetFailed, 1);
        return gfx::kFail;
    }
    if (!RunDeviceDialog()) return gfx::kOk;
    windowed = CurrentDevice().windowed;
    // The app's objects must let go of the device before the final Release, in this order: lost,
    // then destroyed. A count still above zero means something holds a reference, which is
    // reported. InitDevice then starts from a null device.
    OnDeviceLost();
    OnDeviceDestroyed();
    if (device && device->Release() > 0) ShowError(kErrorReferencesLeft, 1);
    device = nullptr;
    const gfx::Result result = InitDevice();
    if (gfx::Failed(result)) ShowError(result, 1);
    // With frame movement stopped, a single step is requested for the new device; the timer is
    // started and stopped at once, so it ends up stopped again.
    if (!frameMoving) {
        singleStep = true;
        timer.Start();
        timer.Stop();
    }
    return gfx::kOk;
}

bool DisplayFramework::RunDeviceDialog() {
    DeviceDialog dialog(*this);
    DeviceDialogOverlay overlay(dialog);
    gfx::TextFont font("Terminal", 10, 0);
    if (device) {
        font.Attach(device);
        font.Restore();
    }
    DeviceDialog::Outcome outcome = DeviceDialog::Outcome::kOpen;
    bool isDrawn = false;
    // Without a message queue the loop does not run, the outcome stays open and the result is
    // false, as for a cancel.
    while (outcome == DeviceDialog::Outcome::kOpen && messages) {
        // The dialog is redrawn only after a key or a paint message, not on each turn of the loop.
        if (device && !isDrawn) {
            overlay.Draw(*device, font);
            isDrawn = true;
        }
        window::Message message;
        if (!messages->Take(&message)) {
            SleepMilliseconds(10);
            continue;
        }
        switch (message.id) {
        case window::kMessageKeyDown:
        case window::kMessageSystemKeyDown:
            outcome = overlay.Key(uint32_t(message.value));
            isDrawn = false;
            break;
        case window::kMessageClose:
        case window::kMessageQuit:
            // Closing the window cancels the dialog; the window then closes as asked.
            messages->Post(message);
            outcome = DeviceDialog::Outcome::kCancel;
            break;
        case window::kMessagePaint: isDrawn = false; break;
        default: break;
        }
    }
    // The font must give up its device objects before returning, because ChooseDevice releases the
    // device next and reports references that are left.
    if (device) {
        font.Invalidate();
        font.Release();
    }
    return outcome == DeviceDialog::Outcome::kOk;
}
