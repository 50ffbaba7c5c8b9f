#include "platform/files.h"

#include "platform/file_names.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The path as a message shows it: a NUL byte would end the text early.
std::string Shown(const std::string& path) {
    std::string shown;
    for (char c : path) {
        if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return shown;
}

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

std::string Reason(int error) { return std::strerror(error); }

// Why a file of this kind cannot be used as a regular file, or empty when it can.
std::string KindProblem(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode)) return Shown(path) + " is a folder";
    if (!S_ISREG(mode)) return Shown(path) + " is not a regular file";
    return {};
}

// Whether path is a symbolic link that leads to nothing: a file there is not missing, and
// whatever is made in its place would lose the link.
bool IsDanglingLink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0 &&
           errno == ENOENT;
}

std::string DanglingLinkProblem(const std::string& path) { return Shown(path) + " is a link to a missing file"; }

// Whether nothing at all is at path: not a file, not a link of any kind, and a name that can
// be examined (every folder on the way is one and may be searched).
bool IsNothingAt(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// Opens an existing regular file with flags, refusing folders and special files before any
// read (O_NONBLOCK keeps a named pipe from waiting for a writer). -1 with error on failure;
// errnoOut holds the open's errno.
int OpenRegular(const std::string& path, int flags, struct stat& info, std::string& error, int& errnoOut) {
    errnoOut = 0;
    if (HasNul(path)) {
        error = Shown(path) + " is not a usable file name (it holds a NUL byte)";
        errnoOut = EINVAL;
        return -1;
    }
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        errnoOut = errno;
        if (errnoOut == EISDIR) error = Shown(path) + " is a folder";
        else if (errnoOut == ENOENT && IsDanglingLink(path)) error = DanglingLinkProblem(path);
        else error = "cannot open " + Shown(path) + ": " + Reason(errnoOut);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        errnoOut = errno;
        error = "cannot read " + Shown(path) + ": " + Reason(errnoOut);
        ::close(fd);
        return -1;
    }
    error = KindProblem(path, info.st_mode);
    if (!error.empty()) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Reads from fd until count bytes or the end; false on a read error.
bool ReadUpTo(int fd, size_t count, std::vector<uint8_t>& bytes, int& failure) {
    uint8_t buffer[65536];
    while (bytes.size() < count) {
        ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = errno;
            return false;
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return true;
}

// Writes at offset, or at the file's position when offset is negative; false on a failure.
bool WriteAll(int fd, const uint8_t* bytes, size_t count, int& failure, off_t offset = -1) {
    for (size_t done = 0; done < count;) {
        ssize_t wrote = offset < 0 ? ::write(fd, bytes + done, count - done)
                                   : ::pwrite(fd, bytes + done, count - done, offset + off_t(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failure = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        done += size_t(wrote);
    }
    return true;
}

bool ReadFrom(const std::string& path, size_t count, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    struct stat info;
    int openErrno;
    int fd = OpenRegular(path, O_RDONLY, info, error, openErrno);
    if (fd < 0) return false;
    int failure = 0;
    const bool isRead = ReadUpTo(fd, count, bytes, failure);
    ::close(fd);
    if (!isRead) {
        error = "cannot read " + Shown(path) + ": " + Reason(failure);
        bytes.clear();
    }
    return isRead;
}

constexpr char kReplacingBase[] = ".vestrel-";
constexpr std::string_view kTemporaryMark = "tmp-";

// Whether name has the whole shape of a temporary made from base by a process that is not
// running here. A process that runs, under any owner, keeps its files; one that does not
// may still run in another PID namespace, which only the temporary's lock tells.
bool IsTemporaryOfEndedProcess(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.substr(base.size()).starts_with(kTemporaryMark)) return false;
    std::string_view rest = name.substr(base.size() + kTemporaryMark.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash > 9 || dash == std::string_view::npos || rest.size() != dash + 7) return false;
    long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + (c - '0');
    }
    for (char c : rest.substr(dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Whether the open fd is what path names now (not a link to it).
bool IsSameObject(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Takes the lock a temporary holds for its life; false only when another holds it. On a file
// system without locks the temporary goes unlocked, and a sweep, unable to lock it either,
// leaves it alone.
bool TakeTemporaryLock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno != EWOULDBLOCK;
    return true;
}


constexpr char kAccessList[] = "system.posix_acl_access";

// The process's umask, as /proc/self/status tells it (reading it by umask(2) would change
// it for a moment in every thread); 022 when it cannot be read.
mode_t CurrentUmask() {
    File status(std::fopen("/proc/self/status", "re"));
    char line[256];
    unsigned mask = 022;
    while (status && std::fgets(line, sizeof line, status.get()))
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    return mode_t(mask);
}

// Gives the temporary at fd what the file it replaces has beyond its bytes: its owner where
// this process may give it, its extended attributes where the file system takes them, and
// its mode, with the execute bits a program written over it needs (`executable`). An access
// list that cannot be kept fails (the file would be open to others, or closed to them,
// otherwise); other attributes are kept where they can be.
bool KeepAttributes(int fd, const std::string& path, const struct stat& info, mode_t executable, std::string& error) {
    if (::fchown(fd, info.st_uid, info.st_gid) != 0 && ::fchown(fd, uid_t(-1), info.st_gid) != 0) {
        // A file of another owner or group is replaced by one of this user's.
    }
    bool hasAccessList = false;
    std::vector<char> names(4096);
    ssize_t size;
    while ((size = ::listxattr(path.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 2);
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(&names[size_t(at)])) + 1) {
        const char* name = &names[size_t(at)];
        std::vector<char> value(256);
        ssize_t length;
        while ((length = ::getxattr(path.c_str(), name, value.data(), value.size())) < 0 && errno == ERANGE)
            value.resize(value.size() * 2);
        if (length < 0) continue;
        const bool isAccessList = std::strcmp(name, kAccessList) == 0;
        if (::fsetxattr(fd, name, value.data(), size_t(length), 0) == 0) hasAccessList |= isAccessList;
        else if (isAccessList) {
            error = "cannot keep the access list of " + Shown(path) + ": " + Reason(errno);
            return false;
        }
    }
    // A folder's default access list gave the temporary one that the old file does not have.
    if (!hasAccessList) ::fremovexattr(fd, kAccessList);
    if (::fchmod(fd, (info.st_mode & 07777) | executable) != 0) {
        error = "cannot keep the mode of " + Shown(path) + ": " + Reason(errno);
        return false;
    }
    return true;
}

// Why nothing may be renamed into or removed from a folder, or replaced at a name: an
// immutable or append-only folder or file ("chattr +i", "+a"); empty otherwise, and on a
// file system without these flags.
std::string FlagsProblem(const std::string& path, bool isFolder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (isFolder ? O_DIRECTORY : 0));
    if (fd < 0) return {};
    int flags = 0;
    const bool isRead = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!isRead || !(flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) return {};
    const char* what = flags & FS_IMMUTABLE_FL ? "immutable" : "append-only";
    return isFolder ? "the folder " + Shown(path) + " is " + what + ", so no file in it may be replaced or removed"
                    : Shown(path) + " is " + what;
}

// The names of the temporary files this process holds, for the stop signals' handler: a
// slot holds a name of its own (never freed while it is in the slot) or nothing.
constexpr int kTemporarySlots = 64;
std::atomic<char*> gTemporaryNames[kTemporarySlots];

int RememberTemporary(const std::string& path) {
    char* name = ::strdup(path.c_str());
    for (int slot = 0; name && slot < kTemporarySlots; ++slot) {
        char* none = nullptr;
        if (gTemporaryNames[slot].compare_exchange_strong(none, name)) return slot;
    }
    std::free(name);
    return -1;
}

void ForgetTemporary(int slot) {
    if (slot >= 0) std::free(gTemporaryNames[slot].exchange(nullptr));
}

void RemoveTemporariesAndStop(int signal) {
    for (std::atomic<char*>& slot : gTemporaryNames)
        if (const char* name = slot.load()) ::unlink(name);
    // The handler was reset to the default action, which the signal takes once this returns.
    ::raise(signal);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kStopSignals) sigaddset(&signals, signal);
    return signals;
}

// Six letters or digits in place of the pattern's last six characters.
void FillName(std::string& pattern) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t random[6] = {};
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        for (uint8_t& byte : random) byte = uint8_t(std::rand());
    for (size_t i = 0; i < 6; ++i) pattern[pattern.size() - 6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
}

}  // namespace

FileKind KindOfFile(const std::string& path) {
    struct stat info;
    if (HasNul(path)) return FileKind::Missing;
    if (::stat(path.c_str(), &info) != 0) return IsNothingAt(path) ? FileKind::Missing : FileKind::Other;
    if (S_ISREG(info.st_mode)) return FileKind::Regular;
    if (S_ISDIR(info.st_mode)) return FileKind::Folder;
    return FileKind::Other;
}

FileState ExamineFile(const std::string& path) {
    if (HasNul(path)) return {FileUse::Unusable, Shown(path) + " is not a usable file name (it holds a NUL byte)"};
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        std::string problem = KindProblem(path, info.st_mode);
        return {problem.empty() ? FileUse::Usable : FileUse::Unusable, std::move(problem)};
    }
    const int failure = errno;
    if (IsNothingAt(path)) return {FileUse::Missing, {}};
    if (IsDanglingLink(path)) return {FileUse::Unusable, DanglingLinkProblem(path)};
    struct stat link;
    if (failure == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return {FileUse::Unusable, Shown(path) + " is a link that leads round in a loop"};
    return {FileUse::Unusable, "cannot examine " + Shown(path) + ": " + Reason(failure)};
}

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& error) {
    // One byte more than the limit tells a file that is too long.
    if (!ReadFrom(path, limit == SIZE_MAX ? limit : limit + 1, bytes, error)) return false;
    if (bytes.size() > limit) {
        error = Shown(path) + " is larger than " + std::to_string(limit) + " bytes";
        bytes.clear();
        return false;
    }
    return true;
}

std::FILE* OpenRegularFileForReading(const std::string& path, std::string& error) {
    struct stat info;
    int openErrno;
    int fd = OpenRegular(path, O_RDONLY, info, error, openErrno);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        error = "cannot open " + Shown(path) + ": " + Reason(errno);
        ::close(fd);
    }
    return file;
}

