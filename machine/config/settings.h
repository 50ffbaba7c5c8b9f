#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A DirectInput device instance id as USER.INI stores it.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4 = {};

    bool operator==(const Guid&) const = default;
};

// The 13 buttons of a pad in the order of the key-map sections: UP, DOWN, LEFT, RIGHT, A, B,
// C, X, Y, Z, L, R, START. Keyboard maps hold DirectInput key codes, joystick maps button
// numbers.
using KeyMap = std::array<int32_t, 13>;
inline constexpr std::array<const char*, 13> kKeyMapKeys = {
    "UP", "DOWN", "LEFT", "RIGHT", "A", "B", "C", "X", "Y", "Z", "L", "R", "START"};
inline constexpr KeyMap kDefaultKeyboardMap = {200, 208, 203, 205, 44, 45, 46, 30, 31, 32, 16, 18, 28};
inline constexpr KeyMap kDefaultJoystickMap = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// The user's configuration: USER.INI in the user folder, plus the disc paths of BASE.INI.
struct Settings {
    // The user folder (start_up.h), empty while BASE.INI names none; power-on sets it again.
    std::string userDirectory;

    struct LogSwitches {
        bool vdp2 = false, vdp1 = false, smpc = false, scu = false, scsp = false;
    };
    struct DiscPaths {
        std::string toc, image;
    };

    // A file of the user folder (UserFolderFile), empty while none is known.
    std::string UserFile(std::string_view name) const;

    // Reads USER.INI (writing the full default file first when it is missing) and the disc
    // paths of BASE.INI. With no user folder known nothing is read or written there and the
    // USER.INI values keep their fallbacks.
    void Load();
    // BASE.INI's DISK1TOC, DISK1IMG ... DISK4IMG, empty where missing; nothing is written.
    static std::array<DiscPaths, 4> ReadDiscPaths();

    // Writes the full default USER.INI and resets the four maps to their defaults. Returns 1.
    int WriteDefaults();

    static bool ReadKeyMap(KeyMap& map, const char* section, const std::string& path);

    // Parses "XXXXXXXX-XXXX-XXXX-XXXXXXXXXXXXXXXX" by position: only the digits 0-9 and A-F
    // count, any other character is 0, the separators are not looked at, and a text shorter
    // than 35 characters ("NULL") gives the zero id.
    static void ParseGuid(Guid& guid, std::string_view text);

    LogSwitches logs;
    // USER.INI keeps SetTime and SoundOn, but both are always on.
    bool setTime = true;
    int32_t pad1InputDevice = 0;
    bool pad2Enabled = false;
    int32_t pad2InputDevice = 0;
    Guid pad1Instance;
    Guid pad2Instance;
    int32_t fullScreenWidth = 800;
    int32_t fullScreenHeight = 600;
    bool fullScreenAtStart = false;
    char driveLetter = 'D';
    bool soundOn = true;
    // DISK1TOC, DISK1IMG ... DISK4TOC, DISK4IMG.
    std::array<DiscPaths, 4> discs;
    KeyMap pad1Keys = kDefaultKeyboardMap;
    KeyMap pad1Joystick = kDefaultJoystickMap;
    KeyMap pad2Keys = kDefaultKeyboardMap;
    KeyMap pad2Joystick = kDefaultJoystickMap;
};
