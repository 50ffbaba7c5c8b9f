#pragma once

// Hostile shapes of a file name, for the tests of every component that reads or writes files:
// other names of a file the run already uses, things at the name that are no regular file to
// use or replace, files and folders that may not be written, a full disk and a run refused
// for another reason. A test makes each shape in its temporary folder, runs its component
// against the name the shape gives and checks that the component refuses or handles it and
// that whatever was there stays as it was:
//
//     for (const FileShape& shape : kFileShapes) {
//         SCOPED_TRACE(shape.name);
//         TempFolder folder;
//         const MadeShape made = shape.Make(folder / "out.bin", folder / "in.bin");
//         const FolderSnapshot before = SnapshotOf(folder.path);
//         ... run with made.path, under shape.fileSizeLimit and shape.asNobody ...
//         EXPECT_EQ(LostOrChanged(before, SnapshotOf(folder.path)), "");
//     }
//
// A program in build/bin runs so with RunKeepingFolder; a component that finds its file by a
// fixed name takes the shape with MakeAtName.

#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Makes writes past bytes fail in this process, as on a full disk: with "File too large"
// instead of a signal when isSignalIgnored, else with the signal's default action (which a
// program may change for itself). For a child process, between its fork and its work.
inline bool LimitFileSizes(rlim_t bytes, bool isSignalIgnored) {
    const rlimit bound = {bytes, bytes};
    return ::signal(SIGXFSZ, isSignalIgnored ? SIG_IGN : SIG_DFL) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &bound) == 0;
}

// Runs body in a child process whose files may grow to at most fileLimit bytes (a write past
// it fails as on a full disk), as the user nobody when asNobody is set and the test runs as
// root (who may open any file); true when body returned true.
inline bool InChildProcess(rlim_t fileLimit, bool asNobody, const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
        LimitFileSizes(fileLimit, true);  // a limit that cannot be set leaves a larger one
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The name a shape gives its component, and the descriptor a /proc/self/fd name needs open
// for as long as it is used; that descriptor is inherited by the programs the test starts,
// so the name means the same file in them.
class MadeShape {
public:
    explicit MadeShape(std::string path, int descriptor = -1) : path(std::move(path)), descriptor(descriptor) {}
    ~MadeShape() {
        if (descriptor >= 0) ::close(descriptor);
    }
    MadeShape(MadeShape&& other) noexcept : path(std::move(other.path)), descriptor(std::exchange(other.descriptor, -1)) {}
    MadeShape(const MadeShape&) = delete;
    MadeShape& operator=(const MadeShape&) = delete;
    MadeShape& operator=(MadeShape&&) = delete;

    std::string path;

private:
    int descriptor;
};

struct FileShape {
    enum Family {
        // The name is another name of `kept`, the file the run reads or writes anyway: a
        // writer must refuse it before it writes anything, naming both.
        kNamesKeptFile,
        // The name differs from `kept`'s only in letter case: the same file for a component
        // that finds its names whatever their case, another one for the others.
        kKeptInOtherCase,
        // Something is at the name that is no regular file to read, replace or make: it is
        // refused with the reason and stays.
        kUnusable,
        // A user's file is at the name, or the name lies in a folder, that may not be
        // written: a writer fails with the reason (so a test runs as nobody; root may write
        // anything) and the file stays.
        kReadOnly,
        // A user's previous file is at the name and writes fail past fileSizeLimit bytes: a
        // writer fails and leaves the previous file whole and no part of a new one.
        kFullDisk,
        // A user's previous file is at the name and the test makes its component refuse the
        // run for another reason (a bad argument, an input that is no use): the file stays.
        kRefusedRun,
    };

    const char* name;  // for failure messages
    Family family;
    // Makes the shape at `place`, in a test's temporary folder, with `kept` the file the run
    // uses anyway (made as a regular file when it is not there); the run's current folder
    // is place's folder (for a /proc/self/cwd name).
    MadeShape (*make)(const std::string& place, const std::string& kept);
    rlim_t fileSizeLimit = RLIM_INFINITY;  // what the run may write, in bytes per file
    bool asNobody = false;                 // the run is to be made as the user nobody

    MadeShape Make(const std::string& place, const std::string& kept) const { return make(place, kept); }
    // For a component that finds its file by a fixed name: the shape made at place itself,
    // a link to the shape's own name where that is another (/dev/zero, a read-only folder's).
    MadeShape MakeAtName(const std::string& place) const {
        MadeShape made = make(place, place + ".kept");
        if (made.path != place) ::symlink(made.path.c_str(), place.c_str());
        return MadeShape(place);
    }
};

namespace file_shapes {

inline std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }
inline std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The kept file, made when it is not there, so every other name of it names a file.
inline void EnsureKept(const std::string& kept) {
    if (!std::filesystem::exists(std::filesystem::symlink_status(kept))) WriteFile(kept, "the run's own file");
}

// A user's file at place that is to outlive the run.
inline MadeShape UserFile(const std::string& place) {
    WriteFile(place, "a user's own file");
    return MadeShape(place);
}

// Lets the user nobody into folder and write there, as into a folder of their own.
inline void OpenToNobody(const std::string& folder) { ::chmod(folder.c_str(), 0777); }

inline std::string OtherCase(std::string name) {
    for (char& c : name) c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return name;
}

}  // namespace file_shapes

