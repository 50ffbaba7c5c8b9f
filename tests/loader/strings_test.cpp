#include "loader/dialogs.h"
#include "loader/settings.h"
#include "loader/strings.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(LoaderStrings, LeftStringKeepsTheWantedPart) {
    struct Case { const char* text; int n; const char* expected; };
    const Case cases[] = {
        {"game.cue", -3, "game."},  // a three-letter extension off, the dot kept
        {"ab", -3, ""},             // nothing would be left
        {"abc", -3, ""},
        {"abc", 0, "abc"},
        {"abc", 2, "ab"},
        {"abc", 9, "abc"},          // longer than the text: all of it
        {"", 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LeftString(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(LoaderStrings, PCharToStringCutsFixedFields) {
    const char field[] = {'S', 'E', 'G', 'A', '\0', 'X', 'Y'};
    EXPECT_EQ(PCharToString(field, 7), "SEGA");      // ends at the first zero byte
    EXPECT_EQ(PCharToString(field, 3), "SEG");       // never reads past count
    EXPECT_EQ(PCharToString("whole", -1), "whole");  // up to the terminating zero
    EXPECT_EQ(PCharToString(field, 0), "");
}

TEST(LoaderStrings, BlanksAndSeparators) {
    EXPECT_EQ(SpaceToUnderscore(" my game .cue"), "_my_game_.cue");
    EXPECT_EQ(ContainsSpace("my game"), -1);
    EXPECT_EQ(ContainsSpace("my_game"), 0);
    std::string folder = "/games";
    IncludeBackslash(folder);
    EXPECT_EQ(folder, "/games/");
    IncludeBackslash(folder);
    EXPECT_EQ(folder, "/games/");  // never a second separator
    EXPECT_EQ(FolderOfFile("/games/disc one/vestrel"), "/games/disc one/");
    EXPECT_EQ(FolderOfFile("vestrel"), "");
}

TEST(LoaderSettings, WholeNumbersByTheConfigurationFilesRule) {
    struct Case { const char* text; std::optional<int32_t> expected; };
    const Case cases[] = {
        {"4", 4},
        {"0x0C", 12},              // hexadecimal with its prefix
        {"0XfF", 255},
        {"-3", -3},
        {"+7", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},  // out of range
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},   // the whole text must be the number
        {"0x", std::nullopt},
        {"0x1G", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseWholeNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST(LoaderDialogs, FilterPairsBecomeTheFileDialogsForm) {
    EXPECT_EQ(FileDialogFilter("Vestrel|vestrel").toStdString(), "Vestrel (vestrel)");
    EXPECT_EQ(FileDialogFilter("CUE files|*.cue|Images|*.iso;*.bin").toStdString(),
              "CUE files (*.cue);;Images (*.iso *.bin)");
    EXPECT_EQ(FileDialogFilter("").toStdString(), "");
}

}  // namespace
