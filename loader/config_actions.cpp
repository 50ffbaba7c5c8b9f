/*
 * Handlers for the main form's maintenance buttons: two discard stored data, one records the
 * emulator's folder, and the others hand a folder, an ini file, a mail address or a web page to
 * the desktop to open.
 */
#include "loader/desktop.h"
#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "loader/settings.h"
#include "loader/strings.h"
#include "platform/file_names.h"
#include "platform/profile.h"

#include <QLabel>

void TLoaderByDervo::Button8Click() { ClearSaturnMemory(); }

void TLoaderByDervo::Button17Click() {
    if (!environment.dialogs->AskOkCancel(this, "Are you sure?", "Warning")) return;
    DeleteConfigurationFiles();
}

// Only the stored folder and the label change; the running loader keeps the folder it found.
void TLoaderByDervo::Button16Click() {
    // Clears the name left from an earlier use of the shared dialog.
    OpenDialog1.fileName.clear();
    OpenDialog1.filter = "Vestrel|vestrel";
    if (!ExecuteOpenDialog()) return;
    std::string folder = FolderOfFile(OpenDialog1.fileName);
    IncludeBackslash(folder);
    // The label changes only after the folder is stored, so it never shows one that was not saved.
    if (!StoreSettings({{kWinIni, {kLoaderSection, "Vestrel", folder}}})) return;
    StaticText3->setText(QString::fromStdString(folder));
}

void TLoaderByDervo::Button21Click() { OpenWithDesktop(EmulatorFolder); }

void TLoaderByDervo::Button221Click() { OpenWithDesktop(FindNoCase(UserIniPath())); }

void TLoaderByDervo::Button23Click() { OpenWithDesktop(FindNoCase(BaseIniPath())); }

void TLoaderByDervo::Button6Click() {
    OpenWithDesktop("mailto:" + BugReportMailbox + "?Subject=Bugs_" + LoaderVersion);
}

void TLoaderByDervo::Button7Click() { OpenWithDesktop(HomePageAddress); }
