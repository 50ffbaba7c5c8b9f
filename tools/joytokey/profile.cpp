/*
 * Reads the tool's settings and a profile's key bindings out of INI text. ParseProfile starts from
 * bytes and ReadProfileFile from a path; both hand the document to ProfileOfDocument, which walks
 * each counted controller's inputs, names the key of each with KeyOfInput and decodes its value
 * with KeysOfValue. Faults come back as text in ParsedProfile::error, to be tested before the
 * profile is used.
 */
#include "tools/joytokey/profile.h"

#include "platform/key_codes.h"
#include "platform/file_names.h"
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
    // The number must fill the whole text: "12x" stops short of the end and is refused.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The keys of a "MODE, K1:K2:K3, REPEAT" value, or nothing when it is not of that form.
std::optional<std::vector<int>> KeysOfValue(std::string_view value) {
    size_t firstComma = value.find(',');
    // With no first comma, npos + 1 wraps to 0 and this search finds none either; the check below
    // covers both.
    size_t secondComma = value.find(',', firstComma + 1);
    if (firstComma == std::string_view::npos || secondComma == std::string_view::npos) return std::nullopt;
    std::optional<int> mode = Number(Trim(value.substr(0, firstComma)));
    std::string_view keys = Trim(value.substr(firstComma + 1, secondComma - firstComma - 1));
    // A third comma ends up in this part and makes the number fail, which refuses the whole value.
    std::optional<int> repeat = Number(Trim(value.substr(secondComma + 1)));
    if (!mode || !repeat || keys.size() != 8 || keys[2] != ':' || keys[5] != ':') return std::nullopt;
    std::vector<int> codes;
    // The three codes start at 0, 3 and 6, between the colons: "41:00:00" gives 0x41, 0 and 0.
    for (size_t at : {0, 3, 6}) {
        std::optional<int> virtualKey = Number(keys.substr(at, 2), 16);
        if (!virtualKey) return std::nullopt;
        // A virtual-key code that names no keyboard key (a mouse button) presses nothing.
        int code = KeyCodeOfVirtualKey(*virtualKey);
        // Other modes still have their codes checked, but give an empty list.
        if (*mode == 1 && code != 0) codes.push_back(code);
    }
    return codes;
}

// The profile key of an input: Axis1n ... Axis6p, then Button01 ... Button32.
std::string KeyOfInput(int input) {
    // Input 3 is "Axis2p" (3 / 2 + 1 = 2, odd) and input 21 is "Button10" (21 - 12 + 1).
    if (input < 2 * kAxisCount) return "Axis" + std::to_string(input / 2 + 1) + (input % 2 ? "p" : "n");
    const int button = input - 2 * kAxisCount + 1;
    return "Button" + std::string(button < 10 ? "0" : "") + std::to_string(button);
}

}  // namespace

ParsedProfile ProfileOfDocument(const IniDocument& document) {
    ParsedProfile parsed;
    auto fail = [&parsed](const std::string& what) {
        // A fault empties the profile, so bindings read before it are not left half filled.
        parsed.error = what;
        parsed.profile = {};
        return parsed;
    };
    // One controller is taken when the count is absent; a count of 0 is allowed and binds nothing.
    int joystickCount = 1;
    if (std::optional<std::string> count = document.Find("General", "NumberOfJoysticks")) {
        std::optional<int> number = Number(Trim(*count));
        if (!number || *number < 0) return fail("[General] NumberOfJoysticks is not a count");
        if (*number > kMaxJoysticks)
            return fail("[General] NumberOfJoysticks is more than the " + std::to_string(kMaxJoysticks) + " controllers served");
        joystickCount = *number;
    }
    parsed.profile.joysticks.resize(size_t(joystickCount));
    for (int joystick = 1; joystick <= joystickCount; ++joystick) {
        const std::string section = "Joystick " + std::to_string(joystick);
        for (int input = 0; input < kInputCount; ++input) {
            const std::string key = KeyOfInput(input);
            std::optional<std::string> value = document.Find(section, key);
            // A missing key leaves the input's list empty, so it presses nothing.
            if (!value) continue;
            std::optional<std::vector<int>> keys = KeysOfValue(*value);
            if (!keys) return fail("[" + section + "] " + key + " is not of the form \"1, HH:HH:HH, 0\"");
            parsed.profile.joysticks[size_t(joystick - 1)][size_t(input)] = std::move(*keys);
        }
    }
    return parsed;
}

ParsedProfile ParseProfile(std::string_view bytes) {
    std::string problem;
    std::optional<IniDocument> document = IniDocument::FromFile(bytes, problem);
    if (!document) {
        ParsedProfile parsed;
        parsed.error = problem;
        return parsed;
    }
    return ProfileOfDocument(*document);
}

ParsedProfile ReadProfileFile(const std::string& path) {
    std::string problem;
    std::shared_ptr<const IniDocument> document = ReadIniFile(path, problem);
    if (!document) {
        ParsedProfile parsed;
        // No document and no problem text together mean that the file is absent.
        parsed.error = "cannot read the profile: " + (problem.empty() ? path + " is not there" : problem);
        return parsed;
    }
    ParsedProfile parsed = ProfileOfDocument(*document);
    if (!parsed.error.empty()) parsed.error = path + ": " + parsed.error;
    return parsed;
}

ToolSettings ReadToolSettings(const std::string& folder) {
    std::string file = JoinPath(folder, kToolSettingsFile);
    ToolSettings settings;
    settings.startIconified = ReadIniInt(file, "LastStatus", "StartIconified", 0) == 1;
    settings.profileName = ReadIniText(file, "LastStatus", "FileName", settings.profileName, SIZE_MAX);
    return settings;
}
