#include "sound/sound_output.h"

#include <algorithm>

namespace {

// The samples one store puts into a voice: its first sample index and up to four samples.
struct StreamStore {
    uint32_t first = 0;
    uint32_t count = 0;
    int16_t samples[4] = {};
};

// A 16-bit voice takes one sample per stored word (an odd offset selects the word that
// holds it) and ignores bytes; an 8-bit voice, widened when loaded, takes one sample per
// stored byte, the byte becoming the sample's high byte, in big-endian order.
StreamStore StoreOf(bool isSixteenBit, uint32_t offset, uint32_t value, int type) {
    StreamStore store;
    if (type < 0 || type > 2) return store;
    if (isSixteenBit) {
        if (type == 0) return store;
        store.first = offset / 2;
        store.count = type == 1 ? 1 : 2;
        for (uint32_t i = 0; i < store.count; ++i)
            store.samples[i] = int16_t(value >> (16 * (store.count - 1 - i)));
    } else {
        store.first = offset;
        store.count = 1u << type;
        for (uint32_t i = 0; i < store.count; ++i)
            store.samples[i] = int16_t(((value >> (8 * (store.count - 1 - i))) & 0xFF) << 8);
    }
    return store;
}

// The second-order low-pass of the filtered writer, on 11-bit fixed-point coefficients.
int16_t FilterSample(SoundVoice& voice, int16_t x) {
    const int32_t sum = 3667 * voice.FilterY1 - 1642 * voice.FilterY2 + 1024 * int32_t(x);
    const int32_t y = std::clamp(sum / 2048, -32768, 32767);
    voice.FilterY2 = voice.FilterY1;
    voice.FilterY1 = y;
    return int16_t(y);
}

}  // namespace

int32_t SoundOutput::WriteStreamRaw(int slot, uint32_t offset, uint32_t value, int type) {
    return WriteStream(slot, offset, value, type, false);
}

int32_t SoundOutput::WriteStreamFiltered(int slot, uint32_t offset, uint32_t value, int type) {
    return WriteStream(slot, offset, value, type, true);
}

int32_t SoundOutput::WriteStream(int slot, uint32_t offset, uint32_t value, int type, bool isFiltered) {
    SoundVoice& voice = Voices[slot];
    if (!voice.Buffer) return 0;
    StreamStore store = StoreOf(voice.SixteenBit, offset, value, type);
    if (store.count == 0) return 0;
    // Only a store that lies wholly inside the window is taken.
    if (!voice.WritePointer || 2 * (uint64_t(store.first) + store.count) > voice.BufferBytes) return 0;
    if (isFiltered && voice.SixteenBit && type == 1) store.samples[0] = FilterSample(voice, store.samples[0]);
    voice.Buffer->WriteSamples(2 * store.first, store.samples, store.count);
    voice.StreamCount += store.count;
    if (voice.StreamCount >= kCommitSamples) Commit(voice);
    return 0;
}

// Takes the window anew from a lock of the whole buffer. A lost buffer is restored and locked
// once more; when that fails the old window stays, any other failure empties it.
void SoundOutput::Commit(SoundVoice& voice) {
    voice.StreamCount = 0;
    AudioLock lock;
    int32_t result = voice.Buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer);
    if (result == kAudioBufferLost) {
        voice.Buffer->Restore();
        result = voice.Buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer);
        if (result != kAudioOk) return;
    }
    voice.WritePointer = lock.first;
    voice.BufferBytes = lock.firstBytes;
    if (result == kAudioOk) voice.Buffer->Unlock(lock);
}
