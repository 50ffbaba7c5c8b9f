/*
 * Translates between the numbering schemes for keyboard keys, using one constant table in which
 * each row holds all the codes and the name of one key. Lookups by stored key code go through
 * FindKeyCode, a binary search that relies on the table's order. Lookups from any other code scan
 * the rows from the top and return the first match. FillKeyState uses the same table to turn SDL's
 * pressed array into the 256-byte state. Nothing here changes after start-up, and unknown input
 * gives 0, an empty name or a null row.
 */
#include "platform/key_codes.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

// The columns are stored key code, SDL scancode, X11 key code, virtual-key code and name. A new
// row must go in its place by the first column, since the binary search depends on it. Order also
// settles shared values in the scanning lookups: Enter (0x1C) and keypad Enter (0x9C) both have
// virtual key 0x0D, and the earlier row wins. Yen and Power carry virtual key 0, meaning that they
// have none.
constexpr KeyCodeRow kRows[] = {
    {0x01, SDL_SCANCODE_ESCAPE, 9, 0x1B, "Esc"},
    {0x02, SDL_SCANCODE_1, 10, 0x31, "1"},
    {0x03, SDL_SCANCODE_2, 11, 0x32, "2"},
    {0x04, SDL_SCANCODE_3, 12, 0x33, "3"},
    {0x05, SDL_SCANCODE_4, 13, 0x34, "4"},
    {0x06, SDL_SCANCODE_5, 14, 0x35, "5"},
    {0x07, SDL_SCANCODE_6, 15, 0x36, "6"},
    {0x08, SDL_SCANCODE_7, 16, 0x37, "7"},
    {0x09, SDL_SCANCODE_8, 17, 0x38, "8"},
    {0x0A, SDL_SCANCODE_9, 18, 0x39, "9"},
    {0x0B, SDL_SCANCODE_0, 19, 0x30, "0"},
    {0x0C, SDL_SCANCODE_MINUS, 20, 0xBD, "-"},
    {0x0D, SDL_SCANCODE_EQUALS, 21, 0xBB, "="},
    {0x0E, SDL_SCANCODE_BACKSPACE, 22, 0x08, "Backspace"},
    {0x0F, SDL_SCANCODE_TAB, 23, 0x09, "Tab"},
    {0x10, SDL_SCANCODE_Q, 24, 0x51, "Q"},
    {0x11, SDL_SCANCODE_W, 25, 0x57, "W"},
    {0x12, SDL_SCANCODE_E, 26, 0x45, "E"},
    {0x13, SDL_SCANCODE_R, 27, 0x52, "R"},
    {0x14, SDL_SCANCODE_T, 28, 0x54, "T"},
    {0x15, SDL_SCANCODE_Y, 29, 0x59, "Y"},
    {0x16, SDL_SCANCODE_U, 30, 0x55, "U"},
    {0x17, SDL_SCANCODE_I, 31, 0x49, "I"},
    {0x18, SDL_SCANCODE_O, 32, 0x4F, "O"},
    {0x19, SDL_SCANCODE_P, 33, 0x50, "P"},
    {0x1A, SDL_SCANCODE_LEFTBRACKET, 34, 0xDB, "["},
    {0x1B, SDL_SCANCODE_RIGHTBRACKET, 35, 0xDD, "]"},
    {0x1C, SDL_SCANCODE_RETURN, 36, 0x0D, "Enter"},
    {0x1D, SDL_SCANCODE_LCTRL, 37, 0x11, "Ctrl"},
    {0x1E, SDL_SCANCODE_A, 38, 0x41, "A"},
    {0x1F, SDL_SCANCODE_S, 39, 0x53, "S"},
    {0x20, SDL_SCANCODE_D, 40, 0x44, "D"},
    {0x21, SDL_SCANCODE_F, 41, 0x46, "F"},
    {0x22, SDL_SCANCODE_G, 42, 0x47, "G"},
    {0x23, SDL_SCANCODE_H, 43, 0x48, "H"},
    {0x24, SDL_SCANCODE_J, 44, 0x4A, "J"},
    {0x25, SDL_SCANCODE_K, 45, 0x4B, "K"},
    {0x26, SDL_SCANCODE_L, 46, 0x4C, "L"},
    {0x27, SDL_SCANCODE_SEMICOLON, 47, 0xBA, ";"},
    {0x28, SDL_SCANCODE_APOSTROPHE, 48, 0xDE, "'"},
    {0x29, SDL_SCANCODE_GRAVE, 49, 0xC0, "`"},
    {0x2A, SDL_SCANCODE_LSHIFT, 50, 0x10, "Shift"},
    {0x2B, SDL_SCANCODE_BACKSLASH, 51, 0xDC, "\\"},
    {0x2C, SDL_SCANCODE_Z, 52, 0x5A, "Z"},
    {0x2D, SDL_SCANCODE_X, 53, 0x58, "X"},
    {0x2E, SDL_SCANCODE_C, 54, 0x43, "C"},
    {0x2F, SDL_SCANCODE_V, 55, 0x56, "V"},
    {0x30, SDL_SCANCODE_B, 56, 0x42, "B"},
    {0x31, SDL_SCANCODE_N, 57, 0x4E, "N"},
    {0x32, SDL_SCANCODE_M, 58, 0x4D, "M"},
    {0x33, SDL_SCANCODE_COMMA, 59, 0xBC, ","},
    {0x34, SDL_SCANCODE_PERIOD, 60, 0xBE, "."},
    {0x35, SDL_SCANCODE_SLASH, 61, 0xBF, "/"},
    {0x36, SDL_SCANCODE_RSHIFT, 62, 0xA1, "Right Shift"},
    {0x37, SDL_SCANCODE_KP_MULTIPLY, 63, 0x6A, "Num *"},
    {0x38, SDL_SCANCODE_LALT, 64, 0x12, "Alt"},
    {0x39, SDL_SCANCODE_SPACE, 65, 0x20, "Space"},
    {0x3A, SDL_SCANCODE_CAPSLOCK, 66, 0x14, "Caps Lock"},
    {0x3B, SDL_SCANCODE_F1, 67, 0x70, "F1"},
    {0x3C, SDL_SCANCODE_F2, 68, 0x71, "F2"},
    {0x3D, SDL_SCANCODE_F3, 69, 0x72, "F3"},
    {0x3E, SDL_SCANCODE_F4, 70, 0x73, "F4"},
    {0x3F, SDL_SCANCODE_F5, 71, 0x74, "F5"},
    {0x40, SDL_SCANCODE_F6, 72, 0x75, "F6"},
    {0x41, SDL_SCANCODE_F7, 73, 0x76, "F7"},
    {0x42, SDL_SCANCODE_F8, 74, 0x77, "F8"},
    {0x43, SDL_SCANCODE_F9, 75, 0x78, "F9"},
    {0x44, SDL_SCANCODE_F10, 76, 0x79, "F10"},
    {0x45, SDL_SCANCODE_NUMLOCKCLEAR, 77, 0x90, "Num Lock"},
    {0x46, SDL_SCANCODE_SCROLLLOCK, 78, 0x91, "Scroll Lock"},
    {0x47, SDL_SCANCODE_KP_7, 79, 0x67, "Num 7"},
    {0x48, SDL_SCANCODE_KP_8, 80, 0x68, "Num 8"},
    {0x49, SDL_SCANCODE_KP_9, 81, 0x69, "Num 9"},
    {0x4A, SDL_SCANCODE_KP_MINUS, 82, 0x6D, "Num -"},
    {0x4B, SDL_SCANCODE_KP_4, 83, 0x64, "Num 4"},
    {0x4C, SDL_SCANCODE_KP_5, 84, 0x65, "Num 5"},
    {0x4D, SDL_SCANCODE_KP_6, 85, 0x66, "Num 6"},
    {0x4E, SDL_SCANCODE_KP_PLUS, 86, 0x6B, "Num +"},
    {0x4F, SDL_SCANCODE_KP_1, 87, 0x61, "Num 1"},
    {0x50, SDL_SCANCODE_KP_2, 88, 0x62, "Num 2"},
    {0x51, SDL_SCANCODE_KP_3, 89, 0x63, "Num 3"},
    {0x52, SDL_SCANCODE_KP_0, 90, 0x60, "Num 0"},
    {0x53, SDL_SCANCODE_KP_PERIOD, 91, 0x6E, "Num Del"},
    {0x56, SDL_SCANCODE_NONUSBACKSLASH, 94, 0xE2, "< >"},  // the extra key left of Z on 102-key keyboards
    {0x57, SDL_SCANCODE_F11, 95, 0x7A, "F11"},
    {0x58, SDL_SCANCODE_F12, 96, 0x7B, "F12"},
    {0x64, SDL_SCANCODE_F13, 191, 0x7C, "F13"},
    {0x65, SDL_SCANCODE_F14, 192, 0x7D, "F14"},
    {0x66, SDL_SCANCODE_F15, 193, 0x7E, "F15"},
    {0x70, SDL_SCANCODE_INTERNATIONAL2, 101, 0x15, "Kana"},  // Kana
    {0x73, SDL_SCANCODE_INTERNATIONAL1, 97, 0xC1, "Ro"},  // the Brazilian and Japanese "/ ?" (ro) key
    {0x79, SDL_SCANCODE_INTERNATIONAL4, 100, 0x1C, "Convert"},  // Convert
    {0x7B, SDL_SCANCODE_INTERNATIONAL5, 102, 0x1D, "No Convert"},  // No convert
    {0x7D, SDL_SCANCODE_INTERNATIONAL3, 132, 0x00, "Yen"},  // Yen
    {0x7E, SDL_SCANCODE_KP_COMMA, 129, 0xC2, "Num ,"},        // the Brazilian keypad '.'
    {0x8D, SDL_SCANCODE_KP_EQUALS, 125, 0x92, "Num ="},
    {0x90, SDL_SCANCODE_AUDIOPREV, 173, 0xB1, "Previous Track"},
    {0x99, SDL_SCANCODE_AUDIONEXT, 171, 0xB0, "Next Track"},
    // Keypad Enter has no virtual-key code of its own: the joystick tool names it as Enter.
    {0x9C, SDL_SCANCODE_KP_ENTER, 104, 0x0D, "Num Enter"},
    {0x9D, SDL_SCANCODE_RCTRL, 105, 0xA3, "Right Ctrl"},
    {0xA0, SDL_SCANCODE_MUTE, 121, 0xAD, "Mute"},
    {0xA1, SDL_SCANCODE_CALCULATOR, 148, 0xB7, "Calculator"},
    {0xA2, SDL_SCANCODE_AUDIOPLAY, 172, 0xB3, "Play"},
    {0xA4, SDL_SCANCODE_AUDIOSTOP, 174, 0xB2, "Media Stop"},
    {0xAE, SDL_SCANCODE_VOLUMEDOWN, 122, 0xAE, "Volume Down"},
    {0xB0, SDL_SCANCODE_VOLUMEUP, 123, 0xAF, "Volume Up"},
    {0xB2, SDL_SCANCODE_AC_HOME, 180, 0xAC, "Web Home"},
    {0xB5, SDL_SCANCODE_KP_DIVIDE, 106, 0x6F, "Num /"},
    {0xB7, SDL_SCANCODE_PRINTSCREEN, 107, 0x2C, "Print Screen"},
    {0xB8, SDL_SCANCODE_RALT, 108, 0xA5, "Right Alt"},
    {0xC5, SDL_SCANCODE_PAUSE, 127, 0x13, "Pause"},
    {0xC7, SDL_SCANCODE_HOME, 110, 0x24, "Home"},
    {0xC8, SDL_SCANCODE_UP, 111, 0x26, "Up"},
    {0xC9, SDL_SCANCODE_PAGEUP, 112, 0x21, "Page Up"},
    {0xCB, SDL_SCANCODE_LEFT, 113, 0x25, "Left"},
    {0xCD, SDL_SCANCODE_RIGHT, 114, 0x27, "Right"},
    {0xCF, SDL_SCANCODE_END, 115, 0x23, "End"},
    {0xD0, SDL_SCANCODE_DOWN, 116, 0x28, "Down"},
    {0xD1, SDL_SCANCODE_PAGEDOWN, 117, 0x22, "Page Down"},
    {0xD2, SDL_SCANCODE_INSERT, 118, 0x2D, "Insert"},
    {0xD3, SDL_SCANCODE_DELETE, 119, 0x2E, "Delete"},
    {0xDB, SDL_SCANCODE_LGUI, 133, 0x5B, "Left Windows"},
    {0xDC, SDL_SCANCODE_RGUI, 134, 0x5C, "Right Windows"},
    {0xDD, SDL_SCANCODE_APPLICATION, 135, 0x5D, "Menu"},
    {0xDE, SDL_SCANCODE_POWER, 124, 0x00, "Power"},
    {0xDF, SDL_SCANCODE_SLEEP, 150, 0x5F, "Sleep"},
    {0xE5, SDL_SCANCODE_AC_SEARCH, 225, 0xAA, "Web Search"},
    {0xE6, SDL_SCANCODE_AC_BOOKMARKS, 164, 0xAB, "Web Favorites"},
    {0xE7, SDL_SCANCODE_AC_REFRESH, 181, 0xA8, "Web Refresh"},
    {0xE8, SDL_SCANCODE_AC_STOP, 136, 0xA9, "Web Stop"},
    {0xE9, SDL_SCANCODE_AC_FORWARD, 167, 0xA7, "Web Forward"},
    {0xEA, SDL_SCANCODE_AC_BACK, 166, 0xA6, "Web Back"},
    {0xEB, SDL_SCANCODE_COMPUTER, 152, 0xB6, "My Computer"},
    {0xEC, SDL_SCANCODE_MAIL, 163, 0xB4, "Mail"},
    {0xED, SDL_SCANCODE_MEDIASELECT, 234, 0xB5, "Media Select"},
};

