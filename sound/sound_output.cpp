/*
 * Plays the sound chip's slots through an audio device, with one buffer per voice. Init opens the
 * device and decides whether voices first try sound-card memory; the loads depend on that choice.
 * LoadVoice8 and LoadVoice16 differ only in how they fill the locked buffer, and LoadVoice does
 * the rest: reuse or creation, locking, settings and playback. The setters then act on the loaded
 * buffer until StopVoice releases it.
 */
#include "sound/sound_output.h"

#include "platform/message_box.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kNoHardwareMessage =
    "1 This machine has hardware with no DirectSound support.\r\nBecause of that, performance will suffer "
    "drastically.\r\nConsider contacting the hardware manufacturer and asking for an updated driver";

// Sound cards whose drivers misplace voices in sound-card memory on the old family.
constexpr std::string_view kQuirkDevices[] = {"PCI128", "Vibra", "Creative"};

// Only LoadVoice checks its slot with this. The setters, GetVoicePosition and StopVoice index
// Voices directly, so their callers must pass 0-31.
bool IsVoiceSlot(int slot) { return slot >= 0 && slot < SoundOutput::kVoiceCount; }

}  // namespace

SoundOutput::SoundOutput() : SoundOutput(CurrentAudioSystem()) {}

// System is kept as a reference and used again by Init, so the audio system must outlive this
// object.
SoundOutput::SoundOutput(AudioSystem& system) : VoiceFormat(PcmFormat(1, 22050)), System(system) {}

SoundOutput::~SoundOutput() {
    for (SoundVoice& voice : Voices)
        if (voice.Buffer) voice.Buffer->Release();
    if (Primary) Primary->Release();
    if (Device) Device->Release();
}

// One matching name among the visited devices is enough to set DeviceQuirk, and later devices do
// not clear it. DeviceDescription ends as the last one visited.
bool SoundOutput::EnumDevicesCallback(const std::string& description) {
    DeviceDescription = description;
    if (OsFamily == kOsFamilyWindows9x)
        for (std::string_view name : kQuirkDevices)
            if (description.find(name) != std::string::npos) DeviceQuirk = 1;
    return true;
}

int SoundOutput::Init(const void* window) {
    if (Device) {
        // The old device's buffers go with it.
        for (SoundVoice& voice : Voices)
            if (voice.Buffer) voice.Buffer->Release();
        if (Primary) Primary->Release();
        Primary = nullptr;
        Device->Release();
        Device = nullptr;
    }
    // The family must be known and the quirk cleared before the enumeration, because the callback
    // reads the first and only ever sets the second.
    OsFamily = QueryOsFamily();
    DeviceQuirk = 0;
    System.EnumerateDevices([this](const std::string& description) { return EnumDevicesCallback(description); });
    if (System.CreateDevice(&Device) != kAudioOk) return -1;
    if (Device->SetCooperativeLevel(window, kAudioPriority) != kAudioOk) return -1;
    // The result does not count towards Init's: the device stays open even when it refuses the
    // primary buffer or its format.
    SetPrimaryFormat(2, 22050, 16);
    for (SoundVoice& voice : Voices) {
        voice.Buffer = nullptr;
        voice.BufferBytes = 0;
    }

    // A tiny buffer probes for sound-card memory. It is released at once, as only the success of
    // its creation matters.
    AudioBufferDescription test;
    test.flags = kHardwareVoiceFlags;
    test.bytes = kHardwareTestBytes;
    test.format = &VoiceFormat;
    AudioBuffer* testBuffer = nullptr;
    if (Device->CreateSoundBuffer(test, &testBuffer) == kAudioOk) {
        HardwareBuffers = 1;
        testBuffer->Release();
    } else {
        ShowMessageBox(kNoHardwareMessage, "");
        HardwareBuffers = 0;
    }
    // The quirk overrules a successful probe. Coming after the message, it moves voices to system
    // memory without a message of its own.
    if (DeviceQuirk) HardwareBuffers = 0;
    return 0;
}

