#include "loader/cue_sheet.h"

#include "loader/strings.h"
#include "platform/file_names.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

constexpr char kCopyName[] = "temp.temp";

// The next line of the sheet upper-cased (a-z only), as the check compares it.
std::string NextUpper(SheetLines& sheet) { return UpperCase(sheet.Next()); }

bool Holds(std::string_view line, std::string_view word) {
    return line.find(word) != std::string_view::npos;
}

bool IsFileLine(std::string_view upperLine) { return Holds(upperLine, "FILE") && Holds(upperLine, "BINARY"); }

// Where the quotes around the name after a line's FILE stand, the line upper-cased or not;
// npos for a quote that is missing.
std::pair<size_t, size_t> QuotesOfFileName(std::string_view line) {
    const size_t file = UpperCase(line).find("FILE");
    const size_t open = file == std::string_view::npos ? file : line.find('"', file);
    const size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    return {open, close};
}

// The real path of an existing file, or nothing.
std::optional<std::string> RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string result = real;
    std::free(real);
    return result;
}

// The path with every link resolved, its last part too when it exists; a part that does not
// exist is taken as it stands, below its resolved folder. Nothing for a link that leads
// nowhere or a ".." that follows a missing part.
std::optional<std::string> ResolvedPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) == 0) return RealPath(path.empty() ? "." : path);
    size_t separator = path.rfind('/');
    std::string last = separator == std::string::npos ? path : path.substr(separator + 1);
    if (last == "." || last == "..") return std::nullopt;
    std::optional<std::string> folder = ResolvedPath(separator == std::string::npos ? "" : path.substr(0, separator + 1));
    if (!folder) return std::nullopt;
    return JoinPath(*folder, last);
}

// Whether path, once every link on it is resolved, names an entry inside folder. The sheet's
// names are outside input, and the blank repair deletes, renames and writes by them.
bool ResolvesInside(const std::string& path, const std::string& folder) {
    std::optional<std::string> resolved = ResolvedPath(path);
    std::optional<std::string> root = RealPath(folder.empty() ? "." : folder);
    if (!resolved || !root) return false;
    IncludeBackslash(*root);
    return resolved->size() > root->size() && resolved->compare(0, root->size(), *root) == 0;
}

// Whether every name the repair acts on resolves inside folder.
bool AllResolveInside(std::initializer_list<std::string> paths, const std::string& folder) {
    for (const std::string& path : paths)
        if (!ResolvesInside(path, folder)) return false;
    return true;
}

// How many names a renamed file may try before the repair gives up.
constexpr int kFreeNameAttempts = 99;

// The name below folder that a file is renamed to: name itself when nothing holds it, in any
// letter case, else name with "_2", "_3" and so on before its extension, the first that
// nothing holds; empty when none is free. A file that has the name already is another disc's
// or the user's own, and is never deleted for the rename.
std::string FreeName(const std::string& folder, const std::string& name) {
    const size_t fileStart = name.rfind('/') + 1;  // 0 for a name without a folder
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= fileStart) dot = name.size();
    for (int number = 1; number <= kFreeNameAttempts; ++number) {
        std::string candidate = number == 1 ? name : name.substr(0, dot) + "_" + std::to_string(number) + name.substr(dot);
        if (KindOfFile(FindNoCase(folder + candidate)) == FileKind::Missing) return candidate;
    }
    return {};
}

// A rename the blank repair made, kept so that a later failed step can undo it: the files'
// paths, and the state's names of the file: the one it has, the one before the repair and the
// one the rename gave.
struct Rename {
    std::string from, to;
    std::string* name;
    std::string* oldName;
    std::string newName;
};

// Renames from to to, never over a file; notes the rename, or says why it failed.
bool RenameForRepair(const Rename& rename, std::vector<Rename>& renamed, std::string& failure) {
    if (!MoveNoReplace(rename.from, rename.to)) {
        failure = "cannot rename " + rename.from + " to " + rename.to + ": " + std::strerror(errno);
        return false;
    }
    renamed.push_back(rename);
    return true;
}

// The outcome of reading the sheet: a message, or none for a silent result.
struct CheckResult {
    bool isPassed = false;
    const char* message = nullptr;
};

