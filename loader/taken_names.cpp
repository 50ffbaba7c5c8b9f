/*
 * Guards existing files in two steps: MayReplaceFiles collects the held names and asks once, then
 * WriteNewFile writes each file. Both look the name up with FindNoCase, so a name differing only
 * in letter case leads to the same file.
 */
#include "loader/taken_names.h"

#include "loader/dialogs.h"
#include "platform/file_names.h"
#include "platform/files.h"

#include <QFile>
#include <QStringList>
#include <memory>

bool MayReplaceFiles(Dialogs& dialogs, QWidget* owner, const std::vector<std::string>& paths) {
    QStringList held;
    for (const std::string& path : paths)
        if (const std::string found = FindNoCase(path); KindOfFile(found) == FileKind::Regular)
            held << QFile::decodeName(found.c_str());
    if (held.isEmpty()) return true;
    const QString text = held.size() == 1
                             ? QString("%1 is already there. Replace it?").arg(held.first())
                             : QString("These files are already there:\n%1\nReplace them?").arg(held.join('\n'));
    return dialogs.AskOkCancel(owner, text, "Warning");
}

bool WriteNewFile(const std::string& path, const void* bytes, size_t count, mode_t permissions, std::string& error) {
    // The file MayReplaceFiles asked about, whatever the letter case of its name.
    const std::string place = FindNoCase(path);
    // Looked up again at write time, not carried over from the question; Finish is told whether a
    // file is being replaced.
    const bool isHeld = KindOfFile(place) == FileKind::Regular;
    const std::unique_ptr<PendingFile> file = PendingFile::Begin(place, permissions, error);
    // The chain stops at the first step that fails, leaving that step's reason in error.
    return file && file->Write(bytes, count, error) && file->Finish(isHeld, error);
}
