/*
 * Checks the audio mixer by playing known samples through it and comparing the output, play
 * cursors, statuses and error codes with values worked out by hand. Most tests share a fixture
 * that opens a headless device and keeps the buffers to release; they move playback on with
 * Render, which returns interleaved left and right samples at 22,050 frames a second. The later
 * tests make devices of their own to inject faults, to write and read WAV files, and to run the
 * SDL back end, where no Render is called and the test waits for the cursor to move.
 */
#include "platform/headless_audio.h"
#include "platform/thread.h"
#include "tests/platform/buffer_contents.h"
#include "tests/platform/temp_folder.h"
#include "tests/process_status.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <functional>
#include <cmath>
#include <thread>

namespace {

// The setters and notification calls in these tests depend on these flags: a buffer made without a
// control flag answers the matching setter with kAudioControlUnavailable.
constexpr uint32_t kVoiceFlags =
    kAudioBufferFrequencyControl | kAudioBufferPanControl | kAudioBufferVolumeControl | kAudioBufferNotifyControl;

// A headless device at priority level, with helpers to make and fill buffers.
class Mixer : public ::testing::Test {
protected:
    // The level has to be set before any buffer is made, or CreateSoundBuffer answers
    // kAudioPriorityNeeded. Priority level is also what lets a test set the primary buffer's
    // format.
    void SetUp() override {
        ASSERT_EQ(audio.CreateDevice(&device), kAudioOk);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, kAudioPriority), kAudioOk);
    }
    // Buffers go before the device that made them. A test that releases a listed buffer itself
    // must first take it off the list, or it would be released twice here.
    void TearDown() override {
        for (AudioBuffer* buffer : buffers) buffer->Release();
        device->Release();
    }

    // Takes a size in bytes, not frames. The format's rate equals the output rate, so at its
    // default frequency a buffer plays one frame per output frame. A failed creation is reported
    // and gives null, which stays off the release list.
    AudioBuffer* Create(uint32_t bytes, uint32_t flags = kVoiceFlags, uint16_t channels = 1) {
        AudioFormat format = PcmFormat(channels, 22050);
        AudioBufferDescription description{flags, bytes, &format};
        AudioBuffer* buffer = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(description, &buffer), kAudioOk);
        if (buffer) buffers.push_back(buffer);
        return buffer;
    }

    // A mono buffer whose every sample is value.
    AudioBuffer* Constant(uint32_t frames, int16_t value) {
        // A mono 16-bit frame takes two bytes, so 64 frames make a 128-byte buffer.
        AudioBuffer* buffer = Create(2 * frames);
        AudioLock lock;
        // With the entire-buffer flag the offset and size are passed as 0. The range starts at the
        // beginning and so does not wrap, which is why filling the first part alone is enough.
        EXPECT_EQ(buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer), kAudioOk);
        std::fill_n(static_cast<int16_t*>(lock.first), frames, value);
        EXPECT_EQ(buffer->Unlock(lock), kAudioOk);
        return buffer;
    }

    // Gives the cursor as a byte offset: for the mono buffers here, twice the frame number.
    uint32_t PlayCursor(AudioBuffer* buffer) {
        uint32_t play = 0, write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), kAudioOk);
        return play;
    }

    HeadlessAudio audio;
    AudioDevice* device = nullptr;
    std::vector<AudioBuffer*> buffers;
};

// A buffer made after others were released (whose stores it may take over) starts silent
// whatever its size against theirs.
TEST_F(Mixer, ABufferMadeAfterReleasedOnesStartsSilent) {
    // The same size as the released 64 frames, then smaller, then larger: a store taken over has
    // to be cleared for the new length in each case.
    for (uint32_t frames : {64u, 16u, 256u}) {
        AudioBuffer* old = Constant(64, 0x1234);
        // The old buffer is the last one listed. It leaves the list before its release so that
        // TearDown does not release it again.
        buffers.pop_back();
        old->Release();
        AudioBuffer* buffer = Create(2 * frames);
        AudioLock lock;
        ASSERT_EQ(buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer), kAudioOk);
        const int16_t* samples = static_cast<const int16_t*>(lock.first);
        // A sample left over from the old buffer would be 0x1234 and lower the count of zeros.
        EXPECT_EQ(std::count(samples, samples + frames, 0), int(frames)) << frames;
        EXPECT_EQ(buffer->Unlock(lock), kAudioOk);
    }
}

