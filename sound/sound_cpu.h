#pragma once

#include "m68k/context.h"
#include "m68k/core.h"

#include <cstdint>

class Scsp;

// The seven lists the core keeps pointers to, each one region and the end record.
struct SoundRegionLists {
    M68kProgramRegion fetch[2];
    M68kDataRegion readByte[2], readWord[2], readLong[2];
    M68kDataRegion writeByte[2], writeWord[2], writeLong[2];
};

// The glue between the sound chip and the 68000 that runs the sound program: it gives the
// core the sound processor's address map (the whole sound memory, 0-0x100EE5, as one region
// in each list: instructions fetched straight from the memory, every data access through a
// handler into Scsp::Read and Scsp::Write of its chip), and offers a reset, a run, a single
// step and an interrupt request. The machine runs the 68000 only while Enabled is 1; while it
// is 0 the core keeps its whole state. Each SoundCpu owns its core and its region lists.
class SoundCpu {
public:
    static constexpr uint32_t kMapLast = 0x100EE5;

    // The chip whose memory and registers the map reaches; soundMemory is its Memory.
    SoundCpu(uint8_t* soundMemory, Scsp* chip);
    virtual ~SoundCpu() = default;
    SoundCpu(const SoundCpu&) = delete;
    SoundCpu& operator=(const SoundCpu&) = delete;

    // Has the shared opcode table filled (once per process) and installs the region lists.
    void Init();
    // From the vectors at 0 and 4 of sound RAM.
    void Reset();
    // The core's result: 0 ran, 1 the program counter lies outside the map.
    uint32_t Run(int32_t cycles);
    // Takes the interrupts that are due, then one instruction (none while stopped).
    uint32_t Step();
    // Level 0-7 at the autovector: 0 recorded, 3 level 0, 5 already pending.
    uint32_t RaiseInterrupt(uint32_t level);

    uint8_t* soundMemory;
    Scsp* chip;
    uint8_t Enabled = 0;
    M68kCpu core;
    SoundRegionLists regionLists;
};

// The region handlers; their context is the Scsp.
uint32_t SoundMemoryReadByte(void* chip, uint32_t address);
uint32_t SoundMemoryReadWord(void* chip, uint32_t address);
uint32_t SoundMemoryReadLong(void* chip, uint32_t address);
void SoundMemoryWriteByte(void* chip, uint32_t address, uint32_t data);
void SoundMemoryWriteWord(void* chip, uint32_t address, uint32_t data);
void SoundMemoryWriteLong(void* chip, uint32_t address, uint32_t data);