inline const std::array<FileShape, 18> kFileShapes = {{
    {"the same name", FileShape::kNamesKeptFile,
     [](const std::string&, const std::string& kept) {
         file_shapes::EnsureKept(kept);
         return MadeShape(kept);
     }},
    {"the same name with a folder and .. on the way", FileShape::kNamesKeptFile,
     [](const std::string&, const std::string& kept) {
         file_shapes::EnsureKept(kept);
         const std::string folder = file_shapes::FolderOf(kept);
         std::filesystem::create_directories(folder + "/sub");
         return MadeShape(folder + "/sub/../" + file_shapes::NameOf(kept));
     }},
    {"the same name with ./ on the way", FileShape::kNamesKeptFile,
     [](const std::string&, const std::string& kept) {
         file_shapes::EnsureKept(kept);
         return MadeShape(file_shapes::FolderOf(kept) + "/./" + file_shapes::NameOf(kept));
     }},
    {"the same file by /proc/self/cwd", FileShape::kNamesKeptFile,
     [](const std::string& place, const std::string& kept) {
         file_shapes::EnsureKept(kept);
         const std::filesystem::path relative =
             std::filesystem::path(kept).lexically_relative(file_shapes::FolderOf(place));
         return MadeShape("/proc/self/cwd/" + relative.string());
     }},
    {"the same file by /proc/self/fd/N", FileShape::kNamesKeptFile,
     [](const std::string&, const std::string& kept) {
         file_shapes::EnsureKept(kept);
         const int descriptor = ::open(kept.c_str(), O_RDONLY);  // inherited on purpose
         return MadeShape("/proc/self/fd/" + std::to_string(descriptor), descriptor);
     }},
    {"a hard link to the same file", FileShape::kNamesKeptFile,
     [](const std::string& place, const std::string& kept) {
         file_shapes::EnsureKept(kept);
         ::link(kept.c_str(), place.c_str());
         return MadeShape(place);
     }},
    {"a symbolic link to the same file", FileShape::kNamesKeptFile,
     [](const std::string& place, const std::string& kept) {
         file_shapes::EnsureKept(kept);
         ::symlink(kept.c_str(), place.c_str());
         return MadeShape(place);
     }},
    {"the same name in other letter case", FileShape::kKeptInOtherCase,
     [](const std::string&, const std::string& kept) {
         file_shapes::EnsureKept(kept);
         return MadeShape(file_shapes::FolderOf(kept) + "/" + file_shapes::OtherCase(file_shapes::NameOf(kept)));
     }},
    {"a link to a missing file", FileShape::kUnusable,
     [](const std::string& place, const std::string&) {
         ::symlink((place + ".gone").c_str(), place.c_str());
         return MadeShape(place);
     }},
    {"a link loop", FileShape::kUnusable,
     [](const std::string& place, const std::string&) {
         ::symlink(file_shapes::NameOf(place).c_str(), place.c_str());
         return MadeShape(place);
     }},
    {"a named pipe", FileShape::kUnusable,
     [](const std::string& place, const std::string&) {
         ::mkfifo(place.c_str(), 0644);
         return MadeShape(place);
     }},
    {"a folder", FileShape::kUnusable,
     [](const std::string& place, const std::string&) {
         std::filesystem::create_directories(place);
         WriteFile(place + "/inside", "a file in the folder");
         return MadeShape(place);
     }},
    {"/dev/zero", FileShape::kUnusable,
     [](const std::string&, const std::string&) { return MadeShape("/dev/zero"); }},
    {"a read-only file", FileShape::kReadOnly,
     [](const std::string& place, const std::string&) {
         file_shapes::OpenToNobody(file_shapes::FolderOf(place));
         MadeShape made = file_shapes::UserFile(place);
         ::chmod(place.c_str(), 0444);
         return made;
     },
     RLIM_INFINITY, true},
    {"a name in a read-only folder", FileShape::kReadOnly,
     [](const std::string& place, const std::string&) {
         file_shapes::OpenToNobody(file_shapes::FolderOf(place));
         const std::string folder = file_shapes::FolderOf(place) + "/read-only";
         std::filesystem::create_directories(folder);
         ::chmod(folder.c_str(), 0555);
         return MadeShape(folder + "/" + file_shapes::NameOf(place));
     },
     RLIM_INFINITY, true},
    {"a full disk over a user's file", FileShape::kFullDisk,
     [](const std::string& place, const std::string&) { return file_shapes::UserFile(place); }, 8},
    {"a full disk at a new name", FileShape::kFullDisk,
     [](const std::string& place, const std::string&) { return MadeShape(place); }, 8},
    {"a refused run over a user's file", FileShape::kRefusedRun,
     [](const std::string& place, const std::string&) { return file_shapes::UserFile(place); }},
}};

