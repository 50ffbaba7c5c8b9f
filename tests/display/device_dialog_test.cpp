#include "display/device_dialog.h"
#include "display/display_framework.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CountingFramework : public DisplayFramework {
public:
    gfx::Result OnDeviceCreated() override {
        ++created;
        return gfx::kOk;
    }
    int created = 0;
};

std::vector<std::string> Texts(const DeviceDialog::List& list) {
    std::vector<std::string> texts;
    for (const auto& item : list.items) texts.push_back(item.text);
    return texts;
}

// A second adapter beside the headless one: a 16-bit desktop and 800 x 600 and
// 1280 x 1024 modes only.
gfx::AdapterInfo SecondAdapter() {
    gfx::AdapterInfo adapter;
    adapter.description = "second display";
    adapter.desktopMode = {1280, 1024, 60, gfx::kFormatR5G6B5};
    adapter.modes = {{800, 600, 60, gfx::kFormatR5G6B5}, {1280, 1024, 60, gfx::kFormatR5G6B5}};
    adapter.deviceTypes = gfx::SoftwareDeviceTypes();
    return adapter;
}

struct DialogRig {
    explicit DialogRig(std::vector<gfx::DeviceTypeInfo> types = gfx::SoftwareDeviceTypes(), bool hasTwoAdapters = false) {
        SetMessageBoxHandler([this](std::string_view text, std::string_view) { boxes.push_back(std::string(text)); });
        gfx::AdapterInfo adapter = gfx::HeadlessAdapter();
        adapter.deviceTypes = std::move(types);
        std::vector<gfx::AdapterInfo> adapters = {adapter};
        if (hasTwoAdapters) adapters.push_back(SecondAdapter());
        framework.timer = AppTimer([this] { return now; }, 10000);
        created = framework.CreateMainWindow(&screen, new gfx::GraphicsSystem(adapters)) == 0;
    }
    ~DialogRig() { SetMessageBoxHandler(nullptr); }
    void Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t key : keys) framework.messages->Post({window::kMessageKeyDown, key, 0});
    }

    // Opens the dialog with the keys queued for it and lets it run until they close it.
    void ChangeDevice(std::initializer_list<uint32_t> keys) {
        Keys(keys);
        framework.SendMessage({window::kMessageCommand, kCommandChangeDevice, 0});
    }

    int64_t now = 0;
    window::HeadlessWindow screen{{600, 480}};
    CountingFramework framework;
    std::vector<std::string> boxes;
    bool created = false;
};

constexpr uint32_t kUp = window::kKeyUp, kDown = window::kKeyDown, kLeft = window::kKeyLeft,
                   kRight = window::kKeyRight, kReturn = window::kKeyReturn;

TEST(DeviceDialog, OpensOnTheCurrentChoiceWithItsLists) {
    DialogRig rig;
    ASSERT_TRUE(rig.created);
    DeviceDialog dialog(rig.framework);
    EXPECT_EQ(dialog.start, dialog.current);
    EXPECT_EQ(Texts(dialog.devices), (std::vector<std::string>{"HAL", "REF"}));
    ASSERT_FALSE(dialog.modes.items.empty());
    EXPECT_EQ(dialog.modes.items[size_t(dialog.modes.selection)].text, "640 x 480 x 16");
    // Formats descending: the 16-bit modes come before the 32-bit ones.
    EXPECT_EQ(dialog.modes.items.front().text, "320 x 240 x 16");
    EXPECT_EQ(dialog.modes.items.back().text, "1024 x 768 x 32");
    EXPECT_EQ(Texts(dialog.multiSamples), std::vector<std::string>{"none"});
    EXPECT_FALSE(dialog.multiSamples.isEnabled) << "one entry only";
    EXPECT_TRUE(dialog.isWindowChecked);
    EXPECT_TRUE(dialog.isWindowEnabled);
    EXPECT_FALSE(dialog.modes.isEnabled) << "windowed: no fullscreen mode";
}