// Compares each row with the one before it, so the loop starts at 1. Using >= rejects a repeated
// code as well as a misplaced one, which makes every key code name at most one row.
constexpr bool IsAscending() {
    for (size_t i = 1; i < std::size(kRows); ++i)
        if (kRows[i - 1].code >= kRows[i].code) return false;
    return true;
}
// Checked at compile time, so a misplaced row stops the build instead of making some lookups miss.
static_assert(IsAscending(), "the rows must stay in ascending code order");

}  // namespace

// The span views the static table itself, so it and pointers to its rows stay valid for the whole
// run.
std::span<const KeyCodeRow> KeyCodeRows() { return kRows; }

const KeyCodeRow* FindKeyCode(int64_t code) {
    // The parameter is 64 bits wide so that a value read from elsewhere is tested before any
    // narrowing: 257 is refused here rather than wrapping round to 1, the code of Esc.
    if (code < 1 || code > 255) return nullptr;
    auto row = std::lower_bound(std::begin(kRows), std::end(kRows), code,
                                [](const KeyCodeRow& r, int64_t c) { return r.code < c; });
    // lower_bound gives the first row whose code is not below the one sought, which need not be
    // equal. For 0x54, which has no row, it stops at 0x56 and the comparison turns that into null.
    // For 0xFF it gives the end, which must be ruled out before the row is read.
    return row != std::end(kRows) && row->code == code ? row : nullptr;
}

