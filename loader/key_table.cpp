/*
 * Translates between a key's stored code, its X11 key code, its Windows virtual-key code and its
 * name. Every lookup is a linear search of one constant table for the first row that matches, and
 * a key without a row gives null, 0 or an empty name. The keyboard dialogs use it to turn key
 * events into codes and codes into label texts, the joystick profile to turn codes into virtual
 * keys. The table never changes, so returned row pointers stay valid.
 */
#include "loader/key_table.h"

#include <iterator>

namespace {

// For the keys up to F12 the Linux input code equals the set-1 scan code; the extended keys
// have codes of their own.
constexpr KeyRow kKeys[] = {
    {1, 9, 0x1B, "Esc"},          {2, 10, 0x31, "1"},          {3, 11, 0x32, "2"},
    {4, 12, 0x33, "3"},           {5, 13, 0x34, "4"},          {6, 14, 0x35, "5"},
    {7, 15, 0x36, "6"},           {8, 16, 0x37, "7"},          {9, 17, 0x38, "8"},
    {10, 18, 0x39, "9"},          {11, 19, 0x30, "0"},         {12, 20, 0xBD, "-"},
    {13, 21, 0xBB, "="},          {14, 22, 0x08, "Backspace"}, {15, 23, 0x09, "Tab"},
    {16, 24, 0x51, "Q"},          {17, 25, 0x57, "W"},         {18, 26, 0x45, "E"},
    {19, 27, 0x52, "R"},          {20, 28, 0x54, "T"},         {21, 29, 0x59, "Y"},
    {22, 30, 0x55, "U"},          {23, 31, 0x49, "I"},         {24, 32, 0x4F, "O"},
    {25, 33, 0x50, "P"},          {26, 34, 0xDB, "["},         {27, 35, 0xDD, "]"},
    {28, 36, 0x0D, "Enter"},      {29, 37, 0x11, "Ctrl"},      {30, 38, 0x41, "A"},
    {31, 39, 0x53, "S"},          {32, 40, 0x44, "D"},         {33, 41, 0x46, "F"},
    {34, 42, 0x47, "G"},          {35, 43, 0x48, "H"},         {36, 44, 0x4A, "J"},
    {37, 45, 0x4B, "K"},          {38, 46, 0x4C, "L"},         {39, 47, 0xBA, ";"},
    {40, 48, 0xDE, "'"},          {41, 49, 0xC0, "`"},         {42, 50, 0x10, "Shift"},
    {43, 51, 0xDC, "\\"},         {44, 52, 0x5A, "Z"},         {45, 53, 0x58, "X"},
    {46, 54, 0x43, "C"},          {47, 55, 0x56, "V"},         {48, 56, 0x42, "B"},
    {49, 57, 0x4E, "N"},          {50, 58, 0x4D, "M"},         {51, 59, 0xBC, ","},
    {52, 60, 0xBE, "."},          {53, 61, 0xBF, "/"},         {54, 62, 0xA1, "Right Shift"},
    {55, 63, 0x6A, "Num *"},      {56, 64, 0x12, "Alt"},       {57, 65, 0x20, "Space"},
    {58, 66, 0x14, "Caps Lock"},  {59, 67, 0x70, "F1"},        {60, 68, 0x71, "F2"},
    {61, 69, 0x72, "F3"},         {62, 70, 0x73, "F4"},        {63, 71, 0x74, "F5"},
    {64, 72, 0x75, "F6"},         {65, 73, 0x76, "F7"},        {66, 74, 0x77, "F8"},
    {67, 75, 0x78, "F9"},         {68, 76, 0x79, "F10"},       {69, 77, 0x90, "Num Lock"},
    {70, 78, 0x91, "Scroll Lock"}, {71, 79, 0x67, "Num 7"},    {72, 80, 0x68, "Num 8"},
    {73, 81, 0x69, "Num 9"},      {74, 82, 0x6D, "Num -"},     {75, 83, 0x64, "Num 4"},
    {76, 84, 0x65, "Num 5"},      {77, 85, 0x66, "Num 6"},     {78, 86, 0x6B, "Num +"},
    {79, 87, 0x61, "Num 1"},      {80, 88, 0x62, "Num 2"},     {81, 89, 0x63, "Num 3"},
    {82, 90, 0x60, "Num 0"},      {83, 91, 0x6E, "Num Del"},   {86, 94, 0xE2, "< >"},
    {87, 95, 0x7A, "F11"},        {88, 96, 0x7B, "F12"},
    // Keypad Enter has no virtual-key code of its own: the tool's profile names it as Enter.
    {156, 104, 0x0D, "Num Enter"}, {157, 105, 0xA3, "Right Ctrl"}, {181, 106, 0x6F, "Num /"},
    {183, 107, 0x2C, "Print Screen"}, {184, 108, 0xA5, "Right Alt"}, {197, 127, 0x13, "Pause"},
    {199, 110, 0x24, "Home"},     {200, 111, 0x26, "Up"},      {201, 112, 0x21, "Page Up"},
    {203, 113, 0x25, "Left"},     {205, 114, 0x27, "Right"},   {207, 115, 0x23, "End"},
    {208, 116, 0x28, "Down"},     {209, 117, 0x22, "Page Down"}, {210, 118, 0x2D, "Insert"},
    {211, 119, 0x2E, "Delete"},   {219, 133, 0x5B, "Left Windows"},
    {220, 134, 0x5C, "Right Windows"}, {221, 135, 0x5D, "Menu"},
};

// The first match wins, so the order of the rows matters where a value occurs twice: 0x0D stands
// in the rows of code 28 and code 156, and the earlier one is found.
template <class Matches>
const KeyRow* FindRow(Matches matches) {
    for (const KeyRow& row : kKeys)
        if (matches(row)) return &row;
    return nullptr;
}

}  // namespace

// The code is compared as an int and not narrowed first, so 456 finds nothing; cut down to a byte
// it would become 200 and find "Up".
const KeyRow* FindKeyRow(int code) {
    return code == 0 ? nullptr : FindRow([code](const KeyRow& row) { return row.code == code; });
}

// OpeningLabel tests for the empty text to recognise a code without a key. Each row needs a name
// that is not null, since the string is built straight from it.
std::string KeyName(int code) {
    const KeyRow* row = FindKeyRow(code);
    return row ? row->name : "";
}

// X11 key code 111 gives 200, the cursor key "Up". Subtracting 8 would do for codes up to 88 but
// not for the extended keys, hence the search.
int KeyCodeOfNativeScanCode(uint32_t nativeScanCode) {
    const KeyRow* row = nativeScanCode == 0 ? nullptr : FindRow([nativeScanCode](const KeyRow& row) {
        return row.x11KeyCode == nativeScanCode;
    });
    return row ? row->code : 0;
}

// Code 200 gives 0x26. Codes 28 and 156 both give 0x0D, so going on through KeyCodeOfVirtualKey
// does not always lead back to the same code.
int VirtualKeyOfKeyCode(int code) {
    const KeyRow* row = FindKeyRow(code);
    return row ? row->virtualKey : 0;
}

// 0x0D gives 28, the main Enter key, because its row stands before that of the keypad's Enter.
// Moving the keypad row up would change the answer.
int KeyCodeOfVirtualKey(int virtualKey) {
    const KeyRow* row = virtualKey == 0 ? nullptr : FindRow([virtualKey](const KeyRow& row) {
        return row.virtualKey == virtualKey;
    });
    return row ? row->code : 0;
}
