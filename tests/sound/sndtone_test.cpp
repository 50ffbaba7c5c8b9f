#include "platform/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Tone {
    double frequency = 0;  // of the left channel, by its rising zero crossings
    double leftLevel = 0;  // RMS in dB of full scale
    double rightLevel = 0;
};

double RmsDecibels(const std::vector<int16_t>& samples, int channel) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = channel; i < samples.size(); i += 2, ++count) sum += double(samples[i]) * samples[i];
    return 10 * std::log10(sum / double(count) / (32768.0 * 32768.0));
}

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
    EXPECT_EQ(wav.samples.size(), 2u * 44100);

    Tone tone;
    tone.leftLevel = RmsDecibels(wav.samples, 0);
    tone.rightLevel = RmsDecibels(wav.samples, 1);
    // Crossing times interpolated between the two samples around them.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 2; i < wav.samples.size(); i += 2) {
        const double before = wav.samples[i - 2], after = wav.samples[i];
        if (before < 0 && after >= 0) {
            const double time = double(i / 2 - 1) + before / (before - after);
            if (first < 0) first = time;
            last = time;
            ++crossings;
        }
    }
    if (crossings > 1) tone.frequency = (crossings - 1) / ((last - first) / 22050.0);
    return tone;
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
