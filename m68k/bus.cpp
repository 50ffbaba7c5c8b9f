/*
 * Takes a data access of the 68000 to the region that holds its address: a linear search of one
 * list, then a handler call or a direct access to host memory. The Bus functions and the M68kCpu
 * accessors only pick the list and the value of an unmapped read; the Read and Write templates do
 * the work. Where regions overlap, the first record in the list wins.
 */
#include "m68k/bus.h"

#include <cstring>

#include "m68k/core.h"
#include "m68k/frame.h"

namespace M68kCore {
namespace {

// The first record of the list that holds the address, or null.
const M68kDataRegion* FindDataRegion(uintptr_t field, uint32_t address) {
    // The search stops only at a match or at the end record, so every list needs one. The end test
    // comes first because an end record could otherwise match address 0xFFFFFFFF.
    for (const M68kDataRegion* region = M68kListStart<M68kDataRegion>(field);; ++region) {
        if (region->First == kM68kRegionListEnd)
            return nullptr;
        if (address >= region->First && address <= region->Last)
            return region;
    }
}

// The sum wraps at pointer width, so Base may be a "negative" distance: with First 0xFF0000 backed
// by host 0x10000, address 0xFF0002 gives 0x10002.
uintptr_t HostAddress(const M68kDataRegion* region, uint32_t address) {
    return uintptr_t(address) + region->Base;
}

// Copying through memcpy keeps an odd host address legal, where a uint16_t pointer would have to
// be aligned.
uint32_t HostWord(uintptr_t host) {
    uint16_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(host), 2);
    return word;
}

void StoreHostWord(uintptr_t host, uint32_t value) {
    uint16_t word = uint16_t(value);
    std::memcpy(reinterpret_cast<void*>(host), &word, 2);
}

// One read of the given size through a list; unmapped gives `unmapped`.
template <M68kSize S>
uint32_t Read(uintptr_t field, uint32_t address, uint32_t unmapped) {
    const M68kDataRegion* region = FindDataRegion(field, address);
    if (!region)
        return unmapped;
    // The handler's value goes back uncut, so bits above the access size reach the caller unless
    // the handler clears them.
    if (region->Base == 0)
        return region->Handler.Read(region->Context, address);
    // On a little-endian host the word 0x1234 at an even address lies as 34 12, so its first byte,
    // 0x12, is found one host byte further on.
    if constexpr (S == M68kSize::Byte)
        return *reinterpret_cast<const uint8_t*>(HostAddress(region, address ^ 1));
    else if constexpr (S == M68kSize::Word)
        return HostWord(HostAddress(region, address));
    else
        return HostWord(HostAddress(region, address)) << 16 |
               HostWord(HostAddress(region, address) + 2);
}

template <M68kSize S>
void Write(uintptr_t field, uint32_t address, uint32_t data) {
    const M68kDataRegion* region = FindDataRegion(field, address);
    if (!region)
        return;
    if (region->Base == 0) {
        // The handler gets the data unmasked, whereas the direct paths below cut it to size.
        region->Handler.Write(region->Context, address, data);
        return;
    }
    if constexpr (S == M68kSize::Byte) {
        *reinterpret_cast<uint8_t*>(HostAddress(region, address ^ 1)) = uint8_t(data);
    } else if constexpr (S == M68kSize::Word) {
        StoreHostWord(HostAddress(region, address), data);
    } else {
        StoreHostWord(HostAddress(region, address), data >> 16);
        StoreHostWord(HostAddress(region, address) + 2, data);
    }
}

}  // namespace

uint32_t BusReadByte(M68kCpu& cpu, uint32_t address) {
    return Read<M68kSize::Byte>(cpu.Context.ReadByteRegions, address, 0xFF);
}

uint32_t BusReadWord(M68kCpu& cpu, uint32_t address) {
    return Read<M68kSize::Word>(cpu.Context.ReadWordRegions, address, 0xFFFF);
}

uint32_t BusReadLong(M68kCpu& cpu, uint32_t address) {
    return Read<M68kSize::Long>(cpu.Context.ReadLongRegions, address, 0xFFFFFFFF);
}

// The cast to 16 bits drops whatever a handler left above the word before the sign is spread:
// 0x8000 gives 0xFFFF8000.
uint32_t BusReadWordSigned(M68kCpu& cpu, uint32_t address) {
    uint32_t value = Read<M68kSize::Word>(cpu.Context.ReadWordRegions, address, 0xFFFFFFFF);
    return uint32_t(int32_t(int16_t(uint16_t(value))));
}

void BusWriteByte(M68kCpu& cpu, uint32_t address, uint32_t data) {
    Write<M68kSize::Byte>(cpu.Context.WriteByteRegions, address, data);
}

void BusWriteWord(M68kCpu& cpu, uint32_t address, uint32_t data) {
    Write<M68kSize::Word>(cpu.Context.WriteWordRegions, address, data);
}

void BusWriteLong(M68kCpu& cpu, uint32_t address, uint32_t data) {
    Write<M68kSize::Long>(cpu.Context.WriteLongRegions, address, data);
}

}  // namespace M68kCore

using namespace M68kCore;

// The accessors from outside a slice read all ones at an unmapped address, whatever the size.
uint32_t M68kCpu::ReadByte(uint32_t address) {
    return Read<M68kSize::Byte>(Context.ReadByteRegions, address, 0xFFFFFFFF);
}

uint32_t M68kCpu::ReadWord(uint32_t address) {
    return Read<M68kSize::Word>(Context.ReadWordRegions, address, 0xFFFFFFFF);
}

uint32_t M68kCpu::ReadLong(uint32_t address) {
    return Read<M68kSize::Long>(Context.ReadLongRegions, address, 0xFFFFFFFF);
}

void M68kCpu::WriteByte(uint32_t address, uint32_t data) { BusWriteByte(*this, address, data); }
void M68kCpu::WriteWord(uint32_t address, uint32_t data) { BusWriteWord(*this, address, data); }
void M68kCpu::WriteLong(uint32_t address, uint32_t data) { BusWriteLong(*this, address, data); }

