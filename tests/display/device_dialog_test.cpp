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

struct DialogRig {
    explicit DialogRig(std::vector<gfx::DeviceTypeInfo> types = gfx::SoftwareDeviceTypes()) {
        SetMessageBoxHandler([this](std::string_view text, std::string_view) { boxes.push_back(std::string(text)); });
        gfx::AdapterInfo adapter = gfx::HeadlessAdapter();
        adapter.deviceTypes = std::move(types);
        created = framework.CreateMainWindow(&screen, new gfx::GraphicsSystem({adapter})) == 0;
    }
    ~DialogRig() { SetMessageBoxHandler(nullptr); }
    void Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t key : keys) framework.messages->Post({window::kMessageKeyDown, key, 0});
    }

    window::HeadlessWindow screen{{600, 480}};
    CountingFramework framework;
    std::vector<std::string> boxes;
    bool created = false;
};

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
