#include "cd/raw_sector.h"
#include "tests/loader/test_bytes.h"
#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <filesystem>

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const std::string kIso2raw = VESTREL_BINARY_DIR "/bin/iso2raw";

int RunShell(const std::string& command) {
    int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint8_t Bcd(uint32_t value) { return uint8_t(value / 10 << 4 | value % 10); }

TEST(Iso2raw, MakesMode1SectorsThatTurnBackIntoTheIso) {
    TempFolder temp;
    // Three whole sectors and part of a fourth, which is padded with zeros.
    const std::string iso = Bytes(3 * 2048 + 100, 7);
    WriteFile(temp / "game.iso", iso);
    ASSERT_EQ(RunShell("cd '" + temp.path + "' && '" + kIso2raw + "' game.iso game.bin"), 0);
    const std::string raw = ReadFile(temp / "game.bin");
    ASSERT_EQ(raw.size(), 4u * 2352);
    const std::string padded = iso + std::string(2048 - 100, '\0');
    for (uint32_t lba = 0; lba < 4; ++lba) {
        SCOPED_TRACE(lba);
        const auto* sector = reinterpret_cast<const uint8_t*>(raw.data()) + lba * 2352;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector), 12),
                  std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12));
        const uint32_t fad = lba + 150;
        EXPECT_EQ(sector[12], Bcd(fad / 75 / 60));
        EXPECT_EQ(sector[13], Bcd(fad / 75 % 60));
        EXPECT_EQ(sector[14], Bcd(fad % 75));
        EXPECT_EQ(sector[15], 1);
        EXPECT_EQ(raw.substr(lba * 2352 + 16, 2048), padded.substr(lba * 2048, 2048));
        uint32_t edc = sector[2064] | sector[2065] << 8 | sector[2066] << 16 | uint32_t(sector[2067]) << 24;
        EXPECT_EQ(edc, raw_sector::Edc(sector, 2064));
        EXPECT_EQ(raw.substr(lba * 2352 + 2068, 8), std::string(8, '\0'));
    }
    // An outside reader of raw images gives the ISO back.
    WriteFile(temp / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(RunShell("cd '" + temp.path + "' && bchunk game.bin game.cue back >/dev/null"), 0);
    EXPECT_EQ(ReadFile(temp / "back01.iso"), padded);
}

TEST(Iso2raw, RefusesWhatItCannotConvert) {
    TempFolder temp;
    WriteFile(temp / "empty.iso", "");
    WriteFile(temp / "game.iso", Bytes(2048, 1));
    ASSERT_EQ(::mkfifo((temp / "pipe.iso").c_str(), 0600), 0);  // no writer: an open would wait
    struct Case { const char* name; std::string arguments; };
    const Case cases[] = {
        {"no arguments", ""},
        {"one argument", "game.iso"},
        {"missing input", "missing.iso out.bin"},
        {"empty input", "empty.iso out.bin"},
        {"output over the input", "game.iso game.iso"},
        {"output in a missing folder", "game.iso none/out.bin"},
        {"a device as input", "/dev/zero out.bin"},
        {"a named pipe as input", "pipe.iso out.bin"},
        {"a folder as input", ". out.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunShell("cd '" + temp.path + "' && '" + kIso2raw + "' " + c.arguments), 2) << c.name;
        EXPECT_FALSE(std::filesystem::exists(temp / "out.bin")) << c.name;
    }
    EXPECT_EQ(ReadFile(temp / "game.iso"), Bytes(2048, 1));
}

// The image is made under another name and takes the output's name only when whole: an
// existing image is replaced by a new one, and kept as it was when the disk fills first.
TEST(Iso2raw, AnImageThereBeforeIsReplacedOnlyByAWholeOne) {
    TempFolder temp;
    WriteFile(temp / "game.iso", Bytes(2 * 2048, 3));
    struct Case {
        const char* what;
        const char* limit;  // the shell's file size limit, in blocks of 512 bytes
        int status;
        size_t imageSize;   // of game.bin afterwards; 0: the older image, unchanged
    };
    const Case cases[] = {
        {"room for the image", "unlimited", 0, 2 * 2352},
        {"a full disk", "4", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(temp / "game.bin", "an older image");
        // An ignored signal stays ignored in the program the shell starts.
        EXPECT_EQ(RunShell("cd '" + temp.path + "' && trap '' XFSZ && ulimit -f " + c.limit + " && '" + kIso2raw +
                           "' game.iso game.bin"),
                  c.status);
        if (c.imageSize) EXPECT_EQ(std::filesystem::file_size(temp / "game.bin"), c.imageSize);
        else EXPECT_EQ(ReadFile(temp / "game.bin"), "an older image");
        EXPECT_EQ(ListTree(temp.path), "game.bin\ngame.iso\n");  // no part of an image left
    }
}

// The output against every shape of the table: another name of the input is refused before
// anything is written, naming both; a name that cannot be written, a full disk and a refused
// run leave what was there as it was and no part of an image.
TEST(Iso2raw, LeavesTheInputAndWhatWasAtTheOutputsNameAsTheyWere) {
    for (const FileShape& shape : kFileShapes) {
        SCOPED_TRACE(shape.name);
        TempFolder temp;
        // A refused run: an input that is empty.
        WriteFile(temp / "game.iso", shape.family == FileShape::kRefusedRun ? "" : Bytes(2 * 2048, 3));
        const MadeShape made = shape.Make(temp / "game.bin", temp / "game.iso");
        const ShapedRun run = RunKeepingFolder(shape, temp.path, {"iso2raw", "game.iso", made.path});
        // Names are taken as given: one in other letters is another file.
        EXPECT_EQ(run.status, shape.family == FileShape::kKeptInOtherCase ? 0 : 2) << run.err;
        if (shape.family == FileShape::kNamesKeptFile) {
            EXPECT_EQ(run.err, "iso2raw: the output " + made.path + " would overwrite the input game.iso (the same file)\n");
        }
    }
}

}  // namespace
