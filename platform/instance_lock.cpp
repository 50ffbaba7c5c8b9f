#include "platform/instance_lock.h"

#include "platform/file_names.h"
#include "platform/windows_folder.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// In the shared /tmp the file name carries the user id, so users do not lock each other out.
std::string LockFilePath(std::string_view name) {
    std::string folder = RuntimeFolder();
    std::string file(name);
    if (folder == "/tmp") file.append(1, '-').append(std::to_string(::getuid()));
    return JoinPath(folder, file.append(".lock"));
}

int OpenLockFile(std::string_view name) {
    return ::open(LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

struct flock WholeFile(short type) {
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    return region;
}

}  // namespace

std::unique_ptr<NamedLock> NamedLock::Acquire(std::string_view name) {
    int fd = OpenLockFile(name);
    if (fd < 0) return nullptr;
    struct flock region = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &region) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedLock>(new NamedLock(fd));
}

int NamedLock::Holder(std::string_view name) {
    int fd = ::open(LockFilePath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock region = WholeFile(F_WRLCK);
    int holder = ::fcntl(fd, F_GETLK, &region) == 0 && region.l_type != F_UNLCK ? region.l_pid : 0;
    ::close(fd);
    return holder;
}

NamedLock::~NamedLock() { ::close(fd); }