TEST(DeviceDialog, TheRadioButtonsSwitchTheModeListAndOkStoresOnlyAChange) {
    DialogRig rig;
    ASSERT_TRUE(rig.created);
    DeviceDialog dialog(rig.framework);
    EXPECT_EQ(dialog.Click(DeviceDialog::kFullscreenButton), DeviceDialog::Outcome::kOpen);
    EXPECT_FALSE(dialog.current.windowed);
    EXPECT_TRUE(dialog.modes.isEnabled);
    EXPECT_EQ(dialog.Click(DeviceDialog::kWindowButton), DeviceDialog::Outcome::kOpen);
    EXPECT_FALSE(dialog.modes.isEnabled);
    EXPECT_EQ(dialog.Click(DeviceDialog::kOk), DeviceDialog::Outcome::kCancel) << "unchanged: as Cancel";

    EXPECT_EQ(dialog.Select(DeviceDialog::kDeviceList, 1), DeviceDialog::Outcome::kOpen);
    EXPECT_EQ(dialog.Click(DeviceDialog::kCancel), DeviceDialog::Outcome::kCancel);
    EXPECT_EQ(rig.framework.CurrentDevice().description, "HAL") << "Cancel stores nothing";
    EXPECT_EQ(dialog.Click(DeviceDialog::kOk), DeviceDialog::Outcome::kOk);
    EXPECT_EQ(rig.framework.CurrentDevice().description, "REF");
}

TEST(DeviceDialog, ADeviceThatCannotRenderWindowedHasTheWindowButtonOff) {
    std::vector<gfx::DeviceTypeInfo> types = gfx::SoftwareDeviceTypes();
    types[1].caps.caps2 = 0;  // the REF device renders fullscreen only
    types[1].multiSampleTypes = {2, 4};
    DialogRig rig(types);
    ASSERT_TRUE(rig.created);
    DeviceDialog dialog(rig.framework);
    dialog.Select(DeviceDialog::kDeviceList, 1);
    EXPECT_FALSE(dialog.isWindowEnabled);
    EXPECT_FALSE(dialog.current.windowed);
    EXPECT_EQ(dialog.Click(DeviceDialog::kWindowButton), DeviceDialog::Outcome::kOpen);
    EXPECT_FALSE(dialog.isWindowChecked) << "a disabled button does not check";
    EXPECT_EQ(Texts(dialog.multiSamples), (std::vector<std::string>{"none", "2 samples", "4 samples"}));
    EXPECT_TRUE(dialog.multiSamples.isEnabled);
    dialog.Select(DeviceDialog::kMultiSampleList, 2);
    EXPECT_EQ(dialog.current.multiSample, 4u);
}

TEST(DeviceDialog, ChooseDeviceRecreatesTheDeviceOnlyForANewChoice) {
    const struct {
        std::initializer_list<uint32_t> keys;
        const char* device;
        int creations;
    } cases[] = {
        {{window::kKeyReturn}, "HAL", 0},
        {{window::kKeyDown, window::kKeyRight, window::kKeyEscape}, "HAL", 0},
        {{window::kKeyDown, window::kKeyRight, window::kKeyReturn}, "REF", 1},
    };
    for (const auto& c : cases) {
        DialogRig rig;
        ASSERT_TRUE(rig.created);
        rig.framework.created = 0;
        gfx::Device* before = rig.framework.device;
        rig.Keys(c.keys);
        rig.framework.SendMessage({window::kMessageCommand, kCommandChangeDevice, 0});
        EXPECT_EQ(rig.framework.CurrentDevice().description, c.device);
        EXPECT_EQ(rig.framework.created, c.creations);
        if (c.creations == 0) {
            EXPECT_EQ(rig.framework.device, before);
        }
        EXPECT_TRUE(rig.framework.ready) << "the pause around the dialog ends";
        EXPECT_GT(rig.screen.FrameCount(), 0) << "the dialog was drawn";
        EXPECT_TRUE(rig.boxes.empty());
    }
}

TEST(DeviceDialog, AnotherAdapterBringsItsOwnDevicesAndModesAndItsDeviceIsCreated) {
    DialogRig rig(gfx::SoftwareDeviceTypes(), true);
    ASSERT_TRUE(rig.created);
    {
        DeviceDialog dialog(rig.framework);
        EXPECT_EQ(Texts(dialog.adapters), (std::vector<std::string>{"Software renderer (no display)", "second display"}));
        dialog.Select(DeviceDialog::kAdapterList, 1);
        EXPECT_EQ(dialog.current.adapter, 1u);
        EXPECT_EQ(dialog.current.device, 0u);
        EXPECT_TRUE(dialog.current.windowed);
        // No 640 x 480 there: its first mode is the default.
        EXPECT_EQ(Texts(dialog.modes), (std::vector<std::string>{"800 x 600 x 16", "1280 x 1024 x 16"}));
        EXPECT_EQ(dialog.current.mode, 0u);
        EXPECT_EQ(dialog.Click(DeviceDialog::kCancel), DeviceDialog::Outcome::kCancel);
    }
    EXPECT_EQ(rig.framework.currentAdapter, 0u) << "Cancel stores nothing";

    rig.framework.created = 0;
    rig.ChangeDevice({kRight, kReturn});
    EXPECT_EQ(rig.framework.currentAdapter, 1u);
    EXPECT_EQ(rig.framework.created, 1);
    ASSERT_NE(rig.framework.device, nullptr);
    // Windowed on the second adapter: its desktop format, the window's size.
    EXPECT_EQ(rig.framework.device->Parameters().backBufferFormat, gfx::kFormatR5G6B5);
    EXPECT_EQ(rig.framework.device->BackBuffer().Width(), 600);
    EXPECT_TRUE(rig.framework.windowed);
    EXPECT_TRUE(rig.framework.active);
    EXPECT_TRUE(rig.framework.ready);
    EXPECT_TRUE(rig.boxes.empty());
}