TEST_F(Mixer, VolumeAndPanAttenuateEachChannel) {
    // Volume and pan are in hundredths of a decibel: -600 is -6 dB, a factor of 0.50119, so 10,000
    // becomes 5011.9. A positive pan attenuates the left channel and a negative one the right, on
    // top of the volume: volume -600 with pan 600 leaves the left at -12 dB, 2511.9.
    struct Case {
        int32_t volume, pan;
        double left, right;  // expected output of a constant 10,000
    } cases[] = {
        {0, 0, 10000, 10000},
        {-600, 0, 5011.9, 5011.9},
        {0, 1500, 1778.3, 10000},
        {0, -1500, 10000, 1778.3},
        {-600, 600, 2511.9, 5011.9},
        {0, kAudioPanRight, 0, 10000},
        {0, kAudioPanLeft, 10000, 0},
        {kAudioSilence, 0, 0, 0},
    };
    AudioBuffer* buffer = Constant(64, 10000);
    // One Play serves all the cases: the 64 frames loop while volume and pan change under the
    // sounding voice.
    ASSERT_EQ(buffer->Play(kAudioPlayLooping), kAudioOk);
    for (const Case& c : cases) {
        ASSERT_EQ(buffer->SetVolume(c.volume), kAudioOk);
        ASSERT_EQ(buffer->SetPan(c.pan), kAudioOk);
        // Samples 198 and 199 are the left and right of the last of the 100 frames.
        std::vector<int16_t> out = audio.Render(100);
        EXPECT_NEAR(out[198], c.left, 1.0) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[199], c.right, 1.0) << c.volume << " " << c.pan;
    }
}

TEST_F(Mixer, VoicesSumAndTheMasterVolumeAttenuatesAllAndTheSumSaturates) {
    AudioBuffer* primary = nullptr;
    // A primary buffer is described with size 0 and no format. Its volume acts on the whole mix,
    // and it needs the volume flag for SetVolume to work.
    ASSERT_EQ(device->CreateSoundBuffer({kAudioBufferPrimary | kAudioBufferVolumeControl, 0, nullptr}, &primary),
              kAudioOk);
    buffers.push_back(primary);
    Constant(64, 3000)->Play(kAudioPlayLooping);
    Constant(50, 4000)->Play(kAudioPlayLooping);
    EXPECT_EQ(audio.Render(10)[0], 7000);
    ASSERT_EQ(primary->SetVolume(-600), kAudioOk);
    // The sum of 7000 at -6 dB: 7000 * 0.50119 = 3508.3.
    EXPECT_NEAR(audio.Render(10)[0], 3508, 1);
    // Full volume again before the third voice, since the sum must pass the 16-bit limit: 7000 +
    // 30000 = 37000 is held at 32767. At -6 dB it would be about 18544 and would not clip.
    ASSERT_EQ(primary->SetVolume(0), kAudioOk);
    Constant(64, 30000)->Play(kAudioPlayLooping);
    EXPECT_EQ(audio.Render(10)[1], 32767);
}

