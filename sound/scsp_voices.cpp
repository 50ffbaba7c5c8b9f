// The slots as voices: key-on and key-off, the looping slot's level, pitch and pan, the
// stream of sound-RAM stores into a looping voice.
#include "sound/scsp.h"

#include "sound/sound_output.h"

#include <algorithm>
#include <bit>

namespace {

// Fields of a slot's control word +0x00.
constexpr uint16_t kKeyOnExecute = 1u << 12;
constexpr uint16_t kKeyOn = 1u << 11;
constexpr uint16_t kEightBit = 1u << 4;
constexpr uint16_t kLoopMode = 0x60;
uint32_t SourceControl(uint16_t control) { return (control >> 7) & 3; }  // SSCTL
uint32_t LoopControl(uint16_t control) { return (control >> 5) & 3; }    // LPCTL

// Slot word offsets.
constexpr uint32_t kControl = 0x00, kStartLow = 0x02, kLoopStartWord = 0x04, kLoopEndWord = 0x06;
constexpr uint32_t kTotalLevel = 0x0C, kPitch = 0x10, kPanAndSend = 0x16;

uint32_t SlotBase(const ScspSlot& slot) { return 32 * uint32_t(slot.Number); }

constexpr int32_t kTotalLevelWeights[8] = {-40, -80, -150, -300, -600, -1200, -2400, -4800};
constexpr int32_t kSendLevels[8] = {-10000, -3600, -3000, -2400, -1800, -1200, -600, 0};

}  // namespace

uint32_t SlotFrequency(uint32_t pitchWord) {
    const uint32_t octave = (pitchWord >> 11) & 0xF;
    const uint32_t fns = pitchWord & 0x3FF;
    // Two's complement OCT: 8-15 are the octaves below.
    const double factor = octave < 8 ? double(1u << octave) : 1.0 / double(1u << (16 - octave));
    return uint32_t(44100.0 * factor * (1.0 + double(fns) / 1024.0));
}

int32_t SlotVolume(uint32_t totalLevel) {
    int32_t volume = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (totalLevel & (1u << bit)) volume += kTotalLevelWeights[bit];
    return volume;
}

int32_t SlotPan(uint32_t dipan) {
    dipan &= 31;
    if (dipan < 15) return 300 * int32_t(dipan);
    if (dipan == 15) return 10000;
    if (dipan < 31) return -300 * int32_t(dipan - 16);
    return -10000;
}

int32_t SlotLevel(uint32_t disdl, uint32_t efsdl) { return kSendLevels[std::max(disdl & 7, efsdl & 7)]; }

// The walk over all 32 slots.
void Scsp::KeyOnOff() {
    staleKeySlots = ~0u;
    KeyOnOffStale();
}

// The walk over the slots a walk can change; the others are as a walk left them.
void Scsp::KeyOnOffStale() {
    const uint32_t stale = staleKeySlots;
    staleKeySlots = 0;
    for (uint32_t left = stale; left != 0; left &= left - 1) {
        ScspSlot& slot = Slots[std::countr_zero(left)];
        if (Register(SlotBase(slot) + kControl) & kKeyOn) {
            if (!slot.KeyedOn) KeyOn(slot);
            // A key-on past the frame's sample bytes loads at the frame change.
            slot.KeyedOn = !slot.isKeyOnHeld;
            if (slot.isKeyOnHeld) staleKeySlots |= 1u << slot.Number;
        } else {
            // A one-shot voice plays to its end.
            if (slot.Looping) StopSlot(slot);
            slot.KeyedOn = 0;
            slot.Looping = 0;
        }
    }
}

// A write that can key nothing on or off costs nothing; past the frame's key-on writes the
// write acts at the frame change.
void Scsp::KeyOnOffFrom(uint32_t controlOffset) {
    if (staleKeySlots != 0) {
        if (keyOnWrites.TrySpend(1)) KeyOnOffStale();
        else keyOnWrites.Hold();
    }
    Register(controlOffset) &= uint16_t(~kKeyOnExecute);
}

