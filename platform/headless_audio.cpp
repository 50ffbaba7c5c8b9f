/*
 * Serves an audio device without sound hardware: Render lets the current device mix into a zeroed
 * buffer, then returns the samples and appends them to the WAV file if one is open. The back end
 * and its device point at each other, and whichever is destroyed first clears the other's pointer.
 * The device reads the injected faults through that pointer at each query, so a change to them
 * takes effect at once.
 */
#include "platform/headless_audio.h"

class HeadlessAudio::Device : public AudioDevice {
public:
    explicit Device(HeadlessAudio* system) : system(system) {}
    ~Device() override {
        if (system) system->device = nullptr;
    }

    void Lose() { LoseAllBuffers(); }

    HeadlessAudio* system;

private:
    bool RefusesHardwareBuffers() override { return system && system->faults.refusesHardwareBuffers; }

    int32_t InjectedCooperativeFault() override {
        return system && system->faults.failsCooperativeLevel ? kAudioFailed : kAudioOk;
    }

    int32_t InjectedLockFault() override {
        // Each failure uses up one count: with failingLocks at 2, two calls fail and the third
        // succeeds.
        if (!system || system->faults.failingLocks <= 0) return kAudioOk;
        --system->faults.failingLocks;
        return kAudioFailed;
    }
};

HeadlessAudio::HeadlessAudio(AudioFaults faults) : faults(faults) {}

HeadlessAudio::~HeadlessAudio() {
    if (device) device->system = nullptr;
}

void HeadlessAudio::EnumerateDevices(const std::function<bool(const std::string&)>& visit) {
    for (const std::string& description : deviceDescriptions)
        if (!visit(description)) return;
}

int32_t HeadlessAudio::CreateDevice(AudioDevice** created) {
    if (!created) return kAudioInvalidParameter;
    *created = nullptr;
    if (faults.failsDeviceCreation) return kAudioNoDriver;
    // The replaced device is not deleted here. Once detached, its destructor can no longer null
    // the pointer to its successor.
    if (device) device->system = nullptr;  // a later device takes over the output
    device = new Device(this);
    *created = device;
    return kAudioOk;
}

bool HeadlessAudio::OpenWav(const std::string& path, std::string& error) {
    // A failure from an earlier file must not count against this one.
    hasWavFailed = false;
    return wav.Open(path, kAudioOutputChannels, kAudioOutputRate, error);
}

bool HeadlessAudio::CloseWav(std::string& error) {
    const bool isWritten = wav.Close(error);
    // When Close itself fails, its own error text is kept.
    if (hasWavFailed && isWritten) error = "the WAV file could not be written whole";
    return isWritten && !hasWavFailed;
}

std::vector<int16_t> HeadlessAudio::Render(uint32_t frames) {
    std::vector<int16_t> output(size_t(frames) * kAudioOutputChannels, 0);
    if (device) device->Mix(output.data(), frames);
    // A failed append is remembered until CloseWav reports it; the caller still gets the samples.
    if (wav.IsOpen() && !wav.Append(output.data(), frames)) hasWavFailed = true;
    return output;
}

void HeadlessAudio::LoseBuffers() {
    if (device) device->Lose();
}