int32_t ScancodeOfKeyCode(int64_t code) {
    const KeyCodeRow* row = FindKeyCode(code);
    // No row has scancode 0, so 0 always means that the code was not found.
    return row ? row->scancode : 0;
}

uint8_t KeyCodeOfScancode(int32_t scancode) {
    // The table is not sorted by scancode, so this has to be a linear scan.
    for (const KeyCodeRow& row : kRows)
        if (row.scancode == scancode) return row.code;
    return 0;
}

void FillKeyState(std::span<const uint8_t> pressed, uint8_t (&state)[256]) {
    // Cleared first, because the loop only ever sets bytes: released keys, and codes without a
    // row, would otherwise keep what the caller's array held.
    std::fill(std::begin(state), std::end(state), 0);
    // Walks the table rather than the pressed array, so pressed scancodes without a row are
    // dropped. For example, Esc has scancode 41, so a nonzero pressed[41] sets state[0x01] to
    // 0x80. The size test comes before the read, so a short array is never read past its end.
    for (const KeyCodeRow& row : kRows)
        if (size_t(row.scancode) < pressed.size() && pressed[size_t(row.scancode)]) state[row.code] = 0x80;
}

std::string KeyName(int64_t code) {
    const KeyCodeRow* row = FindKeyCode(code);
    return row ? row->name : "";
}

// The argument is compared at its full width, so a native code above 255 matches no row instead of
// being cut down to some other key's code.
uint8_t KeyCodeOfNativeScanCode(uint32_t nativeScanCode) {
    if (nativeScanCode == 0) return 0;
    for (const KeyCodeRow& row : kRows)
        if (row.x11KeyCode == nativeScanCode) return row.code;
    return 0;
}

// A result of 0 has two meanings: the code has no row, or its key has no virtual key, as with Yen
// and Power. Going there and back can change the code: 0x9C gives 0x0D, which KeyCodeOfVirtualKey
// turns into 0x1C.
uint8_t VirtualKeyOfKeyCode(int64_t code) {
    const KeyCodeRow* row = FindKeyCode(code);
    return row ? row->virtualKey : 0;
}

uint8_t KeyCodeOfVirtualKey(int virtualKey) {
    // This test is needed: Yen and Power hold 0 in this column, so the scan would otherwise answer
    // 0x7D, the Yen key, for no key at all.
    if (virtualKey == 0) return 0;
    for (const KeyCodeRow& row : kRows)
        if (row.virtualKey == virtualKey) return row.code;
    return 0;
}
