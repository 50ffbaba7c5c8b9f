// sound-mix: how fast the mixer makes output, as a multiple of real time.
//
// A headless device mixes 10 s of output (22,050 Hz stereo) from looping 16-bit mono voices
// of different lengths, each at its own frequency, volume and pan, best of kRuns runs:
//   1 voice     the baseline measured in this run;
//   32 voices   every SCSP slot playing at once: the case the goal is set for (at least 500
//               times real time).
#include "platform/headless_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr double kOutputSeconds = 10.0;
constexpr uint32_t kBlockFrames = 512;
constexpr int kRuns = 5;

std::vector<AudioBuffer*> StartVoices(AudioDevice& device, int count) {
    std::vector<AudioBuffer*> voices;
    const AudioFormat format = PcmFormat(1, 22050);
    for (int i = 0; i < count; ++i) {
        const uint32_t frames = 500 + 97 * uint32_t(i);
        AudioBufferDescription description;
        description.flags = kAudioBufferFrequencyControl | kAudioBufferPanControl | kAudioBufferVolumeControl;
        description.bytes = 2 * frames;
        description.format = &format;
        AudioBuffer* voice = nullptr;
        if (device.CreateSoundBuffer(description, &voice) != kAudioOk) break;
        AudioLock lock;
        voice->Lock(0, 0, &lock, kAudioLockEntireBuffer);
        auto* samples = static_cast<int16_t*>(lock.first);
        for (uint32_t k = 0; k < frames; ++k)
            samples[k] = int16_t(std::lround(1000 * std::sin(2 * std::numbers::pi * 3 * k / frames)));
        voice->Unlock(lock);
        voice->SetFrequency(8000 + 2900 * uint32_t(i));
        voice->SetVolume(-100 * (i % 7));
        voice->SetPan(-3000 + 200 * i);
        voice->Play(kAudioPlayLooping);
        voices.push_back(voice);
    }
    return voices;
}

// Seconds of host time to mix kOutputSeconds of output with count voices.
double MixSeconds(int count, int& started) {
    HeadlessAudio audio;
    AudioDevice* device = nullptr;
    audio.CreateDevice(&device);
    device->SetCooperativeLevel(nullptr, kAudioPriority);
    std::vector<AudioBuffer*> voices = StartVoices(*device, count);
    started = int(voices.size());
    std::vector<int16_t> out(2 * kBlockFrames);
    const uint32_t frames = uint32_t(kOutputSeconds * kAudioOutputRate);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t done = 0; done < frames; done += kBlockFrames)
        device->Mix(out.data(), std::min(kBlockFrames, frames - done));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (AudioBuffer* voice : voices) voice->Release();
    device->Release();
    return seconds;
}

double BestRealTimeMultiple(int count, int& started) {
    double best = 0;
    for (int run = 0; run < kRuns; ++run) best = std::max(best, kOutputSeconds / MixSeconds(count, started));
    return best;
}

}  // namespace

int main() {
    std::printf("sound-mix: %.0f s of 22,050 Hz stereo output in blocks of %u frames, best of %d runs\n",
                kOutputSeconds, kBlockFrames, kRuns);
    int started = 0;
    const double baseline = BestRealTimeMultiple(1, started);
    std::printf("  %2d voice   %9.1fx real time\n", started, baseline);
    const double full = BestRealTimeMultiple(32, started);
    std::printf("  %2d voices  %9.1fx real time  %.2fx the time per voice of the 1-voice run\n", started, full,
                baseline / full / started);
    std::printf("goal: 32 voices at least 500x real time: %.1fx, %s\n", full, full >= 500 ? "met" : "NOT met");
    return started == 32 ? 0 : 1;
}
