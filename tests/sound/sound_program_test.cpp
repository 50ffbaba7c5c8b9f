// The whole machine makes sound: our boot image starts the 68000 sound program through SNDON,
// and vestrel-headless --wav records what it plays.
#include "tests/sound/tone_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFrames = 120;

// The program's voice: 32 samples of a sine with amplitude 16,384 looped at OCT 0, FNS 0
// (44,100 Hz), TL 0x10 (-6 dB by the TL table), master volume MVOL 12 (300 x 12 - 4,500 =
// -9 dB), centred.
constexpr double kToneFrequency = 44100.0 / 32;
const double kToneLevel = 20 * std::log10(16384.0 / 32768.0 / std::sqrt(2.0)) - 6.0 - 9.0;

TEST(SoundProgram, TheBootImagePlaysItsLoopedSineThroughTheWholeMachine) {
    for (const char* engine : {"recompiler", "interpreter"}) {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("vestrel-sound-" + std::to_string(::getpid()) + "-" + engine + ".wav"))
                                     .string();
        const std::string command = std::string("env -u VESTREL_WINDIR ") + VESTREL_BINARY_DIR +
                                    "/bin/vestrel-headless --bios " + VESTREL_BINARY_DIR +
                                    "/boot/vestrel-boot.bin --frames " + std::to_string(kFrames) +
                                    " --engine " + engine + " --wav " + path + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        WavData wav;
        std::string error;
        ASSERT_TRUE(ReadWavFile(path, wav, error)) << error;
        std::filesystem::remove(path);
        EXPECT_EQ(wav.channels, 2) << engine;
        EXPECT_EQ(wav.samplesPerSecond, 22050u) << engine;
        ASSERT_EQ(wav.samples.size(), 2u * 22050 * kFrames / 60) << engine;

        // Silent until the image reaches its sound item; the last second plays the tone.
        EXPECT_EQ(wav.samples[0], 0) << engine;
        const Tone tone = MeasureTone(wav, wav.samples.size() / 2 - 22050);
        EXPECT_NEAR(tone.frequency, kToneFrequency, kToneFrequency * 0.02) << engine;
        EXPECT_NEAR(tone.leftLevel, kToneLevel, 0.3) << engine;
        EXPECT_NEAR(tone.rightLevel, kToneLevel, 0.3) << engine;
    }
}

}  // namespace
