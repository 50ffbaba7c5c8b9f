#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

class Dialogs;
class QWidget;

// Asks before new files take names that files already hold: the held names among paths are
// listed in one OK/Cancel question, asked before anything is written. True when no name is
// held or the user answers OK. A name that a folder or another kind of file holds is not
// asked about: a write there fails and says so.
bool MayReplaceFiles(Dialogs& dialogs, QWidget* owner, const std::vector<std::string>& paths);

// Writes bytes as the file at path, put in place only once whole: a file there now under
// any letter case of its name (one the user was asked about) is replaced in one step, keeping
// its name, and a free name is taken only while it stays
// free. A new file gets permissions less the umask, a replaced one keeps its own (PendingFile).
// False with the reason; then what was at path stays as it was.
[[nodiscard]] bool WriteNewFile(const std::string& path, const void* bytes, size_t count, mode_t permissions, std::string& error);
