/*
 * Checks how keyboard and joystick pads turn device state into two bytes where a cleared bit is a
 * pressed button, so 0xFF, 0xFF is an idle pad. A test writes keys, axes or buttons into the
 * scripted input system held by PadInput, then reads them back through the pad's Poll. PadInput
 * has to be declared before the pads: locals are destroyed in reverse order, so the pads go while
 * the scripted system is still installed. Further tests cover how DisplayApp builds its pads from
 * the settings and how raw axis values are scaled.
 */
#include "display/display_app.h"
#include "display/pads.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PadInput {
    PadInput() {
        previous = input::SetCurrentInputSystem(&scripted);
        // The handler captures this, so the destructor must remove it before boxes is gone. Each
        // box is kept as "caption|text".
        SetMessageBoxHandler([this](std::string_view text, std::string_view caption) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
        });
    }
    ~PadInput() {
        input::SetCurrentInputSystem(previous);
        SetMessageBoxHandler(nullptr);
    }
    input::ScriptedInput::ScriptedController& AddController(uint8_t firstIdByte) {
        // Controllers are held by pointer, so a returned reference stays valid when a later call
        // makes the vector grow.
        scripted.controllers.push_back(std::make_unique<input::ScriptedInput::ScriptedController>());
        scripted.controllers.back()->id[0] = firstIdByte;
        return *scripted.controllers.back();
    }
    input::ScriptedInput scripted;
    input::InputSystem* previous = nullptr;
    std::vector<std::string> boxes;
};

std::pair<uint8_t, uint8_t> Poll(KeyboardPad& pad) {
    // Starting from 0, which would read as every button pressed, keeps a Poll that writes nothing
    // from passing as an idle pad.
    uint8_t first = 0, second = 0;
    pad.Poll(first, second);
    return {first, second};
}

TEST(KeyboardPad, EachMappedKeyClearsItsButtonsBit) {
    const struct {
        std::vector<int> keys;
        uint8_t first, second;
    } cases[] = {
        {{}, 0xFF, 0xFF},
        {{44, 200}, 0xEB, 0xFF},   // Z (A) and Up
        {{28}, 0xF7, 0xFF},        // Return: Start, bit 3 of the first byte
        {{16}, 0xFF, 0xF7},        // Q: L, bit 3 of the second byte
        {{18, 30, 31, 32}, 0xFF, 0x0F},  // E, A, S, D: R, X, Y, Z
        {{205, 203, 208, 45, 46}, 0x1C, 0xFF},  // Right, Left, Down, X (B), C (C)
        {{57}, 0xFF, 0xFF},        // space is not mapped
    };
    PadInput input;
    KeyboardPad pad;
    ASSERT_EQ(pad.Init(nullptr, {}), gfx::kOk);
    for (const auto& c : cases) {
        // The pad and the scripted keys are shared by the cases, so the keys of the previous case
        // are released first.
        std::fill(std::begin(input.scripted.keys), std::end(input.scripted.keys), 0);
        for (int key : c.keys) input.scripted.SetKey(key, true);
        EXPECT_EQ(Poll(pad), std::make_pair(c.first, c.second)) << c.keys.size();
    }
}

TEST(KeyboardPad, ReleasedOrUnreadablePadsAndCodesOutsideTheStateReadAsNoButton) {
    PadInput input;
    KeyboardPad pad;
    input.scripted.SetKey(44, true);
    EXPECT_EQ(Poll(pad), std::make_pair(uint8_t(0xFF), uint8_t(0xFF))) << "before Init";
    ASSERT_EQ(pad.Init(nullptr, {}), gfx::kOk);
    // Key 44 is A, bit 2 of the first byte: 0xFF without 0x04 is 0xFB.
    EXPECT_EQ(Poll(pad).first, 0xFB);
    // A keyboard that cannot be read keeps its last state.
    input.scripted.keyboardFails = true;
    input.scripted.SetKey(44, false);
    EXPECT_EQ(Poll(pad).first, 0xFB);
    input.scripted.keyboardFails = false;

    KeyMap map = kDefaultKeyboardMap;
    map[KeyboardPad::kA] = -1;
    map[KeyboardPad::kB] = 256;
    map[KeyboardPad::kC] = 100000;
    pad.SetKeyMap(map);
    // With every key down, only the map can keep a button released. Bits 0 to 2 of the first byte
    // are A, B and C; the same bits of the second byte belong to no button and stay set, hence
    // 0x07 twice.
    std::fill(std::begin(input.scripted.keys), std::end(input.scripted.keys), 0x80);
    EXPECT_EQ(Poll(pad), std::make_pair(uint8_t(0x07), uint8_t(0x07))) << "A, B and C stay released";

    // The keys are still down here, so 0xFF shows that a pad that is not acquired ignores them.
    pad.acquired = false;
    EXPECT_EQ(Poll(pad), std::make_pair(uint8_t(0xFF), uint8_t(0xFF)));
    EXPECT_EQ(pad.SetAcquired(), 0);
    pad.Release();
    EXPECT_EQ(pad.SetAcquired(), 1);
}