// What a folder holds, links not followed: each name below it (relative) with its kind, its
// permissions and a link's target or a file's bytes. Named pipes and devices are not opened.
using FolderSnapshot = std::map<std::string, std::string>;

inline FolderSnapshot SnapshotOf(const std::string& root) {
    FolderSnapshot snapshot;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) continue;
        std::string& state = snapshot[it->path().lexically_relative(root).string()];
        state = "mode " + std::to_string(info.st_mode & 07777) + " ";
        if (S_ISLNK(info.st_mode)) state += "link to " + std::filesystem::read_symlink(path, error).string();
        else if (S_ISDIR(info.st_mode)) state += "folder";
        else if (S_ISFIFO(info.st_mode)) state += "named pipe";
        else if (S_ISREG(info.st_mode)) state += "file holding \"" + ReadFile(path) + "\"";
        else state += "special file";
    }
    return snapshot;
}

// What of before is gone or other in after, one "name: was ..., now ..." a line; empty when
// all of it stayed. Names only after holds are new files and count as no change.
inline std::string LostOrChanged(const FolderSnapshot& before, const FolderSnapshot& after) {
    std::string changes;
    for (const auto& [name, state] : before) {
        const auto now = after.find(name);
        if (now == after.end()) changes += name + ": was " + state + ", now gone\n";
        else if (now->second != state) changes += name + ": was " + state + ", now " + now->second + "\n";
    }
    return changes;
}

// Names after holds that before did not: what a run left behind.
inline std::string NewNames(const FolderSnapshot& before, const FolderSnapshot& after) {
    std::string names;
    for (const auto& [name, state] : after)
        if (!before.count(name)) names += name + "\n";
    return names;
}

// How a program run under a shape ended: its exit status (-1 when a signal ended it) and
// what it said on stderr.
struct ShapedRun {
    int status = -1;
    std::string err;
};

