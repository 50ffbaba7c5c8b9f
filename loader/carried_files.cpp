#include "loader/carried_files.h"

#include <QFile>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

bool WriteCarriedFile(const char* resource, const std::string& path) {
    QFile carried(QString(":/") + resource);
    if (!carried.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = carried.readAll();
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (fd < 0) return false;
    bool isWritten = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    isWritten = ::close(fd) == 0 && isWritten;
    if (!isWritten) ::unlink(path.c_str());
    return isWritten;
}