TEST_F(Mixer, PlayCursorFollowsTheFrequencyAndWrapsWhileLooping) {
    AudioBuffer* buffer = Constant(1000, 100);
    // Twice the output rate, so the cursor moves two source frames, or four bytes, per output
    // frame.
    ASSERT_EQ(buffer->SetFrequency(44100), kAudioOk);
    ASSERT_EQ(buffer->Play(kAudioPlayLooping), kAudioOk);
    audio.Render(300);  // 600 frames played
    EXPECT_EQ(PlayCursor(buffer), 1200u);
    // 1,200 frames played in a buffer of 1,000 leave the cursor at frame 200, byte 400.
    audio.Render(300);  // 1,200 frames: wrapped once
    EXPECT_EQ(PlayCursor(buffer), 400u);
    uint32_t status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, kAudioStatusPlaying | kAudioStatusLooping);

    // Stop keeps the position; Play goes on from it.
    ASSERT_EQ(buffer->Stop(), kAudioOk);
    audio.Render(300);
    EXPECT_EQ(PlayCursor(buffer), 400u);
    // Back to one source frame per output frame: 100 more frames take the cursor from frame 200 to
    // 300, byte 600. Play is given no looping flag this time and still starts from the kept
    // position.
    buffer->SetFrequency(22050);
    buffer->Play(0);
    audio.Render(100);
    EXPECT_EQ(PlayCursor(buffer), 600u);
}

TEST_F(Mixer, OneShotPlaysOutThenFallsSilentAndRewinds) {
    AudioBuffer* buffer = Constant(100, 5000);
    ASSERT_EQ(buffer->Play(0), kAudioOk);
    // The render outlasts the 100-frame buffer by 50 frames: frame 98 still holds its samples and
    // frame 100 is the first after its end.
    std::vector<int16_t> out = audio.Render(150);
    EXPECT_EQ(out[2 * 98], 5000);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_EQ(out[2 * 149], 0);
    // Starts at 1 so that the 0 expected below can only come from GetStatus.
    uint32_t status = 1;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(PlayCursor(buffer), 0u);
}

TEST_F(Mixer, InterpolatesBetweenSamplesAndAcrossTheLoop) {
    AudioBuffer* buffer = Create(4);
    const int16_t ramp[] = {0, 1000};
    ASSERT_EQ(buffer->WriteSamples(0, ramp, 2), kAudioOk);
    // The output frames read the buffer at 0, 0.5, 1 and 1.5. The last lies between the final
    // sample and the first one again, which gives 500 only because the buffer loops.
    buffer->SetFrequency(11025);  // half a frame per output frame
    buffer->Play(kAudioPlayLooping);
    std::vector<int16_t> out = audio.Render(4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 500);
    EXPECT_EQ(out[4], 1000);
    EXPECT_EQ(out[6], 500);  // halfway back to the first sample
}

TEST_F(Mixer, SettersRefuseValuesOutsideTheirRanges) {
    AudioBuffer* buffer = Create(64);
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
    } cases[] = {
        {"frequency 99", [&] { return buffer->SetFrequency(99); }, kAudioInvalidParameter},
        {"frequency 100", [&] { return buffer->SetFrequency(100); }, kAudioOk},
        {"frequency 100001", [&] { return buffer->SetFrequency(100001); }, kAudioOk},
        {"frequency 11284087", [&] { return buffer->SetFrequency(11284087); }, kAudioOk},
        {"frequency 16777217", [&] { return buffer->SetFrequency(16777217); }, kAudioInvalidParameter},
        {"volume 1", [&] { return buffer->SetVolume(1); }, kAudioInvalidParameter},
        {"volume -10000", [&] { return buffer->SetVolume(-10000); }, kAudioOk},
        {"volume -10001", [&] { return buffer->SetVolume(-10001); }, kAudioInvalidParameter},
        {"pan 10001", [&] { return buffer->SetPan(10001); }, kAudioInvalidParameter},
        {"pan -10000", [&] { return buffer->SetPan(-10000); }, kAudioOk},
    };
    // The calls run in the order of the table on one buffer, so the values accepted last are the
    // ones read back below.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
    uint32_t frequency = 0;
    int32_t volume = 0, pan = 0;
    buffer->GetFrequency(&frequency);
    buffer->GetVolume(&volume);
    buffer->GetPan(&pan);
    // 16777217 was refused after 11284087 was accepted, and -10001 after -10000: a refused value
    // leaves the earlier setting as it was. The frequency also comes back exact, without rounding.
    EXPECT_EQ(frequency, 11284087u);
    EXPECT_EQ(volume, -10000);
    EXPECT_EQ(pan, -10000);

    // Without the control flags a buffer has no such control; a plain primary has no volume.
    AudioBuffer* plain = Create(64, 0);
    EXPECT_EQ(plain->SetFrequency(22050), kAudioControlUnavailable);
    EXPECT_EQ(plain->SetPan(0), kAudioControlUnavailable);
    EXPECT_EQ(plain->SetVolume(0), kAudioControlUnavailable);
    AudioBuffer* primary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer({kAudioBufferPrimary, 0, nullptr}, &primary), kAudioOk);
    buffers.push_back(primary);
    EXPECT_EQ(primary->SetVolume(-100), kAudioControlUnavailable);
}

