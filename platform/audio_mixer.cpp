/*
 * Mixes 16-bit mono and stereo voices into interleaved stereo in software. A device creates the
 * buffers and lists them; Mix walks that list, and each playing buffer resamples itself into a
 * shared float accumulator, which is then scaled by the master gain, clamped and rounded. Buffer
 * calls and the mixer run under the device's one mutex, so a change lands between two Mix calls. A
 * buffer must be filled through Lock and Unlock or WriteSamples, and a lost one needs Restore
 * before it plays again.
 */
#include "platform/audio_mixer.h"

#include "platform/thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Frames mixed per pass, which bounds the accumulator whatever length the caller asks for: 2500
// frames go as 1024, 1024 and 452.
constexpr uint32_t kMixBlockFrames = 1024;

// MixRun handles only one or two channels of 16-bit samples, so anything else is refused before a
// buffer exists. The null test comes first because the other tests read through the pointer.
bool IsUsableVoiceFormat(const AudioFormat* format) {
    return format && format->formatTag == kAudioFormatPcm && format->bitsPerSample == 16 &&
           (format->channels == 1 || format->channels == 2) &&
           format->blockAlign == 2 * format->channels && format->samplesPerSecond >= kAudioMinFrequency &&
           format->samplesPerSecond <= kAudioMaxFrequency;
}

// Null selects the SDL system.
AudioSystem* gCurrentAudioSystem = nullptr;

}  // namespace

// The derived fields follow from 16-bit samples: stereo at 44100 Hz gives a blockAlign of 4 and
// 176400 bytes per second.
AudioFormat PcmFormat(uint16_t channels, uint32_t samplesPerSecond) {
    AudioFormat format;
    format.formatTag = kAudioFormatPcm;
    format.channels = channels;
    format.samplesPerSecond = samplesPerSecond;
    format.bitsPerSample = 16;
    format.blockAlign = uint16_t(2 * channels);
    format.bytesPerSecond = samplesPerSecond * format.blockAlign;
    return format;
}

// Attenuation is in hundredths of a decibel, so the amplitude exponent is the value over 100 and
// then over 20: -600 gives about 0.5. At kAudioSilence or below the gain is exactly 0 instead of a
// tiny remainder.
float AttenuationGain(int32_t attenuation) {
    if (attenuation <= kAudioSilence) return 0.0f;
    return float(std::pow(10.0, double(attenuation) / 2000.0));
}

AudioSystem& CurrentAudioSystem() { return gCurrentAudioSystem ? *gCurrentAudioSystem : SdlAudioSystem(); }

// Returns the system in use until now, which is the SDL one and not null if none was set, so a
// caller can hand the result back later to restore it.
AudioSystem* SetCurrentAudioSystem(AudioSystem* system) {
    AudioSystem* previous = &CurrentAudioSystem();
    gCurrentAudioSystem = system;
    return previous;
}

// ---- buffers

AudioBuffer::AudioBuffer(AudioDevice* device, const AudioBufferDescription& description)
    : device(device), flags(description.flags), isPrimary(description.flags & kAudioBufferPrimary) {
    // A primary buffer has no samples of its own; it only carries the master volume and the format
    // check, and CreateSoundBuffer lets it in without a format to read.
    if (isPrimary) return;
    channels = description.format->channels;
    blockAlign = description.format->blockAlign;
    // The size is a whole number of frames; a remainder would never play.
    bytes = description.bytes / blockAlign * blockAlign;
    // The device's lock is held: CreateSoundBuffer makes every buffer.
    if (!device->spareSamples.empty()) {
        // Takes over the storage of a released buffer, so the assign below allocates only if that
        // capacity is too small.
        samples = std::move(device->spareSamples.back());
        device->spareSamples.pop_back();
    }
    // The extra channels entries are one guard frame past the end, which MixRun reads when it
    // interpolates from the last frame.
    samples.assign(bytes / 2 + channels, 0);
    frequency = description.format->samplesPerSecond;
}

// Opens each buffer method that takes the lock itself. The device pointer is null once the device
// is destroyed, so it is tested before its mutex is touched. The guard lives to the end of the
// enclosing scope, so the macro must stand at the top level of a method. Helpers such as CopyIn,
// RefreshGuard and Halt expect the lock to be held already.
#define AUDIO_BUFFER_GUARD                                 \
    if (!device) return kAudioInvalidCall;                 \
    std::lock_guard guard(device->mutex)

int32_t AudioBuffer::GetCaps(AudioBufferCaps* caps) {
    AUDIO_BUFFER_GUARD;
    if (!caps) return kAudioInvalidParameter;
    caps->flags = flags;
    caps->bytes = bytes;
    return kAudioOk;
}

