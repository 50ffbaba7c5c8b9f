// loader: the front end of the emulator. "loader --grab FOLDER" writes a picture of each page
// of the main window into FOLDER (for tests and documentation) and changes no setting.
#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "loader/page_grab.h"
#include "loader/vestigial_dialog.h"
#include "platform/cd_library.h"
#include "platform/files.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <cstdio>

namespace {

int Grab(const LoaderEnvironment& environment, const std::string& folder) {
    TLoaderByDervo form(environment);
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.ShowVersion();
    form.StaticText3->setText(QString::fromStdString(environment.ownFolder));
    form.show();
    std::vector<std::string> failed = GrabPages(form, folder);
    for (const std::string& path : failed) std::fprintf(stderr, "loader: cannot write %s\n", path.c_str());
    return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A stop by a signal leaves no half-written settings or tool file beside the user's files.
    RemoveTemporariesOnStopSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Loader_7");

    ScreenDialogs dialogs;
    LoaderEnvironment environment;
    environment.dialogs = &dialogs;
    environment.ownFolder = QFile::encodeName(QApplication::applicationDirPath()).toStdString() + "/";
    environment.loadCdLibrary = [] { return MakeLinuxCdLibrary(); };

    QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == "--grab")
        return Grab(environment, QFile::encodeName(arguments[2]).toStdString());
    if (arguments.size() > 1) {
        std::fprintf(stderr, "usage: loader [--grab FOLDER]\n");
        return 2;
    }

    TLoaderByDervo form(environment);
    TForm1 form1;
    form.FormCreate();
    // Without the emulator the program ends before its window is ever shown.
    if (form.IsTerminateRequested()) return 0;
    form.show();
    return application.exec();
}
