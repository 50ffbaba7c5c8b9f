/*
 * Ties a 68000 core to the sound chip by describing one address range to the core in seven region
 * lists. Instruction fetches use sound memory directly, while each data access arrives at a
 * handler that recovers the chip from its context pointer and calls Read or Write with a size code
 * of 0, 1 or 2. Construction installs the map, and Reset, Run, Step and RaiseInterrupt then pass
 * straight to the core.
 */
#include "sound/sound_cpu.h"

#include "bus/trace.h"
#include "m68k/core.h"
#include "sound/scsp.h"

namespace {

constexpr M68kDataRegion kDataListEnd = {kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr};

Scsp& ChipOf(void* chip) { return *static_cast<Scsp*>(chip); }

// Taking the array by reference fixes its length at two, so a list without room for its end record
// does not compile.
void FillDataList(M68kDataRegion (&list)[2], M68kRegionHandler handler, Scsp* chip) {
    list[0] = {0, SoundCpu::kMapLast, 0, handler, chip};
    list[1] = kDataListEnd;
}

}  // namespace

// The handlers reach the chip through their region's context; the core does not clear the bits
// above the access width of written data, so they do.
uint32_t SoundMemoryReadByte(void* chip, uint32_t address) { return ChipOf(chip).Read(address, 0) & 0xFF; }
uint32_t SoundMemoryReadWord(void* chip, uint32_t address) { return ChipOf(chip).Read(address, 1) & 0xFFFF; }
uint32_t SoundMemoryReadLong(void* chip, uint32_t address) { return ChipOf(chip).Read(address, 2); }
void SoundMemoryWriteByte(void* chip, uint32_t address, uint32_t data) { ChipOf(chip).Write(address, data & 0xFF, 0); }
void SoundMemoryWriteWord(void* chip, uint32_t address, uint32_t data) {
    ChipOf(chip).Write(address, data & 0xFFFF, 1);
}
void SoundMemoryWriteLong(void* chip, uint32_t address, uint32_t data) { ChipOf(chip).Write(address, data, 2); }

// Init puts both pointers into the region lists, so they must be set before it runs.
SoundCpu::SoundCpu(uint8_t* soundMemory, Scsp* chip) : soundMemory(soundMemory), chip(chip) {
    Enabled = 0;
    Init();
}

void SoundCpu::Init() {
    M68kCore::Init();
    SoundRegionLists& lists = regionLists;
    lists.fetch[0] = {0, kMapLast, reinterpret_cast<intptr_t>(soundMemory)};
    lists.fetch[1] = {kM68kRegionListEnd, kM68kRegionListEnd, 0};
    FillDataList(lists.readByte, SoundMemoryReadByte, chip);
    FillDataList(lists.readWord, SoundMemoryReadWord, chip);
    FillDataList(lists.readLong, SoundMemoryReadLong, chip);
    FillDataList(lists.writeByte, SoundMemoryWriteByte, chip);
    FillDataList(lists.writeWord, SoundMemoryWriteWord, chip);
    FillDataList(lists.writeLong, SoundMemoryWriteLong, chip);
    // Index 0 is byte, 1 word and 2 long, matching the handlers' size codes.
    const M68kDataRegion* const reads[3] = {lists.readByte, lists.readWord, lists.readLong};
    const M68kDataRegion* const writes[3] = {lists.writeByte, lists.writeWord, lists.writeLong};
    core.SetMemoryMap(lists.fetch, reads, writes);
}

void SoundCpu::Reset() {
    // A failed reset is only traced; the caller gets no result.
    if (core.Reset() != 0) Trace("m68k : Reset vector couldn't be fetched\r\n");
}

uint32_t SoundCpu::Run(int32_t cycles) { return core.Execute(cycles); }

// A budget of one cycle is spent by the first instruction.
uint32_t SoundCpu::Step() { return core.Execute(1); }

uint32_t SoundCpu::RaiseInterrupt(uint32_t level) { return core.RaiseInterrupt(level, M68kCore::kAutovector); }
