/*
 * Drives the key mapper with a virtual SDL controller and compares the exact key events it sends.
 * The fixture attaches the device, parses a fixed profile and keeps one sink; each step sets a
 * virtual input, refreshes the controllers, hands their states to the mapper and takes what the
 * sink recorded. Inputs stay as set between steps, so later expectations depend on earlier ones.
 * The last test feeds hand-made states and needs no SDL device.
 */
#include "tools/joytokey/key_mapper.h"
#include "tools/joytokey/profile.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down every key event as "+code" or "-code".
class RecordingSink : public KeySink {
public:
    void Key(int code, bool isDown) override {
        std::string event(1, isDown ? '+' : '-');
        events.push_back(event.append(std::to_string(code)));
    }
    // Leaves the list empty, so each call returns only the events since the last one.
    std::vector<std::string> Take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

// The loader's profile for player 1's built-in keys, with keys on the right stick too.
constexpr char kProfile[] =
    "[General]\nFileVersion=37\nNumberOfJoysticks=1\n"
    "[Joystick 1]\n"
    "Axis1n=1, 41:00:00,  0\nAxis1p=1, 44:00:00,  0\nAxis2n=1, 57:00:00,  0\nAxis2p=1, 53:00:00,  0\n"
    "Axis3p=1, 10:26:00,  0\nAxis5p=1, 51:00:00,  0\n"
    "Button01=1, 42:00:00,  0\nButton02=1, 4E:00:00,  0\nButton03=1, 4D:00:00,  0\n"
    "Button04=1, 47:00:00,  0\nButton05=1, 48:00:00,  0\nButton06=1, 4A:00:00,  0\n"
    "Button07=1, 54:00:00,  0\nButton08=1, 55:00:00,  0\nButton09=1, 0D:00:00,  0\n";

// A virtual game controller that SDL reads like an attached one.
class VirtualControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(controllers.IsReady()) << controllers.Error();
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        ASSERT_TRUE(controllers.Refresh());
        ASSERT_EQ(controllers.Names().size(), 1u);
        // SDL finds an instance id only among opened joysticks, so the Refresh above must have
        // opened the device first.
        joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
        ASSERT_NE(joystick, nullptr);
        parsed = ParseProfile(kProfile);
        ASSERT_EQ(parsed.error, "");
    }
    void TearDown() override { SDL_JoystickDetachVirtual(device); }

    // Sets the virtual inputs, then lets the mapper read the controller.
    std::vector<std::string> After(KeyMapper& mapper) {
        // SDL applies virtual values only at its next joystick update. Reading the states before
        // the refresh would show the inputs of the step before.
        controllers.Refresh();
        mapper.Update(controllers.States());
        return sink.Take();
    }

    GameControllers controllers;
    // Stays -1 until a device is attached, because TearDown runs even when SetUp fails early and
    // then passes an index no device has.
    int device = -1;
    SDL_Joystick* joystick = nullptr;
    ParsedProfile parsed;
    RecordingSink sink;
};

TEST_F(VirtualControllerTest, InputsPressAndReleaseTheirKeys) {
    struct Step {
        const char* what;
        int axis;  // SDL axis to set, or -1
        int16_t axisValue;
        int button;  // SDL button to set, or -1
        bool isDown;
        std::vector<std::string> events;
    };
    // Each step changes at most one input and the others keep their state. Code 17 depends on
    // that: the stick presses it, the pad then holds it too, so centring the stick sends nothing
    // and only letting go of the pad gives "-17".
    const Step steps[] = {
        {"nothing held", -1, 0, -1, false, {}},
        {"stick a little left", SDL_CONTROLLER_AXIS_LEFTX, -12000, -1, false, {}},
        {"stick far left", SDL_CONTROLLER_AXIS_LEFTX, -30000, -1, false, {"+30"}},
        {"held on: no repeat", -1, 0, -1, false, {}},
        {"stick far right", SDL_CONTROLLER_AXIS_LEFTX, 32767, -1, false, {"-30", "+32"}},
        {"stick back", SDL_CONTROLLER_AXIS_LEFTX, 0, -1, false, {"-32"}},
        {"stick up", SDL_CONTROLLER_AXIS_LEFTY, -32768, -1, false, {"+17"}},
        {"pad up as well: the key stays down", -1, 0, SDL_CONTROLLER_BUTTON_DPAD_UP, true, {}},
        {"stick back, pad still up", SDL_CONTROLLER_AXIS_LEFTY, 0, -1, false, {}},
        {"pad up let go", -1, 0, SDL_CONTROLLER_BUTTON_DPAD_UP, false, {"-17"}},
        {"pad down", -1, 0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true, {"+31"}},
        {"pad down let go", -1, 0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false, {"-31"}},
        {"south button: A", -1, 0, SDL_CONTROLLER_BUTTON_A, true, {"+48"}},
        {"east button: B", -1, 0, SDL_CONTROLLER_BUTTON_B, true, {"+49"}},
        {"right shoulder: C", -1, 0, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true, {"+50"}},
        {"start: Enter", -1, 0, SDL_CONTROLLER_BUTTON_START, true, {"+28"}},
        {"south let go", -1, 0, SDL_CONTROLLER_BUTTON_A, false, {"-48"}},
        {"left trigger half way: L and its axis key", SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000, -1, false,
         {"+16", "+20"}},
        {"right stick right: Shift and cursor up together", SDL_CONTROLLER_AXIS_RIGHTX, 30000, -1, false,
         {"+42", "+200"}},
        {"a button with no key", -1, 0, SDL_CONTROLLER_BUTTON_GUIDE, true, {}},
    };
    KeyMapper mapper(parsed.profile, sink);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.axis >= 0) {
            ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, step.axis, step.axisValue), 0);
        }
        if (step.button >= 0) {
            ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, step.button, step.isDown), 0);
        }
        // Order counts here: swinging the stick from far left to far right has to give "-30"
        // before "+32".
        EXPECT_EQ(After(mapper), step.events);
    }
    // Ending lets go of every key still down.
    mapper.ReleaseAll();
    // Still held are B (49), the right shoulder (50), Start (28), the trigger's 16 and 20 and the
    // right stick's 42 and 200. The releases come in ascending code order, not in the order of
    // pressing.
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"-16", "-20", "-28", "-42", "-49", "-50", "-200"}));
}

TEST_F(VirtualControllerTest, ARemovedControllerReleasesItsKeys) {
    KeyMapper mapper(parsed.profile, sink);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_Y, 1), 0);
    EXPECT_EQ(After(mapper), (std::vector<std::string>{"+35"}));
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
    // The index no longer belongs to this device, so TearDown must not use it again.
    device = -1;
    // The button was never let go: the release comes from the controller missing in the new
    // states.
    EXPECT_EQ(After(mapper), (std::vector<std::string>{"-35"}));
    EXPECT_TRUE(controllers.Names().empty());
}

TEST(KeyMapper, ControllersBeyondTheProfilePressNothing) {
    ParsedProfile parsed = ParseProfile(kProfile);
    RecordingSink sink;
    KeyMapper mapper(parsed.profile, sink);
    ControllerState pressed;
    pressed.buttons[0] = true;
    mapper.Update({ControllerState{}, pressed});  // Joystick 2 has no section
    EXPECT_TRUE(sink.events.empty());
    // The same press on both controllers gives one event, from the first, since the profile counts
    // one joystick.
    mapper.Update({pressed, pressed});
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"+48"}));
}

}  // namespace
