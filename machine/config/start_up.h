#pragma once

#include "platform/profile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SaturnMachine;

// The text of the message shown when BASE.INI gives no usable user folder.
inline constexpr char kUserFolderFailureText[] =
    "基本情報の作成に失敗しました\r\nbase.iniの内容が正しいかどうか確認してください";

// What the emulator's arguments (without the program name) ask for, each argument taken
// whole: "-i" the disc image of BASE.INI, "-DISK" the CD-ROM drive of USER.INI, and with both
// the image; "--help" the usage. No argument, or any other one, is a mistake.
enum class StartRequest { kImage, kDrive, kHelp, kMistake };
// The request, and for a mistake what is wrong in `problem`.
StartRequest ReadStartArguments(const std::vector<std::string_view>& arguments, std::string& problem);

// BASE.INI in the current folder.
std::string BaseIniPath();

// [BASEINFO] AREA of BASE.INI, 1 when the key or the file is missing.
int ReadAreaCode();

// The files the emulator keeps in the user folder: its settings and its saves.
inline constexpr const char* kUserFolderFiles[] = {"USER.INI", "BKRAM1.BIN", "BKRAM2.BIN", "SMEM.BIN"};

// The user folder: the Windows folder, then BASE.INI's USERDIR with '\' read as a separator.
// It holds kUserFolderFiles. Empty when BASE.INI gives no usable USERDIR.
std::string ReadUserDirectory();

// The first-run set-up of the user folder, before power-on builds anything: stores the user
// folder in the machine's settings, removes the temporaries that killed runs left in it and,
// when USER.INI is missing, creates the folders and writes a minimal USER.INI. False, with no
// user folder known, when USERDIR is missing or unusable, or when a write of USER.INI fails.
bool PrepareUserDirectory(SaturnMachine& machine);

// A file of the user folder `folder`, found whatever the case of its name; empty while no
// user folder is known (`folder` empty), so nothing is ever read or written outside it.
std::string UserFolderFile(const std::string& folder, std::string_view name);

// Adds the "key=value" entries (separated by blanks) of section to values.
void AddIniEntries(std::vector<IniValue>& values, const char* section, std::string_view entries);

