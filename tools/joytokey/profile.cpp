#include "tools/joytokey/profile.h"

#include "platform/key_codes.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <charconv>
#include <optional>

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<int> Number(std::string_view text, int base = 10) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The input a profile key names, or nothing for a key the profile does not bind.
std::optional<int> InputOfKey(std::string_view key) {
    if (key.size() == 6 && EqualsNoCase(key.substr(0, 4), "Axis")) {
        std::optional<int> axis = Number(key.substr(4, 1));
        bool isPositive = EqualsNoCase(key.substr(5), "p");
        if (axis && *axis >= 1 && *axis <= kAxisCount && (isPositive || EqualsNoCase(key.substr(5), "n")))
            return AxisInput(*axis, isPositive);
    }
    if (key.size() == 8 && EqualsNoCase(key.substr(0, 6), "Button")) {
        std::optional<int> button = Number(key.substr(6));
        if (button && *button >= 1 && *button <= kButtonCount) return ButtonInput(*button);
    }
    return std::nullopt;
}

// The keys of a "MODE, K1:K2:K3, REPEAT" value, or nothing when it is not of that form.
std::optional<std::vector<int>> KeysOfValue(std::string_view value) {
    size_t firstComma = value.find(',');
    size_t secondComma = value.find(',', firstComma + 1);
    if (firstComma == std::string_view::npos || secondComma == std::string_view::npos) return std::nullopt;
    std::optional<int> mode = Number(Trim(value.substr(0, firstComma)));
    std::string_view keys = Trim(value.substr(firstComma + 1, secondComma - firstComma - 1));
    std::optional<int> repeat = Number(Trim(value.substr(secondComma + 1)));
    if (!mode || !repeat || keys.size() != 8 || keys[2] != ':' || keys[5] != ':') return std::nullopt;
    std::vector<int> codes;
    for (size_t at : {0, 3, 6}) {
        std::optional<int> virtualKey = Number(keys.substr(at, 2), 16);
        if (!virtualKey) return std::nullopt;
        // A virtual-key code that names no keyboard key (a mouse button) presses nothing.
        int code = KeyCodeOfVirtualKey(*virtualKey);
        if (*mode == 1 && code != 0) codes.push_back(code);
    }
    return codes;
}

// The controller number of a "Joystick N" section, 0 for any other section.
int JoystickOfSection(std::string_view section) {
    if (section.size() < 10 || !EqualsNoCase(section.substr(0, 9), "Joystick ")) return 0;
    std::optional<int> number = Number(section.substr(9));
    return number && *number > 0 ? *number : 0;
}

}  // namespace

ParsedProfile ParseProfile(std::string_view text) {
    ParsedProfile parsed;
    // An editor saving UTF-8 may begin the file with a byte-order mark, which is no part of
    // the first line (the loader's settings engine keeps it when it rewrites the profile).
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    int joystickCount = 1;
    struct JoystickSection {
        bool isSeen = false;
        JoystickBindings bindings{};
        std::array<bool, kInputCount> isBound{};
    };
    // One section per controller the tool can serve, however many the file holds: the first
    // section of a controller counts, later ones and those of other controllers are read into
    // a scratch section only to find their faults.
    std::array<JoystickSection, kMaxJoysticks> sections;
    JoystickSection scratch;
    JoystickSection* current = nullptr;
    std::string section;
    int lineNumber = 0;
    auto fail = [&](const std::string& what) {
        parsed.error = "line " + std::to_string(lineNumber) + ": " + what;
        return parsed;
    };
    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return fail("a section name without its closing ']'");
            section = Trim(line.substr(1, line.size() - 2));
            current = nullptr;
            if (int joystick = JoystickOfSection(section)) {
                current = &scratch;
                if (joystick <= kMaxJoysticks && !sections[size_t(joystick - 1)].isSeen) current = &sections[size_t(joystick - 1)];
                *current = {};
                current->isSeen = true;
            }
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("neither a section, a key nor a comment");
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        if (EqualsNoCase(section, "General") && EqualsNoCase(key, "NumberOfJoysticks")) {
            std::optional<int> count = Number(value);
            if (!count || *count < 0) return fail("NumberOfJoysticks is not a count");
            if (*count > kMaxJoysticks)
                return fail("NumberOfJoysticks is more than the " + std::to_string(kMaxJoysticks) + " controllers served");
            joystickCount = *count;
        } else if (current) {
            std::optional<int> input = InputOfKey(key);
            if (!input) continue;
            std::optional<std::vector<int>> keys = KeysOfValue(value);
            if (!keys) return fail(std::string(key) + " is not of the form \"1, HH:HH:HH, 0\"");
            // The first of two equal keys counts, as everywhere in these files.
            JoystickSection& bound = *current;
            if (!bound.isBound[size_t(*input)]) bound.bindings[size_t(*input)] = *keys;
            bound.isBound[size_t(*input)] = true;
        }
    }
    parsed.profile.joysticks.resize(size_t(joystickCount));
    for (int joystick = 0; joystick < joystickCount; ++joystick)
        parsed.profile.joysticks[size_t(joystick)] = sections[size_t(joystick)].bindings;
    return parsed;
}

ParsedProfile ReadProfileFile(const std::string& path) {
    ParsedProfile parsed;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, kMaxProfileBytes, bytes, error)) {
        parsed.error = "cannot read the profile: " + error;
        return parsed;
    }
    parsed = ParseProfile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed.error.empty()) parsed.error = path + " " + parsed.error;
    return parsed;
}

ToolSettings ReadToolSettings(const std::string& folder) {
    std::string file = JoinPath(folder, kToolSettingsFile);
    ToolSettings settings;
    settings.startIconified = ReadIniInt(file, "LastStatus", "StartIconified", 0) == 1;
    settings.profileName = ReadIniText(file, "LastStatus", "FileName", settings.profileName, SIZE_MAX);
    return settings;
}
