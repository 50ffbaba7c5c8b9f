// Every tool's outputs, and the settings writer, against the names a writer must serve
// (kOutputShapes): a long name, a strict umask, a user's file with an access list and an
// attribute, another file system are written, with the modes and attributes they must have;
// an append-only folder, an immutable file and a link to a file elsewhere are refused with
// the reason, and every file stays as it was.
#include "platform/profile.h"

#include "tests/file_shapes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const std::string kBootImage = VESTREL_BINARY_DIR "/boot/vestrel-boot.bin";

// A writer: makes its inputs in folder (beside out, the name of the shape's output, when
// the writer has a fixed output name) and writes out; true when it wrote, with its refusal
// in `refusal` otherwise.
struct Writer {
    const char* name;
    const char* fixedName;  // the only output name the writer takes, or null
    std::function<bool(const std::string& folder, const std::string& out, std::string& refusal)> write;
};

bool RunTool(const std::string& folder, std::vector<std::string> arguments, std::string& refusal) {
    static const FileShape kPlainRun = {"a plain run", FileShape::kRefusedRun, nullptr};
    const ShapedRun run = RunUnderShape(kPlainRun, folder, std::move(arguments));
    refusal = run.err;
    return run.status == 0;
}

const Writer kWriters[] = {
    {"gentoc", "toc.bin",
     [](const std::string& folder, const std::string& out, std::string& refusal) {
         const std::string sheetFolder = file_shapes::FolderOf(out);
         WriteFile(sheetFolder + "/game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
         WriteFile(sheetFolder + "/game.bin", std::string(2352, 'g'));
         return RunTool(folder, {"gentoc", sheetFolder + "/game.cue"}, refusal);
     }},
    {"iso2raw", nullptr,
     [](const std::string& folder, const std::string& out, std::string& refusal) {
         return RunTool(folder, {"iso2raw", folder + "/in/game.iso", out}, refusal);
     }},
    {"mkrawdisc --image", nullptr,
     [](const std::string& folder, const std::string& out, std::string& refusal) {
         return RunTool(folder, {"mkrawdisc", "--iso", folder + "/in/game.iso", "--image", out, "--toc", folder + "/in/new.toc"},
                        refusal);
     }},
    {"mkrawdisc --toc", nullptr,
     [](const std::string& folder, const std::string& out, std::string& refusal) {
         return RunTool(folder, {"mkrawdisc", "--iso", folder + "/in/game.iso", "--image", folder + "/in/new.bin", "--toc", out},
                        refusal);
     }},
    {"vestrel-headless --wav", nullptr,
     [](const std::string& folder, const std::string& out, std::string& refusal) {
         return RunTool(folder, {"vestrel-headless", "--bios", kBootImage, "--frames", "1", "--wav", out}, refusal);
     }},
    {"vestrel-headless --screenshot", nullptr,
     [](const std::string& folder, const std::string& out, std::string& refusal) {
         return RunTool(folder, {"vestrel-headless", "--bios", kBootImage, "--frames", "3", "--screenshot", out}, refusal);
     }},
    {"the settings writer", nullptr,
     [](const std::string&, const std::string& out, std::string& refusal) {
         const bool isWritten = WriteIniText(out, "BASEINFO", "AREA", "1");
         refusal = IniError();
         return isWritten;
     }},
};

TEST(OutputShapes, EveryWriterServesEveryShape) {
    const ScopedVariable noWindowsFolder("VESTREL_WINDIR", nullptr);
    for (const Writer& writer : kWriters) {
        for (const OutputShape& shape : kOutputShapes) {
            SCOPED_TRACE(std::string(writer.name) + " at " + shape.name);
            TempFolder folder;
            std::filesystem::create_directories(folder / "in");
            WriteFile(folder / "in/game.iso", std::string(2048, 'i'));
            const std::string place = folder / (writer.fixedName ? writer.fixedName : "out.bin");
            const MadeOutputShape made = shape.Make(place);
            if (!made.unsupported.empty()) {
                std::printf("skipped %s at %s: %s\n", writer.name, shape.name, made.unsupported.c_str());
                continue;
            }
            // A writer with one output name takes only shapes made at that name.
            if (writer.fixedName && file_shapes::NameOf(made.path) != writer.fixedName) continue;
            // The settings file is the one a link names: it is written there, the link kept.
            const bool isLinkFollowed =
                std::string_view(writer.name) == "the settings writer" && std::filesystem::is_symlink(made.path);
            const FolderSnapshot before = SnapshotOf(folder.path);
            bool isWritten = false;
            std::string refusal;
            WithUmask(shape.umask, [&] { isWritten = writer.write(folder.path, made.path, refusal); });
            const FolderSnapshot after = SnapshotOf(folder.path);
            if (isLinkFollowed) {
                EXPECT_TRUE(isWritten) << refusal;
                EXPECT_TRUE(std::filesystem::is_symlink(made.path));
                continue;
            }
            if (writer.fixedName && shape.family == OutputShape::kRefused) {
                // The inputs beside the output are the run's own, made by the writer.
                EXPECT_FALSE(isWritten);
                EXPECT_NE(refusal.find(file_shapes::NameOf(made.path)), std::string::npos) << refusal;
                EXPECT_EQ(LostOrChanged(before, after), "");
                continue;
            }
            ExpectOutputShapeServed(shape, made, isWritten, refusal, before, after);
        }
    }
}

}  // namespace
