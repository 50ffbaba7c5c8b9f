#pragma once

#include "platform/audio_mixer.h"
#include "platform/wav_file.h"

#include <string>
#include <vector>

// Faults a headless run can inject into the mixer, to reach the failure paths of its users.
struct AudioFaults {
    bool failsDeviceCreation = false;
    bool failsCooperativeLevel = false;
    bool refusesHardwareBuffers = false;  // buffers in sound-card memory cannot be created
    int failingLocks = 0;                 // so many of the next locks fail
};

// The headless back end: one device, mixed only when asked (so runs are deterministic), its
// output kept in memory or written to a WAV file. Render gives silence while no device is
// open or nothing plays.
class HeadlessAudio : public AudioSystem {
public:
    explicit HeadlessAudio(AudioFaults faults = {});
    ~HeadlessAudio() override;

    void EnumerateDevices(const std::function<bool(const std::string&)>& visit) override;
    int32_t CreateDevice(AudioDevice** device) override;

    // Every later Render appends to this WAV file (22,050 Hz, 16-bit stereo) until CloseWav.
    [[nodiscard]] bool OpenWav(const std::string& path, std::string& error);
    [[nodiscard]] bool CloseWav(std::string& error);

    // Mixes frames of output; returns them interleaved (left, right) and appends them to the
    // WAV file when one is open.
    std::vector<int16_t> Render(uint32_t frames);
    // Every buffer of the open device reports itself lost until restored.
    void LoseBuffers();

    AudioFaults faults;
    std::vector<std::string> deviceDescriptions{"Headless mixer"};

private:
    class Device;
    friend class Device;

    Device* device = nullptr;
    WavWriter wav;
    bool hasWavFailed = false;
};
