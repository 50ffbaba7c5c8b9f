/*
 * Plays the mixer's output through SDL2 and lists the playback devices. SdlAudio makes
 * SdlAudioDevice objects, and SDL's audio thread calls Fill, which has Mix write straight into
 * SDL's buffer. SDL counts initialisations of its audio subsystem, so each successful one is
 * paired with a quit, in the device's destructor or at the end of the enumeration.
 */
#include "platform/audio_mixer.h"

#include <SDL.h>

namespace {

constexpr Uint16 kCallbackFrames = 512;
constexpr const char* kDefaultDeviceDescription = "Default audio output";

// The SDL2 device: its audio thread asks for output and the mixer fills it.
class SdlAudioDevice : public AudioDevice {
public:
    ~SdlAudioDevice() override {
        // Closed before the subsystem is given back; once this returns, the callback no longer
        // runs on this object.
        if (deviceId != 0) SDL_CloseAudioDevice(deviceId);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    static int32_t Open(AudioDevice** device) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kAudioNoDriver;
        auto* opened = new SdlAudioDevice;
        SDL_AudioSpec wanted{};
        wanted.freq = int(kAudioOutputRate);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = kAudioOutputChannels;
        wanted.samples = kCallbackFrames;
        wanted.callback = Fill;
        wanted.userdata = opened;
        SDL_AudioSpec obtained{};
        // With no changes allowed (the last 0), SDL converts for the hardware itself, so Fill can
        // rely on the wanted format.
        opened->deviceId = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (opened->deviceId == 0) {
            // The destructor also gives back the subsystem taken above.
            delete opened;
            return kAudioNoDriver;
        }
        // SDL opens a device paused; callbacks begin here.
        SDL_PauseAudioDevice(opened->deviceId, 0);
        *device = opened;
        return kAudioOk;
    }

private:
    SdlAudioDevice() = default;

    static void Fill(void* userdata, Uint8* stream, int length) {
        // SDL's length is in bytes: with two channels, 2048 bytes are 512 frames.
        static_cast<SdlAudioDevice*>(userdata)->Mix(reinterpret_cast<int16_t*>(stream),
                                                    uint32_t(length) / (2 * kAudioOutputChannels));
    }

    SDL_AudioDeviceID deviceId = 0;
};

class SdlAudio : public AudioSystem {
public:
    void EnumerateDevices(const std::function<bool(const std::string&)>& visit) override {
        if (!visit(kDefaultDeviceDescription)) return;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (name && !visit(name)) break;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    int32_t CreateDevice(AudioDevice** device) override {
        if (!device) return kAudioInvalidParameter;
        *device = nullptr;
        return SdlAudioDevice::Open(device);
    }
};

}  // namespace

AudioSystem& SdlAudioSystem() {
    static SdlAudio system;
    return system;
}
