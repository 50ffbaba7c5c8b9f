#pragma once

#include "platform/profile.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// A joystick profile: which keyboard keys each stick direction and button of a controller
// presses. The text is INI: [General] NumberOfJoysticks, then one section [Joystick N] per
// controller with keys Axis1n/Axis1p ... Axis6n/Axis6p and Button01 ... Button32, each
// "MODE, K1:K2:K3, REPEAT": MODE 1 presses the keys K1-K3 (two hexadecimal digits each, a
// Windows virtual-key code, 00 for none) while the input is held, any other mode nothing;
// REPEAT is a whole number the tool does not use. Other sections and keys are left alone.

// The inputs of one controller, in the order of their profile keys.
inline constexpr int kAxisCount = 6;     // left stick X, Y; right stick X, Y; triggers L, R
inline constexpr int kButtonCount = 32;  // Button01 ... Button32
inline constexpr int kInputCount = 2 * kAxisCount + kButtonCount;
// The most controllers a profile may set up.
inline constexpr int kMaxJoysticks = 16;

// The index of an input: Axis(k)n is 2(k - 1), Axis(k)p 2(k - 1) + 1, Button(n) 2 * 6 + n - 1.
constexpr int AxisInput(int axis, bool isPositive) { return 2 * (axis - 1) + (isPositive ? 1 : 0); }
constexpr int ButtonInput(int button) { return 2 * kAxisCount + button - 1; }

// The key codes each input of one controller presses (stored keyboard codes, none for no key).
using JoystickBindings = std::array<std::vector<int>, kInputCount>;

struct Profile {
    std::vector<JoystickBindings> joysticks;  // Joystick 1 first
};

// A profile read from its settings, or the first fault found: "[SECTION] KEY what is wrong".
// The text is read as every settings file is (letter case, quotes, comments, encodings, the
// first of equal sections and keys), and only the sections of the controllers it counts.
struct ParsedProfile {
    Profile profile;
    std::string error;
};
ParsedProfile ProfileOfDocument(const IniDocument& document);
// The profile in a file's bytes.
ParsedProfile ParseProfile(std::string_view bytes);
// The profile in the file at path, or why it cannot be read: "cannot read the profile: ..."
// or "PATH: [SECTION] KEY what is wrong".
ParsedProfile ReadProfileFile(const std::string& path);

// How the tool was asked to start: its settings file's [LastStatus] StartIconified and
// FileName, the base name of the profile (".cfg" follows it), read from folder.
struct ToolSettings {
    bool startIconified = false;
    std::string profileName = "mmconf";
};
inline constexpr char kToolSettingsFile[] = "JoyToKey.ini";
ToolSettings ReadToolSettings(const std::string& folder);