std::string OutputFileProblem(const std::string& path) { return ExamineFile(path).problem; }

std::string OutputLinkProblem(const std::string& path) {
    struct stat info;
    if (HasNul(path) || ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {};
    std::error_code ignored;
    return Shown(path) + " is a link to " + std::filesystem::read_symlink(path, ignored).string() +
           "; nothing is written through it, and it is left as it is";
}

bool ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes, std::string& error) {
    return ReadFrom(path, count, bytes, error);
}

std::string ResolvedName(const std::string& path) {
    if (path.empty() || HasNul(path)) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    const std::string name = absolute.filename().string();
    // A name that is a folder's own ("x/", "x/.", "x/..") is resolved whole.
    const bool isFolderName = name.empty() || name == "." || name == "..";
    const std::string folder = isFolderName ? absolute.string() : absolute.parent_path().string();
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return absolute.string();
    const std::string resolved = isFolderName ? std::string(real) : JoinPath(real, name);
    std::free(real);
    return resolved;
}

bool WriteFileReplacing(const std::string& path, const void* bytes, size_t count, std::string& error) {
    // The kept file is the one a link names; a link to nothing is refused by Begin.
    std::string kept = path;
    struct stat info;
    if (!HasNul(path) && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            kept = real;
            std::free(real);
        }
    }
    const std::unique_ptr<PendingFile> file = PendingFile::Begin(kept, PendingFile::kOrdinaryFile, error);
    return file && file->Write(bytes, count, error) && file->Finish(true, error);
}

