#include "tests/frame_change.h"
#include "tests/sound/scsp_fixture.h"

#include <functional>

namespace {

TEST(ScspConversions, PitchLevelPanAndSendTables) {
    struct Frequency {
        uint32_t octave, fns, hertz;
    } frequencies[] = {
        {0, 0, 44100}, {15, 512, 33075}, {8, 0, 172}, {0, 256, 55125}, {7, 1023, 11284087}, {15, 0, 22050},
    };
    for (const Frequency& f : frequencies) EXPECT_EQ(SlotFrequency(f.octave << 11 | f.fns), f.hertz) << f.octave;
    EXPECT_EQ(SlotFrequency(0x8000 | 15 << 11 | 512), 33075u) << "bit 15 is not part of OCT";

    EXPECT_EQ(SlotVolume(0), 0);
    EXPECT_EQ(SlotVolume(0x10), -600);
    EXPECT_EQ(SlotVolume(0xFF), -9570);
    struct Pan {
        uint32_t dipan;
        int32_t pan;
    } pans[] = {{0, 0}, {5, 1500}, {14, 4200}, {15, 10000}, {16, 0}, {30, -4200}, {31, -10000}};
    for (const Pan& p : pans) EXPECT_EQ(SlotPan(p.dipan), p.pan) << p.dipan;
    EXPECT_EQ(SlotLevel(2, 5), -1200);
    EXPECT_EQ(SlotLevel(0, 0), -10000);
    EXPECT_EQ(SlotLevel(7, 1), 0);
}

TEST_F(ScspTest, KeyOnLoadsTheVoiceWithPitchLevelAndPan) {
    for (int i = 0; i < 32; ++i) Poke(0x10000 + 2 * i, uint16_t(100 * i));
    KeyOn(2, {.control = kLoopNormal | 0x1, .startLow = 0x0000, .loopEnd = 32, .totalLevel = 0x10,
              .pitch = 15 << 11 | 512, .panAndSend = 5 << 8});
    const ScspSlot& slot = scsp->Slots[2];
    EXPECT_EQ(slot.KeyedOn, 1);
    EXPECT_EQ(slot.Looping, 1);
    EXPECT_EQ(slot.SampleStart, 0x10000u);
    EXPECT_EQ(slot.Volume, -600);
    EXPECT_EQ(slot.Level, 0);
    EXPECT_EQ(Peek(SlotAddress(2)) & kKeyOnExecute, 0) << "KYONEX is cleared after the walk";
    ASSERT_NE(Voice(2).Buffer, nullptr);
    EXPECT_EQ(Voice(2).BufferBytes, 64u);
    EXPECT_EQ(VoiceSamples(2)[31], 3100);
    EXPECT_EQ(VoiceFrequency(2), 33075u);
    EXPECT_EQ(VoiceVolume(2), -600);
    EXPECT_EQ(VoicePan(2), 1500);
    EXPECT_EQ(VoiceStatus(2), kAudioStatusPlaying | kAudioStatusLooping);
    EXPECT_EQ(slot.StreamStart, 0x10000u);
    EXPECT_EQ(slot.StreamEnd, 0x10040u);
}

TEST_F(ScspTest, ALoopLoadedAloneStreamsOverAllItLoaded) {
    Poke(0x10200, 0x4321);
    KeyOn(0, {.control = kLoopNormal | 0x1, .startLow = 0x0000, .loopStart = 0x100, .loopEnd = 0x300});
    const ScspSlot& slot = scsp->Slots[0];
    EXPECT_EQ(slot.SampleStart, 0x10200u);
    EXPECT_EQ(Voice(0).BufferBytes, 0x400u);
    EXPECT_EQ(VoiceSamples(0)[0], 0x4321);
    EXPECT_EQ(slot.StreamStart, 0x10200u);
    EXPECT_EQ(slot.StreamEnd, 0x10600u);
    scsp->Write(0x10200, 0x1111, 1);
    EXPECT_EQ(VoiceSamples(0)[0], 0x1111) << "the loop's first sample streams too";
    scsp->Write(0x10600, 0x2222, 1);
    EXPECT_EQ(Voice(0).StreamCount, 1u);
}

TEST_F(ScspTest, EightBitSlotsLoadBytesAndStreamByByteOffset) {
    Poke(0x20000, 0x7F80);
    KeyOn(1, {.control = kLoopNormal | kEightBit | 0x2, .startLow = 0x0000, .loopEnd = 0x1000});
    const ScspSlot& slot = scsp->Slots[1];
    EXPECT_EQ(Voice(1).BufferBytes, 0x2000u);
    EXPECT_EQ(VoiceSamples(1)[1], int16_t(0x8000));
    EXPECT_EQ(slot.LoopEnd, 0x800);
    EXPECT_EQ(slot.StreamEnd, 0x21000u);
    scsp->Write(0x20FFF, 0x5A, 0);
    EXPECT_EQ(VoiceSamples(1)[0xFFF], 0x5A00);
    EXPECT_EQ(Voice(1).StreamCount, 1u);
    scsp->Write(0x21000, 0x5A, 0);
    EXPECT_EQ(Voice(1).StreamCount, 1u);

    // An odd start hands over the word that holds it, and its stores stream from that word.
    Poke(0x30000, 0x1122);
    KeyOn(4, {.control = kEightBit | 0x3, .startLow = 0x0001, .loopEnd = 2});
    EXPECT_EQ(VoiceSamples(4), (std::vector<int16_t>{0x1100, 0x2200}));
    KeyOn(5, {.control = kLoopNormal | kEightBit | 0x3, .startLow = 0x0001, .loopEnd = 4});
    scsp->Write(0x30001, 0x5A, 0);
    EXPECT_EQ(VoiceSamples(5), (std::vector<int16_t>{0x1100, 0x5A00, 0, 0}));
}

TEST_F(ScspTest, OneShotsPlayOnceAndFollowNothing) {
    for (uint16_t mode : {uint16_t(0x00), uint16_t(0x40), uint16_t(0x60)}) {
        KeyOff(6);
        KeyOn(6, {.control = mode, .startLow = 0x4000, .loopEnd = 16, .pitch = 0x7800});
        EXPECT_EQ(scsp->Slots[6].Looping, 0) << mode;
        EXPECT_EQ(VoiceStatus(6), kAudioStatusPlaying) << mode;
    }
    scsp->Write(SlotAddress(6, 0x0C), 0xFF, 1);
    scsp->Write(SlotAddress(6, 0x10), 0x0000, 1);
    EXPECT_EQ(VoiceVolume(6), 0);
    EXPECT_EQ(VoiceFrequency(6), 22050u);
    scsp->Write(0x4000, 0x7777, 1);
    EXPECT_EQ(Voice(6).StreamCount, 0u);
}

// Keyed on again while it still plays, a one-shot starts over; so does every voice at any
// pitch the chip gives, above the rates of the old sound cards too.
TEST_F(ScspTest, EveryKeyOnPlaysTheSampleFromItsStart) {
    KeyOn(1, {.control = 0, .startLow = 0x4000, .loopEnd = 64, .pitch = 0x7800});
    audio.Render(10);
    EXPECT_EQ(scsp->Output->GetVoicePosition(1), 20u);
    KeyOff(1);
    KeyOn(1, {.control = 0, .startLow = 0x4000, .loopEnd = 64, .pitch = 0x7800});
    EXPECT_EQ(scsp->Output->GetVoicePosition(1), 0u);

    KeyOn(2, {.control = kLoopNormal, .startLow = 0x4000, .loopEnd = 64, .pitch = 2 << 11});
    EXPECT_EQ(VoiceFrequency(2), 176400u);
    EXPECT_EQ(VoiceStatus(2), kAudioStatusPlaying | kAudioStatusLooping);
    audio.Render(1);
    EXPECT_EQ(scsp->Output->GetVoicePosition(2), 16u) << "8 samples per output frame";
}

TEST_F(ScspTest, KeyOffStopsLoopsAndLeavesOneShotsPlaying) {
    KeyOn(0, {.control = kLoopNormal, .startLow = 0x4000, .loopEnd = 64, .pitch = 0x7800});
    KeyOn(1, {.control = 0, .startLow = 0x4000, .loopEnd = 64, .pitch = 0x7800});
    KeyOff(0);
    EXPECT_EQ(Voice(0).Buffer, nullptr);
    EXPECT_EQ(scsp->Slots[0].Looping, 0);
    EXPECT_EQ(scsp->Slots[0].KeyedOn, 0);
    KeyOff(1);
    EXPECT_EQ(VoiceStatus(1), kAudioStatusPlaying);
    EXPECT_EQ(scsp->Slots[1].KeyedOn, 0);

    // A slot keyed on stays so while KYONB stays set: a second KYONEX does not restart it.
    KeyOn(2, {.control = kLoopNormal, .startLow = 0x4000, .loopEnd = 64, .pitch = 0x7800});
    audio.Render(10);
    scsp->Write(SlotAddress(5), kKeyOnExecute, 1);
    EXPECT_EQ(scsp->Output->GetVoicePosition(2), 20u);
}

TEST_F(ScspTest, NoiseAndSilenceSourcesAreKeyedWithoutAVoice) {
    KeyOn(3, {.control = 1 << 7, .startLow = 0x4000, .loopEnd = 16});
    EXPECT_EQ(scsp->Slots[3].KeyedOn, 1);
    EXPECT_EQ(Voice(3).Buffer, nullptr);
    // No retry while KYONB stays set, even with the source now PCM.
    Poke(SlotAddress(3), kKeyOn);
    scsp->Write(SlotAddress(3), kKeyOn | kKeyOnExecute, 1);
    EXPECT_EQ(Voice(3).Buffer, nullptr);
}

TEST_F(ScspTest, ALoopingSlotFollowsLevelPitchPanAndLoopControl) {
    KeyOn(7, {.control = kLoopNormal, .startLow = 0x4000, .loopEnd = 64, .totalLevel = 0x10, .pitch = 0x7800,
              .panAndSend = 0});
    scsp->Write(SlotAddress(7, 0x0C), 0x20, 1);
    EXPECT_EQ(VoiceVolume(7), -1200);
    // The pitch comes from the stored word after each write (a byte write changes half of
    // it), at every rate it can give.
    struct PitchWrite {
        uint32_t offset, value;
        int size;
        uint32_t hertz;
    } pitchWrites[] = {
        {0x10, 0x78, 0, 22050},         // the high byte as stored: OCT 15, FNS 0
        {0x11, 0x78, 0, 24633},         // OCT 15, FNS 0x078
        {0x10, 0x0000, 1, 44100},
        {0x10, 0x11, 0, 220500},        // OCT 2, FNS 0x100
        {0x10, 0x3BFF, 1, 11284087},    // OCT 7, FNS 1,023: the fastest
        {0x11, 0x00, 0, 9878400},       // OCT 7, FNS 0x300
    };
    for (const PitchWrite& w : pitchWrites) {
        scsp->Write(SlotAddress(7, w.offset), w.value, w.size);
        EXPECT_EQ(VoiceFrequency(7), w.hertz) << std::hex << w.offset << " " << w.value;
    }
    scsp->Write(SlotAddress(7, 0x16), 6 << 13 | 31 << 8 | 2 << 5, 1);
    EXPECT_EQ(VoicePan(7), -10000);
    EXPECT_EQ(scsp->Slots[7].Level, -600);
    EXPECT_EQ(VoiceVolume(7), -1800);
    // A send level of 0 with a level of -1,200 is clamped at silence rather than refused.
    scsp->Write(SlotAddress(7, 0x16), 0x0000, 1);
    EXPECT_EQ(VoiceVolume(7), -10000);

    scsp->Write(SlotAddress(7), kKeyOn | 0x40, 1);
    EXPECT_EQ(Voice(7).Buffer, nullptr);
    EXPECT_EQ(scsp->Slots[7].Looping, 0);
    EXPECT_EQ(scsp->Slots[7].KeyedOn, 0);
}

TEST_F(ScspTest, StreamedStoresReachTheVoiceThroughTheChosenWriter) {
    KeyOn(0, {.control = kLoopNormal, .startLow = 0xC000, .loopEnd = 8});
    scsp->Write(0xC002, 1000, 1);
    EXPECT_EQ(VoiceSamples(0)[1], 1000);
    scsp->SetStreamMode(1);
    scsp->Write(0xC004, 1000, 1);
    EXPECT_EQ(VoiceSamples(0)[2], 500);
    for (int32_t mode : {2, -1}) {
        scsp->SetStreamMode(mode);
        EXPECT_EQ(scsp->StreamMode(), 0) << mode;
    }
    scsp->Write(0xC006, 1000, 1);
    EXPECT_EQ(VoiceSamples(0)[3], 1000);

    // Below 0xB000 nothing streams, inside a range or not.
    KeyOn(1, {.control = kLoopNormal, .startLow = 0xA000, .loopEnd = 0x1000});
    scsp->Write(0xA002, 0x1234, 1);
    EXPECT_EQ(VoiceSamples(1)[1], 0);
    scsp->Write(0xB002, 0x1234, 1);
    EXPECT_EQ(VoiceSamples(1)[0x801], 0x1234);
}

// Key-ons within one frame load at most the frame's bound of sample bytes into voices: the
// longest 16-bit sample (131,070 bytes) fits once for every slot, the 33rd key-on waits, its slot not yet
// keyed on, while a short one still fits what is left, and the frame change loads it.
TEST_F(ScspTest, KeyOnsPastTheFramesSampleBytesLoadAtTheFrameChange) {
    constexpr SlotSetup kLongest = {.control = 0, .startLow = 0x0000, .loopEnd = 0xFFFF, .pitch = 0x7800};
    constexpr uint32_t kBytes = 2 * 0xFFFF;
    constexpr uint32_t kFits = Scsp::kKeyOnFrameBytes / kBytes;
    static_assert(Scsp::kKeyOnFrameBytes % kBytes >= 64);
    static_assert(kFits == Scsp::kSlotCount);
    for (uint32_t n = 0; n < kFits; ++n) {
        KeyOn(0, kLongest);
        KeyOff(0);
    }
    EXPECT_EQ(VoiceStatus(0), kAudioStatusPlaying) << "the last key-on within the bound plays";
    KeyOn(0, kLongest);
    EXPECT_EQ(VoiceStatus(0), 0u) << "past the bound the key-on waits";
    EXPECT_EQ(scsp->Slots[0].KeyedOn, 0);
    KeyOn(1, {.control = 0, .startLow = 0x4000, .loopEnd = 32, .pitch = 0x7800});
    EXPECT_EQ(VoiceStatus(1), kAudioStatusPlaying) << "64 bytes still fit";
    RenewFrameBounds(*scsp);
    EXPECT_EQ(VoiceStatus(0), kAudioStatusPlaying) << "the frame change loads it";
    EXPECT_EQ(scsp->Slots[0].KeyedOn, 1);
    EXPECT_EQ(scsp->keyOnBytes.Spent(), kBytes);
}

// A KYONEX write acts (a key-on walk, one of the frame's key-on writes) only when a walk can
// key something on or off: a KYONB changed by a write of any size or place that covers it, or a
// looping slot left its loop mode; else it costs nothing and changes nothing.
TEST_F(ScspTest, KyonexWritesThatCanKeyNothingCostNoKeyOnWrite) {
    constexpr SlotSetup kLoop = {.control = kLoopNormal, .startLow = 0x4000, .loopEnd = 64, .pitch = 0x7800};
    struct Case {
        const char* name;
        std::function<void()> change;
        uint32_t writesSpent;
        bool isVoice0Playing, isVoice1Playing;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, 0, true, true},
        {"a stored control word with KYONB as it was", [&] { scsp->Write(SlotAddress(1), kLoopNormal | kKeyOn, 1); },
         0, true, true},
        {"KYONB cleared by a byte write", [&] { scsp->Write(SlotAddress(0), 0x00, 0); }, 1, false, true},
        {"KYONB cleared by a long ending on it", [&] { scsp->Write(SlotAddress(0, 0x1E), kLoopNormal, 2); }, 1, true,
         false},
        {"KYONB cleared by an odd word", [&] { scsp->Write(SlotAddress(0, 0x1F), 0x0000, 1); }, 1, true, false},
        {"a looping slot left its loop mode", [&] { scsp->Write(SlotAddress(0, 0x01), 0x00, 0); }, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyOn(0, kLoop);
        KeyOn(1, kLoop);
        RenewFrameBounds(*scsp);
        c.change();
        scsp->Write(SlotAddress(2), kKeyOnExecute >> 8, 0);
        EXPECT_EQ(scsp->keyOnWrites.Spent(), c.writesSpent);
        EXPECT_EQ(Peek(SlotAddress(2)) & kKeyOnExecute, 0) << "KYONEX reads back clear";
        EXPECT_EQ((VoiceStatus(0) & kAudioStatusPlaying) != 0, c.isVoice0Playing);
        EXPECT_EQ((VoiceStatus(1) & kAudioStatusPlaying) != 0, c.isVoice1Playing);
        EXPECT_EQ(scsp->Slots[0].KeyedOn, c.isVoice0Playing);
        KeyOff(0);
        KeyOff(1);
    }
}

// A frame acts on at most its bound of key-on writes (what the 68000 can write in a frame);
// a later write acts at the frame change on the registers as they are then.
TEST_F(ScspTest, KeyOnWritesPastTheFramesBoundActAtTheFrameChange) {
    static_assert(Scsp::kKeyOnFrameWrites >= 23500 && Scsp::kKeyOnFrameWrites < 23500 * 12 / 10);
    constexpr SlotSetup kShort = {.control = 0, .startLow = 0x4000, .loopEnd = 64, .pitch = 0x7800};
    for (uint32_t n = 0; n < Scsp::kKeyOnFrameWrites; n += 2) {
        KeyOn(0, kShort);
        KeyOff(0);
    }
    EXPECT_TRUE(scsp->keyOnWrites.IsSpent());
    EXPECT_EQ(scsp->keyOnBytes.Spent(), 128u * Scsp::kKeyOnFrameWrites / 2) << "every write within the bound acted";
    KeyOn(1, kShort);
    KeyOn(2, kShort);
    EXPECT_EQ(VoiceStatus(1), 0u) << "past the bound the write waits";
    EXPECT_EQ(scsp->Slots[2].KeyedOn, 0);
    RenewFrameBounds(*scsp);
    EXPECT_EQ(VoiceStatus(1), kAudioStatusPlaying);
    EXPECT_EQ(VoiceStatus(2), kAudioStatusPlaying);
    EXPECT_EQ(scsp->keyOnWrites.Spent(), 0u) << "the held writes acted as one";
}

TEST_F(ScspTest, KeyOnRangesAreBoundedByTheSoundMemory) {
    // A loop that ends before it starts loads nothing.
    KeyOn(0, {.control = kLoopNormal, .startLow = 0x4000, .loopStart = 0x200, .loopEnd = 0x100});
    EXPECT_EQ(Voice(0).Buffer, nullptr);
    EXPECT_EQ(scsp->Slots[0].Looping, 0);
    // 65,535 16-bit samples from 0xF0000 stop at the end of the memory.
    KeyOn(1, {.control = 0xF, .startLow = 0x0000, .loopEnd = 0xFFFF, .pitch = 0x7800});
    EXPECT_EQ(Voice(1).BufferBytes, Scsp::kMemorySize - 0xF0000);
    KeyOn(2, {.control = kEightBit | 0xF, .startLow = 0xFFFF, .loopEnd = 0xFFFF, .pitch = 0x7800});
    EXPECT_EQ(Voice(2).BufferBytes, 2 * (Scsp::kMemorySize - 0xFFFFE));
}

}  // namespace
