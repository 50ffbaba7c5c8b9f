#pragma once

#include <string>
#include <vector>

class Dialogs;
class QWidget;

// Asks before new files take names that files already hold: the held names among paths are
// listed in one OK/Cancel question, asked before anything is written. True when no name is
// held or the user answers OK. A name that a folder or another kind of file holds is not
// asked about: a write there fails and says so.
bool MayReplaceFiles(Dialogs& dialogs, QWidget* owner, const std::vector<std::string>& paths);
