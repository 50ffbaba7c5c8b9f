#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where the loader keeps its own options: its section of win.ini in the Windows folder.
inline constexpr char kWinIni[] = "win.ini";
inline constexpr char kLoaderSection[] = "Mloader";
// Texts are read whole, however long.
inline constexpr size_t kWholeText = SIZE_MAX;

// Built-in values of the loader's addresses, used while win.ini names none.
inline constexpr char kDefaultHomePageAddress[] = "https://vestrel.example/";
inline constexpr char kDefaultBugReportMailbox[] = "bugs@vestrel.example";

// The region list, the area code base.ini stores for each entry and the area letter of a
// disc header for it.
struct RegionEntry {
    const char* name;
    int area;
    char letter;
};
inline constexpr RegionEntry kRegions[] = {
    {"Japan", 1, 'J'}, {"Taiwan", 2, 'T'}, {"USA/Canada", 4, 'U'}, {"Brazil", 5, 'B'}, {"Europ", 12, 'E'},
};
inline constexpr int kDefaultRegionIndex = 2;

// The full-screen resolution list and the sizes user.ini stores for each entry.
struct ResolutionEntry {
    const char* name;
    const char* width;
    const char* height;
};
inline constexpr ResolutionEntry kResolutions[] = {
    {"320x240", "320", "240"},     {"640x480", "640", "480"},     {"800x600", "800", "600"},
    {"1024x768", "1024", "768"},   {"1280x1024", "1280", "1024"}, {"1600x1200", "1600", "1200"},
};

// The keys of a pad's section in user.ini, and the codes each pad has until one is stored.
inline constexpr const char* kPadKeyNames[] = {
    "UP", "DOWN", "LEFT", "RIGHT", "A", "B", "C", "X", "Y", "Z", "L", "R", "START",
};
inline constexpr const char* kPlayer1DefaultKeys[] = {
    "17", "31", "30", "32", "48", "49", "50", "34", "35", "36", "20", "22", "28",
};
inline constexpr const char* kPlayer2DefaultKeys[] = {
    "200", "208", "203", "205", "79", "80", "81", "75", "76", "77", "71", "73", "57",
};

// The whole text as a 32-bit number: an optional sign, then decimal digits or "0x" and
// hexadecimal digits; nothing for any other text or a number out of range.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

// A number read from an INI file by the configuration files' own rule: the fallback when the
// key is missing or its value is not a whole number (see ParseWholeNumber).
int32_t ReadIniNumber(std::string_view file, std::string_view section, std::string_view key,
                      int32_t fallback);
