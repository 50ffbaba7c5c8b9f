#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class Event;

// The sound mixer: a device with one primary buffer (the output, 2 channels, 22,050 Hz,
// 16-bit, whose volume is the master attenuation) and secondary buffers of 16-bit PCM that
// play once or looping at their own rate, volume and pan. A back end drives the mixing: the
// SDL2 audio thread, or a headless renderer that mixes on demand. Every operation of a device
// and of its buffers takes the device's one lock, so buffers may be used from several threads
// while the back end mixes on its own.
//
// Operations return a result code: kAudioOk or one of the failures below. Volumes and pans
// are in hundredths of a decibel of attenuation (volume -10,000..0; pan -10,000 left only to
// 10,000 right only); frequencies in frames per second.

constexpr int32_t kAudioOk = 0;
constexpr int32_t kAudioFailed = int32_t(0x80004005);
constexpr int32_t kAudioOutOfMemory = int32_t(0x8007000E);
constexpr int32_t kAudioInvalidParameter = int32_t(0x80070057);
constexpr int32_t kAudioNotInitialized = int32_t(0x800401F0);
constexpr int32_t kAudioControlUnavailable = int32_t(0x8878001E);
constexpr int32_t kAudioInvalidCall = int32_t(0x88780032);
constexpr int32_t kAudioPriorityNeeded = int32_t(0x88780046);
constexpr int32_t kAudioNoDriver = int32_t(0x88780078);
constexpr int32_t kAudioBufferLost = int32_t(0x88780096);

// Buffer description flags.
constexpr uint32_t kAudioBufferPrimary = 0x1;
constexpr uint32_t kAudioBufferHardware = 0x4;   // in sound-card memory: may be refused
constexpr uint32_t kAudioBufferSoftware = 0x8;
constexpr uint32_t kAudioBufferFrequencyControl = 0x20;
constexpr uint32_t kAudioBufferPanControl = 0x40;
constexpr uint32_t kAudioBufferVolumeControl = 0x80;
constexpr uint32_t kAudioBufferNotifyControl = 0x100;
constexpr uint32_t kAudioBufferGlobalFocus = 0x8000;
constexpr uint32_t kAudioBufferAccuratePosition = 0x10000;

constexpr uint32_t kAudioPlayLooping = 0x1;
constexpr uint32_t kAudioLockEntireBuffer = 0x2;

// Cooperative levels; the primary format can be set from kAudioPriority up.
constexpr uint32_t kAudioNormal = 1;
constexpr uint32_t kAudioPriority = 2;

// Status bits.
constexpr uint32_t kAudioStatusPlaying = 0x1;
constexpr uint32_t kAudioStatusLost = 0x2;
constexpr uint32_t kAudioStatusLooping = 0x4;

constexpr uint32_t kAudioMinFrequency = 100;
// The 32.32 step of the mixer takes any rate; the bound only refuses nonsense. It lies well
// above the sound chip's fastest voice (11,284,087 Hz).
constexpr uint32_t kAudioMaxFrequency = 1u << 24;
constexpr int32_t kAudioSilence = -10000;
constexpr int32_t kAudioPanLeft = -10000;
constexpr int32_t kAudioPanRight = 10000;
constexpr uint32_t kAudioMinBufferBytes = 4;
constexpr uint32_t kAudioMaxBufferBytes = 0x0FFFFFFF;

// A notification at this offset fires when the buffer stops.
constexpr uint32_t kAudioNotifyOnStop = 0xFFFFFFFF;

constexpr uint16_t kAudioFormatPcm = 1;
constexpr uint32_t kAudioOutputRate = 22050;
constexpr uint16_t kAudioOutputChannels = 2;

struct AudioFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraBytes = 0;
};

// 16-bit PCM with the given channels and rate.
AudioFormat PcmFormat(uint16_t channels, uint32_t samplesPerSecond);

struct AudioBufferDescription {
    uint32_t flags = 0;
    uint32_t bytes = 0;                  // 0 for the primary buffer
    const AudioFormat* format = nullptr; // none for the primary buffer
};

struct AudioBufferCaps {
    uint32_t flags = 0;
    uint32_t bytes = 0;
};

// What a lock hands out: up to two regions (the second when the locked range wraps past the
// end of the buffer). The memory is the lock's own copy of the buffer, written back by Unlock.
struct AudioLock {
    void* first = nullptr;
    uint32_t firstBytes = 0;
    void* second = nullptr;
    uint32_t secondBytes = 0;
};

// The event is set when the play cursor passes the byte offset (or the buffer stops, for
// kAudioNotifyOnStop).
struct AudioNotification {
    uint32_t offset = 0;
    Event* event = nullptr;
};

class AudioDevice;

class AudioBuffer {
public:
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    int32_t GetCaps(AudioBufferCaps* caps);
    int32_t GetStatus(uint32_t* status);

