#pragma once

#include "bus/frame_bound.h"
#include "bus/signal.h"

#include <atomic>
#include <cstdint>

class SoundCpu;
class SoundOutput;

// One of the chip's 32 slots as the voices see it: what its last key-on loaded, and the
// sound-RAM range that streams into its voice while it loops.
struct ScspSlot {
    int32_t Number = -1;        // slot and voice number
    uint32_t SampleStart = 0;   // sound-memory byte address of the first sample loaded
    int32_t LoopStart = 0;      // LSA; after a key-on in 16-bit words of sound memory
    int32_t LoopEnd = 0;        // samples loaded; after a key-on in 16-bit words
    uint8_t Looping = 0;        // plays a looping voice that follows the slot
    uint8_t KeyedOn = 0;
    uint8_t isKeyOnHeld = 0;    // keyed on past the frame's sample bytes: loads at the frame change
    uint32_t StreamEnd = 0;     // exclusive
    uint32_t StreamStart = 0xFFFFFFFF;  // no store falls in the range before a key-on
    int32_t Volume = 0;         // TL attenuation, 0 to -9,570
    int32_t Level = 0;          // send-level attenuation, 0 to -10,000
};

// The sound chip at the level of its registers and its memory: 1 MB of sound RAM and the
// register file behind it, one array of host-order 16-bit words (byte address a lies in word
// a >> 1, an even address in the word's high byte). Every access from the SH-2, the 68000 and
// the chip's DMA goes through Read and Write. A write is stored first, then acts: key-on turns
// slots into voices of the SoundOutput, a looping slot's level, pitch and pan writes reach its
// voice, sound-RAM stores into its range stream into it; the master volume, the DMA and the
// timers start. The chip's own sample generation is not modelled: the mixer plays each voice.
//
// Registers that act (offset from 0x100000; slot s at 32 * s; all words, reset 0 except 0x404):
//   slot +0x00  KYONEX 12, KYONB 11, SSCTL 8-7, LPCTL 6-5, PCM8B 4, SA 19-16 in 3-0
//   slot +0x02  SA 15-0        slot +0x04  LSA        slot +0x06  LEA
//   slot +0x0C  TL 7-0         slot +0x10  OCT 14-11, FNS 9-0
//   slot +0x16  DISDL 15-13, DIPAN 12-8, EFSDL 7-5
//   0x400  MVOL 3-0            0x404  MIDI buffer flags (0x0900: both buffers empty)
//   0x408  MSLC 15-11 (a read gives slot MSLC's play position >> 5)
//   0x412  DMEA 15-0           0x414  DMEA 19-16 in 15-12, DRGA 11-1
//   0x416  DGATE 14, DDIR 13, DEXE 12, DTLG 11-1
//   0x418, 0x41A, 0x41C  timers A, B, C: prescale 10-8, count 7-0
//   0x41E SCIEB  0x420 SCIPD  0x422 SCIRE  0x424-0x428 SCILV0-2  0x42A MCIEB  0x42C MCIPD
//   0x42E MCIRE
// What the chip does in one frame on the host is bounded however often a program asks, in
// FrameBounds the frame loop renews; work past a bound waits for the frame change, never
// dropped: the DMA moves at most kDmaFrameWords words, past which a transfer stays in
// progress (DEXE set, no end interrupt) and goes on at the frame change; at most
// kKeyOnFrameWrites key-on writes act in a frame, past which a key-on write acts at the frame
// change (on the registers as they are then); key-ons load at most kKeyOnFrameBytes bytes of
// samples into voices, past which a slot keyed on loads at the frame change.
class Scsp {
public:
    // Sound RAM (0x000000-0x0FFFFF) and the register file from 0x100000.
    static constexpr uint32_t kMemorySize = 0x100EE6;
    static constexpr uint32_t kRegisters = 0x100000;
    static constexpr int kSlotCount = 32;
    // Spare zero bytes after the memory: a word or long access at its last bytes, and the
    // 68000's extension-word fetches past an opcode near its end, stay inside the allocation.
    static constexpr uint32_t kSpareBytes = 16;
    // The bounds of one frame. The DMA's: the whole sound RAM, more than a sound program
    // moves in a frame. The key-on writes': the 68000 at 11.3 MHz writes a register at most
    // every 8 of its cycles, some 23,500 writes a frame. The sample bytes': every slot keyed
    // on once with the longest sample (32 times 131,070 bytes), which the chip starts at once
    // and plays from sound RAM as it goes; past them is work only a program that keys on in a
    // loop asks for.
    static constexpr uint32_t kDmaFrameWords = 1u << 18;
    static constexpr uint32_t kKeyOnFrameWrites = 24u << 10;
    static constexpr uint32_t kKeyOnFrameBytes = 4u << 20;