bool WriteOutputFile(const std::string& path, const void* bytes, size_t count, std::string& error) {
    const std::unique_ptr<PendingFile> file = PendingFile::Begin(path, PendingFile::kOrdinaryFile, error);
    return file && file->Write(bytes, count, error) && file->Finish(true, error);
}

void RemoveTemporariesOnStopSignals() {
    struct sigaction action = {};
    action.sa_handler = RemoveTemporariesAndStop;
    action.sa_mask = StopSignals();
    action.sa_flags = SA_RESETHAND;
    for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

void BeforeFileChange() {
    // Read at every change, so a forked child that sets it counts from its own first change.
    static long changes = 0;
    const char* stopAt = std::getenv("VESTREL_STOP_BEFORE_CHANGE");
    if (!stopAt) {
        changes = 0;
        return;
    }
    if (++changes == std::atol(stopAt)) ::raise(SIGSTOP);
}

std::unique_ptr<PendingFile> PendingFile::Begin(const std::string& name, mode_t permissions, std::string& error) {
    error = OutputFileProblem(name);
    if (!error.empty()) return nullptr;
    std::string path = ResolvedName(name);
    // What is there was found a regular file, a link to one, or nothing by OutputFileProblem.
    error = OutputLinkProblem(path);
    if (!error.empty()) return nullptr;
    struct stat info;
    const bool exists = ::lstat(path.c_str(), &info) == 0;
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        error = "cannot write " + Shown(path) + ": " + Reason(errno);
        return nullptr;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    error = FlagsProblem(folder, true);
    if (error.empty() && exists) error = FlagsProblem(path, false);
    if (!error.empty()) {
        error = "cannot write " + Shown(path) + ": " + error;
        return nullptr;
    }
    RemoveStaleTemporaries(folder);
    int fd = -1;
    std::string reason;
    // A new file is made with the permissions the umask (or the folder's default access
    // list) allows; a replaced one is private until it has the old file's attributes.
    std::unique_ptr<HeldTemporary> temporary =
        HeldTemporary::MakeFile(JoinPath(folder, kReplacingBase), exists ? 0600 : permissions, fd, reason);
    if (!temporary) {
        error = "cannot write " + Shown(path) + ": " + reason;
        return nullptr;
    }
    std::unique_ptr<PendingFile> file(new PendingFile(std::move(path), std::move(temporary), fd));
    if (exists && !KeepAttributes(fd, file->path, info, permissions & 0111 & ~CurrentUmask(), error)) return nullptr;
    return file;
}

PendingFile::PendingFile(std::string path, std::unique_ptr<HeldTemporary> temporary, int writer)
    : path(std::move(path)), temporary(std::move(temporary)), writer(writer) {}

PendingFile::~PendingFile() {
    if (writer >= 0) ::close(writer);
    // The temporary's lock is held until it is placed or gone, so no sweep takes it before.
    if (!isPlaced) ::unlink(temporary->Path().c_str());
}

bool PendingFile::Write(const void* bytes, size_t count, std::string& error) {
    int failure = 0;
    if (isWhole && WriteAll(writer, static_cast<const uint8_t*>(bytes), count, failure)) return true;
    isWhole = false;
    error = "cannot write " + Shown(path) + ": " + Reason(failure ? failure : EIO);
    return false;
}

bool PendingFile::WriteAt(uint64_t offset, const void* bytes, size_t count, std::string& error) {
    int failure = 0;
    if (isWhole && WriteAll(writer, static_cast<const uint8_t*>(bytes), count, failure, off_t(offset))) return true;
    isWhole = false;
    error = "cannot write " + Shown(path) + ": " + Reason(failure ? failure : EIO);
    return false;
}

bool PendingFile::Close(std::string& error) {
    if (!isWhole) {
        error = "cannot write " + Shown(path) + ": the file was not written whole";
        return false;
    }
    if (writer < 0) return true;
    const int closed = ::close(writer);
    writer = -1;
    if (closed == 0) return true;
    isWhole = false;
    error = "cannot write " + Shown(path) + ": " + Reason(errno);
    return false;
}

bool PendingFile::Finish(bool mayReplace, std::string& error) {
    if (!Close(error)) return false;
    BeforeFileChange();
    isPlaced = mayReplace ? std::rename(temporary->Path().c_str(), path.c_str()) == 0
                          : MoveNoReplace(temporary->Path(), path);
    if (isPlaced) return true;
    error = errno == EEXIST ? Shown(path) + " is already there" : "cannot write " + Shown(path) + ": " + Reason(errno);
    return false;
}

bool PendingFile::FinishTogether(const std::vector<PendingFile*>& files, std::string& error) {
    for (PendingFile* file : files)
        if (!file->Close(error)) return false;
    const sigset_t stops = StopSignals();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
    // An exchanged temporary holds the old file until all are placed; a renamed one is gone.
    enum class Placement { kNew, kRenamedOver, kExchanged };
    std::vector<Placement> placements;
    bool mayExchange = true;
    int failure = 0;
    // One change: the renames follow each other with the stop signals held, so only SIGKILL
    // in the moment between two of them can part the files.
    BeforeFileChange();
    for (PendingFile* file : files) {
        const char* from = file->temporary->Path().c_str();
        const char* to = file->path.c_str();
        struct stat info;
        Placement placement = ::lstat(to, &info) == 0 ? Placement::kRenamedOver : Placement::kNew;
        // What took the name since Begin is no file to replace (an exchange would move a folder).
        if (placement == Placement::kRenamedOver && !S_ISREG(info.st_mode))
            failure = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
        else if (placement == Placement::kRenamedOver && mayExchange) {
            if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) placement = Placement::kExchanged;
            else if (errno == EINVAL || errno == ENOSYS) mayExchange = false;
            else failure = errno;
        }
        if (!failure && placement != Placement::kExchanged && std::rename(from, to) != 0) failure = errno;
        if (failure) {
            error = "cannot write " + Shown(file->path) + ": " + Reason(failure);
            break;
        }
        placements.push_back(placement);
        file->isPlaced = placement != Placement::kExchanged;
    }
    std::string kept;
    for (size_t i = placements.size(); i-- > 0;) {
        PendingFile& file = *files[i];
        const char* held = file.temporary->Path().c_str();
        if (placements[i] == Placement::kExchanged) {
            // The old file is either removed now or given its name back.
            if (!failure) {
                ::unlink(held);
                file.isPlaced = true;
            }
            else if (::renameat2(AT_FDCWD, held, AT_FDCWD, file.path.c_str(), RENAME_EXCHANGE) != 0)
                kept += "; " + Shown(file.path) + " keeps its new contents";
        } else if (failure && placements[i] == Placement::kNew) {
            ::unlink(file.path.c_str());
        } else if (failure) {
            kept += "; " + Shown(file.path) + " keeps its new contents";
        }
    }
    error += kept;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return failure == 0;
}

