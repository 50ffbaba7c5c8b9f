#pragma once

#include "m68k/core.h"
#include "platform/headless_audio.h"
#include "sound/scsp.h"
#include "sound/sound_cpu.h"
#include "sound/sound_output.h"
#include "tests/platform/buffer_contents.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A slot's registers as a test sets them before keying it on.
struct SlotSetup {
    uint16_t control = 0;    // +0x00 without KYONEX and KYONB
    uint16_t startLow = 0;   // +0x02
    uint16_t loopStart = 0;  // +0x04
    uint16_t loopEnd = 0;    // +0x06
    uint16_t totalLevel = 0; // +0x0C
    uint16_t pitch = 0;      // +0x10
    uint16_t panAndSend = 0; // +0x16
};

constexpr uint16_t kKeyOnExecute = 0x1000;
constexpr uint16_t kKeyOn = 0x0800;
constexpr uint16_t kLoopNormal = 0x0020;
constexpr uint16_t kEightBit = 0x0010;

// The sound chip on the headless mixer with its sound CPU, opened.
class ScspTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousSystem = SetCurrentAudioSystem(&audio);
        scsp = std::make_unique<Scsp>();
        cpu = std::make_unique<SoundCpu>(scsp->Memory, scsp.get());
        scsp->Cpu = cpu.get();
        scsp->SoundRequest.Connect<&ScspTest::CountSoundRequest>(*this);
        ASSERT_EQ(scsp->InitOutput(), 0);
        cpu->core.Reset();  // from the vectors of the zeroed sound RAM, SR 0x2700
        scsp->SetStreamMode(0);
    }
    void TearDown() override {
        cpu.reset();
        scsp.reset();
        SetCurrentAudioSystem(previousSystem);
    }

    // Stores a word without any action, as the test's set-up.
    void Poke(uint32_t address, uint16_t word) { scsp->Words()[address >> 1] = word; }
    uint16_t Peek(uint32_t address) { return scsp->Words()[address >> 1]; }
    uint16_t& Reg(uint32_t offset) { return scsp->Register(offset); }

    static uint32_t SlotAddress(int slot, uint32_t word = 0) { return Scsp::kRegisters + 32 * uint32_t(slot) + word; }

    void SetUpSlot(int slot, const SlotSetup& setup) {
        Poke(SlotAddress(slot, 0x00), setup.control);
        Poke(SlotAddress(slot, 0x02), setup.startLow);
        Poke(SlotAddress(slot, 0x04), setup.loopStart);
        Poke(SlotAddress(slot, 0x06), setup.loopEnd);
        Poke(SlotAddress(slot, 0x0C), setup.totalLevel);
        Poke(SlotAddress(slot, 0x10), setup.pitch);
        Poke(SlotAddress(slot, 0x16), setup.panAndSend);
    }

    // Keys the slot on through a word write of its control word with KYONEX and KYONB.
    void KeyOn(int slot, const SlotSetup& setup) {
        SetUpSlot(slot, setup);
        scsp->Write(SlotAddress(slot), setup.control | kKeyOnExecute | kKeyOn, 1);
    }
    void KeyOff(int slot) {
        const uint16_t control = Peek(SlotAddress(slot)) & ~kKeyOn;
        scsp->Write(SlotAddress(slot), control | kKeyOnExecute, 1);
    }

    SoundVoice& Voice(int slot) { return scsp->Output->Voices[slot]; }
    uint32_t VoiceFrequency(int slot) {
        uint32_t frequency = 0;
        Voice(slot).Buffer->GetFrequency(&frequency);
        return frequency;
    }
    int32_t VoiceVolume(int slot) {
        int32_t volume = 1;
        Voice(slot).Buffer->GetVolume(&volume);
        return volume;
    }
    int32_t VoicePan(int slot) {
        int32_t pan = 1;
        Voice(slot).Buffer->GetPan(&pan);
        return pan;
    }
    uint32_t VoiceStatus(int slot) {
        uint32_t status = 0;
        if (Voice(slot).Buffer) Voice(slot).Buffer->GetStatus(&status);
        return status;
    }
    std::vector<int16_t> VoiceSamples(int slot) { return BufferContents(Voice(slot).Buffer); }

    uint32_t Pending(int level) {
        M68kContext context;
        cpu->core.GetContext(&context);
        return context.PendingVector[level - 1];
    }

    HeadlessAudio audio;
    AudioSystem* previousSystem = nullptr;
    std::unique_ptr<Scsp> scsp;
    std::unique_ptr<SoundCpu> cpu;
    int soundRequests = 0;
    void CountSoundRequest() { ++soundRequests; }
};