    Scsp();
    virtual ~Scsp();
    Scsp(const Scsp&) = delete;
    Scsp& operator=(const Scsp&) = delete;

    // 0 when the sound output is open, -1 after its own message when it cannot be.
    int InitOutput();

    // Size 0 byte, 1 word, 2 long; a byte in value bits 7-0, a word in 15-0.
    uint32_t Read(uint32_t address, int size);
    void Write(uint32_t address, uint32_t value, int size);

    // Voices.
    void KeyOnOff();
    int KeyOn(ScspSlot& slot);
    int StopSlot(ScspSlot& slot);
    void SetSlotFrequency(ScspSlot& slot, uint32_t hertz);
    void SetSlotPan(ScspSlot& slot, int32_t pan);
    void SetSlotVolume(ScspSlot& slot, int32_t attenuation);
    int SlotPosition(ScspSlot& slot);
    void StreamWrite(ScspSlot& slot, uint32_t address, uint32_t value, int size);
    // Chooses the stream writer: 1 filtered, anything else raw. Any thread may call it.
    void SetStreamMode(int32_t mode);
    int32_t StreamMode() const { return streamWriterMode.load(std::memory_order_relaxed); }

    // Timers, interrupts, DMA.
    void Tick();
    // Whether a Tick reaches nothing outside the chip: none of the sources it raises (the
    // sample step, the timers) is enabled toward the SCU, so only reads of the registers, and
    // the 68000, can tell when it came.
    bool IsTickQuietToMain();
    void RaiseInterrupt(int bit);
    void Dma();
    void ResetCommon();
    // Its frame bounds, for the frame loop to renew: the DMA's words, the key-ons' sample
    // bytes, the key-on writes.
    void ListFrameBounds(FrameBounds& list);
    bool IsDmaHeld() const { return dmaProgress.isHeld; }

    // The stored register word at an offset from 0x100000, and a word of sound memory.
    uint16_t& Register(uint32_t offset) { return Words()[(kRegisters + offset) >> 1]; }
    uint16_t* Words() { return reinterpret_cast<uint16_t*>(Memory); }

    uint8_t* Memory;
    SoundOutput* Output;
    SoundCpu* Cpu = nullptr;
    // The Sound-Request line to the SCU (its interrupt source 6).
    Signal<> SoundRequest;
    int32_t TimerCountA = -1;
    int32_t TimerCountB = -1;
    int32_t TimerCountC = -1;
    ScspSlot Slots[kSlotCount];
    uint8_t LogEnabled = 0;
    uint8_t SoundEnabled = 1;
    FrameBound dmaWords{"SCSP DMA words", kDmaFrameWords};
    FrameBound keyOnBytes{"SCSP key-on sample bytes", kKeyOnFrameBytes};
    FrameBound keyOnWrites{"SCSP key-on writes", kKeyOnFrameWrites};

private:
    void Store(uint32_t address, uint32_t value, int size);
    void Act(uint32_t address, uint32_t value, int size);
    void ActOnSlot(ScspSlot& slot, uint32_t address);
    void KeyOnOffFrom(uint32_t controlOffset);
    void StepTimer(int32_t& count, uint32_t registerOffset, int sourceBit);

    // The DMA goes on as far as the frame's words allow, and ends when all have moved.
    void ContinueDma();
    void KeyOnOffStale();
    void ResumeKeyOns() { KeyOnOffStale(); }

    // The slots a key-on walk may change, a bit each: its KYONB changed since the last walk,
    // it left its loop mode while looping, or its key-on waits for sample bytes. A KYONEX write
    // walks only these, and while there are none it keys nothing on or off and costs neither
    // a walk nor a key-on write.
    uint32_t staleKeySlots = 0;
    bool isDmaRunning = false;
    // A transfer under way: its addresses and control word as it started, the words moved.
    struct DmaProgress {
        bool isHeld = false;
        uint32_t memory = 0, registers = 0, words = 0, wordsMoved = 0;
        uint16_t control = 0;
    } dmaProgress;
    // Which stream writer the slots use: 0 raw, 1 filtered.
    std::atomic<int32_t> streamWriterMode{0};
};

// Conversions of the slot registers into the output's units.
uint32_t SlotFrequency(uint32_t pitchWord);     // OCT and FNS to hertz
int32_t SlotVolume(uint32_t totalLevel);        // TL to hundredths of a decibel
int32_t SlotPan(uint32_t dipan);
int32_t SlotLevel(uint32_t disdl, uint32_t efsdl);
