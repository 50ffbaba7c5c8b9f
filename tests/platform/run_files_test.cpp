#include "platform/run_files.h"

#include "platform/files.h"

#include "tests/file_shapes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// An output is refused when it is another name of a file the run uses, whatever the shape of
// that name, and when it can hold no regular file; a file the run finds whatever the case of
// its name is also one in other letters. Every refusal names both files.
TEST(RunFiles, RefusesAnOutputThatIsAnotherFileOfTheRun) {
    for (const RunFiles::Lookup lookup : {RunFiles::Lookup::kExact, RunFiles::Lookup::kAnyCase}) {
        for (const FileShape& shape : kFileShapes) {
            SCOPED_TRACE(std::string(shape.name) + (lookup == RunFiles::Lookup::kAnyCase ? ", found in any case" : ""));
            TempFolder folder;
            const ScopedCurrentFolder current(folder.path);
            const MadeShape made = shape.Make(folder / "out.bin", folder / "game.iso");
            RunFiles files;
            files.Uses("--iso", folder / "game.iso", lookup);
            files.Writes("--image", made.path);
            const std::string problem = files.Problem();
            switch (shape.family) {
            case FileShape::kNamesKeptFile:
                EXPECT_EQ(problem, "--image " + made.path + " would overwrite --iso " + folder / "game.iso" +
                                       " (the same file)");
                break;
            case FileShape::kKeptInOtherCase:
                EXPECT_EQ(problem.empty(), lookup == RunFiles::Lookup::kExact) << problem;
                break;
            case FileShape::kUnusable:
                EXPECT_EQ(problem, "--image: " + OutputFileProblem(made.path));
                EXPECT_NE(problem, "--image: ");
                break;
            default: EXPECT_EQ(problem, "");
            }
        }
    }
}

// Outputs that are not there yet are one file when they name one place, and a file the run
// will make is one with an output that names its place.
TEST(RunFiles, TellsFilesNotThereYetByTheirPlace) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_directory_symlink(folder / "sub", folder / "link");
    struct Case { std::string used, first, second; bool isSame; } cases[] = {
        {"", folder / "new.wav", folder / "sub/../new.wav", true},
        {"", folder / "sub/new.wav", folder / "link/new.wav", true},
        {"", folder / "new.wav", folder / "new.png", false},
        {folder / "SMEM.BIN", folder / "./SMEM.BIN", "", true},
        {folder / "SMEM.BIN", folder / "smem.bin", "", true},  // found in any case
        {folder / "SMEM.BIN", folder / "sub/SMEM.BIN", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second + " " + c.used);
        RunFiles files;
        if (!c.used.empty()) files.Uses("the user folder's", c.used, RunFiles::Lookup::kAnyCase);
        files.Writes("--wav", c.first);
        if (!c.second.empty()) files.Writes("--screenshot", c.second);
        EXPECT_EQ(!files.Problem().empty(), c.isSame) << files.Problem();
    }
}

}  // namespace
