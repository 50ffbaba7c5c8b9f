#include "loader/carried_files.h"

#include "platform/files.h"

#include <QFile>
#include <QString>
#include <memory>

bool WriteCarriedFile(const char* resource, const std::string& path) {
    QFile carried(QString(":/") + resource);
    if (!carried.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = carried.readAll();
    std::string error;
    std::unique_ptr<PendingFile> file = PendingFile::Begin(path, 0755, error);
    return file && file->Write(bytes.constData(), size_t(bytes.size()), error) && file->Finish(true, error);
}
