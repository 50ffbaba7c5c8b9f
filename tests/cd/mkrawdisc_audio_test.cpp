// mkrawdisc --audio takes the samples of a WAVE file of CD sound (16-bit stereo PCM at
// 44,100 Hz) and refuses any other file with the reason and status 2, leaving no output.
#include "tests/cd/mkrawdisc_wave.h"
#include "tests/headless/program_run.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace mkrawdisc_wave;

// Byte i is i * 7 + 1 cut to 8 bits: 1, 8, 15 and so on. As 7 is odd, the pattern takes all 256
// values before it repeats, so samples moved by a few bytes no longer compare equal.
std::string Samples(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += char(i * 7 + 1);
    return bytes;
}

class MkrawdiscAudio : public ::testing::Test {
protected:
    // One sector of 2,048 bytes of user data, so the data track takes just the first raw sector of
    // the image and the audio starts at byte 2352.
    MkrawdiscAudio() { WriteFile(folder / "data.iso", std::string(2048, 'i')); }

    // Each call writes over track.wav and names the same outputs, so a test that calls it
    // repeatedly sees whatever an earlier run left in the folder.
    ProgramRun Make(const std::string& wave) {
        WriteFile(folder / "track.wav", wave);
        return RunProgram({"mkrawdisc", "--iso", folder / "data.iso", "--audio", folder / "track.wav", "--image",
                           folder / "disc.bin", "--toc", folder / "disc.toc"},
                          {}, folder.path, folder / "errors");
    }

    TempFolder folder;
};

// The data chunk's bytes become the track, padded with zeros to a whole sector; other chunks,
// an odd-sized one with its pad byte among them, are passed over.
TEST_F(MkrawdiscAudio, TheDataChunkBecomesTheTrack) {
    // One whole sector and two frames of 4 bytes, which forces a second, mostly padded audio
    // sector.
    const std::string samples = Samples(2352 + 8);
    const ProgramRun run =
        Make(Riff(Chunk("LIST", "odd") + FormatChunk({}) + Chunk("fact", "abcd") + Chunk("data", samples) +
                  Chunk("id3 ", "after")));
    ASSERT_TRUE(run.hasExited && run.status == 0) << run.err;
    const std::string image = ReadFile(folder / "disc.bin");
    // One data sector and two audio sectors. It must be an ASSERT, since substr below throws when
    // its start lies beyond the end of the image.
    ASSERT_EQ(image.size(), 3u * 2352);
    EXPECT_EQ(image.substr(2352, samples.size()), samples);
    // The samples end at 2352 + 2360 = 4712, and the remaining 7056 - 4712 = 2344 bytes are the
    // padding.
    EXPECT_EQ(image.substr(2352 + samples.size()), std::string(2352 - 8, '\0'));
}

TEST_F(MkrawdiscAudio, AnythingButCdSoundIsRefusedWithItsReason) {
    // 16 bytes are whole frames at 1, 2, 4 or 8 bytes each, so a leftover part of a frame cannot
    // be what refuses these cases; the 24-bit case takes 12 bytes for its frames of 6.
    const std::string frames = Samples(16);
    struct Case { const char* what; std::string wave; std::string reason; };
    // Order counts: a data chunk ahead of the format chunk is reported as missing. The short data
    // chunk declares 2,352 bytes and brings 16. The short header passes its length of 10 because
    // the string would otherwise end at its first zero byte.
    const Case cases[] = {
        {"8-bit mono", Riff(FormatChunk({.channels = 1, .rate = 22050, .bits = 8, .frameBytes = 1}) + Chunk("data", frames)),
         "holds 8-bit PCM in 1 channel at 22050 Hz"},
        {"mono", Riff(FormatChunk({.channels = 1, .frameBytes = 2}) + Chunk("data", frames)),
         "holds 16-bit PCM in 1 channel at 44100 Hz"},
        {"48 kHz", Riff(FormatChunk({.rate = 48000}) + Chunk("data", frames)), "holds 16-bit PCM in 2 channels at 48000 Hz"},
        {"24-bit", Riff(FormatChunk({.bits = 24, .frameBytes = 6}) + Chunk("data", Samples(12))),
         "holds 24-bit PCM in 2 channels at 44100 Hz"},
        {"float", Riff(FormatChunk({.format = 3, .bits = 32, .frameBytes = 8}) + Chunk("data", frames)),
         "holds samples of format 3 (not PCM) in 2 channels at 44100 Hz"},
        {"frames of 2 bytes", Riff(FormatChunk({.frameBytes = 2}) + Chunk("data", frames)), "gives 2 bytes a frame, not 4"},
        {"a part of a frame", Riff(FormatChunk({}) + Chunk("data", Samples(6))),
         "has 6 bytes of samples, not whole frames of 4"},
        {"no samples", Riff(FormatChunk({}) + Chunk("data", "")), "holds no samples"},
        {"no data chunk", Riff(FormatChunk({}) + Chunk("LIST", "info")), "has no data chunk"},
        {"data before the format", Riff(Chunk("data", frames) + FormatChunk({})), "has no data chunk"},
        {"no format chunk", Riff(Chunk("data", frames)), "has no format chunk"},
        {"short data chunk", Riff(FormatChunk({})) + "data" + Little(2352, 4) + frames, "ends inside a chunk"},
        {"short header", std::string("RIFF\x24\0\0\0WA", 10), "is no WAV file"},
        {"short format chunk", Riff(Chunk("fmt ", std::string(14, '\1')) + Chunk("data", frames)),
         "has a format chunk of 14 bytes, fewer than 16"},
        {"raw samples", frames, "is no WAV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = Make(c.wave);
        EXPECT_TRUE(run.hasExited && run.status == 2);
        EXPECT_NE(run.err.find("mkrawdisc: " + (folder / "track.wav") + " " + c.reason), std::string::npos) << run.err;
        // The fixture never creates the outputs itself, so a file found here comes from this run
        // or an earlier case.
        EXPECT_FALSE(std::filesystem::exists(folder / "disc.bin"));
        EXPECT_FALSE(std::filesystem::exists(folder / "disc.toc"));
    }
}

}  // namespace
