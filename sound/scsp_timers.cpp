// The chip's time base, its interrupt logic and its DMA engine.
#include "sound/scsp.h"

#include <algorithm>

#include "sound/sound_cpu.h"

namespace {

constexpr uint32_t kDmaAddressLow = 0x412, kDmaAddressHigh = 0x414, kDmaControl = 0x416;
constexpr uint16_t kDmaDirectionToMemory = 1u << 13;  // DDIR
constexpr uint16_t kDmaExecute = 1u << 12;            // DEXE
constexpr uint16_t kDmaClearedAtEnd = 0x8000 | kDmaDirectionToMemory | kDmaExecute;
constexpr uint32_t kEnable = 0x41E, kPending = 0x420, kReset = 0x422;  // SCIEB, SCIPD, SCIRE
constexpr uint32_t kLevelBits[3] = {0x424, 0x426, 0x428};             // SCILV0-2
constexpr uint32_t kMainEnable = 0x42A, kMainPending = 0x42C;          // MCIEB, MCIPD

// Interrupt sources this model raises.
constexpr int kSourceDmaEnd = 4;
constexpr int kSourceTimerA = 6, kSourceTimerB = 7, kSourceTimerC = 8;
constexpr int kSourceSampleStep = 10;

}  // namespace

void Scsp::Tick() {
    RaiseInterrupt(kSourceSampleStep);
    if (uint16_t& reset = Register(kReset); reset != 0) {
        Register(kPending) &= uint16_t(~reset);
        reset = 0;
    }
    StepTimer(TimerCountA, 0x418, kSourceTimerA);
    StepTimer(TimerCountB, 0x41A, kSourceTimerB);
    StepTimer(TimerCountC, 0x41C, kSourceTimerC);
}

bool Scsp::IsTickQuietToMain() {
    constexpr uint16_t kTickSources =
        (1u << kSourceSampleStep) | (1u << kSourceTimerA) | (1u << kSourceTimerB) | (1u << kSourceTimerC);
    return (Register(kMainEnable) & kTickSources) == 0;
}

// Each prescaled period adds one to the timer's count; passing 0xFF raises its source and
// stops it with the count wrapped, readable until the register is written again.
void Scsp::StepTimer(int32_t& count, uint32_t registerOffset, int sourceBit) {
    if (count < 0) return;
    ++count;
    uint16_t& word = Register(registerOffset);
    const int32_t prescale = 1 << ((word >> 8) & 7);
    if (count < prescale) return;
    const uint32_t value = uint32_t(count / prescale) + (word & 0xFF);
    word = uint16_t((word & 0xFF00) | (value & 0xFF));
    if (value >= 255) {
        count = -1;
        RaiseInterrupt(sourceBit);
    } else {
        count = 0;
    }
}

void Scsp::RaiseInterrupt(int bit) {
    const uint16_t mask = uint16_t(1u << bit);
    Register(kPending) |= mask;
    Register(kMainPending) |= mask;
    if (Register(kEnable) & mask) {
        // Sources above 7 share the level of source 7.
        const int levelBit = bit > 7 ? 7 : bit;
        uint32_t level = 0;
        for (int k = 0; k < 3; ++k) level |= ((Register(kLevelBits[k]) >> levelBit) & 1u) << k;
        if (Cpu) Cpu->RaiseInterrupt(level);
    }
    if (Register(kMainEnable) & mask) SoundRequest();
}

// One whole transfer of words between sound RAM and the register file, each through Read and
// Write so that it acts as a CPU access would. Neither address wraps.
void Scsp::Dma() {
    const uint16_t low = Register(kDmaAddressLow);
    const uint16_t high = Register(kDmaAddressHigh);
    const uint16_t control = Register(kDmaControl);
    dmaProgress = {};
    dmaProgress.memory = uint32_t(high >> 12) << 16 | low;
    dmaProgress.registers = kRegisters + (high & 0x0FFE);
    dmaProgress.words = (control & 0x0FFE) / 2u;
    dmaProgress.control = control;
    ContinueDma();
}

void Scsp::ContinueDma() {
    DmaProgress& at = dmaProgress;
    const uint32_t end = at.wordsMoved + dmaWords.Take(at.words - at.wordsMoved);
    isDmaRunning = true;
    for (uint32_t i = at.wordsMoved; i < end; ++i) {
        if (at.control & kDmaDirectionToMemory) Write(at.memory + 2 * i, Read(at.registers + 2 * i, 1), 1);
        else Write(at.registers + 2 * i, Read(at.memory + 2 * i, 1), 1);
    }
    isDmaRunning = false;
    at.wordsMoved = end;
    at.isHeld = at.wordsMoved < at.words;
    if (at.isHeld) {
        dmaWords.Hold();
        return;
    }
    Register(kDmaControl) = uint16_t(at.control & ~kDmaClearedAtEnd);
    RaiseInterrupt(kSourceDmaEnd);
}

void Scsp::ListFrameBounds(FrameBounds& list) {
    list.Add(dmaWords);
    list.Add(keyOnBytes);
    list.Add(keyOnWrites);
}

// The sound reset of the common registers: set directly, so no register acts.
void Scsp::ResetCommon() {
    for (uint32_t offset : {0x400u, 0x402u, 0x408u, 0x40Au, 0x40Cu, 0x40Eu, 0x410u, 0x412u, 0x414u, 0x418u,
                            0x41Au, 0x41Cu, 0x41Eu})
        Register(offset) = 0;
    Register(0x404) = 0x0900;
}