// Runs build/bin/PROGRAM (arguments[0]) in folder under the shape's conditions: writes past
// its file size limit fail as on a full disk does (no signal), and it runs as the user
// nobody when the shape asks and the test runs as root. Its stdout is discarded; stderr goes
// through a pipe, which no file size limit cuts. Descriptors the test holds open (a
// /proc/self/fd name's) are inherited.
inline ShapedRun RunUnderShape(const FileShape& shape, const std::string& folder, std::vector<std::string> arguments) {
    arguments[0] = VESTREL_BINARY_DIR "/bin/" + arguments[0];
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        const int out = ::open("/dev/null", O_WRONLY);
        if ((shape.asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ||
            (shape.fileSizeLimit != RLIM_INFINITY && !LimitFileSizes(shape.fileSizeLimit, true)) ||
            ::chdir(folder.c_str()) != 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err[1], 2) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    ShapedRun run;
    char buffer[4096];
    for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) run.err.append(buffer, size_t(got));
        else if (errno != EINTR) break;
    }
    ::close(err[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// Runs the program under the shape (RunUnderShape) and checks what any run must leave: each
// file that was in folder as it was and, when the run is refused (status 2), no new name.
inline ShapedRun RunKeepingFolder(const FileShape& shape, const std::string& folder, std::vector<std::string> arguments) {
    const FolderSnapshot before = SnapshotOf(folder);
    ShapedRun run = RunUnderShape(shape, folder, std::move(arguments));
    const FolderSnapshot after = SnapshotOf(folder);
    EXPECT_EQ(LostOrChanged(before, after), "");
    if (run.status == 2) {
        EXPECT_EQ(NewNames(before, after), "");
    }
    return run;
}

// ---- Settings texts in other encodings, and names holding '\' ----
//
// Editors save a settings file as 8-bit text or as UTF-16 with its byte-order mark, in either
// byte order. A reader of settings must read the same keys from each as from the 8-bit text,
// and a writer must keep the file in its encoding behind its mark:
//
//     for (const SettingsEncoding& encoding : kSettingsEncodings) {
//         SCOPED_TRACE(encoding.name);
//         WriteFile(path, encoding.Encode("[P1KeyMap]\r\nUP=57\r\n"));
//         ... read UP, write DOWN ...
//         EXPECT_EQ(ReadFile(path), encoding.Encode("[P1KeyMap]\r\nUP=57\r\nDOWN=31\r\n"));
//     }
//
// A folder's name may hold '\', which on this system is a character of the name, never a
// separator: a component told to use kBackslashFolder uses that one folder.

#include <cstdint>

struct SettingsEncoding {
    const char* name;
    bool isHighByteFirst;

    // The UTF-8 text as this encoding's bytes, mark first.
    std::string Encode(const std::string& text) const {
        std::string bytes = isHighByteFirst ? "\xFE\xFF" : "\xFF\xFE";
        const auto unit = [&](uint32_t value) {
            const char high = char(value >> 8), low = char(value & 0xFF);
            bytes += isHighByteFirst ? high : low;
            bytes += isHighByteFirst ? low : high;
        };
        for (size_t at = 0; at < text.size();) {
            const uint8_t lead = uint8_t(text[at]);
            const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
            for (size_t i = 1; i < length; ++i) code = code << 6 | (uint8_t(text[at + i]) & 0x3F);
            at += length;
            if (code < 0x10000) {
                unit(code);
            } else {
                unit(0xD800 + ((code - 0x10000) >> 10));
                unit(0xDC00 + ((code - 0x10000) & 0x3FF));
            }
        }
        return bytes;
    }
};

inline constexpr std::array<SettingsEncoding, 2> kSettingsEncodings = {{
    {"UTF-16 with its mark, low byte first (FF FE)", false},
    {"UTF-16 with its mark, high byte first (FE FF)", true},
}};

// A folder name holding '\': one folder, not "emu" holding "dir".
inline constexpr char kBackslashFolder[] = "emu\\dir";

// ---- Names a writer must serve as a user's own program would ----
//
// Legitimate names and conditions under which an output is written (a long name, a strict
// umask, a user's file with an access list, another file system), and ones where the file
// system or a link forbids the change (an append-only folder, an immutable file, a link to a
// file in another folder), which a writer refuses with the reason, leaving everything as it
// was. A shape this machine cannot make (a file system without the flags or the attributes)
// tells why, and the test skips it with that reason.

#include <algorithm>
#include <cstring>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

namespace output_shapes {

// Sets (or clears) a file's immutable or append-only flag as chattr +i / +a does; false when
// the file system or the process may not.
inline bool SetFlag(const std::string& path, int flag, bool isSet) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool isDone = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags = isSet ? flags | flag : flags & ~flag, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return isDone;
}

// An access list that also lets the user nobody read and write, in the form of the
// system.posix_acl_access attribute (version 2, entries of tag, permissions and id).
inline std::string AccessListGivingNobody() {
    std::string list;
    const auto add = [&list](uint16_t tag, uint16_t permissions, uint32_t id) {
        for (int i = 0; i < 2; ++i) list += char(tag >> (8 * i));
        for (int i = 0; i < 2; ++i) list += char(permissions >> (8 * i));
        for (int i = 0; i < 4; ++i) list += char(id >> (8 * i));
    };
    list = std::string("\x02\0\0\0", 4);
    add(0x01, 6, 0xFFFFFFFF);  // the owner: read and write
    add(0x02, 6, 65534);       // the user nobody: read and write
    add(0x04, 4, 0xFFFFFFFF);  // the group: read
    add(0x10, 6, 0xFFFFFFFF);  // the mask
    add(0x20, 4, 0xFFFFFFFF);  // others: read
    return list;
}

// A file's mode and extended attributes, links not followed, one "name=bytes" a line.
inline std::string AttributesOf(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    std::string text = "mode " + std::to_string(info.st_mode & 07777) + "\n";
    std::vector<char> names(65536);
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    std::vector<std::string> sorted;
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(&names[size_t(at)])) + 1) sorted.push_back(&names[size_t(at)]);
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted) {
        std::vector<char> value(65536);
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (length >= 0) text += name + "=" + std::string(value.data(), size_t(length)) + "\n";
    }
    return text;
}

}  // namespace output_shapes

