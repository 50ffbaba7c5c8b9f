#include "sound/sound_cpu.h"

#include "bus/trace.h"
#include "m68k/core.h"
#include "sound/scsp.h"

SoundRegionLists gSoundRegionLists;

namespace {

constexpr M68kDataRegion kDataListEnd = {kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr};

void FillDataList(M68kDataRegion (&list)[2], M68kRegionHandler handler) {
    list[0] = {0, SoundCpu::kMapLast, 0, handler};
    list[1] = kDataListEnd;
}

}  // namespace

// The handlers reach the chip through gScsp; the core does not clear the bits above the
// access width of written data, so they do.
uint32_t SoundMemoryReadByte(uint32_t address) { return gScsp->Read(address, 0) & 0xFF; }
uint32_t SoundMemoryReadWord(uint32_t address) { return gScsp->Read(address, 1) & 0xFFFF; }
uint32_t SoundMemoryReadLong(uint32_t address) { return gScsp->Read(address, 2); }
void SoundMemoryWriteByte(uint32_t address, uint32_t data) { gScsp->Write(address, data & 0xFF, 0); }
void SoundMemoryWriteWord(uint32_t address, uint32_t data) { gScsp->Write(address, data & 0xFFFF, 1); }
void SoundMemoryWriteLong(uint32_t address, uint32_t data) { gScsp->Write(address, data, 2); }

SoundCpu::SoundCpu(uint8_t* soundMemory) : soundMemory(soundMemory) {
    Enabled = 0;
    Init();
}

void SoundCpu::Init() {
    M68kCore::Init();
    SoundRegionLists& lists = gSoundRegionLists;
    lists.fetch[0] = {0, kMapLast, reinterpret_cast<intptr_t>(soundMemory)};
    lists.fetch[1] = {kM68kRegionListEnd, kM68kRegionListEnd, 0};
    FillDataList(lists.readByte, SoundMemoryReadByte);
    FillDataList(lists.readWord, SoundMemoryReadWord);
    FillDataList(lists.readLong, SoundMemoryReadLong);
    FillDataList(lists.writeByte, SoundMemoryWriteByte);
    FillDataList(lists.writeWord, SoundMemoryWriteWord);
    FillDataList(lists.writeLong, SoundMemoryWriteLong);
    M68kCore::SetFetchRegions(lists.fetch, 0);
    M68kCore::SetReadByteRegions(lists.readByte, 0);
    M68kCore::SetReadWordRegions(lists.readWord, 0);
    M68kCore::SetReadLongRegions(lists.readLong, 0);
    M68kCore::SetWriteByteRegions(lists.writeByte, 0);
    M68kCore::SetWriteWordRegions(lists.writeWord, 0);
    M68kCore::SetWriteLongRegions(lists.writeLong, 0);
}

void SoundCpu::Reset() {
    if (M68kCore::Reset() != 0) Trace("m68k : Reset vector couldn't be fetched\r\n");
}

uint32_t SoundCpu::Run(int32_t cycles) { return M68kCore::Execute(cycles); }

uint32_t SoundCpu::Step() { return M68kCore::Execute(1); }

uint32_t SoundCpu::RaiseInterrupt(uint32_t level) { return M68kCore::RaiseInterrupt(level, M68kCore::kAutovector); }