TEST_F(Mixer, BufferDescriptionsAreChecked) {
    const AudioFormat mono = PcmFormat(1, 22050);
    // The block size is changed along with the sample size, so the format agrees with itself and
    // is refused for its 8 bits alone.
    AudioFormat eightBit = mono;
    eightBit.bitsPerSample = 8;
    eightBit.blockAlign = 1;
    struct Case {
        const char* name;
        AudioBufferDescription description;
        int32_t result;
    } cases[] = {
        {"4 bytes", {kVoiceFlags, 4, &mono}, kAudioOk},
        {"3 bytes", {kVoiceFlags, 3, &mono}, kAudioInvalidParameter},
        {"no format", {kVoiceFlags, 64, nullptr}, kAudioInvalidParameter},
        {"8-bit", {kVoiceFlags, 64, &eightBit}, kAudioInvalidParameter},
        {"both placements", {kVoiceFlags | kAudioBufferHardware | kAudioBufferSoftware, 64, &mono},
         kAudioInvalidParameter},
        {"hardware", {kVoiceFlags | kAudioBufferHardware, 64, &mono}, kAudioOk},
        {"primary with a size", {kAudioBufferPrimary, 64, nullptr}, kAudioInvalidParameter},
    };
    for (const Case& c : cases) {
        // Starts null in each case so that a refused description can be seen to hand out no
        // buffer. These buffers are not on the fixture's list and are released in the loop.
        AudioBuffer* buffer = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(c.description, &buffer), c.result) << c.name;
        EXPECT_EQ(buffer != nullptr, c.result == kAudioOk) << c.name;
        if (buffer) buffer->Release();
    }

    // An odd size keeps whole frames; a device without a cooperative level makes no buffers.
    AudioBufferCaps caps;
    Create(7)->GetCaps(&caps);
    EXPECT_EQ(caps.bytes, 6u);
    // A second device that is never given a level; the fixture's own has one since SetUp. The
    // description is one that the table above accepts in a larger and a smaller size, so the
    // missing level decides the result.
    AudioDevice* fresh = nullptr;
    HeadlessAudio other;
    ASSERT_EQ(other.CreateDevice(&fresh), kAudioOk);
    AudioBuffer* buffer = nullptr;
    EXPECT_EQ(fresh->CreateSoundBuffer({kVoiceFlags, 64, &mono}, &buffer), kAudioPriorityNeeded);
    fresh->Release();
}

TEST_F(Mixer, PrimaryFormatIsTheOutputFormatAtPriorityLevel) {
    AudioBuffer* primary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer({kAudioBufferPrimary, 0, nullptr}, &primary), kAudioOk);
    buffers.push_back(primary);
    EXPECT_EQ(primary->SetFormat(PcmFormat(2, 22050)), kAudioOk);
    EXPECT_EQ(primary->SetFormat(PcmFormat(2, 44100)), kAudioInvalidParameter);
    // The format accepted above is now refused: the level counts at the time of the call, not when
    // the primary buffer was made.
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, kAudioNormal), kAudioOk);
    EXPECT_EQ(primary->SetFormat(PcmFormat(2, 22050)), kAudioPriorityNeeded);
}

