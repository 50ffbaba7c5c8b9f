#pragma once

#include "platform/headless_audio.h"
#include "platform/message_box.h"
#include "sound/sound_output.h"
#include "tests/platform/buffer_contents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A sound output on the headless mixer, opened, with the message boxes it shows recorded.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousHandler = SetMessageBoxHandler(
            [this](std::string_view text, std::string_view) { messages.emplace_back(text); });
    }
    void TearDown() override { SetMessageBoxHandler(previousHandler); }

    void Open() { ASSERT_EQ(output.Init(nullptr), 0); }

    // A voice buffer's samples, read through a lock of the whole buffer.
    std::vector<int16_t> Contents(int slot) {
        AudioBuffer* buffer = output.Voices[slot].Buffer;
        return buffer ? BufferContents(buffer) : std::vector<int16_t>{};
    }

    uint32_t Status(int slot) {
        uint32_t status = 0;
        if (AudioBuffer* buffer = output.Voices[slot].Buffer) buffer->GetStatus(&status);
        return status;
    }

    // Loads a looping 16-bit voice of `samples` zero samples, or an 8-bit one.
    void LoadSilent(int slot, uint32_t samples, bool isSixteenBit) {
        std::vector<uint16_t> words(samples, 0);
        const int32_t result =
            isSixteenBit ? output.LoadVoice16(slot, words.data(), 2 * samples, 22050, 0, 0, SoundOutput::kNormalLoop)
                         : output.LoadVoice8(slot, words.data(), samples, 22050, 0, 0, SoundOutput::kNormalLoop);
        ASSERT_EQ(result, kAudioOk);
    }

    HeadlessAudio audio;
    SoundOutput output{audio};
    std::vector<std::string> messages;
    MessageBoxHandler previousHandler;
};
