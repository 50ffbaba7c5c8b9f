#pragma once

#include <cstdint>
#include <span>
#include <string>

// The keyboard keys by the key code that USER.INI stores for them: the DirectInput keyboard
// code 0-255 (the key's set-1 scan code, plus 128 for the extended keys; the cursor keys are
// 200, 208, 203, 205). One row per code that a key has; 0 is no key.
struct KeyCodeRow {
    uint8_t code;
    // The key's USB usage id, which is SDL's scancode of it.
    int32_t scancode;
    // The X11 key code of the key (the Linux input code plus 8): what the loader's toolkit
    // reports as the native scan code of a key event, and what a synthetic key press names.
    uint8_t x11KeyCode;
    // The Windows virtual-key code, which the joystick tool's profile names keys by; 0 for a
    // key that has none of its own.
    uint8_t virtualKey;
    // The key's name on an English keyboard.
    const char* name;
};

// Every row, in ascending code order.
std::span<const KeyCodeRow> KeyCodeRows();

// The row of a key code, or nullptr for a code no key has (and for any value outside 0-255).
const KeyCodeRow* FindKeyCode(int64_t code);

// The scancode of a key code; 0 (no key) for a code no key has.
int32_t ScancodeOfKeyCode(int64_t code);

// The key code of a scancode; 0 when no key code names it.
uint8_t KeyCodeOfScancode(int32_t scancode);

// The key's name, empty for a code no key has.
std::string KeyName(int64_t code);

// The key code of a key event's native scan code; 0 when no key has it (the offscreen
// platform reports 0 for every key).
uint8_t KeyCodeOfNativeScanCode(uint32_t nativeScanCode);

// The virtual-key code of a key code, 0 for a code no key has.
uint8_t VirtualKeyOfKeyCode(int64_t code);

// The key code a virtual-key code names, 0 when it names no key; where two keys share a
// virtual-key code (Enter and keypad Enter) the main key is the one named.
uint8_t KeyCodeOfVirtualKey(int virtualKey);

// The 256-byte keyboard state by key code, from the pressed state of every scancode:
// bit 7 of entry `code` is set while its key is down, every other byte is 0. `pressed` is
// indexed by scancode; scancodes at or past its end read as released.
void FillKeyState(std::span<const uint8_t> pressed, uint8_t (&state)[256]);
