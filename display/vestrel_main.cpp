// The emulator: vestrel -i runs the disc image named in BASE.INI, vestrel -DISK the CD-ROM
// drive named in USER.INI, in a window until it is closed. Start-up failures end with exit
// code -1 (255).

#include "display/display_app.h"
#include "machine/config/start_up.h"
#include "machine/saturn_machine.h"
#include "platform/graphics/graphics_system.h"
#include "platform/instance_lock.h"
#include "platform/window/window.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr char kInstanceLockName[] = "MorvantiSaturn";
// The window class's name, kept as the window's application id.
constexpr char kWindowClassName[] = "D3D Window";

// The arguments without the program name, joined by blanks.
std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<bool> isImage = FindDiscSwitch(CommandLine(argc, argv));
    if (!isImage) return -1;
    int areaCode = ReadAreaCode();
    ReadUserDirectory();

    std::unique_ptr<NamedLock> instanceLock = NamedLock::Acquire(kInstanceLockName);
    if (!instanceLock) return -1;

    auto machine = std::make_unique<SaturnMachine>("BIOS.BIN");
    if (machine->PowerOn(1, *isImage) != 0) return -1;
    machine->SetAreaCode(areaCode);

    auto app = std::make_unique<DisplayApp>();
    gApp = app.get();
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
        gApp = nullptr;
        app.reset();
        return -1;
    }
    app->MainLoop();
    gApp = nullptr;
    app.reset();
    window.reset();
    machine.reset();
    return 0;
}
