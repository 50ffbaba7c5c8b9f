/*
 * Checks the table that ties stored key codes to SDL scancodes, X11 key codes, virtual-key codes
 * and names. Lookups are tried in both directions, first on chosen keys and then over each row, so
 * a duplicate or a one-way entry shows up. The last test turns a list of pressed scancodes into a
 * 256-byte state indexed by stored code.
 */
#include "platform/key_codes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(KeyCodes, TheStoredCodesOfThePadKeysNameTheirKeys) {
    struct Case {
        int code;
        SDL_Scancode scancode;
    };
    // The built-in pad map, and keys whose codes lie far apart in the two numberings.
    const Case cases[] = {
        {200, SDL_SCANCODE_UP}, {208, SDL_SCANCODE_DOWN},   {203, SDL_SCANCODE_LEFT},
        {205, SDL_SCANCODE_RIGHT}, {44, SDL_SCANCODE_Z},     {45, SDL_SCANCODE_X},
        {46, SDL_SCANCODE_C},   {30, SDL_SCANCODE_A},       {31, SDL_SCANCODE_S},
        {32, SDL_SCANCODE_D},   {16, SDL_SCANCODE_Q},       {18, SDL_SCANCODE_E},
        {28, SDL_SCANCODE_RETURN}, {156, SDL_SCANCODE_KP_ENTER}, {1, SDL_SCANCODE_ESCAPE},
        {11, SDL_SCANCODE_0},   {87, SDL_SCANCODE_F11},     {184, SDL_SCANCODE_RALT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScancodeOfKeyCode(c.code), c.scancode) << "code " << c.code;
        EXPECT_EQ(KeyCodeOfScancode(c.scancode), c.code) << "code " << c.code;
    }
}

TEST(KeyCodes, CodesOutsideTheTableNameNoKey) {
    // 0x54 and 255 fit in a byte but have no row, while 256 and 1 << 40 lie past the range of a
    // byte.
    for (int64_t code : {int64_t(-1), int64_t(0), int64_t(0x54), int64_t(255), int64_t(256), int64_t(1) << 40}) {
        EXPECT_EQ(FindKeyCode(code), nullptr) << code;
        EXPECT_EQ(ScancodeOfKeyCode(code), 0) << code;
    }
    EXPECT_EQ(KeyCodeOfScancode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(KeyCodeOfScancode(-5), 0);
}

TEST(KeyCodes, EveryRowHasItsOwnScancode) {
    std::set<int32_t> scancodes;
    for (const KeyCodeRow& row : KeyCodeRows()) {
        EXPECT_GT(row.scancode, 0) << int(row.code);
        EXPECT_LT(row.scancode, SDL_NUM_SCANCODES) << int(row.code);
        // insert reports false in second when the value was already there, so a repeated scancode
        // fails here.
        EXPECT_TRUE(scancodes.insert(row.scancode).second) << int(row.code);
        // Comparing addresses also proves the codes unique: of two rows with one code, only one
        // could be found.
        EXPECT_EQ(FindKeyCode(row.code), &row);
    }
}

TEST(KeyCodes, EveryKeyHasItsNameAndItsOwnNativeCode) {
    std::set<int> nativeCodes, virtualKeys;
    for (const KeyCodeRow& row : KeyCodeRows()) {
        EXPECT_STRNE(row.name, "") << int(row.code);
        // X11 key codes on Linux are the kernel's codes plus 8, and the lowest key, Escape, is 1,
        // hence 9.
        EXPECT_GE(row.x11KeyCode, 9) << int(row.code);
        EXPECT_TRUE(nativeCodes.insert(row.x11KeyCode).second) << int(row.code);
        EXPECT_EQ(KeyCodeOfNativeScanCode(row.x11KeyCode), row.code);
        // Virtual-key codes name one key each, but for keypad Enter, which is Enter's.
        if (row.virtualKey != 0 && row.code != 0x9C) {
            EXPECT_TRUE(virtualKeys.insert(row.virtualKey).second) << int(row.code);
            EXPECT_EQ(KeyCodeOfVirtualKey(row.virtualKey), row.code);
        }
    }
    // Both Enter keys share 0x0D, and the way back picks the main one, 28, not the keypad's 156.
    EXPECT_EQ(KeyCodeOfVirtualKey(0x0D), 28);
    EXPECT_EQ(KeyCodeOfNativeScanCode(0), 0);
    EXPECT_EQ(KeyCodeOfVirtualKey(0), 0);
    EXPECT_EQ(KeyCodeOfVirtualKey(0x01), 0);  // a mouse button
    EXPECT_EQ(KeyName(0), "");
    EXPECT_EQ(KeyName(0x54), "");
}

TEST(KeyCodes, TheKeyStateSetsBitSevenOfEachPressedKeyOnly) {
    std::vector<uint8_t> pressed(SDL_NUM_SCANCODES, 0);
    pressed[SDL_SCANCODE_Z] = 1;
    pressed[SDL_SCANCODE_UP] = 1;
    pressed[SDL_SCANCODE_F24] = 1;  // a key without a stored code
    uint8_t state[256];
    // The filler shows that FillKeyState writes all 256 bytes, clearing released keys as well as
    // setting pressed ones.
    std::fill(std::begin(state), std::end(state), 0x55);
    FillKeyState(pressed, state);
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(state[code], code == 44 || code == 200 ? 0x80 : 0) << code;

    // A short pressed list (as a keyboard with fewer keys gives) reads the rest as released.
    FillKeyState(std::span<const uint8_t>(pressed.data(), SDL_SCANCODE_Z + 1), state);
    // The list now ends at Z, and Up has a higher scancode. The state still held 0x80 for Up from
    // the first call, so it must be cleared.
    EXPECT_EQ(state[44], 0x80);
    EXPECT_EQ(state[200], 0);
}

}  // namespace