int Scsp::KeyOn(ScspSlot& slot) {
    const uint32_t base = SlotBase(slot);
    const uint16_t control = Register(base + kControl);
    slot.isKeyOnHeld = 0;
    if (SourceControl(control) != 0) return 0;  // noise and silence sources have no samples
    slot.SampleStart = uint32_t(control & 0xF) << 16 | Register(base + kStartLow);
    slot.LoopStart = Register(base + kLoopStartWord);
    slot.LoopEnd = Register(base + kLoopEndWord);
    slot.StreamStart = slot.StreamEnd = 0;
    const uint32_t frequency = SlotFrequency(Register(base + kPitch));
    slot.Looping = LoopControl(control) == 1;
    const bool isEightBit = control & kEightBit;
    const bool isLoopAlone = slot.Looping && slot.LoopStart != 0;
    if (isLoopAlone) {
        slot.SampleStart += isEightBit ? slot.LoopStart : 2 * slot.LoopStart;
        slot.LoopEnd -= slot.LoopStart;
    }
    const int32_t pan = SlotPan(Register(base + kPanAndSend) >> 8);
    slot.Volume = SlotVolume(Register(base + kTotalLevel) & 0xFF);
    slot.Level = 0;

    // The data starts at the word that holds the first sample, and so do the stream's offsets
    // (an odd start's byte is the voice's second sample). A loop that ends before it starts
    // loads nothing; data past the end of the sound memory is cut off.
    slot.SampleStart &= ~1u;
    const uint32_t data = slot.SampleStart;
    if (slot.LoopEnd < 0 || data >= kMemorySize) {
        slot.Looping = 0;
        return 0;
    }
    const uint32_t available = kMemorySize - data;
    const uint16_t* samples = Words() + data / 2;
    // LoopEnd counts bytes of 8-bit samples and words of 16-bit ones; the voice holds two
    // bytes a sample either way. Past the frame's bound the voice waits for the frame change.
    slot.LoopEnd = int32_t(std::min<uint32_t>(uint32_t(slot.LoopEnd), isEightBit ? available : available / 2));
    const uint32_t voiceBytes = 2 * uint32_t(slot.LoopEnd);
    if (!keyOnBytes.TrySpend(voiceBytes)) {
        StopSlot(slot);
        slot.Looping = 0;
        slot.isKeyOnHeld = 1;
        keyOnBytes.Hold();
        return 0;
    }
    if (isEightBit) {
        Output->LoadVoice8(slot.Number, samples, uint32_t(slot.LoopEnd), frequency, pan, slot.Volume,
                           control & kLoopMode);
        slot.LoopStart >>= 1;
        slot.LoopEnd >>= 1;
    } else {
        Output->LoadVoice16(slot.Number, samples, 2 * uint32_t(slot.LoopEnd), frequency, pan, slot.Volume,
                            control & kLoopMode);
    }
    // A loop loaded alone streams over all that was loaded: its first sample is the loop's.
    slot.StreamStart = isLoopAlone ? slot.SampleStart : slot.SampleStart + 2 * uint32_t(slot.LoopStart);
    slot.StreamEnd = slot.SampleStart + 2 * uint32_t(slot.LoopEnd);
    return 0;
}

int Scsp::StopSlot(ScspSlot& slot) {
    Output->StopVoice(slot.Number);
    return 0;
}

void Scsp::SetSlotFrequency(ScspSlot& slot, uint32_t hertz) { Output->SetVoiceFrequency(slot.Number, hertz); }

void Scsp::SetSlotPan(ScspSlot& slot, int32_t pan) { Output->SetVoicePan(slot.Number, pan); }

// Level and send level together can fall below silence, which the output refuses (the voice
// would keep its old, audible volume): silence is the floor.
void Scsp::SetSlotVolume(ScspSlot& slot, int32_t attenuation) {
    Output->SetVoiceVolume(slot.Number, std::max(attenuation, -10000));
}

int Scsp::SlotPosition(ScspSlot& slot) {
    return int(Output->GetVoicePosition(slot.Number) / 2) + slot.LoopStart;
}

void Scsp::StreamWrite(ScspSlot& slot, uint32_t address, uint32_t value, int size) {
    const uint32_t offset = address - slot.SampleStart;
    if (streamWriterMode.load(std::memory_order_relaxed) == 1)
        Output->WriteStreamFiltered(slot.Number, offset, value, size);
    else
        Output->WriteStreamRaw(slot.Number, offset, value, size);
}

void Scsp::SetStreamMode(int32_t mode) {
    streamWriterMode.store(mode == 1 ? 1 : 0, std::memory_order_relaxed);
}

// A looping slot follows its level, pitch and pan; any other slot acts only on a write of its
// control word's first byte that carries KYONEX.
void Scsp::ActOnSlot(ScspSlot& slot, uint32_t address) {
    const uint32_t base = SlotBase(slot);
    const uint16_t control = Register(base + kControl);
    if (!slot.Looping) {
        if ((address & 0x1F) == 0 && (control & kKeyOnExecute)) KeyOnOffFrom(base + kControl);
        return;
    }
    switch ((address & 0x1F) & ~1u) {
        case kControl:
            if (LoopControl(control) != 1) {
                StopSlot(slot);
                slot.KeyedOn = 0;
                slot.Looping = 0;
                staleKeySlots |= 1u << slot.Number;
            }
            if (control & kKeyOnExecute) KeyOnOffFrom(base + kControl);
            break;
        case kTotalLevel:
            slot.Volume = SlotVolume(Register(base + kTotalLevel) & 0xFF);
            SetSlotVolume(slot, slot.Volume + slot.Level);
            break;
        case kPitch:
            // From the stored word: a byte write changes only half of it.
            SetSlotFrequency(slot, SlotFrequency(Register(base + kPitch)));
            break;
        case kPanAndSend: {
            const uint16_t word = Register(base + kPanAndSend);
            SetSlotPan(slot, SlotPan(word >> 8));
            slot.Level = SlotLevel(word >> 13, word >> 5);
            SetSlotVolume(slot, slot.Volume + slot.Level);
            break;
        }
        default: break;
    }
}
