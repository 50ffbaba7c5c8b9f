#include "loader/cue_sheet.h"
#include "platform/file_names.h"
#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

const std::string kGentoc = VESTREL_BINARY_DIR "/bin/gentoc";

int RunIn(const std::string& folder, const std::string& arguments) {
    int status = std::system(("cd '" + folder + "' && '" + kGentoc + "' " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Record(int track, int ctrlAdr, uint32_t fad) {
    return {char(track), char(ctrlAdr), char(fad >> 16), char(fad >> 8), char(fad)};
}

TEST(Gentoc, RecordsForDataAndAudioTracksWithGaps) {
    TempFolder temp;
    WriteFile(temp / "GAME.BIN", std::string(12 * 2352, '\0'));
    WriteFile(temp / "game.cue",
              "REM made by hand\r\n"
              "file \"Game.bin\" binary\r\n"
              "  track 01 mode1/2352\r\n"
              "    index 01 00:00:00\r\n"
              "  TRACK 02 AUDIO\r\n"
              "    PREGAP 00:02:00\r\n"
              "    INDEX 01 00:00:05\r\n"
              "  TRACK 03 AUDIO\r\n"
              "    INDEX 00 00:00:07\r\n"
              "    INDEX 01 00:00:08\r\n"
              "    POSTGAP 00:00:02\r\n");
    ASSERT_EQ(RunIn(temp.path, "game.cue"), 0);
    EXPECT_EQ(ReadFile(temp / "toc.bin"),
              Record(1, 0x41, 150) +
              Record(2, 0x01, 150 + 150 + 5) +   // two seconds of pregap before it
              Record(3, 0x01, 150 + 150 + 8) +
              Record(0xAA, 0x01, 150 + 150 + 12 + 2));  // the image's end and the postgap
}

TEST(Gentoc, RefusesSheetsItCannotRead) {
    TempFolder temp;
    WriteFile(temp / "game.bin", std::string(4 * 2352, '\0'));
    const std::string track = "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
    struct Case { const char* name; std::string sheet; };
    const Case cases[] = {
        {"empty", ""},
        {"two images", "FILE \"game.bin\" BINARY\n" + track + "FILE \"t2.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
        {"no INDEX 01", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\n"},
        {"cooked sectors", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"},
        {"missing image", "FILE \"other.bin\" BINARY\n" + track},
        {"unquoted name", "FILE game.bin BINARY\n" + track},
        {"bad time", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n"},
        {"past the image", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:04\n"},
        {"larger than a sheet can be", "FILE \"game.bin\" BINARY\n" + track + std::string(kMaxSheetBytes, '\n')},
    };
    for (const Case& c : cases) {
        WriteFile(temp / "game.cue", c.sheet);
        EXPECT_EQ(RunIn(temp.path, "game.cue"), 2) << c.name;
        EXPECT_FALSE(std::filesystem::exists(temp / "toc.bin")) << c.name;
    }
    EXPECT_EQ(RunIn(temp.path, "missing.cue"), 2);
    EXPECT_EQ(RunIn(temp.path, ""), 2);
}

// The TOC tool and the loader's check take the same images: a full path anywhere, any other
// name below the sheet's folder, links followed, and nothing but a regular file.
TEST(Gentoc, FindsTheImagesTheSheetCheckFinds) {
    TempFolder temp;
    const std::string sheets = temp / "sheets/", other = temp / "other/";
    std::filesystem::create_directories(sheets + "cd");
    std::filesystem::create_directories(other);
    WriteFile(other + "game.bin", std::string(4 * 2352, '\0'));
    std::filesystem::create_symlink(other + "game.bin", sheets + "link.bin");
    std::filesystem::create_symlink(other, sheets + "linked");
    std::filesystem::create_symlink(other + "gone.bin", sheets + "dangling.bin");
    struct Case { std::string fileName; bool isFound; };
    const Case cases[] = {
        {other + "game.bin", true},
        {other + "GAME.BIN", true},
        {"../other/game.bin", true},
        {"..\\other\\game.bin", true},
        {"link.bin", true},
        {"linked/game.bin", true},
        {"dangling.bin", false},
        {"cd", false},
        {other, false},
        {"game.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        std::filesystem::remove(sheets + "toc.bin");
        WriteFile(sheets + "game.cue", "FILE \"" + c.fileName + "\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
        CueSheetState state;
        std::string message;
        CheckCue(state, sheets + "game.cue", [&](const std::string& text) { message = text; });
        EXPECT_EQ(state.CueCheckPassed, c.isFound) << message;
        EXPECT_EQ(RunIn(sheets, "game.cue"), c.isFound ? 0 : 2);
        EXPECT_EQ(ReadFile(sheets + "toc.bin").size(), c.isFound ? 10u : 0u);
    }
}

constexpr char kTrack[] = "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";

// The name a sheet in folder gives an image at path: below the folder by its relative name.
std::string SheetName(const std::string& folder, const std::string& path) {
    return path.starts_with(folder + "/") ? path.substr(folder.size() + 1) : path;
}

// toc.bin is never written over the sheet or the image, whichever other name the sheet or
// the command line gives them: the run is refused before anything is written.
TEST(Gentoc, NeverWritesOverTheSheetOrTheImage) {
    for (const bool isImageKept : {true, false}) {
        for (const FileShape& shape : kFileShapes) {
            if (shape.family != FileShape::kNamesKeptFile && shape.family != FileShape::kKeptInOtherCase) continue;
            SCOPED_TRACE(std::string(isImageKept ? "the image" : "the sheet") + " named toc.bin, given by " + shape.name);
            TempFolder temp;
            WriteFile(temp / "game.bin", std::string(4 * 2352, '\0'));
            WriteFile(temp / "toc.bin", isImageKept ? std::string(4 * 2352, '\0') : "FILE \"game.bin\" BINARY\n" + std::string(kTrack));
            const MadeShape made = shape.Make(temp / (isImageKept ? "image.bin" : "sheet.cue"), temp / "toc.bin");
            std::string sheet = "sheet.cue";
            if (isImageKept) WriteFile(temp / sheet, "FILE \"" + SheetName(temp.path, made.path) + "\" BINARY\n" + kTrack);
            else sheet = made.path;
            const ShapedRun run = RunKeepingFolder(shape, temp.path, {"gentoc", sheet});
            EXPECT_EQ(run.status, 2) << run.err;
            if (std::string_view(shape.name) == "the same name") {
                // Named in the folder the sheet is named in: the current one, or the whole path.
                const std::string toc = isImageKept ? "toc.bin" : temp / "toc.bin";
                EXPECT_EQ(run.err, "gentoc: the TOC file " + toc + " would overwrite " +
                                       (isImageKept ? "the image " : "the sheet ") + toc + " (the same file)\n");
            }
        }
    }
}

// Whatever is at toc.bin that cannot be written stays as it was, and so does a user's
// toc.bin on a full disk or when the sheet is refused; no part of a new one is left.
TEST(Gentoc, WhatIsAtTocBinStaysWhenItCannotBeWritten) {
    for (const FileShape& shape : kFileShapes) {
        if (shape.family == FileShape::kNamesKeptFile || shape.family == FileShape::kKeptInOtherCase) continue;
        SCOPED_TRACE(shape.name);
        TempFolder temp;
        WriteFile(temp / "game.bin", std::string(4 * 2352, '\0'));
        const bool isRefused = shape.family == FileShape::kRefusedRun;
        WriteFile(temp / "game.cue", "FILE \"game.bin\" BINARY\n" + std::string(isRefused ? "" : kTrack));
        const MadeShape made = shape.MakeAtName(temp / "toc.bin");
        EXPECT_EQ(RunKeepingFolder(shape, temp.path, {"gentoc", "game.cue"}).status, 2);
    }
}

}  // namespace
