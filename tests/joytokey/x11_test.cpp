// The key presses on a real X server (a virtual one started for these tests), and the
// program's start and end.
#include "platform/key_injection.h"

#include "tests/platform/temp_folder.h"
#include "tests/virtual_display.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
// Last: the window system's headers define names such as None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The exit status of a child once it has ended, waiting at most `limit` (by default only
// as a hang guard); -1 when it still runs (or ended by a signal).
int WaitForExit(pid_t child, std::chrono::milliseconds limit = kHangGuard) {
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// The processor time a process has used, in clock ticks.
long CpuTicks(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return user + system;
}

// Whether a process has a socket open: the tool's connection to the display, opened once it
// takes its end signals.
bool HasSocket(pid_t process) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(it->path(), ignored).string().starts_with("socket:")) return true;
    }
    return false;
}

// One virtual X server for all tests here.
class X11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new VirtualDisplay;
        display = server->name;
        ASSERT_FALSE(display.empty()) << "Xvfb named no display";
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override { ASSERT_FALSE(display.empty()); }

    static VirtualDisplay* server;
    static std::string display;
};
VirtualDisplay* X11Test::server = nullptr;
std::string X11Test::display;

TEST_F(X11Test, KeysReachTheFocusedWindow) {
    Display* connection = XOpenDisplay(display.c_str());
    ASSERT_NE(connection, nullptr);
    Window window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(connection, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(connection, window);
    for (XEvent event; XNextEvent(connection, &event), event.type != MapNotify;) {
    }
    XSetInputFocus(connection, window, RevertToParent, CurrentTime);
    XSync(connection, False);

    std::string error;
    std::unique_ptr<XTestSink> sink = XTestSink::Open(display, error);
    ASSERT_NE(sink, nullptr) << error;
    // Stored codes in, keys with their symbols out.
    const std::pair<int, KeySym> keys[] = {{17, XK_w}, {200, XK_Up}, {28, XK_Return}, {79, XK_KP_End},
                                           {156, XK_KP_Enter}, {42, XK_Shift_L}, {203, XK_Left}};
    for (const auto& [code, symbol] : keys) {
        sink->Key(code, true);
        sink->Key(code, false);
    }
    sink->Key(0, true);  // no key: nothing
    for (const auto& [code, symbol] : keys) {
        for (int type : {KeyPress, KeyRelease}) {
            SCOPED_TRACE("code " + std::to_string(code) + (type == KeyPress ? " pressed" : " released"));
            pollfd wait = {ConnectionNumber(connection), POLLIN, 0};
            if (!XPending(connection)) {
                ASSERT_GT(::poll(&wait, 1, int(kHangGuard.count() * 1000)), 0);
            }
            XEvent event;
            XNextEvent(connection, &event);
            ASSERT_EQ(event.type, type);
            EXPECT_EQ(XkbKeycodeToKeysym(connection, KeyCode(event.xkey.keycode), 0, 0), symbol);
        }
    }
    XSync(connection, False);
    EXPECT_EQ(XPending(connection), 0);
    sink.reset();
    XCloseDisplay(connection);
}

class ToolRunTest : public X11Test {
protected:
    ToolRunTest() : displayVariable("DISPLAY", display.c_str()) {}

    pid_t StartTool() {
        return SpawnProgram({VESTREL_BINARY_DIR "/bin/joytokey"}, folder.path, folder / "errors");
    }

    TempFolder folder;
    ScopedVariable displayVariable;
    ScopedVariable platformVariable{"QT_QPA_PLATFORM", nullptr};
    // The window system's libraries keep memory to the end of a process, which a build with
    // the leak checker would report as the tool's.
    ScopedVariable leaksVariable{"LSAN_OPTIONS", "detect_leaks=0"};
};

TEST_F(ToolRunTest, WaitsForAControllerWithoutSpinningAndEndsOnSigterm) {
    for (const char* iconified : {"1", "0"}) {
        SCOPED_TRACE(std::string("StartIconified=") + iconified);
        WriteFile(folder / "JoyToKey.ini", std::string("[LastStatus]\nStartIconified=") + iconified +
                                               "\nFileName=mmconf\n");
        WriteFile(folder / "mmconf.cfg", "[General]\nNumberOfJoysticks=1\n[Joystick 1]\nButton01=1, 42:00:00,  0\n");
        pid_t tool = StartTool();
        ASSERT_GT(tool, 0);
        ASSERT_TRUE(WaitUntil([tool] { return HasSocket(tool); })) << ReadFile(folder / "errors");
        // Once started it settles: half a second of waiting costs next to no processor time
        // (a tick is 10 ms), where a loop that spins would use all of it.
        bool isSettled = false;
        for (int i = 0; i < 40 && !isSettled; ++i) {
            long before = CpuTicks(tool);
            std::this_thread::sleep_for(500ms);
            isSettled = CpuTicks(tool) - before <= 2;
        }
        EXPECT_TRUE(isSettled);
        EXPECT_EQ(WaitForExit(tool, 1ms), -1) << ReadFile(folder / "errors");
        ::kill(tool, SIGTERM);
        EXPECT_EQ(WaitForExit(tool), 0);
    }
}

TEST_F(ToolRunTest, BadProfileIsNamedWithItsKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"[General]\nNumberOfJoysticks=1\n[Joystick 1]\nAxis1n=1, 41\n", "mmconf.cfg: [Joystick 1] Axis1n is not"},
        {nullptr, "cannot read the profile"},
    };
    for (const auto& [profile, message] : cases) {
        SCOPED_TRACE(message);
        std::filesystem::remove(folder / "mmconf.cfg");
        if (profile) WriteFile(folder / "mmconf.cfg", profile);
        pid_t tool = StartTool();
        ASSERT_GT(tool, 0);
        EXPECT_EQ(WaitForExit(tool), 1);
        EXPECT_NE(ReadFile(folder / "errors").find(message), std::string::npos) << ReadFile(folder / "errors");
    }
}

// A current folder removed after the tool was started in it is named with the reason.
TEST_F(ToolRunTest, ARemovedCurrentFolderIsReported) {
    std::filesystem::create_directory(folder / "gone");
    const pid_t tool = SpawnProgram({"/bin/sh", "-c", "rmdir \"$PWD\" && exec \"$0\"", VESTREL_BINARY_DIR "/bin/joytokey"},
                                    folder / "gone", folder / "errors");
    ASSERT_GT(tool, 0);
    EXPECT_EQ(WaitForExit(tool), 1);
    EXPECT_EQ(ReadFile(folder / "errors"), "joytokey: cannot find the current folder: No such file or directory\n");
}

}  // namespace
