#include "platform/instance_lock.h"

#include "platform/file_names.h"
#include "platform/windows_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The run-time folder when the system gives each user one; without it (the shared /tmp) the
// Windows folder, which is the user's own, so nobody else can plant or hold the lock file.
std::string LockFilePath(std::string_view name) {
    std::string folder = RuntimeFolder();
    if (folder == "/tmp") {
        folder = WindowsFolder();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    return JoinPath(folder, std::string(name) + ".lock");
}

// The lock file, never through a link and only when it is a regular file of this user;
// -1 with the reason otherwise.
int OpenLockFile(std::string_view name, int flags, std::string& reason) {
    const std::string path = LockFilePath(name);
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        reason = errno == ELOOP ? "the lock file " + path + " is a link, not used"
                                : "cannot open the lock file " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) reason = "cannot examine the lock file " + path + ": " + std::strerror(errno);
    else if (!S_ISREG(info.st_mode)) reason = "the lock file " + path + " is not a regular file";
    else if (info.st_uid != ::geteuid()) reason = "the lock file " + path + " belongs to another user";
    else return fd;
    ::close(fd);
    return -1;
}

struct flock WholeFile(short type) {
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    return region;
}

}  // namespace

std::unique_ptr<NamedLock> NamedLock::Acquire(std::string_view name, std::string* unusable) {
    std::string reason;
    int fd = OpenLockFile(name, O_RDWR | O_CREAT, reason);
    if (fd < 0) {
        if (unusable) *unusable = reason;
        return nullptr;
    }
    struct flock region = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &region) != 0) {
        // Another holder is the normal refusal; anything else is a file that cannot be locked.
        if (unusable && errno != EAGAIN && errno != EACCES)
            *unusable = "cannot lock the lock file " + LockFilePath(name) + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedLock>(new NamedLock(fd));
}

int NamedLock::Holder(std::string_view name) {
    std::string ignored;
    int fd = OpenLockFile(name, O_RDONLY, ignored);
    if (fd < 0) return 0;
    struct flock region = WholeFile(F_WRLCK);
    int holder = ::fcntl(fd, F_GETLK, &region) == 0 && region.l_type != F_UNLCK ? region.l_pid : 0;
    ::close(fd);
    return holder;
}

std::string NamedLock::FilePath(std::string_view name) { return LockFilePath(name); }

NamedLock::~NamedLock() { ::close(fd); }
