#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Keyboard and game-controller input: the keyboard as a 256-byte state by stored key code
// (platform/key_codes.h), and game controllers as two axes scaled to -1024..1024 with 32
// buttons. The screen's back end reads SDL; tests and scripted runs set the state by hand.
namespace input {

// A controller's identity as USER.INI stores it: 16 bytes, the first three fields little-
// endian.
using ControllerId = std::array<uint8_t, 16>;

struct ControllerState {
    int32_t x = 0;  // -1024 left .. 1024 right
    int32_t y = 0;  // -1024 up .. 1024 down
    std::array<uint8_t, 32> buttons = {};  // bit 7 set while pressed
};

// An SDL axis (-32768..32767) on the -1024..1024 range, truncated toward zero.
int32_t ScaleAxis(int16_t value);

class Controller {
public:
    virtual ~Controller() = default;
    // False when the controller cannot be read (unplugged).
    virtual bool Read(ControllerState& state) = 0;
};

class InputSystem {
public:
    virtual ~InputSystem() = default;
    // False when the keyboard cannot be read; the state is then untouched.
    virtual bool ReadKeyboard(uint8_t (&state)[256]) = 0;
    // The attached controllers, in order.
    virtual std::vector<ControllerId> Controllers() = 0;
    // Null when the controller at that place cannot be opened.
    virtual std::unique_ptr<Controller> OpenController(size_t index) = 0;
};

// Input set by hand: the keyboard state and the controllers, each read as it stands.
class ScriptedInput : public InputSystem {
public:
    struct ScriptedController {
        ControllerId id = {};
        ControllerState state;
        bool isAttached = true;
        bool opens = true;
    };

    bool ReadKeyboard(uint8_t (&state)[256]) override;
    std::vector<ControllerId> Controllers() override;
    std::unique_ptr<Controller> OpenController(size_t index) override;

    // Presses or releases the key of a stored key code (codes outside 0-255 are ignored).
    void SetKey(int code, bool isPressed);

    uint8_t keys[256] = {};
    bool keyboardFails = false;
    // Stable in place: open controllers read their entry each time.
    std::vector<std::unique_ptr<ScriptedController>> controllers;
};

// The input of the screen (SDL), or the one a test or run put in its place.
InputSystem& CurrentInputSystem();
// Returns the one in place before; null puts the screen's back in place.
InputSystem* SetCurrentInputSystem(InputSystem* system);

}  // namespace input