std::string TemporaryNamePattern(const std::string& base) {
    return base + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-XXXXXX";
}

std::unique_ptr<HeldTemporary> HeldTemporary::MakeFile(const std::string& base, mode_t permissions, int& writer,
                                                       std::string& error) {
    return Make(base, permissions, &writer, error);
}

std::unique_ptr<HeldTemporary> HeldTemporary::MakeFolder(const std::string& base, std::string& error) {
    return Make(base, 0700, nullptr, error);
}

// A sweep may take a new temporary in the moment before its maker locks it; the sweep then
// removes it, and the maker, finding the lock taken or the name gone, tries another name.
std::unique_ptr<HeldTemporary> HeldTemporary::Make(const std::string& base, mode_t permissions, int* writer,
                                                   std::string& error) {
    constexpr int kAttempts = 100;
    BeforeFileChange();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = TemporaryNamePattern(base);
        FillName(path);
        int fd = -1;
        if (writer ? (fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions)) < 0
                   : ::mkdir(path.c_str(), permissions) != 0) {
            if (errno == EEXIST) continue;
            error = Reason(errno);
            return nullptr;
        }
        const int lock = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (writer ? 0 : O_DIRECTORY));
        if (lock < 0) {
            error = Reason(errno);
            if (writer) {
                ::close(fd);
                ::unlink(path.c_str());
            } else {
                ::rmdir(path.c_str());
            }
            return nullptr;
        }
        if (TakeTemporaryLock(lock) && IsSameObject(lock, path)) {
            if (writer) *writer = fd;
            const int slot = writer ? RememberTemporary(path) : -1;
            return std::unique_ptr<HeldTemporary>(new HeldTemporary(std::move(path), lock, slot));
        }
        ::close(lock);
        if (writer) ::close(fd);
    }
    error = "every temporary name was taken";
    return nullptr;
}

