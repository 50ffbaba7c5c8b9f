/*
 * Turns the keyboard or a game controller into the two button bytes of a pad, in which a cleared
 * bit means pressed. Both Poll methods start with 0xFF in each byte and clear bits through Press,
 * with map giving the key code or controller button for each pad button. Before Init and after
 * Release, Poll reports nothing pressed.
 */
#include "display/pads.h"

#include "platform/message_box.h"

#include <array>
#include <cstring>

namespace {

struct ButtonBit {
    bool isSecondByte;
    uint8_t bit;
};
// Where each button of the map order lands in the two bytes.
constexpr std::array<ButtonBit, KeyboardPad::kButtonCount> kButtonBits = {{
    {false, 4}, {false, 5}, {false, 6}, {false, 7},  // Up, Down, Left, Right
    {false, 2}, {false, 0}, {false, 1},              // A, B, C
    {true, 6},  {true, 5},  {true, 4},               // X, Y, Z
    {true, 3},  {true, 7},                           // L, R
    {false, 3},                                      // Start
}};

constexpr int32_t kUnmappedButton = 255;
constexpr int32_t kAxisDeadZone = 1000;

}  // namespace

// Lays the Guid out with its integer fields low byte first, whatever the host's byte order: a
// data1 of 0x12345678 becomes 78 56 34 12.
input::ControllerId ControllerIdOf(const Guid& guid) {
    input::ControllerId id = {};
    for (int i = 0; i < 4; ++i) id[size_t(i)] = uint8_t(guid.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) id[size_t(4 + i)] = uint8_t(guid.data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) id[size_t(6 + i)] = uint8_t(guid.data3 >> (8 * i));
    std::memcpy(id.data() + 8, guid.data4.data(), 8);
    return id;
}

KeyboardPad::KeyboardPad() = default;

KeyboardPad::~KeyboardPad() { KeyboardPad::Release(); }

// Only clears bits, so buttons add up: Start, {false, 3}, takes first from 0xFF to 0xF7, and
// Right, {false, 7}, then to 0x77.
void KeyboardPad::Press(Button button, uint8_t& first, uint8_t& second) {
    const ButtonBit& place = kButtonBits[button];
    (place.isSecondByte ? second : first) &= uint8_t(~(1u << place.bit));
}

gfx::Result KeyboardPad::Init(window::Window* newWindow, const Guid&) {
    window = newWindow;
    hasDevice = true;
    acquired = true;
    return gfx::kOk;
}

gfx::Result KeyboardPad::Release() {
    hasDevice = false;
    acquired = false;
    return gfx::kOk;
}

// Leaves acquired as it is; the result is 0 with a device and 1 without.
int KeyboardPad::SetAcquired() { return hasDevice ? 0 : 1; }

void KeyboardPad::Poll(uint8_t& first, uint8_t& second) {
    first = second = 0xFF;
    if (!acquired || !hasDevice) return;
    // A keyboard that cannot be read keeps its last state.
    input::CurrentInputSystem().ReadKeyboard(keyState);
    for (int button = 0; button < kButtonCount; ++button) {
        const int32_t code = map[size_t(button)];
        // Codes outside the state's 256 entries press nothing.
        if (code >= 0 && code < 256 && (keyState[code] & 0x80)) Press(Button(button), first, second);
    }
}

JoystickPad::JoystickPad() {
    kind = 1;
    map = kDefaultJoystickMap;
}

JoystickPad::~JoystickPad() { JoystickPad::Release(); }

// Does nothing when a controller is already open, so changing to another one needs Release first.
gfx::Result JoystickPad::Init(window::Window* newWindow, const Guid& instance) {
    if (controller) return gfx::kOk;
    window = newWindow;
    input::InputSystem& input = input::CurrentInputSystem();
    const std::vector<input::ControllerId> attached = input.Controllers();
    const input::ControllerId wanted = ControllerIdOf(instance);
    for (size_t i = 0; i < attached.size() && !controller; ++i)
        if (attached[i] == wanted) controller = input.OpenController(i);
    // Runs only if the wanted controller was absent or did not open, and takes the first one that
    // opens.
    for (size_t i = 0; i < attached.size() && !controller; ++i) controller = input.OpenController(i);
    if (!controller) {
        ShowMessageBox("Joystick not found.", "DirectInput Error", MessageBoxIcon::kError);
        return gfx::kFail;
    }
    hasDevice = true;
    acquired = true;
    return gfx::kOk;
}

gfx::Result JoystickPad::Release() {
    controller.reset();
    hasDevice = false;
    acquired = false;
    return gfx::kOk;
}

void JoystickPad::Poll(uint8_t& first, uint8_t& second) {
    first = second = 0xFF;
    if (!acquired || !controller) return;
    input::ControllerState state;
    // Unlike the keyboard, a failed read keeps no old state: everything counts as released.
    if (!controller->Read(state)) return;
    // The limits are exclusive, so an axis at exactly 1000 or -1000 is still centred.
    if (state.y < -kAxisDeadZone) Press(kUp, first, second);
    if (state.y > kAxisDeadZone) Press(kDown, first, second);
    if (state.x < -kAxisDeadZone) Press(kLeft, first, second);
    if (state.x > kAxisDeadZone) Press(kRight, first, second);
    // Starts after the four directions, which come from the axes and not from map.
    for (int button = kA; button < kButtonCount; ++button) {
        const int32_t number = map[size_t(button)];
        // 255 is no button; other numbers past the 32 buttons press nothing either.
        if (number == kUnmappedButton || number < 0 || number >= int32_t(state.buttons.size())) continue;
        if (state.buttons[size_t(number)] & 0x80) Press(Button(button), first, second);
    }
}