// The dialog's fullscreen choice with another mode: the device is created fullscreen in
// that mode. With frame moving off the change marks a single step and the time stays.
TEST(DeviceDialog, AFullscreenChoiceCreatesTheDeviceFullscreenInTheChosenMode) {
    for (bool isMoving : {true, false}) {
        DialogRig rig;
        ASSERT_TRUE(rig.created);
        if (!isMoving) rig.framework.SendMessage({window::kMessageCommand, kCommandGoStop, 0});
        rig.now = 10000;
        const float time = rig.framework.timer.AppTime();
        rig.framework.created = 0;
        // The window row to fullscreen, the mode row one to the right (from 640 x 480 x 16).
        rig.ChangeDevice({kDown, kDown, kRight, kDown, kRight, kReturn});
        const DeviceEntry& device = rig.framework.CurrentDevice();
        EXPECT_EQ(device.description, "HAL");
        EXPECT_FALSE(device.windowed);
        ASSERT_EQ(device.currentMode, 2u);
        EXPECT_EQ(device.modes[2].width, 800u);
        EXPECT_EQ(rig.framework.created, 1);
        EXPECT_FALSE(rig.framework.windowed);
        ASSERT_NE(rig.framework.device, nullptr);
        const gfx::PresentSettings& settings = rig.framework.device->Parameters();
        EXPECT_FALSE(settings.windowed);
        EXPECT_EQ(settings.backBufferWidth, 800u);
        EXPECT_EQ(settings.backBufferHeight, 600u);
        EXPECT_EQ(settings.backBufferFormat, gfx::kFormatR5G6B5);
        EXPECT_EQ(settings.presentationInterval, gfx::kPresentIntervalImmediate);
        EXPECT_TRUE(rig.screen.isFullscreen);
        EXPECT_EQ(rig.screen.fullscreenSize, (window::Size{800, 600}));
        EXPECT_TRUE(rig.framework.active);
        EXPECT_TRUE(rig.framework.ready);
        EXPECT_EQ(rig.framework.singleStep, !isMoving);
        rig.now = 30000;
        EXPECT_NEAR(rig.framework.timer.AppTime(), isMoving ? time + 2.0f : time, 1e-4f);
        EXPECT_TRUE(rig.boxes.empty());

        // Opened again while fullscreen, the dialog first goes back to the window; Esc then
        // keeps the windowed device.
        rig.ChangeDevice({window::kKeyEscape});
        EXPECT_TRUE(rig.framework.windowed);
        EXPECT_FALSE(rig.screen.isFullscreen);
        EXPECT_EQ(rig.framework.created, 1);
        EXPECT_TRUE(rig.framework.ready);
    }
}

// Closing the window while the dialog is open cancels the dialog, and the window then
// closes as asked.
TEST(DeviceDialog, ClosingTheWindowWhileTheDialogIsOpenCancelsItAndCloses) {
    for (window::MessageId id : {window::kMessageClose, window::kMessageQuit}) {
        DialogRig rig(gfx::SoftwareDeviceTypes(), true);
        ASSERT_TRUE(rig.created);
        rig.framework.created = 0;
        gfx::Device* before = rig.framework.device;
        rig.Keys({kRight, kDown, kRight});
        rig.framework.messages->Post({id, 0, 0});
        rig.ChangeDevice({kReturn});  // after the close: never read
        EXPECT_EQ(rig.framework.currentAdapter, 0u) << id;
        EXPECT_EQ(rig.framework.CurrentDevice().description, "HAL") << id;
        EXPECT_EQ(rig.framework.created, 0) << id;
        EXPECT_EQ(rig.framework.device, before) << id;
        EXPECT_TRUE(rig.framework.ready) << id;

        // What is left in the queue: the Return, then the close again.
        window::Message message;
        ASSERT_TRUE(rig.framework.messages->Take(&message));
        EXPECT_EQ(message.value, kReturn);
        ASSERT_TRUE(rig.framework.messages->Take(&message));
        EXPECT_EQ(message.id, id);
        if (id != window::kMessageClose) continue;
        rig.framework.SendMessage(message);
        EXPECT_EQ(rig.framework.device, nullptr);
        ASSERT_TRUE(rig.framework.messages->Take(&message));
        EXPECT_EQ(message.id, window::kMessageQuit);
    }
}

