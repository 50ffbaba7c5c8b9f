/*
 * Presses and releases keys on an X display. Open connects and checks for the test extension
 * before a sink exists, so Key can rely on both; the sink owns the connection and closes it when
 * destroyed.
 */
#include "platform/key_injection.h"

#include "platform/key_codes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

std::unique_ptr<XTestSink> XTestSink::Open(const std::string& name, std::string& error) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) {
        error = "cannot open the display " + std::string(XDisplayName(name.empty() ? nullptr : name.c_str()));
        return nullptr;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        error = "the display has no test extension to press keys with";
        return nullptr;
    }
    return std::unique_ptr<XTestSink>(new XTestSink(display));
}

XTestSink::~XTestSink() { XCloseDisplay(display); }

void XTestSink::Key(int code, bool isDown) {
    const KeyCodeRow* row = FindKeyCode(code);
    if (!row) return;
    XTestFakeKeyEvent(display, row->x11KeyCode, isDown ? True : False, CurrentTime);
    // Sends the request now; otherwise it could wait in Xlib's output buffer.
    XFlush(display);
}