// The looping flag is reported only together with playing, though isLooping itself keeps its value
// after a stop.
int32_t AudioBuffer::GetStatus(uint32_t* status) {
    AUDIO_BUFFER_GUARD;
    if (!status) return kAudioInvalidParameter;
    *status = (isPlaying ? kAudioStatusPlaying : 0) | (isPlaying && isLooping ? kAudioStatusLooping : 0) |
              (isLost ? kAudioStatusLost : 0);
    return kAudioOk;
}

// Hands out a copy of the range, not the samples themselves, so the mixer goes on playing the old
// data until Unlock writes the copy back. One lock can be open at a time. The result is cleared
// before the later checks, so a failed call leaves an empty lock.
int32_t AudioBuffer::Lock(uint32_t offset, uint32_t count, AudioLock* lock, uint32_t lockFlags) {
    AUDIO_BUFFER_GUARD;
    if (!lock) return kAudioInvalidParameter;
    *lock = AudioLock{};
    if (isPrimary || isLocked) return kAudioInvalidCall;
    if (isLost) return kAudioBufferLost;
    if (lockFlags & kAudioLockEntireBuffer) {
        offset = 0;
        count = bytes;
    }
    if (offset >= bytes || count == 0 || count > bytes) return kAudioInvalidParameter;
    if (int32_t fault = device->InjectedLockFault(); fault != kAudioOk) return fault;

    // A range past the end wraps to the start: with 1000 bytes, offset 900 and count 200, the
    // first part is 100 bytes at 900 and the second 100 bytes at 0. Both lie one after the other
    // in lockCopy.
    const uint32_t firstBytes = std::min(count, bytes - offset);
    lockCopy.resize(count);
    const uint8_t* memory = reinterpret_cast<const uint8_t*>(Bytes());
    std::memcpy(lockCopy.data(), memory + offset, firstBytes);
    std::memcpy(lockCopy.data() + firstBytes, memory, count - firstBytes);
    lockOffset = offset;
    isLocked = true;
    lock->first = lockCopy.data();
    lock->firstBytes = firstBytes;
    if (count > firstBytes) {
        lock->second = lockCopy.data() + firstBytes;
        lock->secondBytes = count - firstBytes;
    }
    return kAudioOk;
}

// The caller may lower the byte counts to write back less than it locked. The first pointer must
// be the one Lock gave out.
int32_t AudioBuffer::Unlock(const AudioLock& lock) {
    AUDIO_BUFFER_GUARD;
    if (!isLocked || lock.first != lockCopy.data()) return kAudioInvalidCall;
    isLocked = false;
    // The counts come from the caller, so they are cut to the end of the buffer and to the size of
    // the copy.
    const uint32_t firstBytes = std::min(lock.firstBytes, bytes - lockOffset);
    CopyIn(lockOffset, lockCopy.data(), std::min<uint32_t>(firstBytes, uint32_t(lockCopy.size())));
    // The second part is written only if the first came back at full length, since only then does
    // its pointer match.
    if (lock.second == lockCopy.data() + firstBytes && firstBytes < lockCopy.size())
        CopyIn(0, lockCopy.data() + firstBytes,
               std::min<uint32_t>(lock.secondBytes, uint32_t(lockCopy.size()) - firstBytes));
    RefreshGuard();
    return kAudioOk;
}

// Here offset is in bytes but count is in samples, hence the division by 2 in the range check.
// Unlike Lock, the range does not wrap.
int32_t AudioBuffer::WriteSamples(uint32_t offset, const int16_t* data, uint32_t count) {
    AUDIO_BUFFER_GUARD;
    if (isPrimary) return kAudioInvalidCall;
    if (isLost) return kAudioBufferLost;
    if (!data || offset > bytes || count > (bytes - offset) / 2) return kAudioInvalidParameter;
    CopyIn(offset, data, 2 * count);
    // The guard frame repeats frame 0, so only a write that starts inside that frame can change
    // it.
    if (offset < blockAlign) RefreshGuard();
    return kAudioOk;
}

void AudioBuffer::CopyIn(uint32_t offset, const void* data, uint32_t count) {
    std::memcpy(reinterpret_cast<uint8_t*>(Bytes()) + offset, data, count);
}

// Sets the frame after the last one to what is heard next: the first frame when looping, silence
// otherwise. Interpolation across the end then needs no special case.
void AudioBuffer::RefreshGuard() {
    const uint32_t guard = Frames() * channels;
    for (uint32_t c = 0; c < channels; ++c) samples[guard + c] = isLooping ? samples[c] : 0;
}

