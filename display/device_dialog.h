#pragma once

#include "platform/graphics/graphics_types.h"

#include <cstdint>
#include <string>
#include <vector>

class DisplayFramework;

namespace gfx {
class Device;
class TextFont;
}  // namespace gfx

// One choice of the "Select Device" dialog.
struct DeviceChoice {
    uint32_t adapter = 0;
    uint32_t device = 0;
    uint32_t mode = 0;
    bool windowed = true;
    gfx::MultiSampleType multiSample = 0;
    bool operator==(const DeviceChoice&) const = default;
};

// The state of the "Select Device" dialog over the framework's enumerated adapters,
// devices and modes: a starting and a current choice, and the four lists and two radio
// buttons as the dialog shows them. The lists are filled again after the dialog opens and
// after every command that leaves it open. OK stores the current choice in the framework
// only when it differs from the starting one.
class DeviceDialog {
public:
    // Control identifiers of the dialog.
    enum Control : int {
        kOk = 1,
        kCancel = 2,
        kDeviceList = 1000,
        kAdapterList = 1002,
        kModeList = 1003,
        kMultiSampleList = 1005,
        kWindowButton = 1016,
        kFullscreenButton = 1018,
    };
    enum class Outcome { kOpen, kOk, kCancel };

    struct Item {
        std::string text;
        uint32_t data = 0;
    };
    struct List {
        std::vector<Item> items;
        int selection = -1;
        bool isEnabled = true;
    };

    explicit DeviceDialog(DisplayFramework& framework);

    // A click on a button: the radio buttons change their check first, as the dialog's own
    // buttons would; OK and Cancel close it.
    Outcome Click(Control control);
    // The user picks entry `index` of a list.
    Outcome Select(Control list, int index);

    DeviceChoice start;
    DeviceChoice current;
    List adapters, devices, modes, multiSamples;
    bool isWindowChecked = true;
    bool isWindowEnabled = true;

private:
    Outcome Command(Control control, bool isSelectionChange, int selection);
    void Refill();

    DisplayFramework& framework;
};

// The dialog drawn over the picture with the status font, worked from the keyboard: Up and
// Down move between the rows, Left and Right change the row's choice, Return takes the
// focused button (OK elsewhere), Esc cancels.
class DeviceDialogOverlay {
public:
    enum Row { kAdapterRow, kDeviceRow, kWindowRow, kModeRow, kMultiSampleRow, kOkRow, kCancelRow, kRowCount };

    explicit DeviceDialogOverlay(DeviceDialog& dialog) : dialog(dialog) {}

    // A key press (window key codes); the outcome once it closes the dialog.
    DeviceDialog::Outcome Key(uint32_t key);
    // The dialog's text, one line per row, the focused row marked with '>'.
    std::string Text() const;
    // Clears the target, draws the text in a scene and presents.
    void Draw(gfx::Device& device, gfx::TextFont& font) const;

    int focus = kAdapterRow;

private:
    DeviceDialog& dialog;
};
