/*
 * Checks how the program's folders are chosen from environment variables, setting them for one
 * case at a time and restoring them afterwards.
 */
#include "platform/windows_folder.h"

#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// The program's own variable wins and is used as it stands. Next comes the config folder with a
// subfolder added, but only as an absolute path: relative/cfg is passed over for the one under
// HOME.
TEST(WindowsFolder, ComesFromTheEnvironment) {
    struct Case { const char* windir; const char* config; const char* home; const char* expected; };
    const Case cases[] = {
        {"/srv/win", "/cfg", "/home/u", "/srv/win"},
        {nullptr, "/cfg", "/home/u", "/cfg/vestrel"},
        {"", "/cfg", "/home/u", "/cfg/vestrel"},
        {nullptr, "relative/cfg", "/home/u", "/home/u/.config/vestrel"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/vestrel"},
    };
    for (const Case& c : cases) {
        // A null value unsets the variable, so settings of the machine running the test cannot
        // leak in.
        ScopedVariable windir("VESTREL_WINDIR", c.windir);
        ScopedVariable config("XDG_CONFIG_HOME", c.config);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(WindowsFolder(), c.expected) << (c.windir ? c.windir : "-") << " "
                                               << (c.config ? c.config : "-");
    }
}

TEST(WindowsFolder, RuntimeFolderFallsBackToTmp) {
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/7");
        EXPECT_EQ(RuntimeFolder(), "/run/user/7");
    }
    ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(RuntimeFolder(), "/tmp");
}

}  // namespace