int32_t SoundOutput::SetPrimaryFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample) {
    if (!Device) return kAudioNotInitialized;
    if (Primary) Primary->Release();
    Primary = nullptr;
    AudioBufferDescription description;
    description.flags = kPrimaryFlags;
    if (int32_t result = Device->CreateSoundBuffer(description, &Primary); result != kAudioOk) {
        // Some devices may refuse a primary buffer with volume control, so a plain one is tried
        // before giving up.
        description.flags = kPlainPrimaryFlags;
        if (result = Device->CreateSoundBuffer(description, &Primary); result != kAudioOk) return result;
    }
    PrimaryFormat = AudioFormat{};
    PrimaryFormat.formatTag = kAudioFormatPcm;
    PrimaryFormat.channels = channels;
    PrimaryFormat.samplesPerSecond = samplesPerSecond;
    PrimaryFormat.bitsPerSample = bitsPerSample;
    // For 2 channels of 16 bits at 22050 Hz, a frame is 16 / 8 * 2 = 4 bytes and a second 88200
    // bytes.
    PrimaryFormat.blockAlign = uint16_t(bitsPerSample / 8 * channels);
    PrimaryFormat.bytesPerSecond = samplesPerSecond * PrimaryFormat.blockAlign;
    return Primary->SetFormat(PrimaryFormat);
}

int32_t SoundOutput::CreateVoiceBuffer(SoundVoice& voice, uint32_t bytes) {
    AudioBufferDescription description;
    description.bytes = bytes;
    description.format = &VoiceFormat;
    description.flags = HardwareBuffers ? kHardwareVoiceFlags : kSoftwareVoiceFlags;
    int32_t result = Device ? Device->CreateSoundBuffer(description, &voice.Buffer) : kAudioNotInitialized;
    // The fallback holds for this voice only: HardwareBuffers stays set, so the next new buffer
    // tries sound-card memory first again.
    if (result != kAudioOk && HardwareBuffers && Device) {
        description.flags = kSoftwareVoiceFlags;
        result = Device->CreateSoundBuffer(description, &voice.Buffer);
    }
    if (result != kAudioOk) {
        voice.Buffer = nullptr;
        return result;
    }
    AudioBufferCaps caps;
    // The size the buffer reports replaces the requested one. If it cannot be read, the size
    // stored by LoadVoice stands.
    if (voice.Buffer->GetCaps(&caps) == kAudioOk) voice.BufferBytes = caps.bytes;
    return kAudioOk;
}

int32_t SoundOutput::LoadVoice(int slot, uint32_t bytes, uint8_t isSixteenBit, uint32_t frequency, int32_t pan,
                               int32_t volume, uint32_t loopMode,
                               const std::function<void(uint8_t*, uint32_t)>& fill) {
    if (!IsVoiceSlot(slot)) return 0;
    SoundVoice& voice = Voices[slot];
    if (voice.Buffer) voice.Buffer->Stop();
    bool isNewBuffer = false;
    // A buffer is kept only when both byte count and sample width match the last load. Keying the
    // same sample again thus costs a copy but no new buffer.
    if (!(voice.Buffer && voice.BufferBytes == bytes && voice.SixteenBit == isSixteenBit)) {
        if (voice.Buffer) voice.Buffer->Release();
        voice.Buffer = nullptr;
        voice.BufferBytes = bytes;
        // This is a placeholder; the real width is stored once the samples are in.
        voice.SixteenBit = 1;
        if (int32_t result = CreateVoiceBuffer(voice, bytes); result != kAudioOk) return result;
        isNewBuffer = true;
    }

    AudioLock lock;
    if (int32_t result = voice.Buffer->Lock(0, bytes, &lock, 0); result != kAudioOk) {
        // A new buffer takes no streamed stores until a load fills it.
        if (isNewBuffer) {
            voice.WritePointer = nullptr;
            voice.BufferBytes = 0;
        }
        return result;
    }
    // A non-null pointer opens the window for WriteStream, which tests it but stores through
    // WriteSamples, so the pointer is not written through after the unlock.
    voice.WritePointer = lock.first;
    // The fill gets the length the lock granted, which bounds what it may write.
    fill(static_cast<uint8_t*>(lock.first), lock.firstBytes);
    voice.Buffer->Unlock(lock);
    voice.SixteenBit = isSixteenBit;
    voice.StreamCount = 0;

    // A key-on plays the sample from its start, also in a kept buffer that stopped midway.
    voice.Buffer->Stop();
    voice.Buffer->SetCurrentPosition(0);
    // The first refused setting returns before Play, leaving the voice loaded but stopped. The
    // volume must therefore already be in the device's range.
    if (int32_t result = voice.Buffer->SetFrequency(frequency); result != kAudioOk) return result;
    if (int32_t result = voice.Buffer->SetPan(pan); result != kAudioOk) return result;
    if (int32_t result = voice.Buffer->SetVolume(volume); result != kAudioOk) return result;
    // Only loop mode 0x20 repeats; the other values of the two loop bits play the sample once.
    return voice.Buffer->Play(loopMode == kNormalLoop ? kAudioPlayLooping : 0);
}

