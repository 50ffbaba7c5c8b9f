#pragma once

#include <functional>
#include <string_view>

enum class MessageBoxIcon { kNone, kError, kWarning };

// A modal message with an OK button. The text always goes to stderr ("caption: text", line
// breaks as written); when a display is there it is also shown in a window that waits for
// OK. With SDL_VIDEODRIVER=dummy or offscreen, or without DISPLAY and WAYLAND_DISPLAY, only
// stderr is used, so runs without a screen never wait. Any thread may show a box; boxes
// from several threads come one after the other.
void ShowMessageBox(std::string_view text, std::string_view caption,
                    MessageBoxIcon icon = MessageBoxIcon::kNone);

// Replaces where message boxes go (tests record them); an empty handler restores the
// default. Returns the handler that was in place.
using MessageBoxHandler = std::function<void(std::string_view text, std::string_view caption)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