TEST_F(Mixer, LockHandsOutTheRangeWrappedAndUnlockStoresIt) {
    AudioBuffer* buffer = Constant(8, 7);
    AudioLock lock;
    // The buffer is 16 bytes long, so 8 bytes from offset 12 split into 4 up to its end and 4 from
    // its start.
    ASSERT_EQ(buffer->Lock(12, 8, &lock, 0), kAudioOk);
    EXPECT_EQ(lock.firstBytes, 4u);
    EXPECT_EQ(lock.secondBytes, 4u);
    EXPECT_EQ(static_cast<int16_t*>(lock.first)[0], 7);  // the lock sees the buffer's contents
    AudioLock other;
    EXPECT_EQ(buffer->Lock(0, 2, &other, 0), kAudioInvalidCall) << "one lock at a time";
    EXPECT_EQ(other.first, nullptr);
    const int16_t values[] = {60, 70, 0, 10};
    // The first part is frames 6 and 7, which get 60 and 70; the second is frames 0 and 1, which
    // get 0 and 10. Frames 2 to 5 lie outside the lock and keep their 7.
    std::memcpy(lock.first, values, 4);
    std::memcpy(lock.second, values + 2, 4);
    ASSERT_EQ(buffer->Unlock(lock), kAudioOk);
    EXPECT_EQ(buffer->Unlock(lock), kAudioInvalidCall);
    EXPECT_EQ(BufferContents(buffer), (std::vector<int16_t>{0, 10, 7, 7, 7, 7, 60, 70}));

    // Offset 16 is already past the last byte, and 18 bytes are more than the buffer holds.
    // WriteSamples does not wrap as Lock does: two samples at 14 would end at 18 and are refused,
    // while at 12 they end exactly at 16.
    EXPECT_EQ(buffer->Lock(16, 2, &lock, 0), kAudioInvalidParameter);
    EXPECT_EQ(buffer->Lock(0, 18, &lock, 0), kAudioInvalidParameter);
    EXPECT_EQ(buffer->WriteSamples(14, values, 2), kAudioInvalidParameter);
    EXPECT_EQ(buffer->WriteSamples(12, values, 2), kAudioOk);
    EXPECT_EQ(BufferContents(buffer)[7], 70);
}

TEST_F(Mixer, NotificationsFireWhenThePlayCursorPassesAndOnStop) {
    AudioBuffer* buffer = Constant(100, 1);
    Event half, start, stopped;
    // Positions are byte offsets: 100 is frame 50, the middle of the buffer. Stopping has a marker
    // value in place of an offset.
    const AudioNotification notifications[] = {{100, &half}, {0, &start}, {kAudioNotifyOnStop, &stopped}};
    ASSERT_EQ(buffer->SetNotificationPositions(3, notifications), kAudioOk);
    buffer->Play(kAudioPlayLooping);
    EXPECT_EQ(buffer->SetNotificationPositions(3, notifications), kAudioInvalidCall) << "only while stopped";
    // Frame 40 is byte 80, short of the mark at 100; the next 20 frames bring the cursor to byte
    // 120 and past it.
    audio.Render(40);
    EXPECT_FALSE(half.Wait(0));
    audio.Render(20);
    EXPECT_TRUE(half.Wait(0));
    // Starting at 0 does not count as passing 0. The event fires when the loop wraps, in the next
    // 50 frames, as the cursor goes from frame 60 to frame 110, which is frame 10 again.
    EXPECT_FALSE(start.Wait(0));
    audio.Render(50);
    EXPECT_TRUE(start.Wait(0));
    EXPECT_FALSE(stopped.Wait(0));
    buffer->Stop();
    EXPECT_TRUE(stopped.Wait(0));
}

