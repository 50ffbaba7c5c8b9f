#pragma once

#include <cstdint>
#include <span>

// The keyboard keys by the key code that USER.INI stores for them: the DirectInput keyboard
// code 0-255 (the key's set-1 scan code, plus 128 for the extended keys; the cursor keys are
// 200, 208, 203, 205). One row per code that a key has; 0 is no key.
struct KeyCodeRow {
    uint8_t code;
    // The key's USB usage id, which is SDL's scancode of it.
    int32_t scancode;
};

// Every row, in ascending code order.
std::span<const KeyCodeRow> KeyCodeRows();

// The row of a key code, or nullptr for a code no key has (and for any value outside 0-255).
const KeyCodeRow* FindKeyCode(int64_t code);

// The scancode of a key code; 0 (no key) for a code no key has.
int32_t ScancodeOfKeyCode(int64_t code);

// The key code of a scancode; 0 when no key code names it.
uint8_t KeyCodeOfScancode(int32_t scancode);

// The 256-byte keyboard state by key code, from the pressed state of every scancode:
// bit 7 of entry `code` is set while its key is down, every other byte is 0. `pressed` is
// indexed by scancode; scancodes at or past its end read as released.
void FillKeyState(std::span<const uint8_t> pressed, uint8_t (&state)[256]);
