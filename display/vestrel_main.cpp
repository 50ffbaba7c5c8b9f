// The emulator: vestrel -i runs the disc image named in BASE.INI, vestrel -DISK the CD-ROM
// drive named in USER.INI, in a window until it is closed; vestrel --help prints the usage.
// Start-up failures, a wrong argument among them (it prints the usage on stderr) and a second
// emulator beside a running one (it says so on stderr), end with exit code -1 (255).

#include "display/display_app.h"
#include "machine/config/start_up.h"
#include "machine/saturn_machine.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/graphics/graphics_system.h"
#include "platform/instance_lock.h"
#include "platform/window/window.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr char kInstanceLockName[] = "MorvantiSaturn";
// The window class's name, kept as the window's application id.
constexpr char kWindowClassName[] = "D3D Window";

constexpr char kUsage[] =
    "usage: vestrel -i | -DISK\n"
    "  -i      play the disc image that BASE.INI names (DISK1IMG, DISK1TOC)\n"
    "  -DISK   play the disc in the CD-ROM drive that USER.INI names\n"
    "  --help  print this text\n";

// What became of one of the user's files: found or created with its length, or why it is
// not there to use.
std::string DescribeUserFile(const std::string& path, bool wasThere) {
    struct stat info;
    switch (KindOfFile(path)) {
    case FileKind::Regular:
        ::stat(path.c_str(), &info);
        return std::string(wasThere ? "found" : "created") + ", " + std::to_string(info.st_size) + " bytes";
    case FileKind::Folder: return "is a folder, not used";
    case FileKind::Other: return "is not a regular file, not used";
    case FileKind::Missing: break;
    }
    return "could not be created";
}

// What the start-up did with the user's files, before the window opens.
void ReportStartUp(const SaturnMachine& machine, bool isImage, int areaCode,
                   const bool (&wasThere)[std::size(kUserFolderFiles)]) {
    std::printf("vestrel: powered on for the %s, area code %d\n",
                isImage ? "disc image of BASE.INI" : "CD-ROM drive of USER.INI", areaCode);
    std::printf("vestrel: user folder %s\n", machine.settings->userDirectory.c_str());
    for (size_t i = 0; i < std::size(kUserFolderFiles); ++i) {
        std::string path = machine.settings->UserFile(kUserFolderFiles[i]);
        std::printf("vestrel:   %-10s %s\n", kUserFolderFiles[i], DescribeUserFile(path, wasThere[i]).c_str());
    }
    std::fflush(stdout);
}

// Why a second emulator does not start: the lock is held, by the process named when it still
// runs (the holder may end between the refusal and the question).
std::string AnotherInstanceText() {
    const int holder = NamedLock::Holder(kInstanceLockName);
    std::string text = "another vestrel is running";
    if (holder > 0) text += " (process " + std::to_string(holder) + ")";
    return text + " and holds the lock file " + NamedLock::FilePath(kInstanceLockName) + ": only one runs at a time";
}

}  // namespace

int main(int argc, char** argv) {
    // A terminate or interrupt request during start-up waits until the window is up, where
    // it closes the window as its close box would: start-up never ends half-way through
    // writing the user's files. Threads started meanwhile keep the signals blocked, so they
    // reach the main thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string problem;
    const StartRequest request =
        ReadStartArguments(std::vector<std::string_view>(argv + std::min(argc, 1), argv + argc), problem);
    if (request == StartRequest::kHelp) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : -1;
    }
    if (request == StartRequest::kMistake) {
        std::fprintf(stderr, "vestrel: %s\n%s", problem.c_str(), kUsage);
        return -1;
    }
    const bool isImage = request == StartRequest::kImage;
    int areaCode = ReadAreaCode();
    const std::string userFolder = ReadUserDirectory();

    // One emulator at a time: a second one says which process holds the lock and ends, and so
    // does one whose lock file cannot be used.
    std::string lockProblem;
    std::unique_ptr<NamedLock> instanceLock = NamedLock::Acquire(kInstanceLockName, &lockProblem);
    if (!instanceLock) {
        if (lockProblem.empty()) lockProblem = AnotherInstanceText();
        std::fprintf(stderr, "vestrel: %s\n", lockProblem.c_str());
        return -1;
    }

    bool wasThere[std::size(kUserFolderFiles)] = {};
    for (size_t i = 0; i < std::size(kUserFolderFiles); ++i) {
        std::string path = UserFolderFile(userFolder, kUserFolderFiles[i]);
        wasThere[i] = !path.empty() && PathExists(path);
    }

    auto machine = std::make_unique<SaturnMachine>("BIOS.BIN");
    if (machine->PowerOn(1, isImage) != 0) return -1;
    machine->SetAreaCode(areaCode);
    ReportStartUp(*machine, isImage, areaCode, wasThere);

    auto app = std::make_unique<DisplayApp>();
    machine->padSource = app.get();
    app->Attach(*machine);
    // The graphics system's adapters come from the display; without one the enumeration
    // finds none and the framework says so.
    auto* graphics = new gfx::GraphicsSystem(gfx::DisplayAdapters());
    std::string error;
    std::unique_ptr<window::Window> window =
        window::CreateScreenWindow(app->windowTitle, kWindowClassName,
                                   {int(app->creationWidth), int(app->creationHeight)}, &error);
    if (app->CreateMainWindow(window.get(), graphics) != 0) {
        if (!window) std::fprintf(stderr, "vestrel: %s\n", error.c_str());
        machine->padSource = nullptr;
        app.reset();
        return -1;
    }
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    app->MainLoop();
    machine->padSource = nullptr;
    app.reset();
    window.reset();
    machine.reset();
    return 0;
}
