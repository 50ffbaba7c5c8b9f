#include "sound/scsp.h"

#include "platform/message_box.h"
#include "sound/sound_output.h"

namespace {

constexpr const char* kOutputFailureText =
    "サウンドデバイスの初期化に失敗しました。\r\nアプリケーションを継続することができません。\r\n";

constexpr uint32_t kStreamedFrom = 0xB000;  // stores below never stream into a voice
constexpr uint32_t kMasterVolume = 0x400;
constexpr uint32_t kMidiFlags = 0x404;
constexpr uint16_t kMidiBuffersEmpty = 0x0900;
constexpr uint32_t kDmaControl = 0x416;
constexpr uint16_t kDmaExecute = 0x1000;
constexpr uint32_t kTimerA = 0x418, kTimerB = 0x41A, kTimerC = 0x41C;
constexpr uint32_t kMainPending = 0x42C, kMainReset = 0x42E;
constexpr uint32_t kMonitorSlot = 0x408;
constexpr uint16_t kKeyOnBit = 1u << 11;  // KYONB in a slot's control word

}  // namespace

Scsp::Scsp() {
    for (int slot = 0; slot < kSlotCount; ++slot) Slots[slot] = ScspSlot{};
    Memory = reinterpret_cast<uint8_t*>(new uint16_t[(kMemorySize + kSpareBytes) / 2]());
    Register(kMidiFlags) = kMidiBuffersEmpty;
    Output = new SoundOutput;
    for (int slot = 0; slot < kSlotCount; ++slot) Slots[slot].Number = slot;
    SoundEnabled = 1;
    dmaWords.resume.Connect<&Scsp::ContinueDma>(*this);
    keyOnBytes.resume.Connect<&Scsp::ResumeKeyOns>(*this);
    keyOnWrites.resume.Connect<&Scsp::ResumeKeyOns>(*this);
}

Scsp::~Scsp() {
    delete[] reinterpret_cast<uint16_t*>(Memory);
    delete Output;
}

int Scsp::InitOutput() {
    if (Output->Init(nullptr) == 0) return 0;
    ShowMessageBox(kOutputFailureText, "");
    return -1;
}

uint32_t Scsp::Read(uint32_t address, int size) {
    if (address >= kMemorySize) return 0;
    // The monitored slot's play position stands in for the stored word at every size.
    if ((address & ~1u) == kRegisters + kMonitorSlot)
        return uint32_t(SlotPosition(Slots[Register(kMonitorSlot) >> 11])) >> 5;
    const uint16_t* words = Words();
    const uint32_t word = address >> 1;
    switch (size) {
        case 0: return address & 1 ? words[word] & 0xFF : words[word] >> 8;
        case 1: return words[word];
        default: return uint32_t(words[word]) << 16 | words[word + 1];
    }
}

void Scsp::Store(uint32_t address, uint32_t value, int size) {
    uint16_t* words = Words();
    uint16_t& word = words[address >> 1];
    const bool isOdd = address & 1;
    switch (size) {
        case 0:
            word = isOdd ? uint16_t((word & 0xFF00) | (value & 0xFF)) : uint16_t((word & 0x00FF) | (value & 0xFF) << 8);
            break;
        case 1:
            if (!isOdd) {
                word = uint16_t(value);
            } else {
                // An odd word spans the low byte of one word and the high byte of the next.
                uint16_t& next = words[(address >> 1) + 1];
                word = uint16_t((word & 0xFF00) | ((value >> 8) & 0xFF));
                next = uint16_t((next & 0x00FF) | (value & 0xFF) << 8);
            }
            break;
        default:
            word = uint16_t(value >> 16);
            words[(address >> 1) + 1] = uint16_t(value);
            break;
    }
}

void Scsp::Write(uint32_t address, uint32_t value, int size) {
    if (address >= kMemorySize) return;
    // A slot's KYONB lives in the high byte of its control word, the first of its 32 bytes.
    const uint32_t keyByte = (address + 31) & ~31u;
    const bool mayChangeKey =
        keyByte < address + (1u << size) && keyByte >= kRegisters && keyByte < kRegisters + 32 * kSlotCount;
    const uint16_t keyBefore = mayChangeKey ? Register(keyByte - kRegisters) : 0;
    Store(address, value, size);
    if (mayChangeKey && ((keyBefore ^ Register(keyByte - kRegisters)) & kKeyOnBit))
        staleKeySlots |= 1u << ((keyByte - kRegisters) >> 5);
    if (SoundEnabled) Act(address, value, size);
}

// A write acts by its own address and value only, never by the other words a long covers.
void Scsp::Act(uint32_t address, uint32_t value, int size) {
    if (address < kStreamedFrom) return;
    if (address < kRegisters) {
        for (ScspSlot& slot : Slots)
            if (slot.Looping && slot.StreamStart <= address && address < slot.StreamEnd)
                StreamWrite(slot, address, value, size);
        return;
    }
    const uint32_t offset = address - kRegisters;
    if (offset < 32 * kSlotCount) {
        ActOnSlot(Slots[(address >> 5) & 31], address);
        return;
    }
    switch (offset) {
        case kMasterVolume:
        case kMasterVolume + 1:
            Output->SetMasterVolume(300 * (Register(kMasterVolume) & 0xF) - 4500);
            break;
        case kDmaControl:
            // A transfer that writes DEXE into its own control word, or one waiting for the
            // frame change, starts no second one.
            if ((value & kDmaExecute) && !isDmaRunning && !IsDmaHeld()) Dma();
            break;
        case kTimerA:
        case kTimerA + 1: TimerCountA = 0; break;
        case kTimerB:
        case kTimerB + 1: TimerCountB = 0; break;
        case kTimerC:
        case kTimerC + 1: TimerCountC = 0; break;
        case kMainReset:
        case kMainReset + 1:
            // The main side acknowledges its interrupts here, as the sound CPU does with SCIRE.
            Register(kMainPending) &= uint16_t(~Register(kMainReset));
            break;
        default: break;
    }
}
