#include "platform/instance_lock.h"

#include "platform/file_names.h"
#include "platform/windows_folder.h"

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

// The lock file, never through a link and only when it is a regular file of this user.
int OpenLockFile(std::string_view name, int flags) {
    int fd = ::open(LockFilePath(name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct flock WholeFile(short type) {
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    return region;
}

}  // namespace

std::unique_ptr<NamedLock> NamedLock::Acquire(std::string_view name) {
    int fd = OpenLockFile(name, O_RDWR | O_CREAT);
    if (fd < 0) return nullptr;
    struct flock region = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &region) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedLock>(new NamedLock(fd));
}

int NamedLock::Holder(std::string_view name) {
    int fd = OpenLockFile(name, O_RDONLY);
    if (fd < 0) return 0;
    struct flock region = WholeFile(F_WRLCK);
    int holder = ::fcntl(fd, F_GETLK, &region) == 0 && region.l_type != F_UNLCK ? region.l_pid : 0;
    ::close(fd);
    return holder;
}

NamedLock::~NamedLock() { ::close(fd); }
