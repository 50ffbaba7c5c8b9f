#pragma once

#include "platform/audio_mixer.h"

#include <gtest/gtest.h>

#include <vector>

// An audio buffer's samples, read through a lock of the whole buffer.
inline std::vector<int16_t> BufferContents(AudioBuffer* buffer) {
    AudioLock lock;
    EXPECT_EQ(buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer), kAudioOk);
    auto* first = static_cast<int16_t*>(lock.first);
    std::vector<int16_t> samples(first, first + lock.firstBytes / 2);
    buffer->Unlock(lock);
    return samples;
}
