#pragma once

#include <cstdint>
#include <string>

// The keyboard keys the system knows, by their stored key code: the DirectInput keyboard code
// 0-255, the key's set-1 scan code, plus 128 for the extended keys (cursor keys 200, 208, 203,
// 205). 0 is no key.
struct KeyRow {
    uint8_t code;
    // The X11 key code of the key (the Linux input code plus 8): what the toolkit reports as
    // the native scan code of a key event, and what a synthetic key press names.
    uint8_t x11KeyCode;
    // The Windows virtual-key code, which the joystick tool's profile names keys by.
    uint8_t virtualKey;
    const char* name;
};

// The row of a key code, or nullptr when no key has it.
const KeyRow* FindKeyRow(int code);

// The key's name on an English keyboard, empty for a code no key has.
std::string KeyName(int code);

// The key code of a key event's native scan code; 0 when no key has it (the offscreen
// platform reports 0 for every key).
int KeyCodeOfNativeScanCode(uint32_t nativeScanCode);

// The virtual-key code of a key code, 0 for a code no key has.
int VirtualKeyOfKeyCode(int code);

// The key code a virtual-key code names, 0 when it names no key; where two keys share a
// virtual-key code (Enter and keypad Enter) the main key is the one named.
int KeyCodeOfVirtualKey(int virtualKey);