// The old contents are not brought back: a lost buffer returns silent and has to be filled again.
int32_t AudioBuffer::Restore() {
    AUDIO_BUFFER_GUARD;
    if (isLost) {
        std::fill(samples.begin(), samples.end(), int16_t(0));
        isLost = false;
    }
    return kAudioOk;
}

// Playing goes on from the current position, without a rewind. On a buffer that already plays,
// only the looping mode changes.
int32_t AudioBuffer::Play(uint32_t playFlags) {
    AUDIO_BUFFER_GUARD;
    if (isLost) return kAudioBufferLost;
    if (isPrimary) return kAudioOk;
    isPlaying = true;
    isLooping = playFlags & kAudioPlayLooping;
    // The guard frame depends on isLooping, which may just have changed.
    RefreshGuard();
    return kAudioOk;
}

int32_t AudioBuffer::Stop() {
    AUDIO_BUFFER_GUARD;
    if (isPlaying) Halt();
    return kAudioOk;
}

// Shared by Stop and by a voice that runs out in MixInto, so both signal the stop events.
void AudioBuffer::Halt() {
    isPlaying = false;
    for (const AudioNotification& notification : notifications)
        if (notification.offset == kAudioNotifyOnStop) notification.event->Set();
}

int32_t AudioBuffer::GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) {
    AUDIO_BUFFER_GUARD;
    // Position is 32.32 fixed point in frames; the upper half is the whole frame, so the cursor
    // falls on a frame boundary.
    const uint32_t cursor = isPrimary ? 0 : uint32_t(position >> 32) * blockAlign;
    if (playCursor) *playCursor = cursor;
    if (writeCursor) *writeCursor = cursor;
    return kAudioOk;
}

int32_t AudioBuffer::SetCurrentPosition(uint32_t offset) {
    AUDIO_BUFFER_GUARD;
    if (isPrimary) return kAudioInvalidCall;
    if (offset >= bytes) return kAudioInvalidParameter;
    // Rounds down to a whole frame and clears the fraction: offset 7 with 4-byte frames becomes
    // frame 1, read back as 4. Keeping the offset below bytes also keeps position below the end
    // that MixInto subtracts it from.
    position = uint64_t(offset / blockAlign) << 32;
    return kAudioOk;
}

// Stores nothing: it accepts the one output format and refuses any other.
int32_t AudioBuffer::SetFormat(const AudioFormat& format) {
    AUDIO_BUFFER_GUARD;
    if (!isPrimary) return kAudioInvalidCall;
    if (device->cooperativeLevel < kAudioPriority) return kAudioPriorityNeeded;
    // The output is mixed at one format only.
    const AudioFormat output = PcmFormat(kAudioOutputChannels, kAudioOutputRate);
    const bool isOutput = format.formatTag == output.formatTag && format.channels == output.channels &&
                          format.samplesPerSecond == output.samplesPerSecond &&
                          format.bitsPerSample == output.bitsPerSample && format.blockAlign == output.blockAlign &&
                          format.bytesPerSecond == output.bytesPerSecond;
    return isOutput ? kAudioOk : kAudioInvalidParameter;
}

int32_t AudioBuffer::SetFrequency(uint32_t newFrequency) {
    AUDIO_BUFFER_GUARD;
    if (isPrimary || !(flags & kAudioBufferFrequencyControl)) return kAudioControlUnavailable;
    if (newFrequency < kAudioMinFrequency || newFrequency > kAudioMaxFrequency) return kAudioInvalidParameter;
    // MixInto works out its step from this on each call, so the new pitch starts with the next
    // mixed block.
    frequency = newFrequency;
    return kAudioOk;
}

int32_t AudioBuffer::GetFrequency(uint32_t* value) {
    AUDIO_BUFFER_GUARD;
    if (isPrimary || !(flags & kAudioBufferFrequencyControl)) return kAudioControlUnavailable;
    if (!value) return kAudioInvalidParameter;
    *value = frequency;
    return kAudioOk;
}

int32_t AudioBuffer::SetVolume(int32_t newVolume) {
    AUDIO_BUFFER_GUARD;
    if (!(flags & kAudioBufferVolumeControl)) return kAudioControlUnavailable;
    if (newVolume < kAudioSilence || newVolume > 0) return kAudioInvalidParameter;
    volume = newVolume;
    // The primary buffer's volume scales the whole mix.
    if (isPrimary) device->masterGain = AttenuationGain(volume);
    else UpdateGains();
    return kAudioOk;
}

