#include "loader/cue_sheet.h"

#include "loader/strings.h"
#include "platform/file_names.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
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
// or the user's own, and is never deleted for the rename, unless isLeftOver tells it is what
// an unfinished repair of this file made there, which the repair then goes on with.
std::string FreeName(const std::string& folder, const std::string& name,
                     const std::function<bool(const std::string&)>& isLeftOver) {
    const size_t fileStart = name.rfind('/') + 1;  // 0 for a name without a folder
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= fileStart) dot = name.size();
    for (int number = 1; number <= kFreeNameAttempts; ++number) {
        std::string candidate = number == 1 ? name : name.substr(0, dot) + "_" + std::to_string(number) + name.substr(dot);
        const std::string found = FindNoCase(folder + candidate);
        const FileKind kind = KindOfFile(found);
        if (kind == FileKind::Missing || (kind == FileKind::Regular && isLeftOver(found))) return candidate;
    }
    return {};
}

// Whether two names are one file (a second link to it).
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && S_ISREG(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The sheet's text with its first FILE line naming imageName, lines ended by CR LF; false
// with the reason when the sheet cannot be read.
bool RewrittenSheet(const std::string& sheet, const std::string& imageName, std::string& text, std::string& error) {
    SheetLines lines(sheet);
    // Without the sheet there is nothing to copy, and an empty copy must never replace it.
    if (!lines.IsRead()) {
        error = lines.Error();
        return false;
    }
    text.clear();
    bool isReplaced = false;
    while (!lines.IsAtEnd()) {
        std::string line = lines.Next();
        if (!isReplaced && IsFileLine(UpperCase(line))) {
            line = "FILE \"" + imageName + "\" BINARY";
            isReplaced = true;
        }
        text += line + "\r\n";
    }
    return true;
}

// Whether the file at path holds text.
bool FileHolds(const std::string& path, const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    return ReadWholeFile(path, text.size(), bytes, error) && std::string(bytes.begin(), bytes.end()) == text;
}

// Whether a link(2) failed because the file system gives no file a second name.
bool HasNoSecondNames(int error) { return error == EPERM || error == EOPNOTSUPP || error == EMLINK; }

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

    // The repair acts on the files as found whatever the letter case of their names.
    // The sheet as it is now, under its old name when it gets a new one.
    const std::string oldSheet = FindNoCase(state.CueFolder + (state.OldCueName.empty() ? state.CueName : state.OldCueName));
    const std::string oldImage = FindNoCase(state.BinFolder + state.OldBinName);
    // A repair killed midway left the image's new name as a second name of the image, or the
    // sheet's new name holding the sheet it was to write: the repair goes on with them.
    if (!state.OldBinName.empty())
        state.BinName = FreeName(state.BinFolder, state.BinName,
                                 [&](const std::string& found) { return IsSameFile(found, oldImage); });
    std::string text, failure;
    const bool isRewritten = !state.OldBinName.empty() && !state.BinName.empty();
    const bool isTextRead = !isRewritten || RewrittenSheet(oldSheet, state.BinName, text, failure);
    if (!state.OldCueName.empty())
        state.CueName = FreeName(state.CueFolder, state.CueName,
                                 [&](const std::string& found) { return isRewritten && FileHolds(found, text); });
    if (state.CueName.empty() || state.BinName.empty()) {
        showMessage(state.CueName.empty() ? "Cue Error DL 1" : "Cue Error DL 2");
        return false;
    }

    // Every name is checked before any file is touched, so a refused repair changes nothing.
    const std::string newSheet = FindNoCase(state.CueFolder + state.CueName);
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

    // The steps are ordered so that a kill at any of them leaves a sheet that names its image:
    // the image gets its new name beside its old one (a second name of the same file), the
    // sheet naming it so is written (at the sheet's new name, beside the old sheet), and only
    // then do the old names go. On a file system without second names the image is renamed
    // instead, just before the sheet is rewritten. The steps are all or nothing: when one
    // fails, what the repair made is taken back, and the box says what failed and why.
    std::vector<std::string> made;  // names the repair gave, removed again when a step fails
    bool isImageMoved = false;
    bool isRepaired = isTextRead;
    const auto fail = [&](const std::string& what) {
        failure = what + ": " + std::strerror(errno);
        return false;
    };
    if (isRepaired && !state.OldBinName.empty() && !IsSameFile(oldImage, newImage)) {
        BeforeFileChange();
        if (KindOfFile(newImage) == FileKind::Missing && ::link(oldImage.c_str(), newImage.c_str()) == 0)
            made.push_back(newImage);
        else if (KindOfFile(newImage) == FileKind::Missing && HasNoSecondNames(errno) && MoveNoReplace(oldImage, newImage))
            isImageMoved = true;
        else
            isRepaired = fail("cannot rename " + oldImage + " to " + newImage);
    }
    if (isRepaired && !state.OldCueName.empty() && !isRewritten) {
        BeforeFileChange();
        isRepaired = MoveNoReplace(oldSheet, newSheet) || fail("cannot rename " + oldSheet + " to " + newSheet);
    } else if (isRepaired && !state.OldCueName.empty()) {
        if (!FileHolds(newSheet, text)) {
            // The new sheet gets the old one's permissions, as a rename would keep them.
            struct stat info;
            const mode_t permissions = ::stat(oldSheet.c_str(), &info) == 0 ? info.st_mode & 0777 : PendingFile::kOrdinaryFile;
            const std::unique_ptr<PendingFile> file = PendingFile::Begin(newSheet, permissions, failure);
            isRepaired = file && file->Write(text.data(), text.size(), failure) && file->Finish(false, failure);
            if (isRepaired) made.push_back(newSheet);
        }
        BeforeFileChange();
        if (isRepaired && ::unlink(oldSheet.c_str()) != 0) isRepaired = fail("cannot remove " + oldSheet);
    } else if (isRepaired && isRewritten) {
        isRepaired = WriteFileReplacing(oldSheet, text.data(), text.size(), failure);
    }
    if (isRepaired) {
        // The sheet names the new name now: the old one is a second name of the image, and
        // one that cannot be removed leaves the image whole under both.
        if (!isImageMoved && !state.OldBinName.empty() && IsSameFile(oldImage, newImage)) {
            BeforeFileChange();
            ::unlink(oldImage.c_str());
        }
        return true;
    }

    std::string kept;
    for (auto name = made.rbegin(); name != made.rend(); ++name) ::unlink(name->c_str());
    if (!state.OldCueName.empty()) state.CueName = std::exchange(state.OldCueName, {});
    if (!state.OldBinName.empty()) state.BinName = std::exchange(state.OldBinName, {});
    if (isImageMoved && !MoveNoReplace(newImage, oldImage)) {
        kept = "; " + newImage + " cannot get its old name back: " + std::strerror(errno);
        state.OldBinName = state.BinName;
        state.BinName = newImage.substr(state.BinFolder.size());
    }
    showMessage("The blanks in the names could not be replaced: " + failure +
                (kept.empty() ? "; every file keeps its old name" : kept));
    return false;
}

bool RewriteCueFileLine(const std::string& sheetPath, const std::string& copyPath,
                        const std::string& imageName, std::string& error) {
    std::string sheet = FindNoCase(sheetPath);
    std::string text;
    if (!RewrittenSheet(sheet, imageName, text, error)) return false;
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
