// The whole machine plays CD audio: our boot image plays track 2 of the tone disc through
// the CD block's registers, and vestrel-headless --wav records it.
#include "tests/headless/program_run.h"
#include "tests/platform/temp_folder.h"
#include "tests/sound/tone_measure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kFrames = 240;

TEST(MachineCdAudio, Track2PlaysItsToneThroughTheCdBlock) {
#ifndef VESTREL_TONE_DISC_DIR
    GTEST_SKIP() << "this build takes its test disc from another build and makes no tone disc";
#else
    TempFolder folder;
    const std::string disc = VESTREL_TONE_DISC_DIR, wavPath = folder / "track2.wav";
    const ProgramRun run = RunProgram({"vestrel-headless", "--bios", VESTREL_CD_PLAY_BOOT, "--image", disc + "/tone.bin",
                                       "--toc", disc + "/tone.toc", "--frames", std::to_string(kFrames), "--wav", wavPath},
                                      {"VESTREL_WINDIR"}, folder.path, folder / "errors");
    ASSERT_TRUE(run.hasExited && run.status == 0) << run.err;
    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(wavPath, wav, error)) << error;
    ASSERT_EQ(wav.samples.size(), 2u * 22050 * kFrames / 60);
    // The last two seconds are inside the five-second track.
    const Tone tone = MeasureTone(wav, wav.samples.size() / 2 - 2 * 22050);
    EXPECT_NEAR(tone.frequency, 440.0, 4.4);
    EXPECT_GT(tone.leftLevel, -20.0);
#endif
}

}  // namespace
