// The loader program itself as a user starts it: without an argument, on a real window
// system (a virtual X server), in a folder of its own beside a stand-in for the emulator.

#include "platform/file_names.h"
#include "tests/platform/temp_folder.h"
#include "tests/process_status.h"
#include "tests/virtual_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
// Last: the window system's headers define names such as None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

// The top-level window whose title is `title`, or 0.
Window WindowTitled(Display* connection, const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(connection, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// The exit status of a child that ended on its own, -1 for anything else.
int StatusOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LoaderProgramTest : public ::testing::Test {
protected:
    LoaderProgramTest() {
        for (const std::string& folder : {own, windows}) fs::create_directories(folder);
        fs::copy_file(VESTREL_BINARY_DIR "/bin/loader", own + "loader");
        WriteFile(own + "vestrel", "");
    }

    pid_t Start(const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {own + "loader"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return SpawnProgram(words, own, temp / "errors");
    }

    TempFolder temp;
    std::string own = temp / "my loader/";
    std::string windows = temp / "windows";
    VirtualDisplay display;
    ScopedVariable displayVariable{"DISPLAY", display.name.c_str()};
    ScopedVariable platformVariable{"QT_QPA_PLATFORM", "xcb"};
    ScopedVariable windowsVariable{"VESTREL_WINDIR", windows.c_str()};
    ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", temp.path.c_str()};
    // The window system's libraries keep memory to the end of a process, which a build with
    // the leak checker would report as the loader's.
    ScopedVariable leaksVariable{"LSAN_OPTIONS", "detect_leaks=0"};
};

// Started without an argument, the loader shows its main window with its caption, under the
// application name "Loader_7", and runs until the window is closed; the close saves the
// settings and ends the program normally.
TEST_F(LoaderProgramTest, WithoutArgumentsItRunsItsWindowUntilItIsClosed) {
    ASSERT_FALSE(display.name.empty()) << "Xvfb named no display";
    Display* connection = XOpenDisplay(display.name.c_str());
    ASSERT_NE(connection, nullptr);
    const pid_t loader = Start({});
    ASSERT_GT(loader, 0);
    Window window = 0;
    const bool isShown = WaitUntil([&] {
        siginfo_t info = {};
        if (::waitid(P_PID, id_t(loader), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == loader)
            return true;  // ended without a window
        window = WindowTitled(connection, "Morvanti Loader 0.8.3c");
        XWindowAttributes attributes;
        return window && XGetWindowAttributes(connection, window, &attributes) && attributes.map_state == IsViewable;
    });
    ASSERT_TRUE(isShown && window) << ReadFile(temp / "errors");
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(connection, window, &attributes));
    EXPECT_EQ(attributes.width, 211);
    EXPECT_EQ(attributes.height, 357);
    XClassHint hint = {};
    ASSERT_TRUE(XGetClassHint(connection, window, &hint));
    EXPECT_STREQ(hint.res_class, "Loader_7");
    XFree(hint.res_name);
    XFree(hint.res_class);
    // Nothing is saved while the window is open.
    EXPECT_FALSE(PathExists(own + "base.ini"));

    // The close box: the window manager's delete request.
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection, window, False, NoEventMask, &close);
    XFlush(connection);
    EXPECT_EQ(StatusOf(loader), 0) << ReadFile(temp / "errors");
    XCloseDisplay(connection);

    const std::string winIni = ReadFile(windows + "/win.ini");
    EXPECT_NE(winIni.find("version=0.8.3c"), std::string::npos) << winIni;
    EXPECT_NE(winIni.find("Vestrel=" + own), std::string::npos) << winIni;
    EXPECT_NE(ReadFile(windows + "/profiles/saturn/user.ini").find("[P1KeyMap]"), std::string::npos);
    EXPECT_NE(ReadFile(own + "base.ini").find("USERDIR="), std::string::npos);
}

// Any other command line than none or --grab FOLDER is refused before a window opens.
TEST_F(LoaderProgramTest, AnUnknownArgumentIsRefused) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-i"}, {"--grab", "a", "b"}}) {
        SCOPED_TRACE(arguments.size());
        const pid_t loader = Start(arguments);
        ASSERT_GT(loader, 0);
        EXPECT_EQ(StatusOf(loader), 2);
        EXPECT_EQ(ReadFile(temp / "errors"), "usage: loader [--grab FOLDER]\n");
        EXPECT_FALSE(PathExists(windows + "/win.ini"));
    }
}

}  // namespace