TEST(HeadlessAudio, InjectedFaults) {
    HeadlessAudio audio;
    AudioDevice* device = nullptr;
    audio.faults.failsDeviceCreation = true;
    EXPECT_EQ(audio.CreateDevice(&device), kAudioNoDriver);
    EXPECT_EQ(device, nullptr);

    // The faults are cleared before each new one, so every step meets a single fault. The level
    // fails only after the device was created, and that device is used again below.
    audio.faults = {};
    audio.faults.failsCooperativeLevel = true;
    ASSERT_EQ(audio.CreateDevice(&device), kAudioOk);
    EXPECT_NE(device->SetCooperativeLevel(nullptr, kAudioPriority), kAudioOk);

    audio.faults = {};
    audio.faults.refusesHardwareBuffers = true;
    // The level that failed above has to be set now, or the buffers would be refused for want of
    // it and not for the hardware fault.
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, kAudioPriority), kAudioOk);
    const AudioFormat mono = PcmFormat(1, 22050);
    AudioBuffer* buffer = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer({kAudioBufferHardware, 64, &mono}, &buffer), kAudioOutOfMemory);
    EXPECT_EQ(device->CreateSoundBuffer({kAudioBufferPrimary | kAudioBufferHardware, 0, nullptr}, &buffer),
              kAudioOutOfMemory);
    ASSERT_EQ(device->CreateSoundBuffer({kAudioBufferSoftware, 64, &mono}, &buffer), kAudioOk);

    // The count is used up by one failing lock, so the second Lock succeeds.
    audio.faults.failingLocks = 1;
    AudioLock lock;
    EXPECT_EQ(buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer), kAudioFailed);
    EXPECT_EQ(lock.first, nullptr);
    ASSERT_EQ(buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer), kAudioOk);
    // Fills the 64 bytes with a sound other than silence, so that the 0 read after Restore shows
    // the contents are gone.
    std::fill_n(static_cast<int16_t*>(lock.first), 32, int16_t(900));
    buffer->Unlock(lock);
    buffer->Play(kAudioPlayLooping);

    // A lost buffer stops sounding, refuses locks and play until restored, and comes back
    // silent.
    audio.LoseBuffers();
    uint32_t status = 0;
    buffer->GetStatus(&status);
    // The lost flag stands alone: the buffer was playing and looping, and both flags are gone.
    EXPECT_EQ(status, kAudioStatusLost);
    EXPECT_EQ(audio.Render(4)[0], 0);
    EXPECT_EQ(buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer), kAudioBufferLost);
    EXPECT_EQ(buffer->Play(kAudioPlayLooping), kAudioBufferLost);
    EXPECT_EQ(buffer->Restore(), kAudioOk);
    ASSERT_EQ(buffer->Lock(0, 0, &lock, kAudioLockEntireBuffer), kAudioOk);
    EXPECT_EQ(static_cast<int16_t*>(lock.first)[0], 0);
    buffer->Unlock(lock);
    buffer->Release();
    device->Release();
}

TEST(HeadlessAudio, RendersSilenceWithoutADeviceAndWritesTheWavFile) {
    TempFolder folder;
    HeadlessAudio audio;
    std::string error;
    ASSERT_TRUE(audio.OpenWav(folder / "out.wav", error)) << error;
    // 100 stereo frames are 200 zero samples. They go into the open WAV file too, ahead of the
    // sound.
    EXPECT_EQ(audio.Render(100), std::vector<int16_t>(200, 0));
    AudioDevice* device = nullptr;
    audio.CreateDevice(&device);
    device->SetCooperativeLevel(nullptr, kAudioPriority);
    const AudioFormat mono = PcmFormat(1, 22050);
    AudioBuffer* buffer = nullptr;
    // Eight bytes are four mono frames; looping stretches them over the 50 frames rendered below.
    device->CreateSoundBuffer({kAudioBufferVolumeControl, 8, &mono}, &buffer);
    const int16_t samples[] = {-1234, -1234, -1234, -1234};
    buffer->WriteSamples(0, samples, 4);
    buffer->Play(kAudioPlayLooping);
    audio.Render(50);
    // Closed before it is read back.
    ASSERT_TRUE(audio.CloseWav(error)) << error;

    WavData wav;
    ASSERT_TRUE(ReadWavFile(folder / "out.wav", wav, error)) << error;
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.samplesPerSecond, 22050u);
    // 100 silent frames and 50 sounding ones make 300 samples, so sample 199 is the last of the
    // silence and 200 the first of the buffer.
    ASSERT_EQ(wav.samples.size(), 300u);
    EXPECT_EQ(wav.samples[199], 0);
    EXPECT_EQ(wav.samples[200], -1234);
    EXPECT_EQ(wav.samples[299], -1234);
    buffer->Release();
    device->Release();
}

