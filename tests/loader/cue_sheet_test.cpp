#include "loader/cue_sheet.h"

#include "platform/file_names.h"
#include "tests/file_shapes.h"
#include "tests/loader/loader_fixture.h"
#include "tests/platform/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CueSheetTest : public ::testing::Test {
protected:
    CueSheetTest() : folder(temp / "discs/") {
        std::filesystem::create_directories(folder);
        WriteFile(folder + "game.bin", "image");
    }

    // Checks the sheet and gives the message it showed, "" for none.
    std::string Check(const std::string& sheetPath) {
        std::string shown;
        CheckCue(state, sheetPath, [&](const std::string& text) {
            EXPECT_EQ(shown, "") << "a second message";
            shown = text;
        });
        return shown;
    }

    TempFolder temp;
    std::string folder;
    CueSheetState state;
};

TEST_F(CueSheetTest, SheetsAndTheirMessages) {
    std::filesystem::create_directories(folder + "cd");
    WriteFile(folder + "cd/Game.bin", "image");
    WriteFile(folder + "G", "image");
    WriteFile(temp / "outside.bin", "image");
    std::filesystem::create_symlink(temp / "outside.bin", folder + "link.bin");
    const std::string pass = "";
    struct Case { const char* name; std::string sheet; std::string message; bool isPassed; };
    const Case cases[] = {
        {"plain", "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n", pass, true},
        {"lower case", "file \"Game.Bin\" binary\ntrack 01 mode1/2352\n", pass, true},
        {"comment first", "REM made by hand\nFILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\n", pass, true},
        {"more tracks of the image", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                     "TRACK 02 AUDIO\nINDEX 01 10:00:00\n", pass, true},
        {"FILE after an empty line", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\n\nFILE \"T2.WAV\" WAVE\n", pass, true},
        {"no slash, a later FILE line", "FILE \"x.bin\" BINARY\nTRACK 01 MODE1\nFILE \"game.bin\" BINARY\n"
                                        "TRACK 01 MODE1/2352\n", pass, true},
        {"short name", "FILE \"g\" BINARY\nTRACK 01 MODE1/2352\n", pass, true},
        {"folder below the sheet", "FILE \"cd\\game.bin\" BINARY\nTRACK 01 MODE1/2352\n", pass, true},
        {"absolute, inside", "FILE \"" + folder + "game.bin\" BINARY\nTRACK 01 MODE1/2352\n", pass, true},
        {"no quote", "FILE game.bin BINARY\nTRACK 01 MODE1/2352\n", "Wrong CUE file format -1", false},
        {"empty name", "FILE \"\" BINARY\nTRACK 01 MODE1/2352\n", "Wrong CUE file format 0", false},
        {"unclosed quote", "FILE \"game.bin BINARY\nTRACK 01 MODE1/2352\n", "Wrong CUE file format 0", false},
        {"audio first", "FILE \"game.bin\" BINARY\nTRACK 01 AUDIO\n", "Wrong CUE file format 3", false},
        {"2048 bytes", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2048\n", "Wrong CUE file format 2", false},
        {"mode 2", "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\n", "Wrong CUE file format 2", false},
        {"WAVE files", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                       "FILE \"T2.WAV\" WAVE\nTRACK 02 AUDIO\n", "Wrong CUE file format 1", false},
        {"PROFILE comment", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nREM PROFILE\n",
         "Wrong CUE file format 1", false},
        {"missing image", "FILE \"other.bin\" BINARY\nTRACK 01 MODE1/2352\n", "Error while try to find *.BIN", false},
        // A sheet may name its image anywhere.
        {"image above the sheet", "FILE \"../outside.bin\" BINARY\nTRACK 01 MODE1/2352\n", pass, true},
        {"absolute, outside", "FILE \"" + temp.path + "/outside.bin\" BINARY\nTRACK 01 MODE1/2352\n", pass, true},
        {"link leading outside", "FILE \"link.bin\" BINARY\nTRACK 01 MODE1/2352\n", pass, true},
        {"a folder, no image", "FILE \"cd\" BINARY\nTRACK 01 MODE1/2352\n", "Error while try to find *.BIN", false},
        {"no FILE line", "REM nothing\nTRACK 01 MODE1/2352\n", "", false},
        {"empty sheet", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder + "game.cue", c.sheet);
        EXPECT_EQ(Check(folder + "game.cue"), c.message);
        EXPECT_EQ(state.CueCheckPassed, c.isPassed);
        EXPECT_EQ(state.CueName, "game.cue");
        EXPECT_EQ(state.CueFolder, folder);
    }
}

// What is chosen as a sheet may be no sheet at all: each is said to be none, and none is
// read past what a sheet can hold or waited on.
TEST_F(CueSheetTest, WhatIsNoSheetIsSaidToBeNone) {
    const std::string sheet = folder + "game.cue";
    const std::string prefix = "Cannot read the CUE sheet: ";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string message;
    };
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(sheet); }, prefix + sheet + " is a folder"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(sheet.c_str(), 0644), 0); }, prefix + sheet + " is not a regular file"},
        {"a device", [&] { std::filesystem::create_symlink("/dev/zero", sheet); }, prefix + sheet + " is not a regular file"},
        {"a link loop", [&] { std::filesystem::create_symlink(sheet, sheet); }, prefix + "cannot open " + sheet},
        {"20 MB", [&] { WriteFile(sheet, "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\n" + std::string(20 << 20, ' ')); },
         prefix + sheet + " is larger than " + std::to_string(kMaxSheetBytes) + " bytes"},
        {"missing", [] {}, prefix + "cannot open " + sheet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(sheet);
        c.make();
        EXPECT_EQ(Check(sheet).substr(0, c.message.size()), c.message);
        EXPECT_FALSE(state.CueCheckPassed);
        std::filesystem::remove_all(sheet);
    }
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

