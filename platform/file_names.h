#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// File names as the rest of the system writes them: stored paths may use '\' as the folder
// separator, and the names of existing files are matched without regard to letter case
// (the emulator writes BKRAM1.BIN where the loader deletes Bkram1.bin).

// Whether two names are equal when the case of ASCII letters is ignored.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The path with every '\' read as a folder separator.
std::string HostPath(std::string_view storedPath);

// folder + '/' + name, with no second separator when folder already ends with one.
std::string JoinPath(std::string_view folder, std::string_view name);

// The path of the existing file or folder whose name matches path in every component when
// letter case is ignored (ASCII letters only). Components that match nothing are kept as
// given, so the result is also the place to create a missing file.
std::string FindNoCase(std::string_view path);

// Moves a file to a new name and never replaces an existing one: fails when a file of that
// name exists, in any letter case, other than the source itself.
[[nodiscard]] bool MoveNoReplace(std::string_view from, std::string_view to);

// Whether a regular file or a folder exists at path (no case-blind lookup).
bool PathExists(std::string_view path);

// Where a file that a CUE sheet names lies. A full path ('/' first, after '\' is read as '/')
// names the file wherever it is; any other name, ".." parts and links included, lies below
// the sheet's folder (which ends in '/', or is empty for the current folder). `folder` ends
// in '/'; `name` is the rest of the stored name.
struct SheetFilePlace {
    std::string folder;
    std::string name;
    // The existing file whatever the letter case of its name.
    std::string Path() const { return FindNoCase(folder + name); }
};
SheetFilePlace PlaceOfSheetFile(std::string_view sheetFolder, std::string_view storedName);

// Whether the file a sheet names is there to be read: a regular file, links followed.
bool IsSheetFilePresent(const SheetFilePlace& place);

// The text of a CUE sheet, read whole when it holds at most kMaxSheetBytes (a sheet of 99
// tracks takes a few kilobytes); false with the reason, naming the file, otherwise.
inline constexpr size_t kMaxSheetBytes = 1 << 20;
bool ReadSheetFile(const std::string& path, std::string& text, std::string& error);
