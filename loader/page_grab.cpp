/*
 * Switches the main window through the listed pages in turn, saves a picture after each switch and
 * carries on past failed saves.
 */
#include "loader/page_grab.h"

#include "loader/main_form.h"
#include "platform/file_names.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <filesystem>
#include <system_error>

std::vector<std::string> GrabPages(TLoaderByDervo& form, const std::string& folder) {
    std::error_code ignored;
    // The error needs no check: without the folder the saves below fail, and their paths reach the
    // caller.
    std::filesystem::create_directories(folder, ignored);
    std::vector<std::string> failed;
    for (const PageGrab& grab : kPageGrabs) {
        form.PageControl1->setCurrentWidget(form.findChild<QWidget*>(grab.page));
        std::string path = JoinPath(folder, grab.file);
        if (!form.grab().toImage().save(QFile::decodeName(path.c_str()), "PNG"))
            failed.push_back(path);
    }
    form.PageControl1->setCurrentWidget(form.TabSheet1);
    return failed;
}