// A shape made for an output: the name to give the writer, what the file there must hold
// afterwards when it is written (its mode and attributes), and what to undo when the test
// ends (flags that keep a folder from being removed, a folder on another file system).
struct MadeOutputShape {
    std::string path;
    std::string attributesAfter;  // AttributesOf(path) once written; for a refused shape unused
    std::string unsupported;      // why this machine cannot make the shape; then nothing is made
    std::vector<std::pair<std::string, int>> flagged;
    std::string ownFolder;

    MadeOutputShape() = default;
    MadeOutputShape(MadeOutputShape&&) = default;
    ~MadeOutputShape() {
        for (const auto& [flaggedPath, flag] : flagged) output_shapes::SetFlag(flaggedPath, flag, false);
        std::error_code ignored;
        if (!ownFolder.empty()) std::filesystem::remove_all(ownFolder, ignored);
    }
};

struct OutputShape {
    enum Family {
        // The output is written at the name: a new file with the permissions the umask
        // allows, a replaced one keeping its mode, access list and extended attributes.
        kWritten,
        // The output is refused, naming the file and the reason, and every file stays.
        kRefused,
    };
    const char* name;
    Family family;
    // Makes the shape for an output meant for place (a name in a test's folder that holds
    // nothing yet); the made path may be another name (a long one, one elsewhere).
    MadeOutputShape (*make)(const std::string& place);
    mode_t umask = 022;  // the umask the writer runs under

    MadeOutputShape Make(const std::string& place) const { return make(place); }
};

namespace output_shapes {

// What a new file made under umask gets.
inline std::string NewFileAttributes(mode_t umask) { return "mode " + std::to_string(0666 & ~umask) + "\n"; }

inline MadeOutputShape NewName(std::string path, mode_t umask) {
    MadeOutputShape made;
    made.path = std::move(path);
    made.attributesAfter = NewFileAttributes(umask);
    return made;
}

inline MadeOutputShape UsersFile(const std::string& place) {
    WriteFile(place, "a user's own file");
    MadeOutputShape made;
    made.path = place;
    return made;
}

// A user's file with a flag the file system keeps it by, or one in a folder with the flag.
inline MadeOutputShape Flagged(const std::string& place, bool isFolder, int flag) {
    const std::string folder = file_shapes::FolderOf(place) + "/flagged";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + file_shapes::NameOf(place);
    MadeOutputShape made = UsersFile(path);
    const std::string flagged = isFolder ? folder : path;
    if (!SetFlag(flagged, flag, true)) made.unsupported = "cannot set the file flag here: " + std::string(std::strerror(errno));
    else made.flagged.push_back({flagged, flag});
    return made;
}

}  // namespace output_shapes

