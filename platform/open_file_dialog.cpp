#include "platform/open_file_dialog.h"

#include "platform/detached_program.h"
#include "platform/message_box.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

OpenFileHandler gOpenFileHandler;
std::mutex gOpenFileMutex;

constexpr char kCaption[] = "Open";

// The most a chooser may answer: a path (shorter than PATH_MAX) and its line break.
constexpr size_t kLongestAnswer = PATH_MAX;

// The choosers tried, in order, with the arguments that ask for one file to open.
struct Chooser {
    const char* program;
    std::vector<std::string> (*arguments)(std::string_view title);
};

std::string CurrentFolder() {
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) ? std::string(folder) + "/" : std::string("./");
}

const Chooser kChoosers[] = {
    {"zenity",
     [](std::string_view title) {
         return std::vector<std::string>{"--file-selection", "--title=" + std::string(title)};
     }},
    {"kdialog",
     [](std::string_view title) {
         return std::vector<std::string>{"--title", std::string(title), "--getopenfilename", CurrentFolder()};
     }},
};

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The path of an executable file named program in one of PATH's folders; empty when none
// holds one.
std::string FindOnPath(const std::string& program) {
    const char* variable = std::getenv("PATH");
    std::string_view folders = variable ? variable : "";
    while (!folders.empty()) {
        const size_t end = folders.find(':');
        std::string folder(folders.substr(0, end));
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        std::string candidate = folder.empty() ? std::string(".") : folder;
        candidate.append("/").append(program);
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string AskTheDesktop(std::string_view title) {
    for (const Chooser& chooser : kChoosers) {
        const std::string program = FindOnPath(chooser.program);
        if (program.empty()) continue;
        if (!HasDisplay()) {
            ShowMessageBox("No file can be chosen: there is no display for the file chooser.", kCaption,
                           MessageBoxIcon::kWarning);
            return {};
        }
        ProgramOutput output;
        if (!RunProgramForOutput(program, chooser.arguments(title), kLongestAnswer, output)) {
            ShowMessageBox("The file chooser " + program + " cannot be started.", kCaption, MessageBoxIcon::kWarning);
            return {};
        }
        if (output.isTooLong) {
            ShowMessageBox("The file chooser " + program + " answered with more than a file name (over " +
                               std::to_string(kLongestAnswer) + " bytes); no file is chosen.",
                           kCaption, MessageBoxIcon::kWarning);
            return {};
        }
        // 0: a file was chosen; 1: the user cancelled; anything else went wrong.
        const int status = output.status;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return {};
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ShowMessageBox("The file chooser " + program + " ended with an error.", kCaption, MessageBoxIcon::kWarning);
            return {};
        }
        // The answer is the name and a line break. A name may hold line breaks of its own, so
        // only the last one is taken off; an answer without one was cut short.
        std::string& name = output.text;
        if (name.size() < 2 || name.back() != '\n') {
            ShowMessageBox("The file chooser " + program + " gave no whole file name; no file is chosen.", kCaption,
                           MessageBoxIcon::kWarning);
            return {};
        }
        name.pop_back();
        return name;
    }
    ShowMessageBox("No file chooser is installed: install zenity or kdialog to choose a file.", kCaption,
                   MessageBoxIcon::kWarning);
    return {};
}

}  // namespace

std::string AskForFileToOpen(std::string_view title) {
    OpenFileHandler handler;
    {
        std::lock_guard lock(gOpenFileMutex);
        handler = gOpenFileHandler;
    }
    return handler ? handler(title) : AskTheDesktop(title);
}

OpenFileHandler SetOpenFileHandler(OpenFileHandler handler) {
    std::lock_guard lock(gOpenFileMutex);
    OpenFileHandler previous = std::move(gOpenFileHandler);
    gOpenFileHandler = std::move(handler);
    return previous;
}
