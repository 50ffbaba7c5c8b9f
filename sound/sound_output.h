#pragma once

#include "platform/audio_mixer.h"

#include <cstdint>
#include <functional>
#include <string>

// One SCSP slot's voice: its buffer, the write window of the stream writers and the history
// of the filtered writer.
struct SoundVoice {
    AudioBuffer* Buffer = nullptr;
    uint32_t BufferBytes = 0;   // the buffer's size, also the size of the stream window
    uint8_t SixteenBit = 1;     // 0 when the buffer was loaded from 8-bit samples
    void* WritePointer = nullptr;  // null while the window is empty
    uint32_t StreamCount = 0;   // samples streamed since the last commit
    int32_t FilterY1 = 0;
    int32_t FilterY2 = 0;
};

// The sound chip's sound card: the audio device, its primary buffer and one voice per SCSP
// slot. Every voice buffer holds 16-bit mono PCM at a nominal 22,050 Hz and plays at the rate
// its slot's pitch gives; 8-bit slots are widened when they are loaded.
class SoundOutput {
public:
    static constexpr int kVoiceCount = 32;
    // Buffer flags of a voice in sound-card memory, in system memory, and of the primary
    // buffer with and without volume control.
    static constexpr uint32_t kHardwareVoiceFlags = 0x180E4;
    static constexpr uint32_t kSoftwareVoiceFlags = 0x180E8;
    static constexpr uint32_t kPrimaryFlags = 0x85;
    static constexpr uint32_t kPlainPrimaryFlags = 0x1;
    static constexpr uint32_t kHardwareTestBytes = 16;
    // Loop mode (the slot's control word AND 0x60) that plays a voice looping.
    static constexpr uint32_t kNormalLoop = 0x20;
    // The operating-system family on which some sound cards need system-memory voices.
    static constexpr uint32_t kOsFamilyWindows9x = 1;
    static constexpr uint32_t kOsFamilyOther = 2;
    static constexpr uint32_t kCommitSamples = 1024;

    // Outputs through the given back end, or the process's current one.
    SoundOutput();
    explicit SoundOutput(AudioSystem& system);
    virtual ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Opens the device for the window: 0, or -1 when no device could be opened.
    int Init(const void* window);
    int32_t SetPrimaryFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample);

    // Load a slot's samples into its voice and play it (looping for loop mode kNormalLoop).
    // LoadVoice8 takes a length in samples, LoadVoice16 a length in bytes; both read host-order
    // 16-bit words of sound memory. A slot outside 0-31 returns 0 and does nothing.
    int32_t LoadVoice8(int slot, const uint16_t* samples, uint32_t length, uint32_t frequency, int32_t pan,
                       int32_t volume, uint32_t loopMode);
    int32_t LoadVoice16(int slot, const uint16_t* samples, uint32_t length, uint32_t frequency, int32_t pan,
                        int32_t volume, uint32_t loopMode);

    int32_t SetVoiceFrequency(int slot, uint32_t frequency);
    int32_t SetVoiceVolume(int slot, int32_t volume);
    int32_t SetVoicePan(int slot, int32_t pan);
    int32_t SetMasterVolume(int32_t volume);
    // The voice's play cursor in bytes; 0 without a buffer or when it cannot be read.
    uint32_t GetVoicePosition(int slot);
    void StopVoice(int slot);

    // The stream writers: a store of type 0 byte, 1 word, 2 long at a byte offset from the
    // slot's sample start reaches the voice's buffer; the raw writer stores it as it is, the
    // filtered one passes a single 16-bit sample through a recursive low-pass filter.
    int32_t WriteStreamRaw(int slot, uint32_t offset, uint32_t value, int type);
    int32_t WriteStreamFiltered(int slot, uint32_t offset, uint32_t value, int type);

    // Visits one enumerated device description.
    bool EnumDevicesCallback(const std::string& description);

    AudioDevice* Device = nullptr;
    AudioBuffer* Primary = nullptr;
    SoundVoice Voices[kVoiceCount];
    AudioFormat PrimaryFormat;
    AudioFormat VoiceFormat;
    uint8_t HardwareBuffers = 1;
    std::string DeviceDescription;
    uint8_t DeviceQuirk = 0;
    uint32_t OsFamily = kOsFamilyOther;
    // Tells Init the operating-system family; a test puts another one in place.
    std::function<uint32_t()> QueryOsFamily = [] { return kOsFamilyOther; };

private:
    // The common load: (re)creates the buffer when needed, locks it, lets fill write the
    // locked bytes and plays the voice.
    int32_t LoadVoice(int slot, uint32_t bytes, uint8_t isSixteenBit, uint32_t frequency, int32_t pan,
                      int32_t volume, uint32_t loopMode, const std::function<void(uint8_t*, uint32_t)>& fill);
    int32_t CreateVoiceBuffer(SoundVoice& voice, uint32_t bytes);
    int32_t WriteStream(int slot, uint32_t offset, uint32_t value, int type, bool isFiltered);
    void Commit(SoundVoice& voice);

    AudioSystem& System;
};
