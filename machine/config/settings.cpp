#include "machine/config/settings.h"

#include "machine/config/start_up.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/optical_drives.h"
#include "platform/profile.h"

#include <climits>
#include <filesystem>
#include <cstdio>
#include <utility>

namespace {

constexpr size_t kValueBufferSize = 640;
// Disc paths are read up to the system's own limit on a path.
constexpr size_t kPathBufferSize = PATH_MAX;
constexpr char kMissingText[] = "ErrorStr";

bool ReadSwitch(const std::string& path, const char* section, const char* key) {
    return ReadIniText(path, section, key, kMissingText, kValueBufferSize) == "TRUE";
}

// An integer setting: a missing key and the value -1 alike give the fallback.
int32_t ReadNumber(const std::string& path, const char* section, const char* key, int32_t fallback) {
    int32_t value = ReadIniInt(path, section, key, -1);
    return value == -1 ? fallback : value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

uint32_t HexNumber(std::string_view digits) {
    uint32_t value = 0;
    for (char c : digits) value = value << 4 | uint32_t(HexDigit(c));
    return value;
}

// The full default file, in the order it is written, up to [DISP] TextureFilter.
constexpr std::pair<const char*, const char*> kDefaultSections[] = {
    {"msg", "vdp2=FALSE vdp1=FALSE smpc=FALSE scu=FALSE scsp=FALSE"},
    {"inst", "Sh2Pri=FALSE Sh2Slv=FALSE MC68K=FALSE"},
    {"SMPC", "SetTime=TRUE AreaCode=1 InputDevice=0 P2Enable=FALSE P2InputDevice=-1 "
             "instance1=NULL instance2=NULL"},
    {"VIDEO", "ON=TRUE NBG0=TRUE NBG1=TRUE NBG2=TRUE NBG3=TRUE RBG0=TRUE RBG1=TRUE VDP1=TRUE"},
    {"DISP", "FullScreenH=800 FullScreenV=600 FullScreenStart=FALSE FitToScreen=TRUE "
             "EnableFrameSkip=TRUE FrameSkip=2 EnableTextureUpdateOptimize=TRUE MaxPolygon=2000 "
             "MaxTexture=800 SaturnWait=TRUE TextureFilter=FALSE"},
};

// The map's entries as decimal text under their keys, in table order.
void AddKeyMap(std::vector<IniValue>& values, const KeyMap& map, const char* section) {
    for (size_t i = 0; i < map.size(); ++i) values.push_back({section, kKeyMapKeys[i], std::to_string(map[i])});
}

// Writes the values in one replacement of the file; a failure is said on stderr, since the
// emulator goes on with the values it holds. A user folder that is not there yet (before the
// first power-on makes it) holds nothing to write, which is no failure to tell.
void WriteOrSay(const std::string& path, const std::vector<IniValue>& values) {
    if (!WriteIniValues(path, values) && PathExists(std::filesystem::path(path).parent_path().string()))
        std::fprintf(stderr, "vestrel: %s\n", IniError().c_str());
}

}  // namespace

std::string Settings::UserFile(std::string_view name) const { return UserFolderFile(userDirectory, name); }

std::array<Settings::DiscPaths, 4> Settings::ReadDiscPaths() {
    std::array<DiscPaths, 4> discs;
    std::string base = BaseIniPath();
    for (size_t i = 0; i < discs.size(); ++i) {
        std::string number = std::to_string(i + 1);
        for (auto [field, suffix] : {std::pair{&DiscPaths::toc, "TOC"}, {&DiscPaths::image, "IMG"}}) {
            std::string key = "DISK" + number + suffix;
            std::string value = ReadIniText(base, "BASEINFO", key, kMissingText, kPathBufferSize);
            // A path with a NUL byte names no file: it counts as missing.
            const bool isUsable = value != kMissingText && value.find('\0') == std::string::npos;
            discs[i].*field = isUsable ? value : "";
        }
    }
    return discs;
}

void Settings::Load() {
    std::string path = UserFile("USER.INI");
    if (!path.empty()) {
        // Only a missing file gets the defaults: one that exists but cannot be read is kept.
        if (ExamineFile(path).use == FileUse::Missing) WriteDefaults();
        logs.vdp2 = ReadSwitch(path, "msg", "vdp2");
        logs.vdp1 = ReadSwitch(path, "msg", "vdp1");
        logs.smpc = ReadSwitch(path, "msg", "smpc");
        logs.scu = ReadSwitch(path, "msg", "scu");
        logs.scsp = ReadSwitch(path, "msg", "scsp");
        pad1InputDevice = ReadNumber(path, "SMPC", "InputDevice", 0);
        pad2Enabled = ReadSwitch(path, "SMPC", "P2Enable");
        pad2InputDevice = ReadNumber(path, "SMPC", "P2InputDevice", 0);
        ParseGuid(pad1Instance, ReadIniText(path, "SMPC", "instance1", kMissingText, kValueBufferSize));
        if (pad2Enabled)
            ParseGuid(pad2Instance, ReadIniText(path, "SMPC", "instance2", kMissingText, kValueBufferSize));
        else pad2Instance = Guid();
        fullScreenWidth = ReadNumber(path, "DISP", "FullScreenH", 800);
        fullScreenHeight = ReadNumber(path, "DISP", "FullScreenV", 600);
        fullScreenAtStart = ReadSwitch(path, "DISP", "FullScreenStart");
        driveLetter = ReadIniText(path, "CD", "DriveLetter", "C", kValueBufferSize)[0];
    }

    discs = ReadDiscPaths();

    if (path.empty()) return;
    KeyMap map;
    for (auto [target, section] : {std::pair{&pad1Keys, "P1KeyMap"}, {&pad1Joystick, "P1JoyMap"},
                                   {&pad2Keys, "P2KeyMap"}, {&pad2Joystick, "P2JoyMap"}})
        if (ReadKeyMap(map, section, path)) *target = map;
}

int Settings::WriteDefaults() {
    std::string path = UserFile("USER.INI");
    if (path.empty()) return 1;
    pad1Keys = pad2Keys = kDefaultKeyboardMap;
    pad1Joystick = pad2Joystick = kDefaultJoystickMap;
    // The whole file in one write: a failed write (a full disk) leaves no USER.INI, so the next
    // start writes the defaults again, and this run goes on with them.
    std::vector<IniValue> values;
    for (auto [section, entries] : kDefaultSections) AddIniEntries(values, section, entries);
    if (std::optional<char> letter = LastOpticalDriveLetter()) values.push_back({"CD", "DriveLetter", std::string(1, *letter)});
    values.push_back({"SOUND", "SoundOn", "TRUE"});
    for (auto [map, section] : {std::pair{&pad1Keys, "P1KeyMap"}, {&pad1Joystick, "P1JoyMap"},
                                {&pad2Keys, "P2KeyMap"}, {&pad2Joystick, "P2JoyMap"}})
        AddKeyMap(values, *map, section);
    WriteOrSay(path, values);
    return 1;
}

bool Settings::ReadKeyMap(KeyMap& map, const char* section, const std::string& path) {
    for (size_t i = 0; i < map.size(); ++i) {
        map[i] = ReadIniInt(path, section, kKeyMapKeys[i], -1);
        if (map[i] == -1) return false;
    }
    return true;
}

void Settings::ParseGuid(Guid& guid, std::string_view text) {
    guid = Guid();
    if (text.size() < 35) return;
    guid.data1 = HexNumber(text.substr(0, 8));
    guid.data2 = uint16_t(HexNumber(text.substr(9, 4)));
    guid.data3 = uint16_t(HexNumber(text.substr(14, 4)));
    for (size_t i = 0; i < guid.data4.size(); ++i)
        guid.data4[i] = uint8_t(HexNumber(text.substr(19 + 2 * i, 2)));
}
