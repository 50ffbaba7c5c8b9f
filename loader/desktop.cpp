/*
 * Starts xdg-open as a detached process, which outlives the loader.
 */
#include "loader/desktop.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

void OpenWithDesktop(const std::string& target) {
    QProcess::startDetached("xdg-open", QStringList{QFile::decodeName(target.c_str())});
}