TEST(JoystickPad, AxesPressBeyondTheDeadZoneAndButtonsByNumber) {
    const struct {
        int32_t x, y;
        std::vector<int> buttons;
        uint8_t first, second;
    } cases[] = {
        {1000, 0, {}, 0xFF, 0xFF},
        {1001, 0, {}, 0x7F, 0xFF},
        {-1001, 1001, {}, 0x9F, 0xFF},
        {0, -1024, {}, 0xEF, 0xFF},
        {0, -1000, {}, 0xFF, 0xFF},
        {0, 0, {0, 8}, 0xF3, 0xFF},       // A and Start
        {0, 0, {6, 7}, 0xFF, 0x77},       // L and R
        {0, 0, {9, 31}, 0xFF, 0xFF},      // buttons nothing maps
    };
    PadInput input;
    // The local variable input does not hide the namespace, since a name before :: is looked up
    // among namespaces and types only.
    input::ScriptedInput::ScriptedController& controller = input.AddController(1);
    JoystickPad pad;
    ASSERT_EQ(pad.Init(nullptr, {}), gfx::kOk);
    for (const auto& c : cases) {
        // Clears the buttons left by the previous case. Positive x is Right and positive y is
        // Down, so -1001, 1001 clears bits 6 and 5 and gives 0x9F; exactly 1000 is still inside
        // the dead zone.
        controller.state = {};
        controller.state.x = c.x;
        controller.state.y = c.y;
        for (int b : c.buttons) controller.state.buttons[size_t(b)] = 0x80;
        EXPECT_EQ(Poll(pad), std::make_pair(c.first, c.second)) << c.x << "," << c.y;
    }
    // 255 is no button; numbers past the 32 buttons press nothing.
    KeyMap map = kDefaultJoystickMap;
    map[KeyboardPad::kA] = 255;
    map[KeyboardPad::kB] = 32;
    map[KeyboardPad::kC] = -3;
    pad.SetKeyMap(map);
    // Centres the axes, so that only buttons can clear bits.
    controller.state = {};
    controller.state.buttons.fill(0x80);
    EXPECT_EQ(Poll(pad).first, 0xF7) << "Start alone";
    // An unplugged controller answers no buttons.
    controller.isAttached = false;
    EXPECT_EQ(Poll(pad), std::make_pair(uint8_t(0xFF), uint8_t(0xFF)));
}

TEST(JoystickPad, OpensTheControllerOfItsInstanceElseTheFirst) {
    PadInput input;
    // The two controllers lean in opposite directions, so the polled byte tells which one was
    // opened.
    input.AddController(1).state.x = 1024;
    input.AddController(2).state.x = -1024;
    Guid second;
    second.data1 = 2;
    JoystickPad byInstance;
    ASSERT_EQ(byInstance.Init(nullptr, second), gfx::kOk);
    EXPECT_EQ(Poll(byInstance).first, 0xBF) << "Left: the second controller";
    Guid missing;
    missing.data1 = 9;
    JoystickPad fallback;
    ASSERT_EQ(fallback.Init(nullptr, missing), gfx::kOk);
    EXPECT_EQ(Poll(fallback).first, 0x7F) << "Right: the first controller";
    EXPECT_TRUE(input.boxes.empty());
}

TEST(JoystickPad, WithoutAControllerTheBoxAppearsAndInitFails) {
    PadInput input;
    // A controller is present but refuses to open, which must end like having none: the box, a
    // failed Init and a pad that still polls as idle.
    input.AddController(1).opens = false;
    JoystickPad pad;
    EXPECT_EQ(pad.Init(nullptr, {}), gfx::kFail);
    EXPECT_EQ(input.boxes, std::vector<std::string>{"DirectInput Error|Joystick not found."});
    EXPECT_EQ(Poll(pad), std::make_pair(uint8_t(0xFF), uint8_t(0xFF)));
}

TEST(PadSettings, TheDeviceKindsAndMapsComeFromTheSettings) {
    PadInput input;
    DisplayApp app;
    // Starts as a keyboard, so the joystick setting has to replace the object and not just its
    // map.
    app.pad1 = std::make_unique<KeyboardPad>();
    Settings settings;
    settings.pad1InputDevice = 1;
    settings.pad1Joystick[KeyboardPad::kA] = 3;
    settings.pad2Enabled = true;
    settings.pad2Keys[KeyboardPad::kStart] = 57;
    settings.fullScreenWidth = 1024;
    settings.fullScreenHeight = 768;
    settings.fullScreenAtStart = true;
    app.ApplyInputSettings(settings);
    ASSERT_NE(dynamic_cast<JoystickPad*>(app.pad1.get()), nullptr);
    EXPECT_EQ(app.pad1->map[KeyboardPad::kA], 3);
    ASSERT_NE(app.pad2, nullptr);
    EXPECT_EQ(app.pad2->kind, 0);
    EXPECT_EQ(app.pad2->map[KeyboardPad::kStart], 57);
    EXPECT_EQ(app.fullscreenWidth, 1024);
    EXPECT_TRUE(app.startFullscreen);

    settings.pad2Enabled = false;
    app.ApplyInputSettings(settings);
    EXPECT_EQ(app.pad2, nullptr);
    uint8_t bytes[4];
    // The last two bytes are those of pad 2, which is now null and must still read as idle.
    app.ReadPads(bytes[0], bytes[1], bytes[2], bytes[3]);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xFF);
}

// The values fit raw x 1024 / 32767 cut toward zero: 32031 gives just under 1001 and so 1000,
// while 32032 gives 1001, the first value beyond the joystick pad's dead zone. -32768 stays at
// -1024 and does not leave the range.
TEST(PadInput, AxesScaleToTheControllerRange) {
    const struct {
        int16_t raw;
        int32_t scaled;
    } cases[] = {{0, 0}, {32767, 1024}, {-32767, -1024}, {-32768, -1024}, {32000, 1000}, {32031, 1000}, {32032, 1001}, {-32032, -1001}};
    for (const auto& c : cases) EXPECT_EQ(input::ScaleAxis(c.raw), c.scaled) << c.raw;
}

}  // namespace
