#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

MessageBoxHandler gMessageBoxHandler;

bool HasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string_view(driver) == "dummy" || std::string_view(driver) == "offscreen"))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The texts are written with Windows line breaks; a terminal wants plain ones.
std::string PlainLineBreaks(std::string_view text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    return plain;
}

void ShowOnStderrAndScreen(std::string_view text, std::string_view caption) {
    std::string plain = PlainLineBreaks(text);
    while (!plain.empty() && plain.back() == '\n') plain.pop_back();
    std::string line = caption.empty() ? plain : std::string(caption) + ": " + plain;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (HasDisplay())
        SDL_ShowSimpleMessageBox(0, std::string(caption).c_str(), plain.c_str(), nullptr);
}

}  // namespace

void ShowMessageBox(std::string_view text, std::string_view caption) {
    if (gMessageBoxHandler) gMessageBoxHandler(text, caption);
    else ShowOnStderrAndScreen(text, caption);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = std::move(gMessageBoxHandler);
    gMessageBoxHandler = std::move(handler);
    return previous;
}
