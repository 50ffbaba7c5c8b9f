/*
 * Shows a message through the installed handler or, without one, on stderr and then in an SDL
 * window if a display is found. One mutex covers both showing and changing the handler, so boxes
 * from several threads take turns.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

MessageBoxHandler gMessageBoxHandler;
// Held while a box is shown or the handler changes; recursive, so a handler may show boxes.
std::recursive_mutex gMessageBoxMutex;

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
    // Drops a carriage return only before a line feed: "a\r\nb" becomes "a\nb", while a lone one
    // stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    return plain;
}

uint32_t FlagsOf(MessageBoxIcon icon) {
    switch (icon) {
    case MessageBoxIcon::kError: return SDL_MESSAGEBOX_ERROR;
    case MessageBoxIcon::kWarning: return SDL_MESSAGEBOX_WARNING;
    default: return 0;
    }
}

void ShowOnStderrAndScreen(std::string_view text, std::string_view caption, MessageBoxIcon icon) {
    std::string plain = PlainLineBreaks(text);
    while (!plain.empty() && plain.back() == '\n') plain.pop_back();
    std::string line = caption.empty() ? plain : std::string(caption) + ": " + plain;
    // Written and flushed before the window opens, since that call blocks until the user answers.
    // The "%s" keeps percent signs in the message literal.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (HasDisplay())
        SDL_ShowSimpleMessageBox(FlagsOf(icon), std::string(caption).c_str(), plain.c_str(), nullptr);
}

}  // namespace

void ShowMessageBox(std::string_view text, std::string_view caption, MessageBoxIcon icon) {
    std::lock_guard lock(gMessageBoxMutex);
    if (gMessageBoxHandler) gMessageBoxHandler(text, caption);
    else ShowOnStderrAndScreen(text, caption, icon);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    // Waits for a box being shown on another thread, so the old handler is no longer running there
    // once this returns.
    std::lock_guard lock(gMessageBoxMutex);
    MessageBoxHandler previous = std::move(gMessageBoxHandler);
    gMessageBoxHandler = std::move(handler);
    return previous;
}