// 8-bit samples lie two to a word, the high byte first; each becomes the high byte of a
// 16-bit sample.
int32_t SoundOutput::LoadVoice8(int slot, const uint16_t* samples, uint32_t length, uint32_t frequency,
                                int32_t pan, int32_t volume, uint32_t loopMode) {
    // Widening doubles the size: 1000 samples need 2000 bytes. The 0 marks the voice as 8-bit, so
    // later streamed bytes are widened the same way.
    return LoadVoice(slot, 2 * length, 0, frequency, pan, volume, loopMode, [samples](uint8_t* out, uint32_t bytes) {
        for (uint32_t k = 0; k < bytes / 2; ++k) {
            const uint16_t word = samples[k / 2];
            // The word 0x1280 gives 0x1200 for even k and 0x8000 for odd k. Shifting into the high
            // byte keeps the sign, so 0x80 becomes -32768.
            const uint16_t sample = uint16_t((k % 2 == 0 ? word >> 8 : word & 0xFF) << 8);
            std::memcpy(out + 2 * k, &sample, 2);
        }
    });
}

int32_t SoundOutput::LoadVoice16(int slot, const uint16_t* samples, uint32_t length, uint32_t frequency,
                                 int32_t pan, int32_t volume, uint32_t loopMode) {
    // The words are already host-order 16-bit samples, so they are copied unchanged and length is
    // in bytes.
    return LoadVoice(slot, length, 1, frequency, pan, volume, loopMode,
                     [samples](uint8_t* out, uint32_t bytes) { std::memcpy(out, samples, bytes); });
}

int32_t SoundOutput::SetVoiceFrequency(int slot, uint32_t frequency) {
    // A voice without a buffer ignores the change and returns 0; the next load brings its own
    // frequency, pan and volume.
    AudioBuffer* buffer = Voices[slot].Buffer;
    return buffer ? buffer->SetFrequency(frequency) : 0;
}

int32_t SoundOutput::SetVoiceVolume(int slot, int32_t volume) {
    AudioBuffer* buffer = Voices[slot].Buffer;
    return buffer ? buffer->SetVolume(volume) : 0;
}

int32_t SoundOutput::SetVoicePan(int slot, int32_t pan) {
    AudioBuffer* buffer = Voices[slot].Buffer;
    return buffer ? buffer->SetPan(pan) : 0;
}

int32_t SoundOutput::SetMasterVolume(int32_t volume) { return Primary ? Primary->SetVolume(volume) : 0; }

uint32_t SoundOutput::GetVoicePosition(int slot) {
    AudioBuffer* buffer = Voices[slot].Buffer;
    uint32_t playCursor = 0;
    // A failed read looks the same as a voice at its start. The cursor counts two bytes a sample,
    // so 3000 means sample 1500.
    if (!buffer || buffer->GetCurrentPosition(&playCursor, nullptr) != kAudioOk) return 0;
    return playCursor;
}

void SoundOutput::StopVoice(int slot) {
    SoundVoice& voice = Voices[slot];
    if (!voice.Buffer) return;
    voice.Buffer->Stop();
    voice.Buffer->Release();
    // Clearing the pointer makes the setters and stream writers skip this voice, and forces the
    // next load to create a buffer even for the same size.
    voice.Buffer = nullptr;
}
