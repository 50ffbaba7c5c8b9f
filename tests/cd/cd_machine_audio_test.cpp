// The whole machine plays CD audio: our boot image plays track 2 of the tone disc through
// the CD block's registers, and vestrel-headless --wav records it. It runs as its own CTest
// test (cd.machine_plays_track_2), which gives the programs' paths.
#include "tests/sound/tone_measure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFrames = 240;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(MachineCdAudio, DISABLED_Track2PlaysItsToneThroughTheCdBlock) {
    const std::string headless = Environment("VESTREL_HEADLESS"), boot = Environment("VESTREL_CD_PLAY_BOOT"),
                      disc = Environment("VESTREL_TONE_DISC");
    ASSERT_FALSE(headless.empty() || boot.empty() || disc.empty());
    const std::string wavPath = (std::filesystem::temp_directory_path() /
                                 ("vestrel-cd-audio-" + std::to_string(::getpid()) + ".wav"))
                                    .string();
    const std::string command = "env -u VESTREL_WINDIR " + headless + " --bios " + boot + " --image " + disc +
                                "/tone.bin --toc " + disc + "/tone.toc --frames " + std::to_string(kFrames) +
                                " --wav " + wavPath + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(wavPath, wav, error)) << error;
    std::filesystem::remove(wavPath);
    ASSERT_EQ(wav.samples.size(), 2u * 22050 * kFrames / 60);
    // The last two seconds are inside the five-second track.
    const Tone tone = MeasureTone(wav, wav.samples.size() / 2 - 2 * 22050);
    EXPECT_NEAR(tone.frequency, 440.0, 4.4);
    EXPECT_GT(tone.leftLevel, -20.0);
}

}  // namespace