CheckResult Check(CueSheetState& state, SheetLines& sheet) {
    std::string line = NextUpper(sheet);
    for (;;) {
        while (!IsFileLine(line)) {
            line = NextUpper(sheet);
            if (line.empty()) return {};
        }
        const auto [open, close] = QuotesOfFileName(line);
        if (open == std::string_view::npos) return {false, "Wrong CUE file format -1"};
        // A name without its closing quote is no name.
        if (close == std::string_view::npos || close == open + 1) return {false, "Wrong CUE file format 0"};
        // The image lies where the sheet says from the moment the sheet names it, so a check that
        // fails later still names this sheet's image and no earlier one.
        SheetFilePlace place = PlaceOfSheetFile(state.CueFolder, std::string_view(line).substr(open + 1, close - open - 1));
        state.BinFolder = place.folder;
        state.BinName = place.name;

        std::string track = NextUpper(sheet);
        if (!Holds(track, "TRACK") || !Holds(track, "MODE")) return {false, "Wrong CUE file format 3"};
        std::string_view modeText = std::string_view(track).substr(track.find("MODE"));
        size_t slash = modeText.find('/');
        size_t digit = slash == std::string_view::npos
                           ? std::string_view::npos
                           : modeText.find_first_of("0123456789", slash + 1);
        if (digit == std::string_view::npos || modeText.size() - digit < 4) {
            line = NextUpper(sheet);
            if (line.empty()) return {};
            continue;
        }
        if (modeText.substr(digit, 4) != "2352" || modeText.size() < 5 || modeText[4] != '1')
            return {false, "Wrong CUE file format 2"};
        break;
    }

    for (std::string next = NextUpper(sheet); !next.empty(); next = NextUpper(sheet))
        if (Holds(next, "FILE")) return {false, "Wrong CUE file format 1"};

    if (!IsSheetFilePresent({state.BinFolder, state.BinName})) return {false, "Error while try to find *.BIN"};
    return {true, nullptr};
}

}  // namespace

SheetLines::SheetLines(const std::string& path) {
    isRead = ReadSheetFile(path, text, error);
    if (!isRead) text.clear();
}

