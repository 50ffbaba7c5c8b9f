/*
 * Checks the stores that stream values into a voice already loaded. Each store goes into the
 * voice's write window, bounded by BufferBytes, and adds the samples it wrote to StreamCount. When
 * the count reaches 1,024 the window is committed and locked anew, and the count returns to 0. The
 * raw and filtered writers differ only for word stores into 16-bit voices, which pass a filter
 * whose history is kept in the voice.
 */
#include "tests/sound/output_fixture.h"

namespace {

using Samples = std::vector<int16_t>;

TEST_F(OutputTest, StreamStoresLandAsTheVoiceWidthReadsThem) {
    Open();
    // Types 0, 1 and 2 store a byte, a word and a long; type 3 stores nothing. In a 16-bit voice
    // the offset counts buffer bytes, an odd one is rounded down (7 acts as 6), and byte stores
    // are ignored. In an 8-bit voice it counts samples, each byte becoming an upper half: 0x12AB
    // at 2 fills samples 2 and 3 with 0x1200 and 0xAB00. A store that does not fit whole is
    // dropped, like a long at 6 of 8 bytes.
    struct Case {
        bool isSixteenBit;
        int type;
        uint32_t offset;
        uint32_t value;
        Samples contents;  // of the 8-byte buffer afterwards
        uint32_t count;
    } cases[] = {
        {true, 1, 6, 0x1234, {0, 0, 0, 0x1234}, 1},
        {true, 1, 7, 0x1234, {0, 0, 0, 0x1234}, 1},
        {true, 1, 8, 0x1234, {0, 0, 0, 0}, 0},
        {true, 2, 4, 0x11112222, {0, 0, 0x1111, 0x2222}, 2},
        {true, 2, 6, 0x11112222, {0, 0, 0, 0}, 0},
        {true, 0, 0, 0x12, {0, 0, 0, 0}, 0},
        {true, 3, 0, 0x1234, {0, 0, 0, 0}, 0},
        {false, 2, 0, 0x12345678, {0x1200, 0x3400, 0x5600, 0x7800}, 4},
        {false, 2, 1, 0x12345678, {0, 0, 0, 0}, 0},
        {false, 1, 2, 0x12AB, {0, 0, 0x1200, int16_t(0xAB00)}, 2},
        {false, 0, 3, 0xFFCD, {0, 0, 0, int16_t(0xCD00)}, 1},
        {false, 0, 4, 0xCD, {0, 0, 0, 0}, 0},
        {false, 3, 0, 0x12, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        for (bool isFiltered : {false, true}) {
            LoadSilent(0, 4, c.isSixteenBit);
            ASSERT_EQ(output.Voices[0].BufferBytes, 8u);
            if (isFiltered) output.WriteStreamFiltered(0, c.offset, c.value, c.type);
            else output.WriteStreamRaw(0, c.offset, c.value, c.type);
            // Filtered word stores into a 16-bit voice change the value, so only their count is
            // compared here.
            if (!(isFiltered && c.isSixteenBit && c.type == 1)) {
                EXPECT_EQ(Contents(0), c.contents) << c.isSixteenBit << " type " << c.type << " at " << c.offset;
            }
            EXPECT_EQ(output.Voices[0].StreamCount, c.count) << c.isSixteenBit << " type " << c.type;
        }
    }
}

TEST_F(OutputTest, FilteredWordStoresPassTheRecursiveFilterWithItsClamp) {
    Open();
    // With an empty history the output is half the input: 1000 gives 500, and -3 gives -1.5, cut
    // to -1. The second 1000 gives 1395 because the earlier output feeds back. The last two cases
    // would pass the 16-bit range and stop at its ends.
    struct Case {
        int32_t y1, y2;
        Samples inputs, outputs;
    } cases[] = {
        {0, 0, {1000, 1000}, {500, 1395}},
        {0, 0, {-1}, {0}},  // truncated toward zero
        {0, 0, {-3}, {-1}},
        {32767, 0, {32767}, {32767}},
        {-32768, 0, {-32768}, {-32768}},
    };
    for (const Case& c : cases) {
        LoadSilent(1, 4, true);
        SoundVoice& voice = output.Voices[1];
        // Loading a voice does not clear the history, as the end of this test shows, so each case
        // sets its own.
        voice.FilterY1 = c.y1;
        voice.FilterY2 = c.y2;
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            output.WriteStreamFiltered(1, 2 * uint32_t(i), uint16_t(c.inputs[i]), 1);
            EXPECT_EQ(Contents(1)[i], c.outputs[i]) << c.y1 << " input " << c.inputs[i];
        }
        // The history takes the output after the clamp, not the unlimited sum.
        EXPECT_EQ(voice.FilterY1, c.outputs.back());
    }

    // A store outside the window, a long store and stores into an 8-bit voice keep the history.
    SoundVoice& voice = output.Voices[1];
    voice.FilterY1 = 7;
    voice.FilterY2 = 3;
    output.WriteStreamFiltered(1, 8, 1000, 1);
    // Both halves of the long are 1000 and land unfiltered; the filter would have changed them.
    output.WriteStreamFiltered(1, 0, 0x03E803E8, 2);
    EXPECT_EQ(Contents(1)[0], 1000);
    LoadSilent(1, 4, false);
    output.WriteStreamFiltered(1, 0, 0x1234, 1);
    EXPECT_EQ(Contents(1)[0], 0x1200);
    EXPECT_EQ(voice.FilterY1, 7);
    EXPECT_EQ(voice.FilterY2, 3);
}

TEST_F(OutputTest, StoresWithoutAVoiceAreIgnored) {
    Open();
    output.WriteStreamRaw(2, 0, 0x1234, 1);
    LoadSilent(2, 4, true);
    output.StopVoice(2);
    output.WriteStreamRaw(2, 0, 0x1234, 1);
    output.WriteStreamFiltered(2, 0, 0x1234, 1);
    // Stopping leaves BufferBytes unchanged, so a size left over from the load must not let a
    // store through.
    EXPECT_EQ(output.Voices[2].StreamCount, 0u);
}

TEST_F(OutputTest, EveryThousandTwentyFourthSampleCommitsTheWindowWithOneLock) {
    Open();
    LoadSilent(3, 2048, true);
    for (uint32_t i = 0; i < 1023; ++i) output.WriteStreamRaw(3, 2 * i, i, 1);
    EXPECT_EQ(output.Voices[3].StreamCount, 1023u);
    // Count the locks of the commit by letting them fail: the one lock empties the window.
    audio.faults.failingLocks = 5;
    output.WriteStreamRaw(3, 2046, 1023, 1);
    // One of the five prepared failures was used, so the commit locks once and does not try again.
    EXPECT_EQ(audio.faults.failingLocks, 4);
    EXPECT_EQ(output.Voices[3].StreamCount, 0u);
    EXPECT_EQ(output.Voices[3].WritePointer, nullptr);
    EXPECT_EQ(output.Voices[3].BufferBytes, 0u);
    output.WriteStreamRaw(3, 0, 0x7777, 1);
    EXPECT_EQ(output.Voices[3].StreamCount, 0u) << "the empty window takes no store";
    audio.faults.failingLocks = 0;

    // A successful commit takes the window anew, and every store has reached the buffer.
    LoadSilent(3, 2048, true);
    for (uint32_t i = 0; i < 1024; ++i) output.WriteStreamRaw(3, 2 * i, i + 1, 1);
    EXPECT_EQ(output.Voices[3].StreamCount, 0u);
    EXPECT_NE(output.Voices[3].WritePointer, nullptr);
    EXPECT_EQ(output.Voices[3].BufferBytes, 4096u);
    const Samples contents = Contents(3);
    EXPECT_EQ(contents[0], 1);
    EXPECT_EQ(contents[1023], 1024);
    // The stores filled 1,024 of the 2,048 samples; the rest of the window stays silent.
    EXPECT_EQ(contents[1024], 0);

    // A long store into an 8-bit voice that takes the count from 1,022 to 1,026 commits too.
    LoadSilent(4, 2048, false);
    // Each word holds two 8-bit samples, so 511 stores count 1,022.
    for (uint32_t i = 0; i < 511; ++i) output.WriteStreamRaw(4, 2 * i, 0x0102, 1);
    EXPECT_EQ(output.Voices[4].StreamCount, 1022u);
    output.WriteStreamRaw(4, 1022, 0x01020304, 2);
    // The count passes 1,024 without ever equalling it, and restarts from 0 instead of carrying
    // the 2 samples over.
    EXPECT_EQ(output.Voices[4].StreamCount, 0u);
}

TEST_F(OutputTest, ALostBufferIsRestoredAtTheCommit) {
    Open();
    LoadSilent(5, 1024, true);
    void* window = output.Voices[5].WritePointer;
    audio.LoseBuffers();
    // The last of these stores triggers the commit, which finds the buffer lost and restores it.
    // The values written before that are gone.
    for (uint32_t i = 0; i < 1024; ++i) output.WriteStreamRaw(5, 2 * i, 0x1111, 1);
    EXPECT_EQ(Status(5) & kAudioStatusLost, 0u);
    EXPECT_EQ(output.Voices[5].BufferBytes, 2048u);
    EXPECT_EQ(Contents(5)[0], 0) << "the restored buffer comes back silent";
    output.WriteStreamRaw(5, 0, 0x2222, 1);
    EXPECT_EQ(Contents(5)[0], 0x2222);

    // When the lock after the restore fails too, the old window stays.
    window = output.Voices[5].WritePointer;
    // Sets the count one short of the limit, so the single store below commits.
    output.Voices[5].StreamCount = 1023;
    audio.LoseBuffers();
    audio.faults.failingLocks = 1;
    output.WriteStreamRaw(5, 2, 0x3333, 1);
    EXPECT_EQ(audio.faults.failingLocks, 0);
    EXPECT_EQ(output.Voices[5].StreamCount, 0u);
    // A failed lock on a buffer that was not lost empties the window, but here pointer and size
    // both stay.
    EXPECT_EQ(output.Voices[5].WritePointer, window);
    EXPECT_EQ(output.Voices[5].BufferBytes, 2048u);
}

}  // namespace