TEST(WavFile, BadFilesGiveAClearError) {
    TempFolder folder;
    // The lengths are passed because the bytes contain zeros, at which a plain string literal
    // would be cut short. Each case joins these pieces so that one thing is missing or wrong; the
    // cut chunk announces 16 bytes and brings two.
    std::string riff = std::string("RIFF\x24\0\0\0WAVE", 12);
    std::string format = std::string("fmt \x10\0\0\0\x01\0\x02\0\x22\x56\0\0\x88\x58\x01\0\x04\0\x10\0", 24);
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"short", "RIFF", "is no WAV file"},
        {"no data", riff + format, "has no data chunk"},
        {"no format", riff + std::string("data\x02\0\0\0\1\0", 10), "has no format chunk"},
        {"cut chunk", riff + format + std::string("data\x10\0\0\0\1\0", 10), "ends inside a chunk"},
        {"8-bit", riff + std::string("fmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x22\x56\0\0\x01\0\x08\0", 24) +
                      std::string("data\x02\0\0\0\x80\x80", 10),
         "is not 16-bit PCM"},
    };
    for (const Case& c : cases) {
        WriteFile(folder / "bad.wav", c.bytes);
        WavData wav;
        std::string error;
        EXPECT_FALSE(ReadWavFile(folder / "bad.wav", wav, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    WavData wav;
    std::string error;
    EXPECT_FALSE(ReadWavFile(folder / "missing.wav", wav, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // The writer does not create the missing folder. Its error names the path and the system's
    // reason in full, where the cases above look for a phrase only.
    WavWriter writer;
    EXPECT_FALSE(writer.Open(folder / "no-folder/out.wav", 2, 22050, error));
    EXPECT_EQ(error, "cannot write " + folder / "no-folder/out.wav: No such file or directory");
}

// The SDL2 back end on the dummy driver: its own thread mixes while this one writes.
TEST(SdlAudio, MixesOnItsOwnThreadWhileBuffersAreWritten) {
    AudioSystem& system = SdlAudioSystem();
    int descriptions = 0;
    system.EnumerateDevices([&](const std::string& description) {
        EXPECT_FALSE(description.empty());
        ++descriptions;
        // Returning true asks for the next device.
        return true;
    });
    EXPECT_GE(descriptions, 1);
    AudioDevice* device = nullptr;
    ASSERT_EQ(system.CreateDevice(&device), kAudioOk);
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, kAudioPriority), kAudioOk);
    const AudioFormat mono = PcmFormat(1, 22050);
    AudioBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer({kVoiceFlags, 2000, &mono}, &buffer), kAudioOk);
    ASSERT_EQ(buffer->Play(kAudioPlayLooping), kAudioOk);
    uint32_t first = 0, later = 0;
    // The write cursor is not needed, so null is passed for it.
    buffer->GetCurrentPosition(&first, nullptr);
    int16_t value = 0;
    // Nothing here drives the mixing, so a moved cursor shows that the back end's thread is
    // running. Each round writes one sample before it looks at the cursor, so writes and mixing
    // overlap on the playing buffer.
    EXPECT_TRUE(WaitUntil([&] {
        buffer->WriteSamples(2 * uint32_t(value % 1000), &value, 1);
        ++value;
        buffer->GetCurrentPosition(&later, nullptr);
        return later != first;
    })) << "the play cursor never moved";
    buffer->Release();
    device->Release();
}

}  // namespace
