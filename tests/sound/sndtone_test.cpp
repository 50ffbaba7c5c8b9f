/*
 * Runs the sndtone program as a separate process and measures the WAV file it writes, so the
 * checks reach from the command line to the samples. Render is the shared path: it builds the
 * command, checks the file's format and returns the measured tone. The tests then compare
 * frequency with the request, and levels between runs or channels.
 */
#include "tests/sound/tone_measure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Renders a tone with sndtone and measures it.
Tone Render(const std::string& arguments) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("sndtone-" + std::to_string(::getpid()) + ".wav")).string();
    const std::string command = std::string(VESTREL_BINARY_DIR) + "/bin/sndtone --seconds 2 " + arguments + " --out " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    WavData wav;
    std::string error;
    EXPECT_TRUE(ReadWavFile(path, wav, error)) << error;
    std::filesystem::remove(path);
    EXPECT_EQ(wav.samplesPerSecond, 22050u);
    // 2 seconds x 22,050 frames x 2 channels = 88,200 samples.
    EXPECT_EQ(wav.samples.size(), 2u * 44100);
    return MeasureTone(wav);
}

TEST(Sndtone, FrequencyWithinTwoPercent) {
    for (double frequency : {1000.0, 440.0, 2750.0}) {
        const Tone tone = Render("--freq " + std::to_string(frequency));
        EXPECT_NEAR(tone.frequency, frequency, frequency * 0.02) << frequency;
    }
}

TEST(Sndtone, VolumeStepOfMinus600IsMinusSixDecibels) {
    const Tone full = Render("--volume 0");
    const Tone step = Render("--volume -600");
    // Volume counts hundredths of a decibel, so -600 must lower both channels by 6 dB.
    EXPECT_NEAR(step.leftLevel - full.leftLevel, -6.0, 0.3);
    EXPECT_NEAR(step.rightLevel - full.rightLevel, -6.0, 0.3);
    EXPECT_NEAR(full.leftLevel, full.rightLevel, 0.01);
}

TEST(Sndtone, PanOf1500PutsTheLeftChannel15DecibelsBelowTheRight) {
    const Tone right = Render("--pan 1500");
    EXPECT_NEAR(right.leftLevel - right.rightLevel, -15.0, 0.3);
    const Tone left = Render("--pan -1500");
    EXPECT_NEAR(left.rightLevel - left.leftLevel, -15.0, 0.3);
}

}  // namespace