int32_t AudioBuffer::GetVolume(int32_t* value) {
    AUDIO_BUFFER_GUARD;
    if (!(flags & kAudioBufferVolumeControl)) return kAudioControlUnavailable;
    if (!value) return kAudioInvalidParameter;
    *value = volume;
    return kAudioOk;
}

int32_t AudioBuffer::SetPan(int32_t newPan) {
    AUDIO_BUFFER_GUARD;
    if (isPrimary || !(flags & kAudioBufferPanControl)) return kAudioControlUnavailable;
    if (newPan < kAudioPanLeft || newPan > kAudioPanRight) return kAudioInvalidParameter;
    pan = newPan;
    UpdateGains();
    return kAudioOk;
}

int32_t AudioBuffer::GetPan(int32_t* value) {
    AUDIO_BUFFER_GUARD;
    if (isPrimary || !(flags & kAudioBufferPanControl)) return kAudioControlUnavailable;
    if (!value) return kAudioInvalidParameter;
    *value = pan;
    return kAudioOk;
}

// A pan to the right attenuates the left channel by pan hundredths of a decibel, and the
// other way round.
void AudioBuffer::UpdateGains() {
    const float gain = AttenuationGain(volume);
    // With a pan of 600 the left gain is halved and the right keeps the volume's gain, because
    // min(0, 600) is 0.
    gainLeft = gain * AttenuationGain(std::min(0, -pan));
    gainRight = gain * AttenuationGain(std::min(0, pan));
}

int32_t AudioBuffer::SetNotificationPositions(uint32_t count, const AudioNotification* list) {
    AUDIO_BUFFER_GUARD;
    if (isPrimary || !(flags & kAudioBufferNotifyControl)) return kAudioControlUnavailable;
    if (isPlaying) return kAudioInvalidCall;
    if (count > 0 && !list) return kAudioInvalidParameter;
    // The whole list is checked before any of it is stored, so a refused call keeps the old
    // notifications. A count of 0 removes them.
    for (uint32_t i = 0; i < count; ++i)
        if (!list[i].event || (list[i].offset >= bytes && list[i].offset != kAudioNotifyOnStop))
            return kAudioInvalidParameter;
    notifications.assign(list, list + count);
    return kAudioOk;
}

// Leaves the device's list under the lock, so Mix cannot reach the buffer when it is deleted. The
// sample storage is kept for a later buffer if there is room and it is not too large. After the
// device is gone only the delete remains.
void AudioBuffer::Release() {
    if (device) {
        std::lock_guard guard(device->mutex);
        std::erase(device->buffers, this);
        if (device->spareSamples.size() < AudioDevice::kSpareStores &&
            samples.capacity() * sizeof(int16_t) <= AudioDevice::kSpareStoreBytes && samples.capacity() != 0)
            device->spareSamples.push_back(std::move(samples));
    }
    delete this;
}

// The cursor moved from fromByte to toByte; reachesEnd when it wrapped to the start.
void AudioBuffer::Notify(uint64_t fromByte, uint64_t toByte) {
    const bool reachesEnd = toByte >= bytes;
    for (const AudioNotification& notification : notifications) {
        const uint32_t offset = notification.offset;
        if (offset == kAudioNotifyOnStop) continue;
        // The start is excluded and the end included, so an offset on the border of two runs is
        // signalled once. Offset 0 can never exceed fromByte and is signalled on reaching the end.
        if ((offset > fromByte && offset <= toByte) || (reachesEnd && offset == 0)) notification.event->Set();
    }
}

// Adds frames of linearly interpolated output and moves position on. The caller must limit frames
// so that each read starts before the end; the guard frame covers the one after it.
template <int kChannels>
void AudioBuffer::MixRun(float* accumulator, uint32_t frames, uint64_t step) {
    constexpr float kFraction = 1.0f / 16777216.0f;
    const int16_t* data = samples.data();
    const float left = gainLeft;
    const float right = gainRight;
    uint64_t at = position;
    for (uint32_t i = 0; i < frames; ++i, at += step) {
        const uint32_t index = uint32_t(at >> 32) * kChannels;
        // The top 24 bits of the fraction fit a float exactly, and the factor is 1 / 2^24.
        const float fraction = float(int32_t(uint32_t(at) >> 8)) * kFraction;
        if constexpr (kChannels == 1) {
            const float sample = float(data[index]) + float(data[index + 1] - data[index]) * fraction;
            accumulator[2 * i] += sample * left;
            accumulator[2 * i + 1] += sample * right;
        } else {
            const float sampleLeft = float(data[index]) + float(data[index + 2] - data[index]) * fraction;
            const float sampleRight = float(data[index + 1]) + float(data[index + 3] - data[index + 1]) * fraction;
            accumulator[2 * i] += sampleLeft * left;
            accumulator[2 * i + 1] += sampleRight * right;
        }
    }
    position = at;
}