// Up and Down move between the rows (wrapping), Left and Right move within a row's list
// (never past its ends) or flip the window row; disabled lists and the button rows do not
// change. Return takes the focused button.
TEST(DeviceDialogOverlay, TheArrowKeysMoveBetweenAndWithinTheRows) {
    using Row = DeviceDialogOverlay::Row;
    const struct {
        std::vector<uint32_t> keys;
        int focus;
        uint32_t adapter;
        bool windowed;
        uint32_t mode;
        DeviceDialog::Outcome outcome;
    } cases[] = {
        {{kUp}, Row::kCancelRow, 0, true, 1, DeviceDialog::Outcome::kOpen},
        {{kUp, kDown}, Row::kAdapterRow, 0, true, 1, DeviceDialog::Outcome::kOpen},
        {{kLeft}, Row::kAdapterRow, 0, true, 1, DeviceDialog::Outcome::kOpen},
        {{kRight, kRight}, Row::kAdapterRow, 1, true, 0, DeviceDialog::Outcome::kOpen},
        {{kRight, kLeft}, Row::kAdapterRow, 0, true, 1, DeviceDialog::Outcome::kOpen},
        {{kDown, kDown, kLeft}, Row::kWindowRow, 0, false, 1, DeviceDialog::Outcome::kOpen},
        {{kDown, kDown, kLeft, kRight}, Row::kWindowRow, 0, true, 1, DeviceDialog::Outcome::kOpen},
        {{kDown, kDown, kDown, kRight}, Row::kModeRow, 0, true, 1, DeviceDialog::Outcome::kOpen},  // windowed: off
        {{kDown, kDown, kLeft, kDown, kLeft, kLeft, kLeft}, Row::kModeRow, 0, false, 0, DeviceDialog::Outcome::kOpen},
        {{kUp, kUp, kRight, kLeft}, Row::kOkRow, 0, true, 1, DeviceDialog::Outcome::kOpen},
        {{kUp, kUp, kUp, kRight}, Row::kMultiSampleRow, 0, true, 1, DeviceDialog::Outcome::kOpen},  // one entry
        {{kRight, kUp, kReturn}, Row::kCancelRow, 1, true, 0, DeviceDialog::Outcome::kCancel},
        {{kRight, kUp, kUp, kReturn}, Row::kOkRow, 1, true, 0, DeviceDialog::Outcome::kOk},
    };
    for (const auto& c : cases) {
        DialogRig rig(gfx::SoftwareDeviceTypes(), true);
        ASSERT_TRUE(rig.created);
        DeviceDialog dialog(rig.framework);
        DeviceDialogOverlay overlay(dialog);
        DeviceDialog::Outcome outcome = DeviceDialog::Outcome::kOpen;
        for (uint32_t key : c.keys) outcome = overlay.Key(key);
        const std::string name = ::testing::PrintToString(c.keys);
        EXPECT_EQ(overlay.focus, c.focus) << name;
        EXPECT_EQ(dialog.current.adapter, c.adapter) << name;
        EXPECT_EQ(dialog.current.windowed, c.windowed) << name;
        EXPECT_EQ(dialog.current.mode, c.mode) << name;
        EXPECT_EQ(outcome, c.outcome) << name;
        EXPECT_EQ(rig.framework.currentAdapter, c.outcome == DeviceDialog::Outcome::kOk ? 1u : 0u) << name;
    }
}

TEST(DeviceDialogOverlay, ShowsEachRowWithTheFocusMarked) {
    DialogRig rig;
    ASSERT_TRUE(rig.created);
    DeviceDialog dialog(rig.framework);
    DeviceDialogOverlay overlay(dialog);
    overlay.Key(window::kKeyDown);
    const std::string text = overlay.Text();
    EXPECT_NE(text.find("> Device:       < HAL >"), std::string::npos) << text;
    EXPECT_NE(text.find("  Mode:           640 x 480 x 16  (off)"), std::string::npos) << text;
    EXPECT_NE(text.find("(*) Use desktop window"), std::string::npos) << text;
}

}  // namespace
