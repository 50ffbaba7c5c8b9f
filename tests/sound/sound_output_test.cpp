/*
 * Drives the sound output on a headless audio system, from opening the device to loading,
 * adjusting and stopping voices. A load gets a buffer for the slot, copies the samples in, applies
 * rate, pan and volume, and starts playback last, so a failure on the way leaves the voice silent.
 * The tests watch this through the voice's fields, the buffer's status and its play position.
 * Failures are produced by setting fault switches on the audio system before the call under test.
 */
#include "tests/sound/output_fixture.h"

namespace {

constexpr const char* kNoHardwareMessage =
    "1 This machine has hardware with no DirectSound support.\r\nBecause of that, performance will suffer "
    "drastically.\r\nConsider contacting the hardware manufacturer and asking for an updated driver";

TEST_F(OutputTest, InitOpensTheDeviceWithAStereoPrimaryBuffer) {
    // Before Init the two calls differ: setting the format is an error, while setting the volume
    // does nothing and returns 0.
    EXPECT_EQ(output.SetPrimaryFormat(2, 22050, 16), kAudioNotInitialized);
    EXPECT_EQ(output.SetMasterVolume(-600), 0) << "no primary buffer yet";
    Open();
    ASSERT_NE(output.Device, nullptr);
    ASSERT_NE(output.Primary, nullptr);
    EXPECT_EQ(output.PrimaryFormat.channels, 2);
    EXPECT_EQ(output.PrimaryFormat.samplesPerSecond, 22050u);
    // 2 channels x 2 bytes make a 4-byte frame, and 22,050 frames x 4 = 88,200 bytes per second.
    EXPECT_EQ(output.PrimaryFormat.blockAlign, 4);
    EXPECT_EQ(output.PrimaryFormat.bytesPerSecond, 88200u);
    EXPECT_EQ(output.HardwareBuffers, 1);
    EXPECT_EQ(output.DeviceDescription, "Headless mixer");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(output.SetMasterVolume(-600), kAudioOk);
    // One below -10,000, the lowest volume DirectSound accepts.
    EXPECT_EQ(output.SetMasterVolume(-10001), kAudioInvalidParameter);
}

TEST_F(OutputTest, InitFailsWithoutADeviceOrItsPriorityLevel) {
    audio.faults.failsDeviceCreation = true;
    EXPECT_EQ(output.Init(nullptr), -1);
    audio.faults = {};
    audio.faults.failsCooperativeLevel = true;
    EXPECT_EQ(output.Init(nullptr), -1);
    // Both failures happened on this same object, so a failed Init must leave it in a state from
    // which Init can succeed.
    audio.faults = {};
    EXPECT_EQ(output.Init(nullptr), 0) << "a second Init replaces the device";
}

TEST_F(OutputTest, WithoutHardwareBuffersTheWarningShowsOnceAndVoicesUseSystemMemory) {
    audio.faults.refusesHardwareBuffers = true;
    Open();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kNoHardwareMessage);
    EXPECT_EQ(output.HardwareBuffers, 0);
    // The primary buffer fell back to one without volume control.
    EXPECT_EQ(output.SetMasterVolume(-600), kAudioControlUnavailable);
    LoadSilent(3, 16, true);
    AudioBufferCaps caps;
    output.Voices[3].Buffer->GetCaps(&caps);
    // With no hardware buffers the voice is created with the software flags, and this load must
    // not repeat the warning.
    EXPECT_EQ(caps.flags, SoundOutput::kSoftwareVoiceFlags);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(OutputTest, DeviceQuirkOnlyOnTheOldFamily) {
    // The quirk needs both the Windows 9x family and a matching description. A match on any listed
    // device is enough, as "Creative Audio" followed by "Other card" shows, but lower-case "vibra"
    // does not count.
    struct Case {
        uint32_t family;
        std::vector<std::string> devices;
        uint8_t quirk;
    } cases[] = {
        {SoundOutput::kOsFamilyWindows9x, {"Sound Blaster Vibra16"}, 1},
        {SoundOutput::kOsFamilyWindows9x, {"Creative Audio", "Other card"}, 1},
        {SoundOutput::kOsFamilyWindows9x, {"ES1371 PCI128"}, 1},
        {SoundOutput::kOsFamilyWindows9x, {"vibra"}, 0},
        {SoundOutput::kOsFamilyOther, {"Sound Blaster Vibra16"}, 0},
    };
    for (const Case& c : cases) {
        HeadlessAudio system;
        system.deviceDescriptions = c.devices;
        SoundOutput quirky(system);
        quirky.QueryOsFamily = [&] { return c.family; };
        ASSERT_EQ(quirky.Init(nullptr), 0);
        EXPECT_EQ(quirky.DeviceQuirk, c.quirk) << c.devices[0];
        // The quirk turns hardware buffers off, even though this audio system does not refuse
        // them.
        EXPECT_EQ(quirky.HardwareBuffers, 1 - c.quirk) << c.devices[0];
        // The description kept is that of the last device listed, which need not be the one that
        // matched.
        EXPECT_EQ(quirky.DeviceDescription, c.devices.back());
    }
}

TEST_F(OutputTest, LoadsOutsideTheSlotsDoNothing) {
    Open();
    const uint16_t words[8] = {};
    // The nearest values on either side of the valid slots 0 to 31.
    for (int slot : {-1, 32}) {
        EXPECT_EQ(output.LoadVoice16(slot, words, 16, 22050, 0, 0, 0), 0);
        EXPECT_EQ(output.LoadVoice8(slot, words, 16, 22050, 0, 0, 0), 0);
    }
    for (const SoundVoice& voice : output.Voices) EXPECT_EQ(voice.Buffer, nullptr);
}

TEST_F(OutputTest, EightBitSamplesAreWidenedHighByteFirst) {
    Open();
    const uint16_t words[] = {0x7F80, 0x12FF};
    // The length counts samples here, so 3 samples use 0x7F, 0x80 and 0x12 and leave 0xFF unread.
    // Each byte becomes the upper half of a 16-bit sample, which makes the buffer 6 bytes long.
    ASSERT_EQ(output.LoadVoice8(0, words, 3, 22050, 0, 0, 0), kAudioOk);
    EXPECT_EQ(output.Voices[0].BufferBytes, 6u);
    // SixteenBit records the width of the source samples; the buffer itself holds 16-bit samples
    // in both cases.
    EXPECT_EQ(output.Voices[0].SixteenBit, 0);
    EXPECT_EQ(Contents(0), (std::vector<int16_t>{0x7F00, int16_t(0x8000), 0x1200}));

    const uint16_t samples[] = {0x1234, 0xFEDC};
    // LoadVoice16 takes its length in bytes, unlike LoadVoice8: 4 bytes are two samples.
    ASSERT_EQ(output.LoadVoice16(1, samples, 4, 22050, 0, 0, 0), kAudioOk);
    EXPECT_EQ(output.Voices[1].SixteenBit, 1);
    EXPECT_EQ(Contents(1), (std::vector<int16_t>{0x1234, int16_t(0xFEDC)}));
}

TEST_F(OutputTest, LoadSetsRateLevelPanAndLoopMode) {
    Open();
    const uint16_t words[16] = {};
    struct Case {
        uint32_t loopMode;
        uint32_t status;
    } cases[] = {
        {0x00, kAudioStatusPlaying},
        {0x20, kAudioStatusPlaying | kAudioStatusLooping},
        {0x40, kAudioStatusPlaying},
        {0x60, kAudioStatusPlaying},
    };
    // Of the four loop modes only 0x20, the normal loop, makes the buffer loop; the other two
    // non-zero modes play once.
    for (const Case& c : cases) {
        // Pan comes before volume in the argument list: -1500 is the pan and -600 the volume.
        ASSERT_EQ(output.LoadVoice16(2, words, 32, 33075, -1500, -600, c.loopMode), kAudioOk);
        EXPECT_EQ(Status(2), c.status) << c.loopMode;
    }
    AudioBuffer* buffer = output.Voices[2].Buffer;
    uint32_t frequency = 0;
    int32_t pan = 0, volume = 0;
    buffer->GetFrequency(&frequency);
    buffer->GetPan(&pan);
    buffer->GetVolume(&volume);
    EXPECT_EQ(frequency, 33075u);
    EXPECT_EQ(pan, -1500);
    EXPECT_EQ(volume, -600);
}

TEST_F(OutputTest, ABufferIsKeptForTheSameSizeAndWidthAndReplacedOtherwise) {
    Open();
    const uint16_t words[64] = {};
    ASSERT_EQ(output.LoadVoice16(5, words, 64, 22050, 0, 0, SoundOutput::kNormalLoop), kAudioOk);
    const AudioBuffer* first = output.Voices[5].Buffer;
    audio.Render(10);
    // The position is in bytes: 10 frames at the voice's own rate of 22,050 Hz are 10 samples of 2
    // bytes.
    EXPECT_EQ(output.GetVoicePosition(5), 20u);
    // Kept, and played from its start again: a key-on never continues from the middle.
    for (uint32_t loopMode : {SoundOutput::kNormalLoop, 0u}) {
        ASSERT_EQ(output.LoadVoice16(5, words, 64, 22050, 0, 0, loopMode), kAudioOk);
        EXPECT_EQ(output.Voices[5].Buffer, first) << loopMode;
        EXPECT_EQ(output.GetVoicePosition(5), 0u) << loopMode;
        audio.Render(10);
        EXPECT_EQ(output.GetVoicePosition(5), 20u) << loopMode;
    }
    // The same bytes as 8-bit samples: a new buffer from the start.
    ASSERT_EQ(output.LoadVoice8(5, words, 32, 22050, 0, 0, SoundOutput::kNormalLoop), kAudioOk);
    // 32 samples widen to 64 bytes, the size of the load before, so only the sample width differs.
    EXPECT_EQ(output.GetVoicePosition(5), 0u);
    audio.Render(10);
    ASSERT_EQ(output.LoadVoice8(5, words, 30, 22050, 0, 0, SoundOutput::kNormalLoop), kAudioOk);
    EXPECT_EQ(output.GetVoicePosition(5), 0u) << "another size";
    EXPECT_EQ(output.Voices[5].BufferBytes, 60u);
}

TEST_F(OutputTest, SettersPassResultsOnAndDoNothingAfterStopVoice) {
    Open();
    LoadSilent(7, 100, false);
    // 99 lies just below the 100 Hz minimum. The highest rate, tried next, is 44,100 x 2^7 x (1 +
    // 1,023 / 1,024) = 11,284,087, with the fraction dropped.
    EXPECT_EQ(output.SetVoiceFrequency(7, 99), kAudioInvalidParameter);
    // Every rate the chip's pitch gives plays, up to OCT 7 with FNS 1,023.
    EXPECT_EQ(output.SetVoiceFrequency(7, 11284087), kAudioOk);
    EXPECT_EQ(output.SetVoiceVolume(7, -10001), kAudioInvalidParameter);
    EXPECT_EQ(output.SetVoicePan(7, 10000), kAudioOk);
    audio.Render(10);
    EXPECT_GT(output.GetVoicePosition(7), 0u);

    output.StopVoice(7);
    EXPECT_EQ(output.Voices[7].Buffer, nullptr);
    // StopVoice releases the buffer but leaves the size and width fields as they were, so a
    // non-zero BufferBytes does not prove that a voice is loaded. Buffer is the field to test.
    EXPECT_EQ(output.Voices[7].BufferBytes, 200u);
    EXPECT_EQ(output.Voices[7].SixteenBit, 0);
    // These values were refused while the voice was loaded; without a buffer they are not checked
    // and the result is 0.
    EXPECT_EQ(output.SetVoiceFrequency(7, 99), 0);
    EXPECT_EQ(output.SetVoiceVolume(7, -10001), 0);
    EXPECT_EQ(output.SetVoicePan(7, 20000), 0);
    EXPECT_EQ(output.GetVoicePosition(7), 0u);
    output.StopVoice(7);  // twice is harmless
}

TEST_F(OutputTest, AFailedLockLeavesTheVoiceStoppedAndANewBufferWithoutWindow) {
    Open();
    const uint16_t words[32] = {};
    // Fails the next lock only. The new buffer stays in the voice, but with no window and a size
    // of 0, so stream stores have nowhere to write.
    audio.faults.failingLocks = 1;
    EXPECT_EQ(output.LoadVoice16(4, words, 64, 22050, 0, 0, SoundOutput::kNormalLoop), kAudioFailed);
    ASSERT_NE(output.Voices[4].Buffer, nullptr);
    EXPECT_EQ(Status(4), 0u);
    EXPECT_EQ(output.Voices[4].WritePointer, nullptr);
    EXPECT_EQ(output.Voices[4].BufferBytes, 0u);

    // A kept buffer keeps the window it had.
    LoadSilent(4, 32, true);
    // 32 samples of 16 bits are 64 bytes, the size of the next load, which therefore keeps the
    // buffer.
    void* window = output.Voices[4].WritePointer;
    ASSERT_NE(window, nullptr);
    audio.faults.failingLocks = 1;
    EXPECT_EQ(output.LoadVoice16(4, words, 64, 22050, 0, 0, SoundOutput::kNormalLoop), kAudioFailed);
    EXPECT_EQ(Status(4), 0u);
    EXPECT_EQ(output.Voices[4].WritePointer, window);
    EXPECT_EQ(output.Voices[4].BufferBytes, 64u);
}

TEST_F(OutputTest, AFailingSetterEndsTheLoadWithTheSamplesInButSilent) {
    Open();
    const uint16_t words[] = {0x1111, 0x2222};
    // A rate of 50 Hz is refused only after the samples have been copied, and playback has not
    // begun by then.
    EXPECT_EQ(output.LoadVoice16(6, words, 4, 50, 0, 0, 0), kAudioInvalidParameter);
    EXPECT_EQ(Contents(6), (std::vector<int16_t>{0x1111, 0x2222}));
    EXPECT_EQ(Status(6), 0u);
    EXPECT_EQ(output.LoadVoice16(6, words, 0, 22050, 0, 0, 0), kAudioInvalidParameter) << "no samples";
    // A load of zero length also drops the buffer left by the load before it.
    EXPECT_EQ(output.Voices[6].Buffer, nullptr);
}

}  // namespace
