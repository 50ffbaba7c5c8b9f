#pragma once

#include "platform/wav_file.h"

#include <cmath>
#include <vector>

// What a test measures of a stereo tone.
struct Tone {
    double frequency = 0;  // of the left channel, by its rising zero crossings
    double leftLevel = 0;  // RMS in dB of full scale
    double rightLevel = 0;
};

inline double RmsDecibels(const std::vector<int16_t>& samples, int channel, size_t firstFrame = 0) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 2 * firstFrame + channel; i < samples.size(); i += 2, ++count) sum += double(samples[i]) * samples[i];
    return 10 * std::log10(sum / double(count) / (32768.0 * 32768.0));
}

// The tone from firstFrame on; the crossing times are interpolated between the two samples
// around them.
inline Tone MeasureTone(const WavData& wav, size_t firstFrame = 0) {
    Tone tone;
    tone.leftLevel = RmsDecibels(wav.samples, 0, firstFrame);
    tone.rightLevel = RmsDecibels(wav.samples, 1, firstFrame);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 2 * firstFrame + 2; i < wav.samples.size(); i += 2) {
        const double before = wav.samples[i - 2], after = wav.samples[i];
        if (before < 0 && after >= 0) {
            const double time = double(i / 2 - 1) + before / (before - after);
            if (first < 0) first = time;
            last = time;
            ++crossings;
        }
    }
    if (crossings > 1) tone.frequency = (crossings - 1) / ((last - first) / double(wav.samplesPerSecond));
    return tone;
}
