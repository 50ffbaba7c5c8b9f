// mkrawdisc's outputs against every shape of the table: an output that is another name of an
// input or of the other output is refused before anything is written, naming both; one that
// cannot be written, a full disk and a refused run leave every file that was there as it was
// and no part of a new one.
#include "tests/cd/mkrawdisc_wave.h"
#include "tests/file_shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mkrawdisc_wave;

// A WAVE file of CD sound with one frame of samples; other channels make it one mkrawdisc refuses.
std::string Wave(uint16_t channels = 2) {
    return Riff(FormatChunk({.channels = channels, .frameBytes = uint16_t(2 * channels)}) +
                Chunk("data", std::string(2 * channels, '\x11')));
}

// A folder holding the run's inputs, data.iso and track.wav; for a refused run the WAVE
// file is no CD sound.
void MakeInputs(const TempFolder& folder, const FileShape& shape) {
    WriteFile(folder / "data.iso", std::string(2048, 'i'));
    WriteFile(folder / "track.wav", Wave(shape.family == FileShape::kRefusedRun ? 1 : 2));
}

ShapedRun Make(const TempFolder& folder, const FileShape& shape, const std::string& image, const std::string& toc) {
    return RunKeepingFolder(shape, folder.path,
                            {"mkrawdisc", "--iso", "data.iso", "--audio", "track.wav", "--image", image, "--toc", toc});
}

TEST(MkrawdiscOutputs, AnOutputNamingAnotherFileOfTheRunIsRefused) {
    struct Pair { const char* output; const char* kept; const char* keptOption; };
    const Pair pairs[] = {
        {"--image", "data.iso", "--iso"},
        {"--image", "track.wav", "--audio"},
        {"--toc", "data.iso", "--iso"},
        {"--image", "disc.toc", "--toc"},
    };
    for (const Pair& pair : pairs) {
        for (const FileShape& shape : kFileShapes) {
            const bool isTocKept = std::string_view(pair.keptOption) == "--toc";
            // A TOC in other letters is the run's own output, which it writes.
            if (shape.family != FileShape::kNamesKeptFile && (shape.family != FileShape::kKeptInOtherCase || isTocKept))
                continue;
            SCOPED_TRACE(std::string(pair.output) + " naming " + pair.keptOption + " by " + shape.name);
            TempFolder folder;
            MakeInputs(folder, shape);
            const MadeShape made = shape.Make(folder / "out.bin", folder / pair.kept);
            const bool isImage = std::string_view(pair.output) == "--image";
            const std::string tocName = isTocKept ? "disc.toc" : "new.toc";
            const ShapedRun run = Make(folder, shape, isImage ? made.path : "new.bin", isImage ? tocName : made.path);
            // Names are taken as given: one in other letters is another file.
            EXPECT_EQ(run.status, shape.family == FileShape::kKeptInOtherCase ? 0 : 2) << run.err;
            if (shape.family == FileShape::kKeptInOtherCase) continue;
            const std::string clash = isTocKept
                                          ? "--image " + made.path + " and --toc disc.toc name the same file"
                                          : std::string(pair.output) + " " + made.path + " would overwrite " +
                                                pair.keptOption + " " + pair.kept + " (the same file)";
            EXPECT_EQ(run.err, "mkrawdisc: " + clash + "\n");
        }
    }
}

TEST(MkrawdiscOutputs, WhatWasAtAnOutputsNameStaysWhenTheRunCannotWriteIt) {
    for (const char* output : {"--image", "--toc"}) {
        for (const FileShape& shape : kFileShapes) {
            if (shape.family == FileShape::kNamesKeptFile || shape.family == FileShape::kKeptInOtherCase) continue;
            SCOPED_TRACE(std::string(output) + " at " + shape.name);
            TempFolder folder;
            MakeInputs(folder, shape);
            const MadeShape made = shape.Make(folder / "out.bin", folder / "data.iso");
            const bool isImage = std::string_view(output) == "--image";
            const ShapedRun run = Make(folder, shape, isImage ? made.path : "new.bin", isImage ? "new.toc" : made.path);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find("mkrawdisc: "), std::string::npos);
        }
    }
}

}  // namespace