inline const std::array<OutputShape, 7> kOutputShapes = {{
    {"a 244-byte name", OutputShape::kWritten,
     [](const std::string& place) {
         return output_shapes::NewName(file_shapes::FolderOf(place) + "/" + std::string(240, 'n') + ".bin", 022);
     }},
    {"a new file under umask 077", OutputShape::kWritten,
     [](const std::string& place) { return output_shapes::NewName(place, 077); }, 077},
    {"a user's file with an access list and an attribute", OutputShape::kWritten,
     [](const std::string& place) {
         MadeOutputShape made = output_shapes::UsersFile(place);
         ::chmod(place.c_str(), 0640);
         const std::string list = output_shapes::AccessListGivingNobody();
         if (::setxattr(place.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0 ||
             ::setxattr(place.c_str(), "user.vestrel-test", "kept", 4, 0) != 0)
             made.unsupported = "the file system takes no access list or attribute: " + std::string(std::strerror(errno));
         made.attributesAfter = output_shapes::AttributesOf(place);
         return made;
     }},
    {"a name in an append-only folder", OutputShape::kRefused,
     [](const std::string& place) { return output_shapes::Flagged(place, true, FS_APPEND_FL); }},
    {"an immutable user's file", OutputShape::kRefused,
     [](const std::string& place) { return output_shapes::Flagged(place, false, FS_IMMUTABLE_FL); }},
    {"a link to a user's file in another folder", OutputShape::kRefused,
     [](const std::string& place) {
         const std::string elsewhere = file_shapes::FolderOf(place) + "/elsewhere";
         std::filesystem::create_directories(elsewhere);
         WriteFile(elsewhere + "/disc.bin", "another disc");
         ::symlink("elsewhere/disc.bin", place.c_str());
         MadeOutputShape made;
         made.path = place;
         return made;
     }},
    {"a name on another file system", OutputShape::kWritten,
     [](const std::string& place) {
         char folder[] = "/dev/shm/vestrel-shape-XXXXXX";
         const bool isMade = ::mkdtemp(folder) != nullptr;
         struct stat here, there;
         const bool isOther = isMade && ::stat(folder, &there) == 0 &&
                              ::stat(file_shapes::FolderOf(place).c_str(), &here) == 0 && here.st_dev != there.st_dev;
         MadeOutputShape made = output_shapes::NewName(std::string(folder) + "/" + file_shapes::NameOf(place), 022);
         if (isMade) made.ownFolder = folder;
         if (!isOther) made.unsupported = "/dev/shm is no other file system here";
         ::chmod(folder, 0777);
         return made;
     }},
}};

// Runs body with the process's umask set to mask (children started meanwhile inherit it).
inline void WithUmask(mode_t mask, const std::function<void()>& body) {
    const mode_t previous = ::umask(mask);
    body();
    ::umask(previous);
}

// Checks what a writer left at a shape: for a written one, a regular file with the
// attributes it must have; for a refused one, a refusal that names the file, every file of
// the folder (and the shape's own folder) as it was and nothing new.
inline void ExpectOutputShapeServed(const OutputShape& shape, const MadeOutputShape& made, bool isWritten,
                                    const std::string& refusal, const FolderSnapshot& before,
                                    const FolderSnapshot& after) {
    if (shape.family == OutputShape::kWritten) {
        EXPECT_TRUE(isWritten) << refusal;
        EXPECT_EQ(output_shapes::AttributesOf(made.path), made.attributesAfter);
        EXPECT_EQ(NewNames(before, after).find(".vestrel-"), std::string::npos) << NewNames(before, after);
        if (!made.ownFolder.empty()) {
            const FolderSnapshot there = SnapshotOf(made.ownFolder);
            for (const auto& [name, state] : there) EXPECT_EQ(name.find(".vestrel-"), std::string::npos) << name;
        }
        return;
    }
    EXPECT_FALSE(isWritten);
    EXPECT_NE(refusal.find(file_shapes::NameOf(made.path)), std::string::npos) << refusal;
    EXPECT_EQ(LostOrChanged(before, after), "");
    EXPECT_EQ(NewNames(before, after), "");
}