std::string SheetLines::Next() {
    if (IsAtEnd()) return {};
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void MakeOwnerWritable(const std::string& path) {
    // A link may lead to a file in another folder, which is none of this folder's business.
    if (!ResolvesInside(path, FolderOfFile(path))) return;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
}

void CheckCue(CueSheetState& state, const std::string& sheetPath, const ShowMessageFunction& showMessage) {
    state.CueFolder = FolderOfFile(sheetPath);
    if (!state.CueFolder.empty()) IncludeBackslash(state.CueFolder);
    state.CueName = sheetPath.substr(FolderOfFile(sheetPath).size());
    // Nothing of an earlier check counts: until the sheet names an image, it names none.
    state.BinFolder = state.CueFolder;
    state.BinName.clear();
    state.CueCheckPassed = false;
    std::string sheet = FindNoCase(sheetPath);
    // Only a sheet is read: a folder, a device, a pipe, a link loop or a file too large for a
    // sheet is said to be none, and its modes are left as they are.
    SheetLines lines(sheet);
    if (!lines.IsRead()) {
        showMessage("Cannot read the CUE sheet: " + lines.Error());
        return;
    }
    MakeOwnerWritable(sheet);

    CheckResult result = Check(state, lines);
    if (result.message) showMessage(result.message);
    state.CueCheckPassed = result.isPassed;
}

bool BlankRepair(CueSheetState& state, const ShowMessageFunction& showMessage) {
    state.OldCueName.clear();
    state.OldBinName.clear();
    if (ContainsSpace(state.CueName)) {
        state.OldCueName = state.CueName;
        state.CueName = SpaceToUnderscore(state.CueName);
    }
    if (ContainsSpace(state.BinName)) {
        state.OldBinName = state.BinName;
        state.BinName = SpaceToUnderscore(state.BinName);
    }

    if (!state.OldCueName.empty()) state.CueName = FreeName(state.CueFolder, state.CueName);
    if (!state.OldBinName.empty()) state.BinName = FreeName(state.BinFolder, state.BinName);
    if (state.CueName.empty() || state.BinName.empty()) {
        showMessage(state.CueName.empty() ? "Cue Error DL 1" : "Cue Error DL 2");
        return false;
    }

    // The repair acts on the files as found whatever the letter case of their names. Every
    // name is checked before any file is touched, so a refused repair changes nothing.
    const std::string oldSheet = FindNoCase(state.CueFolder + state.OldCueName);
    const std::string newSheet = FindNoCase(state.CueFolder + state.CueName);
    const std::string oldImage = FindNoCase(state.BinFolder + state.OldBinName);
    const std::string newImage = FindNoCase(state.BinFolder + state.BinName);
    if (!state.OldCueName.empty() && !AllResolveInside({oldSheet, newSheet}, state.CueFolder)) {
        showMessage("Cue Error DL 1");
        return false;
    }
    if (!state.OldBinName.empty() &&
        !AllResolveInside({oldImage, newImage, newSheet}, state.CueFolder)) {
        showMessage("Cue Error DL 2");
        return false;
    }

    // The steps are all or nothing: when one fails, the files already renamed get their old
    // names back, last renamed first, and the box says what failed and why.
    std::vector<Rename> renamed;
    std::string failure;
    const bool isRepaired =
        (state.OldCueName.empty() ||
         RenameForRepair({oldSheet, newSheet, &state.CueName, &state.OldCueName, state.CueName}, renamed, failure)) &&
        (state.OldBinName.empty() ||
         (RenameForRepair({oldImage, newImage, &state.BinName, &state.OldBinName, state.BinName}, renamed,
                          failure) &&
          RewriteCueFileLine(state.CueFolder + state.CueName, "", state.BinName, failure)));
    if (isRepaired) return true;

    // The state names the files as they are afterwards: by their old names, but for a file
    // that cannot get its old name back.
    std::string kept;
    if (!state.OldCueName.empty()) state.CueName = std::exchange(state.OldCueName, {});
    if (!state.OldBinName.empty()) state.BinName = std::exchange(state.OldBinName, {});
    for (auto rename = renamed.rbegin(); rename != renamed.rend(); ++rename) {
        if (MoveNoReplace(rename->to, rename->from)) continue;
        kept += "; " + rename->to + " cannot get its old name back: " + std::strerror(errno);
        *rename->oldName = *rename->name;
        *rename->name = rename->newName;
    }
    showMessage("The blanks in the names could not be replaced: " + failure +
                (kept.empty() ? "; every file keeps its old name" : kept));
    return false;
}

bool RewriteCueFileLine(const std::string& sheetPath, const std::string& copyPath,
                        const std::string& imageName, std::string& error) {
    std::string sheet = FindNoCase(sheetPath);
    SheetLines lines(sheet);
    // Without the sheet there is nothing to copy, and an empty copy must never replace it.
    if (!lines.IsRead()) {
        error = lines.Error();
        return false;
    }
    std::string text;
    bool isReplaced = false;
    while (!lines.IsAtEnd()) {
        std::string line = lines.Next();
        if (!isReplaced && IsFileLine(UpperCase(line))) {
            line = "FILE \"" + imageName + "\" BINARY";
            isReplaced = true;
        }
        text += line + "\r\n";
    }
    // The sheet is replaced through a temporary name of our own rather than "temp.temp", which
    // may be a file of the user's; a failed write leaves the sheet, or the copy, as it was.
    const bool isSheetReplaced = copyPath.empty() || copyPath.substr(FolderOfFile(copyPath).size()) == kCopyName;
    return WriteFileReplacing(isSheetReplaced ? sheet : copyPath, text.data(), text.size(), error);
}

std::vector<std::string> FilesOfSheet(const std::string& sheetPath) {
    std::vector<std::string> paths = {FindNoCase(sheetPath)};
    std::string folder = FolderOfFile(sheetPath);
    if (!folder.empty()) IncludeBackslash(folder);
    SheetLines lines(paths.front());
    while (!lines.IsAtEnd()) {
        const std::string line = lines.Next();
        const auto [open, close] = QuotesOfFileName(line);
        if (close != std::string::npos && close > open + 1)
            paths.push_back(PlaceOfSheetFile(folder, std::string_view(line).substr(open + 1, close - open - 1)).Path());
    }
    return paths;
}

std::string CueImagePath(const CueSheetState& state) {
    return state.BinName.empty() ? std::string() : SheetFilePlace{state.BinFolder, state.BinName}.Path();
}
