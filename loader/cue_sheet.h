#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the check of a CUE sheet found, kept from one run to the next. Folders end in the
// folder separator.
struct CueSheetState {
    std::string CueName;    // the sheet's file name
    std::string CueFolder;  // the sheet's folder
    std::string BinName;    // the image name of the FILE line, upper-cased as the check reads it
    std::string BinFolder;  // the folder BinName is taken in
    bool CueCheckPassed = false;
    std::string OldCueName;  // the names before the blank repair; empty when it changed none
    std::string OldBinName;
};

// The lines of a CUE sheet in reading order, each without its line break. A sheet that
// cannot be read, or is larger than a sheet can be, has none; reading past the end gives
// empty lines.
class SheetLines {
public:
    explicit SheetLines(const std::string& path);
    bool IsRead() const { return isRead; }
    // Why a sheet that is not read could not be, naming the file.
    const std::string& Error() const { return error; }
    bool IsAtEnd() const { return at >= text.size(); }
    std::string Next();

private:
    std::string text;
    std::string error;
    size_t at = 0;
    bool isRead = false;
};

using ShowMessageFunction = std::function<void(const std::string& text)>;

// Checks that the sheet describes the one layout the emulator runs: a single image file of
// MODE1 sectors of 2,352 bytes that exists where the sheet names it: by a full path anywhere,
// or by a name below the sheet's folder. Every check starts from the chosen sheet's folder and
// no image. Shows at most one message; a sheet that is not a readable file of a sheet's size
// fails with the reason, one without a FILE line fails without one.
void CheckCue(CueSheetState& state, const std::string& sheetPath, const ShowMessageFunction& showMessage);

// After a passed check: gives the sheet and the image names with '_' in place of blanks and
// points the sheet's FILE line at the image's new name. A new name that a file already has
// (another disc's) is never taken from it: the renamed file gets "_2", "_3"... before its
// extension, the first free name. It acts only inside the sheet's folder: every name it would
// rename or write must lie there once links are resolved. False when it stopped with a
// message, before touching anything: when a name lies elsewhere, or no free name is left
// ("Cue Error DL 1" for the sheet's names, "Cue Error DL 2" for the image's). The repair is
// all or nothing: when a step fails (a full disk), what it made is taken back, and it is
// false after a message that names the step that failed and why, and any file that could not
// get its name back. A kill at any step leaves a sheet that names its image: the image gets
// its new name as a second name first, the sheet naming it is written next, and the old
// names go last; a repair run again after a kill goes on with what the killed one made.
[[nodiscard]] bool BlankRepair(CueSheetState& state, const ShowMessageFunction& showMessage);

// Copies the sheet with its FILE line naming imageName, lines ended by CR LF. With an empty
// copyPath, or one named "temp.temp", the copy replaces the sheet once it is written in full
// (a file named temp.temp is left alone); any other copy stays beside the untouched sheet.
// False with the reason when the sheet cannot be read or the copy written; then the sheet,
// and a copy there before, stay as they were.
[[nodiscard]] bool RewriteCueFileLine(const std::string& sheetPath, const std::string& copyPath,
                                      const std::string& imageName, std::string& error);

// Lets the file's owner write it (the file may be rewritten or renamed after a check). A
// file that a link leads to in another folder is left as it is.
void MakeOwnerWritable(const std::string& path);

// The sheet and every file its FILE lines name (a data image, WAV files), as they exist
// whatever the letter case of their names: the files a run on the sheet reads.
std::vector<std::string> FilesOfSheet(const std::string& sheetPath);

// The image the state names, as it exists whatever the letter case of its name; empty when
// the last check found no image name.
std::string CueImagePath(const CueSheetState& state);
