/*
 * Turns stored names into host paths and finds the existing files they mean when the letter case
 * differs. FindNoCase does the lookup one folder level at a time; MoveNoReplace uses it to detect
 * a taken name, and sheet places resolve through it each time their path is asked for. Nothing is
 * cached, so each answer reflects the disk at the moment of the call.
 */
#include "platform/file_names.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The link itself is examined, not its target, so a dangling link counts as existing and its name
// as taken.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The entry of folder whose name matches name ignoring case; the smallest such name when
// several do, so the choice does not depend on the order the folder lists them in.
std::string MatchInFolder(const fs::path& folder, const std::string& name) {
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
    std::string best;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string entry = it->path().filename().string();
        if (EqualsNoCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    return best;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        // Only A to Z are folded, whatever the locale; bytes of accented UTF-8 letters must match
        // exactly.
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y) return false;
    }
    return true;
}

std::string HostPath(std::string_view storedPath) {
    std::string path(storedPath);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

bool PathExists(std::string_view path) {
    struct stat info;
    return ::stat(std::string(path).c_str(), &info) == 0;
}

std::string FindNoCase(std::string_view path) {
    fs::path given{std::string(path)};
    // An exact match wins before any folder is listed, even when other spellings exist beside it.
    if (given.empty() || Exists(given)) return std::string(path);
    fs::path found = given.root_path();
    bool isMissing = false;
    for (const fs::path& part : given.relative_path()) {
        std::string name = part.string();
        fs::path candidate = found / part;
        // With only data/TRACK.BIN on disk, Data/Track.bin becomes data first, then TRACK.BIN is
        // looked up inside it. After one component matches nothing, the rest are appended
        // unchecked.
        if (!isMissing && !name.empty() && name != "." && name != ".." && !Exists(candidate)) {
            std::string match = MatchInFolder(found, name);
            if (match.empty()) isMissing = true;
            else candidate = found / match;
        }
        found = candidate;
    }
    return found.string();
}

bool MoveNoReplace(std::string_view from, std::string_view to) {
    std::string source(from), target(to);
    std::string existing = FindNoCase(target);
    if (Exists(existing)) {
        std::error_code error;
        // Renaming a.bin to A.bin finds a.bin, the source itself, and may go on; a failed
        // comparison counts as a different file.
        if (!fs::equivalent(source, existing, error)) {
            // PendingFile::Finish reads this errno to report that the name is already there.
            errno = EEXIST;
            return false;
        }
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link fails on an existing target too.
    if (::link(source.c_str(), target.c_str()) != 0) return false;
    return ::unlink(source.c_str()) == 0;
}

SheetFilePlace PlaceOfSheetFile(std::string_view sheetFolder, std::string_view storedName) {
    std::string name = HostPath(storedName);
    if (name.size() > 2 && name[0] == '/') {
        size_t separator = name.rfind('/');
        // The name /cd/a.bin splits into /cd/ and a.bin, and sheetFolder is ignored.
        return {name.substr(0, separator + 1), name.substr(separator + 1)};
    }
    std::string folder(sheetFolder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return {folder, name};
}

bool IsSheetFilePresent(const SheetFilePlace& place) {
    struct stat info;
    return ::stat(place.Path().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool ReadSheetFile(const std::string& path, std::string& text, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, kMaxSheetBytes, bytes, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}
