#pragma once

#include "machine/config/settings.h"
#include "platform/graphics/graphics_types.h"
#include "platform/input.h"

#include <cstdint>
#include <memory>

namespace window {
class Window;
}

// The console's digital pad read from the keyboard: each of the 13 buttons is a stored key
// code of the keyboard state. Poll answers the pad's two bytes, active low:
//
//   byte    bit 7  bit 6  bit 5  bit 4  bit 3  bit 2  bit 1  bit 0
//   first   Right  Left   Down   Up     Start  A      C      B
//   second  R      X      Y      Z      L      1      1      1
//
// An absent, unacquired or unreadable pad answers 0xFF, 0xFF.
class KeyboardPad {
public:
    enum Button { kUp, kDown, kLeft, kRight, kA, kB, kC, kX, kY, kZ, kL, kR, kStart, kButtonCount };

    KeyboardPad();
    virtual ~KeyboardPad();
    KeyboardPad(const KeyboardPad&) = delete;
    KeyboardPad& operator=(const KeyboardPad&) = delete;

    // Opens the device; the instance names the game controller (the keyboard ignores it).
    virtual gfx::Result Init(window::Window* window, const Guid& instance);
    virtual gfx::Result Release();
    virtual void Poll(uint8_t& first, uint8_t& second);

    // 1 when there is no device; else 0, the acquired flag deciding whether input arrives.
    int SetAcquired();
    void SetKeyMap(const KeyMap& values) { map = values; }

    window::Window* window = nullptr;
    bool hasDevice = false;
    bool acquired = false;
    int32_t kind = 0;  // 0 keyboard, 1 game controller
    KeyMap map = kDefaultKeyboardMap;
    uint8_t keyState[256] = {};

protected:
    // Clears the bit of a pressed button in the two bytes.
    static void Press(Button button, uint8_t& first, uint8_t& second);
};

// The pad read from a game controller: directions from its X and Y axes (beyond ±1000 of
// ±1024), the other buttons by button number; a map value of 255 is no button.
class JoystickPad : public KeyboardPad {
public:
    JoystickPad();
    ~JoystickPad() override;

    gfx::Result Init(window::Window* window, const Guid& instance) override;
    gfx::Result Release() override;
    void Poll(uint8_t& first, uint8_t& second) override;

    std::unique_ptr<input::Controller> controller;
};

// The 16 bytes of a stored instance id.
input::ControllerId ControllerIdOf(const Guid& guid);