TEST_F(CueSheetTest, ImageNamesAndFolders) {
    std::filesystem::create_directories(folder + "cd");
    WriteFile(folder + "cd/GAME.BIN", "image");
    struct Case { std::string fileName; std::string binFolder; std::string binName; };
    const Case cases[] = {
        {"game.bin", folder, "GAME.BIN"},  // taken upper-cased, found whatever its case
        {"cd\\game.bin", folder, "CD/GAME.BIN"},
        {folder + "cd/game.bin", UpperAscii(folder + "cd/"), "GAME.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        WriteFile(folder + "game.cue", "FILE \"" + c.fileName + "\" BINARY\nTRACK 01 MODE1/2352\n");
        EXPECT_EQ(Check(folder + "game.cue"), "");
        EXPECT_TRUE(state.CueCheckPassed);
        EXPECT_EQ(state.BinName, c.binName);
        EXPECT_EQ(state.BinFolder, c.binFolder);
        EXPECT_TRUE(PathExists(CueImagePath(state))) << CueImagePath(state);
    }
}

// A check that fails after a good one names the chosen sheet's image or none, never the
// image of the sheet checked before.
TEST_F(CueSheetTest, EveryCheckStartsFromTheChosenSheetsFolder) {
    const std::string first = folder + "first/", second = folder + "second/";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    WriteFile(first + "game.bin", "image");
    WriteFile(first + "game.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\n");
    struct Case { const char* sheet; const char* message; const char* binName; };
    const Case cases[] = {
        {"FILE game.bin BINARY\nTRACK 01 MODE1/2352\n", "Wrong CUE file format -1", ""},
        {"FILE \"\" BINARY\nTRACK 01 MODE1/2352\n", "Wrong CUE file format 0", ""},
        {"FILE \"game.bin\" BINARY\nTRACK 01 AUDIO\n", "Wrong CUE file format 3", "GAME.BIN"},
        {"FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2048\n", "Wrong CUE file format 2", "GAME.BIN"},
        {"FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\n", "Error while try to find *.BIN", "GAME.BIN"},
        {"REM no FILE line\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        ASSERT_EQ(Check(first + "game.cue"), "");
        ASSERT_TRUE(state.CueCheckPassed);
        WriteFile(second + "game.cue", c.sheet);
        EXPECT_EQ(Check(second + "game.cue"), c.message);
        EXPECT_FALSE(state.CueCheckPassed);
        EXPECT_EQ(state.BinFolder, second);
        EXPECT_EQ(state.BinName, c.binName);
        EXPECT_EQ(CueImagePath(state), *c.binName ? second + c.binName : "");
    }
    ASSERT_EQ(Check(first + "game.cue"), "");
    EXPECT_NE(Check(second + "missing.cue"), "");
    EXPECT_EQ(CueImagePath(state), "");
}

TEST_F(CueSheetTest, BlankRepairRenamesBothAndRewritesTheFileLine) {
    WriteFile(folder + "My Game.cue", "REM by hand\nFILE \"My Game.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                      "    INDEX 01 00:00:00");
    WriteFile(folder + "My Game.bin", "the image");
    WriteFile(folder + "temp.temp", "the user's own");
    ::chmod((folder + "My Game.cue").c_str(), 0444);
    ASSERT_EQ(Check(folder + "My Game.cue"), "");
    ASSERT_TRUE(state.CueCheckPassed);
    struct stat info;
    ASSERT_EQ(::stat((folder + "My Game.cue").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IWUSR);  // the check made the sheet writable

    EXPECT_TRUE(BlankRepair(state, [](const std::string& text) { ADD_FAILURE() << text; }));
    EXPECT_EQ(state.CueName, "My_Game.cue");
    EXPECT_EQ(state.OldCueName, "My Game.cue");
    EXPECT_EQ(state.BinName, "MY_GAME.BIN");
    EXPECT_EQ(state.OldBinName, "MY GAME.BIN");
    EXPECT_EQ(ListTree(folder), "MY_GAME.BIN\nMy_Game.cue\ngame.bin\ntemp.temp\n");
    EXPECT_EQ(ReadFile(folder + "MY_GAME.BIN"), "the image");
    EXPECT_EQ(ReadFile(folder + "temp.temp"), "the user's own");
    EXPECT_EQ(ReadFile(folder + "My_Game.cue"), "REM by hand\r\nFILE \"MY_GAME.BIN\" BINARY\r\n"
                                                "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
}

// The check lets the owner write a read-only sheet of its folder, also one reached through a
// link to a file of that folder, but changes nothing in another folder a link leads to.
TEST_F(CueSheetTest, TheCheckMakesOnlySheetsOfItsOwnFolderWritable) {
    const std::string elsewhere = temp / "elsewhere/";
    std::filesystem::create_directories(elsewhere);
    const std::string sheet = "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\n";
    struct Case {
        const char* what;
        std::string sheetPath;  // what the check is given
        std::string target;     // the file whose mode is looked at
        mode_t mode;            // its mode after the check
    };
    const Case cases[] = {
        {"a sheet of the folder", folder + "plain.cue", folder + "plain.cue", 0644},
        {"a link to a sheet of the folder", folder + "near.cue", folder + "target.cue", 0644},
        {"a link to a sheet in another folder", folder + "far.cue", elsewhere + "far.cue", 0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.target, sheet);
        ASSERT_EQ(::chmod(c.target.c_str(), 0444), 0);
        if (c.sheetPath != c.target) std::filesystem::create_symlink(c.target, c.sheetPath);
        EXPECT_EQ(Check(c.sheetPath), "");
        EXPECT_TRUE(state.CueCheckPassed);
        struct stat info;
        ASSERT_EQ(::stat(c.target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
}

// A full path inside the sheet's folder is taken upper-cased, and the repair still finds the
// folder it names.
TEST_F(CueSheetTest, BlankRepairRenamesAnImageNamedByAFullPath) {
    WriteFile(folder + "game.cue", "FILE \"" + folder + "my game.bin\" BINARY\nTRACK 01 MODE1/2352\n");
    WriteFile(folder + "my game.bin", "the image");
    ASSERT_EQ(Check(folder + "game.cue"), "");
    ASSERT_TRUE(state.CueCheckPassed);
    EXPECT_TRUE(BlankRepair(state, [](const std::string& text) { ADD_FAILURE() << text; }));
    EXPECT_EQ(ReadFile(folder + "MY_GAME.BIN"), "the image");
    EXPECT_EQ(ReadFile(folder + "game.cue"), "FILE \"MY_GAME.BIN\" BINARY\r\nTRACK 01 MODE1/2352\r\n");
}

// A file that already has a new name belongs to another disc or to the user: it stays as it
// is, and the renamed sheet or image takes the first free name beside it.
TEST_F(CueSheetTest, BlankRepairNeverTakesANameFromAnotherFile) {
    const std::string elsewhere = temp / "elsewhere/";
    struct Case {
        const char* what;
        std::vector<std::string> taken;  // names below the folder; '/' last: a folder, '>': a link
        const char* sheetName;           // what the sheet is renamed to
        const char* imageName;           // and the image
    };
    const Case cases[] = {
        {"another disc's sheet and image", {"my_game.cue", "my_game.bin"}, "My_Game_2.cue", "MY_GAME_2.BIN"},
        {"folders", {"My_Game.cue/", "MY_GAME.BIN/"}, "My_Game_2.cue", "MY_GAME_2.BIN"},
        {"the first free name", {"My_Game.cue", "My_Game_2.cue"}, "My_Game_3.cue", "MY_GAME.BIN"},
        {"links to another folder", {"My_Game.cue>", "MY_GAME.BIN>"}, "My_Game_2.cue", "MY_GAME_2.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(elsewhere);
        for (std::string name : c.taken) {
            if (name.back() == '/') {
                std::filesystem::create_directories(folder + name);
            } else if (name.back() == '>') {
                name.pop_back();
                WriteFile(elsewhere + name, "kept");
                std::filesystem::create_symlink(elsewhere + name, folder + name);
            } else {
                WriteFile(folder + name, "another disc");
            }
        }
        WriteFile(folder + "My Game.cue", "FILE \"My Game.bin\" BINARY\nTRACK 01 MODE1/2352\n");
        WriteFile(folder + "My Game.bin", "the image");
        ASSERT_EQ(Check(folder + "My Game.cue"), "");
        EXPECT_TRUE(BlankRepair(state, [](const std::string& text) { ADD_FAILURE() << text; }));
        EXPECT_EQ(state.CueName, c.sheetName);
        EXPECT_EQ(state.BinName, c.imageName);
        EXPECT_EQ(ReadFile(folder + c.sheetName),
                  std::string("FILE \"") + c.imageName + "\" BINARY\r\nTRACK 01 MODE1/2352\r\n");
        EXPECT_EQ(ReadFile(folder + c.imageName), "the image");
        // The files that held the names are there as they were, and nothing else is.
        std::vector<std::string> names = {c.sheetName, c.imageName};
        for (std::string name : c.taken) {
            const char kind = name.back();
            if (kind == '/' || kind == '>') name.pop_back();
            if (kind == '/') EXPECT_TRUE(std::filesystem::is_directory(folder + name)) << name;
            else EXPECT_EQ(ReadFile(folder + name), kind == '>' ? "kept" : "another disc") << name;
            names.push_back(name);
        }
        std::vector<std::string> present;  // links as themselves
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            present.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, names);
    }
}

// The repair renames and writes only inside the sheet's folder, links resolved: a name that
// leads elsewhere stops it before it touches any file.
TEST_F(CueSheetTest, BlankRepairRefusesNamesLeadingOutTheSheetsFolder) {
    const std::string sheets = folder + "sheets/", elsewhere = folder + "elsewhere/";
    struct Case {
        const char* what;
        const char* fileName;           // as the sheet's FILE line names the image
        const char* image;              // the image below the sheet's folder, or "" for ../
        std::function<void()> prepare;  // links and files of the case
        const char* message;
    };
    auto link = [&](const std::string& target, const char* name) {
        return [&, target, name] { std::filesystem::create_symlink(target, sheets + name); };
    };
    auto elsewhereFile = [&](const char* name) { WriteFile(elsewhere + name, "kept"); };
    const Case cases[] = {
        {"a folder link like the new folder name", "a b/c d.bin", "a b/c d.bin",
         [&] { elsewhereFile("c_d.bin"); link(elsewhere, "a_b")(); }, "Cue Error DL 2"},
        {"the new folder name itself a link", "a b/c d.bin", "a b/c d.bin",
         [&] { elsewhereFile("C_D.BIN"); link(elsewhere, "A_B")(); }, "Cue Error DL 2"},
        {"an image above the sheet", "../c d.bin", "", [&] { WriteFile(folder + "c d.bin", "kept"); },
         "Cue Error DL 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(sheets + "a b");
        std::filesystem::create_directories(elsewhere);
        const std::string sheet = std::string("FILE \"") + c.fileName + "\" BINARY\nTRACK 01 MODE1/2352\n";
        WriteFile(sheets + "My Game.cue", sheet);
        if (*c.image) WriteFile(sheets + c.image, "the image");
        c.prepare();
        ASSERT_EQ(Check(sheets + "My Game.cue"), "");
        ASSERT_TRUE(state.CueCheckPassed);
        const std::string before = ListTree(folder);
        std::string shown;
        EXPECT_FALSE(BlankRepair(state, [&](const std::string& text) { shown = text; }));
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(ListTree(folder), before);
        EXPECT_EQ(ReadFile(sheets + "My Game.cue"), sheet);
        for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
            EXPECT_EQ(ReadFile(entry.path().string()), "kept") << entry.path();
    }
}

// The repair is all or nothing: a step that fails puts back what the steps before it renamed,
// last first, and the message names the step and its reason.
TEST_F(CueSheetTest, AFailedRepairStepPutsBackWhatTheRepairRenamed) {
    struct Case {
        const char* what;
        const char* sheetName;
        const char* imageName;  // as the sheet names it, below the folder
        rlim_t room;            // bytes a file may grow to during the repair
        std::string message;
    };
    const Case cases[] = {
        // "CD_ONE/GAME_1.BIN" lies in a folder that does not exist, so the image's move fails.
        {"the image's move fails after the sheet's", "my game.cue", "cd one/Game 1.bin", RLIM_INFINITY,
         "cannot rename " + folder + "cd one/Game 1.bin to " + folder + "CD_ONE/GAME_1.BIN: No such file or directory"},
        {"the rewrite fails on a full disk", "my game.cue", "my game.bin", 16, "cannot write"},
        {"the rewrite of a sheet without blanks fails", "game.cue", "my game.bin", 16, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "cd one");
        const std::string sheet = std::string("FILE \"") + c.imageName + "\" BINARY\nTRACK 01 MODE1/2352\n";
        WriteFile(folder + c.sheetName, sheet);
        WriteFile(folder + c.imageName, "the image");
        ASSERT_EQ(Check(folder + c.sheetName), "");
        ASSERT_TRUE(state.CueCheckPassed);
        const std::string before = ListTree(folder);
        std::string shown;
        {
            ScopedFullDisk full(c.room);
            EXPECT_FALSE(BlankRepair(state, [&](const std::string& text) { shown = text; }));
        }
        EXPECT_NE(shown.find("The blanks in the names could not be replaced: " + c.message), std::string::npos) << shown;
        EXPECT_TRUE(shown.ends_with("; every file keeps its old name")) << shown;
        EXPECT_EQ(ListTree(folder), before);
        EXPECT_EQ(ReadFile(folder + c.sheetName), sheet);
        EXPECT_EQ(ReadFile(folder + c.imageName), "the image");
        // The state names the files as they are.
        EXPECT_EQ(state.CueName, c.sheetName);
        EXPECT_EQ(state.OldCueName, "");
        EXPECT_EQ(state.OldBinName, "");
        EXPECT_EQ(ReadFile(CueImagePath(state)), "the image");
    }
}

// The check and the repair run on every shape of the table as the chosen sheet, with the
// sheet "my game.cue" as the file the run keeps; a user's file at the shape's name is a sheet
// of its own (naming a missing image for a refused run). Each run either gives the sheet and
// the image their new names, the sheet naming the image, or changes nothing and says why when
// the repair began; a full disk and a sheet that may not be written are undone whole.
TEST_F(CueSheetTest, TheRepairIsAllOrNothingForEveryShapeOfTheSheet) {
    ::chmod(temp.path.c_str(), 0755);  // the user nobody reaches the folder of the shapes
    const std::string sheet = "FILE \"my game.bin\" BINARY\nTRACK 01 MODE1/2352\n";
    for (const FileShape& shape : kFileShapes) {
        SCOPED_TRACE(shape.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        WriteFile(folder + "my game.cue", sheet);
        WriteFile(folder + "my game.bin", "the image");
        const std::string place = folder + "my disc.cue";
        const MadeShape made = shape.Make(place, folder + "my game.cue");
        const bool isUsersFile = made.path == place && std::filesystem::is_regular_file(std::filesystem::symlink_status(place));
        if (isUsersFile) {
            WriteFile(place, shape.family == FileShape::kRefusedRun ? "FILE \"gone game.bin\" BINARY\nTRACK 01 MODE1/2352\n" : sheet);
        }
        const FolderSnapshot before = SnapshotOf(folder);

        // The run is a child process (under the shape's size limit and user), which tells how it
        // ended through a pipe: "repaired" with the sheet naming the image at their new names,
        // "undone" or "refused" (by the check), then the message shown.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        InChildProcess(shape.fileSizeLimit, shape.asNobody, [&] {
            ::close(ends[0]);
            ScopedCurrentFolder here(folder);  // for /proc/self/cwd
            CueSheetState state;
            std::string shown;
            const auto show = [&](const std::string& text) { shown += text; };
            CheckCue(state, made.path, show);
            std::string outcome = "refused";
            if (state.CueCheckPassed) {
                outcome = "undone";
                if (BlankRepair(state, show)) {
                    const bool isWhole = ReadFile(state.CueFolder + state.CueName).starts_with("FILE \"" + state.BinName + "\"") &&
                                         ReadFile(CueImagePath(state)) == "the image" && shown.empty();
                    outcome = isWhole ? "repaired" : "repaired in part";
                }
            }
            outcome += "\n" + shown;
            return ::write(ends[1], outcome.data(), outcome.size()) == ssize_t(outcome.size());
        });
        ::close(ends[1]);
        std::string outcome;
        char buffer[4096];
        for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, size_t(count));
        ::close(ends[0]);
        const std::string kind = outcome.substr(0, outcome.find('\n'));
        const std::string message = outcome.substr(std::min(outcome.size(), kind.size() + 1));

        const FolderSnapshot after = SnapshotOf(folder);
        if (kind == "repaired") {
            EXPECT_NE(NewNames(before, after), "");
        } else {
            EXPECT_TRUE(kind == "undone" || kind == "refused") << outcome;
            EXPECT_EQ(LostOrChanged(before, after), "");
            EXPECT_EQ(NewNames(before, after), "");
        }
        if (kind == "undone") {
            EXPECT_TRUE(message.ends_with("; every file keeps its old name")) << message;
        }
        if (shape.family == FileShape::kFullDisk || shape.family == FileShape::kReadOnly) {
            EXPECT_EQ(kind, isUsersFile ? "undone" : "refused") << message;
        }
        if (shape.family == FileShape::kUnusable) {
            EXPECT_EQ(message.find("Cannot read the CUE sheet: "), 0u) << message;
        }
        if (shape.family == FileShape::kNamesKeptFile && made.path.find("/fd/") == std::string::npos) {
            EXPECT_EQ(kind, "repaired") << message;
        }
    }
}

TEST_F(CueSheetTest, RewriteToAnotherCopyLeavesTheSheet) {
    const std::string sheet = "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\n";
    WriteFile(folder + "game.cue", sheet);
    std::string error;
    EXPECT_TRUE(RewriteCueFileLine(folder + "game.cue", folder + "copy.cue", "DISC.BIN", error)) << error;
    EXPECT_EQ(ReadFile(folder + "game.cue"), sheet);
    EXPECT_EQ(ReadFile(folder + "copy.cue"), "FILE \"DISC.BIN\" BINARY\r\nTRACK 01 MODE1/2352\r\n");
    // A sheet that cannot be read is never replaced by an empty copy, and says why.
    EXPECT_FALSE(RewriteCueFileLine(folder + "missing.cue", "", "DISC.BIN", error));
    EXPECT_NE(error.find(folder + "missing.cue"), std::string::npos) << error;
    EXPECT_FALSE(PathExists(folder + "missing.cue"));
    EXPECT_FALSE(PathExists(folder + "temp.temp"));
}

// The repair killed at each of its changes to the disk (SIGKILL, which nothing catches): at
// every point some sheet of the folder names an image that is there, and a repair of the
// sheet run again ends with both files at their new names, the sheet naming the image, and
// no name taken from another file ("_2").
TEST_F(CueSheetTest, ARepairKilledAtAnyStepLeavesASheetThatNamesItsImage) {
    const std::string sheet = "FILE \"my game.bin\" BINARY\nTRACK 01 MODE1/2352\n";
    // Whether a sheet of the folder names an image there; the sheets, with a blank first.
    const auto sheets = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".cue") found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
            return (a.find(' ') != std::string::npos) > (b.find(' ') != std::string::npos);
        });
        return found;
    };
    bool hasMoreSteps = true;
    for (int step = 1; hasMoreSteps; ++step) {
        for (const char* sheetName : {"my game.cue", "game.cue"}) {
            SCOPED_TRACE(std::string(sheetName) + ", killed before change " + std::to_string(step));
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            WriteFile(folder + sheetName, sheet);
            WriteFile(folder + "my game.bin", "the image");
            const pid_t child = ::fork();
            if (child == 0) {
                ::setenv("VESTREL_STOP_BEFORE_CHANGE", std::to_string(step).c_str(), 1);
                CueSheetState state;
                const auto ignore = [](const std::string&) {};
                CheckCue(state, folder + sheetName, ignore);
                ::_exit(state.CueCheckPassed && BlankRepair(state, ignore) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
            if (!WIFSTOPPED(status)) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                hasMoreSteps = false;
                continue;
            }
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            bool isNamed = false;
            for (const std::string& name : sheets()) {
                CueSheetState state;
                CheckCue(state, folder + name, [](const std::string&) {});
                isNamed |= state.CueCheckPassed;
            }
            EXPECT_TRUE(isNamed) << ListTree(folder);
            // The next check and repair, on the sheet the user still has with a blank, or the new one.
            const std::string next = sheets().front();
            CueSheetState state;
            CheckCue(state, folder + next, [](const std::string& text) { ADD_FAILURE() << text; });
            ASSERT_TRUE(state.CueCheckPassed) << ListTree(folder);
            EXPECT_TRUE(BlankRepair(state, [](const std::string& text) { ADD_FAILURE() << text; }));
            const std::string newSheet = std::string(sheetName) == "game.cue" ? "game.cue" : "my_game.cue";
            EXPECT_EQ(ReadFile(folder + newSheet), "FILE \"MY_GAME.BIN\" BINARY\r\nTRACK 01 MODE1/2352\r\n")
                << ListTree(folder);
            EXPECT_EQ(ReadFile(folder + "MY_GAME.BIN"), "the image");
            EXPECT_EQ(ListTree(folder).find("_2"), std::string::npos) << ListTree(folder);
        }
    }
}

}  // namespace
