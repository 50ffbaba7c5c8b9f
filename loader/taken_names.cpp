#include "loader/taken_names.h"

#include "loader/dialogs.h"
#include "platform/file_names.h"
#include "platform/files.h"

#include <QFile>
#include <QString>

bool MayReplaceFiles(Dialogs& dialogs, QWidget* owner, const std::vector<std::string>& paths) {
    QStringList held;
    for (const std::string& path : paths)
        if (KindOfFile(FindNoCase(path)) == FileKind::Regular) held << QFile::decodeName(FindNoCase(path).c_str());
    if (held.isEmpty()) return true;
    const QString text = held.size() == 1
                             ? QString("%1 is already there. Replace it?").arg(held.first())
                             : QString("These files are already there:\n%1\nReplace them?").arg(held.join('\n'));
    return dialogs.AskOkCancel(owner, text, "Warning");
}
