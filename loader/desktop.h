#pragma once

#include <string>

// Hands a file, a folder or an address to the desktop's opener, xdg-open, as its one argument
// (no shell reads it, so blanks and quotes in names stay what they are). Does not wait; a
// failure to start is not reported.
void OpenWithDesktop(const std::string& target);
