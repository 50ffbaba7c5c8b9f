#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Pad input for a headless run, one line per change:
//
//   FRAME PAD [BUTTON...]
//
// From emulated frame FRAME on (0 is the first frame run), pad PAD (1 or 2) holds exactly
// the buttons named (UP DOWN LEFT RIGHT A B C X Y Z L R START, in any case), until a later
// line for that pad; a line without buttons releases them all. Frame numbers never go back.
// Blank lines and text from '#' on are ignored.
struct KeyScriptLine {
    uint64_t frame = 0;
    int pad = 1;
    uint16_t buttons = 0;  // bit n: button n of the key-map order (Up = 0 ... Start = 12)
    bool operator==(const KeyScriptLine&) const = default;
};

struct KeyScript {
    std::vector<KeyScriptLine> lines;
};

// False with "line N: ..." in `error` at the first line that is not of that form.
bool ParseKeyScript(std::string_view text, KeyScript& script, std::string& error);