    // Locks bytes from offset (or the whole buffer with kAudioLockEntireBuffer) for writing;
    // one lock at a time. A lost buffer reports kAudioBufferLost.
    int32_t Lock(uint32_t offset, uint32_t bytes, AudioLock* lock, uint32_t flags);
    int32_t Unlock(const AudioLock& lock);
    // Stores samples at a byte offset without a lock, in the same way as a lock and unlock
    // of that range would; kAudioInvalidParameter when they do not fit.
    int32_t WriteSamples(uint32_t offset, const int16_t* samples, uint32_t count);
    // Gives a lost buffer its memory back (silent) so that it can be locked again.
    int32_t Restore();

    // Plays from the current position, once (rewinding to the start when it plays out) or
    // with kAudioPlayLooping for ever; Stop keeps the position.
    int32_t Play(uint32_t flags);
    int32_t Stop();
    int32_t GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor);
    int32_t SetCurrentPosition(uint32_t offset);

    int32_t SetFormat(const AudioFormat& format);  // the primary buffer's output format
    int32_t SetFrequency(uint32_t frequency);
    int32_t GetFrequency(uint32_t* frequency);
    int32_t SetVolume(int32_t volume);
    int32_t GetVolume(int32_t* volume);
    int32_t SetPan(int32_t pan);
    int32_t GetPan(int32_t* pan);
    int32_t SetNotificationPositions(uint32_t count, const AudioNotification* notifications);

    // Drops the buffer; it stops sounding at once.
    void Release();

private:
    friend class AudioDevice;
    AudioBuffer(AudioDevice* device, const AudioBufferDescription& description);
    ~AudioBuffer() = default;

    uint32_t Frames() const { return bytes / blockAlign; }
    int16_t* Bytes() { return samples.data(); }
    void CopyIn(uint32_t offset, const void* data, uint32_t count);
    void RefreshGuard();
    void UpdateGains();
    void Halt();
    void Notify(uint64_t fromByte, uint64_t toByte);
    // Adds frames of this buffer into a stereo float accumulator.
    void MixInto(float* accumulator, uint32_t frames, uint32_t outputRate);
    template <int kChannels>
    void MixRun(float* accumulator, uint32_t frames, uint64_t step);

    AudioDevice* device;
    const uint32_t flags;
    const bool isPrimary;
    uint16_t channels = 1;
    uint16_t blockAlign = 2;
    uint32_t bytes = 0;
    // The buffer's memory, then one guard frame that repeats the first frame of a looping
    // buffer (silence otherwise) so interpolation past the last frame needs no test.
    std::vector<int16_t> samples;
    std::vector<uint8_t> lockCopy;
    uint32_t lockOffset = 0;
    bool isLocked = false;
    bool isPlaying = false;
    bool isLooping = false;
    bool isLost = false;
    uint32_t frequency = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    uint64_t position = 0;  // frames, 32.32 fixed point
    std::vector<AudioNotification> notifications;
};

// The device: buffers are created on it and mixed together into its output. Back ends derive
// from it and call Mix from wherever they need output.
class AudioDevice {
public:
    virtual ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // window is the owner the level is set for; only the level matters here.
    int32_t SetCooperativeLevel(const void* window, uint32_t level);
    int32_t CreateSoundBuffer(const AudioBufferDescription& description, AudioBuffer** buffer);
    void Release() { delete this; }

    // Mixes frames of output (interleaved stereo 16-bit at kAudioOutputRate) into out.
    void Mix(int16_t* out, uint32_t frames);

protected:
    AudioDevice() = default;
    // Hooks of the headless back end's fault injection.
    virtual bool RefusesHardwareBuffers() { return false; }
    virtual int32_t InjectedCooperativeFault() { return kAudioOk; }
    virtual int32_t InjectedLockFault() { return kAudioOk; }
    // Every buffer reports itself lost until restored, as after another program took the card.
    void LoseAllBuffers();

private:
    friend class AudioBuffer;

    std::mutex mutex;
    std::vector<AudioBuffer*> buffers;
    // The sample stores of released buffers, for new buffers to take: a program that keys
    // voices on and off in a loop creates and releases one at every key-on, and fresh memory
    // each time cost the host a page fault per page. At most kSpareStores, none over
    // kSpareStoreBytes, so what is kept stays small.
    static constexpr size_t kSpareStores = 32;
    static constexpr size_t kSpareStoreBytes = 256u << 10;
    std::vector<std::vector<int16_t>> spareSamples;
    std::vector<float> accumulator;
    uint32_t cooperativeLevel = 0;
    float masterGain = 1.0f;
};

// The audio back end a program uses: it lists the output devices and opens the default one.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // Calls visit with each output device's description until it returns false.
    virtual void EnumerateDevices(const std::function<bool(const std::string& description)>& visit) = 0;
    virtual int32_t CreateDevice(AudioDevice** device) = 0;
};

// The SDL2 audio back end, one per process.
AudioSystem& SdlAudioSystem();

// The back end new sound outputs use: SDL2 unless a headless run chose another. Returns the
// one in place before.
AudioSystem& CurrentAudioSystem();
AudioSystem* SetCurrentAudioSystem(AudioSystem* system);

// Gain of an attenuation in hundredths of a decibel: 10^(attenuation / 2000); 0 at
// kAudioSilence and below.
float AttenuationGain(int32_t attenuation);
