#pragma once

#include <functional>
#include <string>
#include <string_view>

// Asks the user for one existing file to open, in the desktop's file chooser: zenity or
// kdialog, whichever is found first on PATH, started with an argument vector (never through
// a shell) and waited for until it ends (not for children of it that keep its output
// open). The chosen path, byte for byte, or empty when the user cancels. When neither
// chooser is installed, the one found cannot be started or fails, or its answer is no
// whole name (longer than a path, or not ended by a line break), a message box says so and
// the result is empty.
std::string AskForFileToOpen(std::string_view title);

// Replaces the chooser (tests answer with a path of their own); an empty handler restores
// the desktop's. Returns the handler that was in place.
using OpenFileHandler = std::function<std::string(std::string_view title)>;
OpenFileHandler SetOpenFileHandler(OpenFileHandler handler);