void AudioBuffer::MixInto(float* accumulator, uint32_t frames, uint32_t outputRate) {
    // Source frames per output frame in 32.32 fixed point: a voice at half the output rate steps
    // by 0x80000000.
    const uint64_t step = (uint64_t(frequency) << 32) / outputRate;
    const uint64_t end = uint64_t(Frames()) << 32;
    while (frames > 0 && isPlaying) {
        // Rounds up to the number of output frames that brings position to the end or past it: 3
        // frames left at a step of one half make a run of 6.
        const uint32_t run = uint32_t(std::min<uint64_t>(frames, (end - position + step - 1) / step));
        const uint64_t fromByte = (position >> 32) * blockAlign;
        if (channels == 1) MixRun<1>(accumulator, run, step);
        else MixRun<2>(accumulator, run, step);
        accumulator += 2 * run;
        frames -= run;
        if (position < end) {
            Notify(fromByte, (position >> 32) * blockAlign);
        } else {
            Notify(fromByte, bytes);
            if (isLooping) {
                // Keeps the overshoot past the end, so a loop holds its pitch across the seam.
                position %= end;
            } else {
                position = 0;
                Halt();
            }
        }
    }
}

// ---- the device

AudioDevice::~AudioDevice() {
    // Buffers may outlive the device; with a null pointer their guarded methods return
    // kAudioInvalidCall.
    std::lock_guard guard(mutex);
    for (AudioBuffer* buffer : buffers) buffer->device = nullptr;
}

int32_t AudioDevice::SetCooperativeLevel(const void*, uint32_t level) {
    std::lock_guard guard(mutex);
    if (level < kAudioNormal || level > 4) return kAudioInvalidParameter;
    if (int32_t fault = InjectedCooperativeFault(); fault != kAudioOk) return fault;
    cooperativeLevel = level;
    return kAudioOk;
}

int32_t AudioDevice::CreateSoundBuffer(const AudioBufferDescription& description, AudioBuffer** buffer) {
    if (!buffer) return kAudioInvalidParameter;
    *buffer = nullptr;
    // Held through the constructor, which takes from spareSamples, and through the insertion into
    // the list.
    std::lock_guard guard(mutex);
    const uint32_t flags = description.flags;
    const uint32_t placement = flags & (kAudioBufferHardware | kAudioBufferSoftware);
    if (placement == (kAudioBufferHardware | kAudioBufferSoftware)) return kAudioInvalidParameter;
    if (flags & kAudioBufferPrimary) {
        if (description.bytes != 0 || description.format) return kAudioInvalidParameter;
    } else {
        if (!IsUsableVoiceFormat(description.format) || description.bytes < kAudioMinBufferBytes ||
            description.bytes > kAudioMaxBufferBytes)
            return kAudioInvalidParameter;
    }
    if (cooperativeLevel == 0) return kAudioPriorityNeeded;
    // Sound-card memory is whatever the mixer has, unless a test makes the card refuse it.
    if ((flags & kAudioBufferHardware) && RefusesHardwareBuffers()) return kAudioOutOfMemory;
    *buffer = new AudioBuffer(this, description);
    buffers.push_back(*buffer);
    return kAudioOk;
}

void AudioDevice::LoseAllBuffers() {
    std::lock_guard guard(mutex);
    for (AudioBuffer* buffer : buffers) {
        if (buffer->isPrimary) continue;
        buffer->isLost = true;
        // Cleared directly and not through Halt, so losing a buffer signals no stop event.
        buffer->isPlaying = false;
    }
}

void AudioDevice::Mix(int16_t* out, uint32_t frames) {
    std::lock_guard guard(mutex);
    accumulator.resize(2 * kMixBlockFrames);
    while (frames > 0) {
        const uint32_t block = std::min(frames, kMixBlockFrames);
        std::fill_n(accumulator.begin(), 2 * block, 0.0f);
        for (AudioBuffer* buffer : buffers)
            if (buffer->isPlaying && !buffer->isPrimary) buffer->MixInto(accumulator.data(), block, kAudioOutputRate);
        for (uint32_t i = 0; i < 2 * block; ++i) {
            // Clamping comes after all voices are summed and scaled, so loud voices saturate
            // instead of wrapping in the 16-bit conversion.
            const float value = std::clamp(accumulator[i] * masterGain, -32768.0f, 32767.0f);
            out[i] = int16_t(std::lrint(value));
        }
        out += 2 * block;
        frames -= block;
    }
}
