// sndtone [--freq HZ] [--volume V] [--pan P] [--seconds S] (--out FILE | --sdl)
//
// Plays a sine tone through the sound output: one looping voice holding a single cycle,
// played at the rate that gives the frequency (1,000 Hz by default), with the voice volume
// and pan in hundredths of a decibel (0 and 0 by default) for S seconds (1 by default).
// --out renders it headless into a 22,050 Hz 16-bit stereo WAV file; --sdl plays it on the
// SDL2 audio device in real time.
//
// Exit status: 0, 1 when the output cannot be opened or written, 2 for a bad command line.
#include "platform/clock.h"
#include "platform/headless_audio.h"
#include "sound/sound_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: sndtone [--freq HZ] [--volume V] [--pan P] [--seconds S] (--out FILE | --sdl)\n";

struct Options {
    double frequency = 1000;
    long volume = 0;
    long pan = 0;
    double seconds = 1;
    std::string outPath;
    bool usesSdl = false;
};

bool ParseDouble(const std::string& text, double low, double high, double& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool ParseLong(const std::string& text, long low, long high, long& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--sdl") {
            options.usesSdl = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = option == "--freq" || option == "--volume" || option == "--pan" || option == "--seconds" ||
                            option == "--out"
                        ? option + " needs a value"
                        : "unknown option " + option;
            return false;
        }
        const std::string value = argv[++i];
        bool isValid = true;
        if (option == "--freq") isValid = ParseDouble(value, 1, 10000, options.frequency);
        else if (option == "--volume") isValid = ParseLong(value, kAudioSilence, 0, options.volume);
        else if (option == "--pan") isValid = ParseLong(value, kAudioPanLeft, kAudioPanRight, options.pan);
        else if (option == "--seconds") isValid = ParseDouble(value, 0, 3600, options.seconds);
        else if (option == "--out") options.outPath = value;
        else {
            error = "unknown option " + option;
            return false;
        }
        if (!isValid) {
            error = "bad value for " + option + ": " + value;
            return false;
        }
    }
    if (options.usesSdl == !options.outPath.empty()) {
        error = "give either --out FILE or --sdl";
        return false;
    }
    return true;
}

// One cycle of the sine in as many samples (a power of two, 8 to 256) as the voice's highest
// rate allows at this frequency.
std::vector<uint16_t> SineCycle(double frequency) {
    uint32_t length = 256;
    while (length > 8 && frequency * length > kAudioMaxFrequency) length /= 2;
    std::vector<uint16_t> cycle(length);
    for (uint32_t i = 0; i < length; ++i)
        cycle[i] = uint16_t(int16_t(std::lround(16384 * std::sin(2 * std::numbers::pi * i / length))));
    return cycle;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "sndtone: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "sndtone: %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    HeadlessAudio headless;
    SoundOutput output(options.usesSdl ? SdlAudioSystem() : static_cast<AudioSystem&>(headless));
    if (output.Init(nullptr) != 0) return Fail("no sound device could be opened");
    if (!options.usesSdl && !headless.OpenWav(options.outPath, error)) return Fail(error);

    const std::vector<uint16_t> cycle = SineCycle(options.frequency);
    const uint32_t rate = uint32_t(std::lround(options.frequency * double(cycle.size())));
    const int32_t result = output.LoadVoice16(0, cycle.data(), uint32_t(2 * cycle.size()), rate,
                                              int32_t(options.pan), int32_t(options.volume), SoundOutput::kNormalLoop);
    if (result != kAudioOk) {
        char text[64];
        std::snprintf(text, sizeof text, "the tone's voice cannot play (result 0x%08X)", uint32_t(result));
        return Fail(text);
    }

    const uint32_t frames = uint32_t(std::lround(options.seconds * kAudioOutputRate));
    if (options.usesSdl) {
        SleepMilliseconds(int(std::lround(options.seconds * 1000)));
        return 0;
    }
    for (uint32_t done = 0; done < frames;) {
        const uint32_t block = std::min<uint32_t>(frames - done, kAudioOutputRate);
        headless.Render(block);
        done += block;
    }
    if (!headless.CloseWav(error)) return Fail(error);
    return 0;
}
