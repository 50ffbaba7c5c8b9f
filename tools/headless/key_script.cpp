/*
 * Turns the text of a pad script into timed button masks. ParseKeyScript takes the text line by
 * line, cuts off the comment, splits the rest with Words and looks up each button with ButtonOf.
 * It stops at the first bad line, and the entries read before it stay in the script.
 */
#include "tools/headless/key_script.h"

#include "machine/config/settings.h"
#include "tools/headless/command_line.h"

#include <cctype>
#include <strings.h>

namespace {

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(uint8_t(line[at]))) ++at;
        size_t end = at;
        while (end < line.size() && !std::isspace(uint8_t(line[end]))) ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The index doubles as the bit number in a line's mask; -1 when no key matches. The sizes are
// compared first because strncasecmp over name's length alone would take a prefix, such as "L" for
// "LEFT".
int ButtonOf(std::string_view name) {
    for (size_t b = 0; b < kKeyMapKeys.size(); ++b) {
        std::string_view key = kKeyMapKeys[b];
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return int(b);
    }
    return -1;
}

}  // namespace

bool ParseKeyScript(std::string_view text, KeyScript& script, std::string& error) {
    script.lines.clear();
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a newline the last line takes all that is left; npos + 1 would wrap to 0 and the
        // loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) continue;
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        if (words.size() < 2) return fail("needs FRAME PAD [BUTTON...]");
        KeyScriptLine entry;
        if (!ParseNumber(words[0], 10, 100000000, entry.frame)) return fail("the frame is not a whole number: " + std::string(words[0]));
        if (words[1] != "1" && words[1] != "2") return fail("the pad is 1 or 2, not " + std::string(words[1]));
        entry.pad = words[1][0] - '0';
        for (size_t w = 2; w < words.size(); ++w) {
            const int button = ButtonOf(words[w]);
            if (button < 0) return fail("no button is called " + std::string(words[w]));
            entry.buttons |= uint16_t(1u << button);
        }
        // Equal frames pass, so both pads can change on one frame.
        if (!script.lines.empty() && entry.frame < script.lines.back().frame)
            return fail("frame " + std::to_string(entry.frame) + " comes before frame " +
                        std::to_string(script.lines.back().frame));
        script.lines.push_back(entry);
    }
    return true;
}
