#pragma once

#include <string>
#include <vector>

class TLoaderByDervo;

// The PNG file of each page of the main window: the whole window with that page active.
struct PageGrab {
    const char* page;  // the page's object name
    const char* file;  // the file name it is written to
};
inline constexpr PageGrab kPageGrabs[] = {
    {"TabSheet1", "general.png"},
    {"TabSheet2", "config.png"},
    {"TabSheet4", "emu-tools.png"},
    {"TabSheet3", "about.png"},
};

// Writes the pictures into folder, creating it when missing; the files that could not be
// written, none on success. The first page is active again afterwards.
std::vector<std::string> GrabPages(TLoaderByDervo& form, const std::string& folder);
