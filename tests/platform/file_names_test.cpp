/*
 * Checks the path helpers, mostly on real files in a temporary folder: turning stored names into
 * host paths, joining, finding a file whatever its letter case, and moving without overwriting.
 * Names on disk and names asked for differ in case on purpose, and a lookup must return the
 * spelling on disk.
 */
#include "platform/file_names.h"

#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, StoredPathsUseBackslashAsSeparator) {
    EXPECT_EQ(HostPath("profiles\\saturn"), "profiles/saturn");
    EXPECT_EQ(HostPath(".\\Games.dat"), "./Games.dat");
    EXPECT_EQ(JoinPath("/home/a", "BASE.INI"), "/home/a/BASE.INI");
    EXPECT_EQ(JoinPath("/", "BASE.INI"), "/BASE.INI");  // a root gets no second separator
    EXPECT_EQ(JoinPath("", "BASE.INI"), "BASE.INI");
}

TEST(FileNames, FindNoCaseMatchesEveryComponentOfExistingFiles) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "Profiles/saturn");
    WriteFile(folder / "Profiles/saturn/Bkram1.bin", "x");
    struct Case { std::string asked, found; };
    // The spelling on disk is taken component by component until one is missing: profiles/other
    // becomes Profiles/other, and the rest stays as asked.
    const Case cases[] = {
        {folder / "profiles/SATURN/BKRAM1.BIN", folder / "Profiles/saturn/Bkram1.bin"},
        {folder / "PROFILES/saturn/SMEM.BIN", folder / "Profiles/saturn/SMEM.BIN"},  // missing file kept
        {folder / "profiles/other/USER.INI", folder / "Profiles/other/USER.INI"},
        {folder / "Profiles/saturn/Bkram1.bin", folder / "Profiles/saturn/Bkram1.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(FindNoCase(c.asked), c.found) << c.asked;
}

TEST(FileNames, FindNoCaseWorksOnRelativeNames) {
    TempFolder folder;
    WriteFile(folder / "games.dat", "");
    // Declared after the folder, so it is destroyed before the folder is.
    ScopedCurrentFolder current(folder.path);
    // A leading ./ is kept, and a bare name gets none.
    EXPECT_EQ(FindNoCase("./Games.dat"), "./games.dat");
    EXPECT_EQ(FindNoCase("GAMES.DAT"), "games.dat");
}

TEST(FileNames, MoveNeverReplacesAnExistingFile) {
    TempFolder folder;
    WriteFile(folder / "disc.bin", "image");
    WriteFile(folder / "Track.bin", "other");
    EXPECT_FALSE(MoveNoReplace(folder / "disc.bin", folder / "TRACK.BIN"));
    EXPECT_FALSE(MoveNoReplace(folder / "disc.bin", folder / "Track.bin"));
    EXPECT_EQ(ReadFile(folder / "Track.bin"), "other");

    // Can succeed only if the two refused moves left the source in place.
    EXPECT_TRUE(MoveNoReplace(folder / "disc.bin", folder / "game.bin"));
    EXPECT_EQ(ReadFile(folder / "game.bin"), "image");
    EXPECT_FALSE(PathExists(folder / "disc.bin"));

    // A change of letter case alone is a move onto the file itself, which is allowed.
    EXPECT_TRUE(MoveNoReplace(folder / "game.bin", folder / "GAME.BIN"));
    EXPECT_EQ(ReadFile(folder / "GAME.BIN"), "image");
    EXPECT_FALSE(MoveNoReplace(folder / "absent.bin", folder / "new.bin"));
}

}  // namespace