HeldTemporary::~HeldTemporary() {
    ForgetTemporary(slot);
    ::close(lock);
}

bool RemoveLeftoverTemporary(const std::string& folder, std::string_view name, std::string_view base, FileKind kind) {
    if (!IsTemporaryOfEndedProcess(name, base)) return false;
    const std::string path = folder + "/" + std::string(name);
    const bool isFolder = kind == FileKind::Folder;
    // Examined before it is opened, so no device or pipe is opened; one link only, for a
    // file of ours never has another name.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid() ||
        !(isFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode) && info.st_nlink == 1))
        return false;
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (isFolder ? O_DIRECTORY : 0);
    int fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES && !isFolder) fd = ::open(path.c_str(), O_WRONLY | flags);  // a write-only file's
    if (fd < 0) return false;
    // The lock of a running maker, in whatever PID namespace, keeps it; a file system
    // without locks keeps everything.
    const bool isLeftover = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && IsSameObject(fd, path);
    if (isLeftover) {
        std::error_code ignored;
        if (isFolder) std::filesystem::remove_all(path, ignored);
        else ::unlink(path.c_str());
    }
    ::close(fd);
    return isLeftover;
}

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    const std::string mark = std::string(kReplacingBase) + std::string(kTemporaryMark);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        const size_t at = name.rfind(mark);
        if (at != std::string_view::npos)
            RemoveLeftoverTemporary(folder, name, name.substr(0, at + std::strlen(kReplacingBase)), FileKind::Regular);
    }
    ::closedir(listing);
}

std::unique_ptr<UpdatableFile> UpdatableFile::Open(const std::string& path, bool& isMissing, std::string& error) {
    struct stat info;
    int openErrno;
    int fd = OpenRegular(path, O_RDWR, info, error, openErrno);
    isMissing = fd < 0 && openErrno == ENOENT && IsNothingAt(path);
    if (fd < 0) return nullptr;
    return std::unique_ptr<UpdatableFile>(new UpdatableFile(fd, path, uint64_t(info.st_size)));
}

UpdatableFile::~UpdatableFile() { ::close(fd); }

bool UpdatableFile::ReadStart(size_t count, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    int failure = 0;
    if (::lseek(fd, 0, SEEK_SET) == 0 && ReadUpTo(fd, count, bytes, failure)) return true;
    error = "cannot read " + Shown(path) + ": " + Reason(failure ? failure : errno);
    bytes.clear();
    return false;
}

bool UpdatableFile::WriteAt(uint64_t offset, const void* bytes, size_t count, std::string& error) {
    int failure = 0;
    if (WriteAll(fd, static_cast<const uint8_t*>(bytes), count, failure, off_t(offset))) return true;
    error = "cannot write " + Shown(path) + ": " + Reason(failure);
    return false;
}
