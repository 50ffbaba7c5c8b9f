/*
 * Reads an embedded Qt resource whole into memory, then writes it out; the text of a write error
 * is dropped, so callers see only false.
 */
#include "loader/carried_files.h"

#include "loader/taken_names.h"

#include <QFile>
#include <QString>

bool WriteCarriedFile(const char* resource, const std::string& path) {
    QFile carried(QString(":/") + resource);
    if (!carried.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = carried.readAll();
    std::string error;
    return WriteNewFile(path, bytes.constData(), size_t(bytes.size()), 0777, error);
}
