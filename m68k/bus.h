#pragma once

#include <cstdint>

#include "m68k/addressing_modes.h"
#include "m68k/core.h"

// The seven bus routines through which every data access of an instruction, of an exception
// entry and of the interrupt check reaches memory: one region list per size and direction.
// One call is one access (a long is never two word accesses); an unmapped read gives all ones
// in its size (0xFFFFFFFF for the sign-extending read) and an unmapped write is dropped; odd
// addresses are passed on unchanged. A region handler gets its region's Context and sees the
// core's Context.PC (the next word not yet
// consumed) and Context.CyclesRemaining current and may change the count.
//
// A direct region (Base non-zero) holds 16-bit host-order words: byte a at host (a ^ 1) + Base,
// word a at a + Base, a long as the words at a and a + 2. Only an access's first address is
// compared with the region, so the host memory behind it must reach three bytes past Last,
// and for a region that starts at an odd address one byte before First (the high half of the
// word that holds First).
namespace M68kCore {

uint32_t BusReadByte(M68kCpu& cpu, uint32_t address);
uint32_t BusReadWord(M68kCpu& cpu, uint32_t address);
uint32_t BusReadLong(M68kCpu& cpu, uint32_t address);
uint32_t BusReadWordSigned(M68kCpu& cpu, uint32_t address);
void BusWriteByte(M68kCpu& cpu, uint32_t address, uint32_t data);
void BusWriteWord(M68kCpu& cpu, uint32_t address, uint32_t data);
void BusWriteLong(M68kCpu& cpu, uint32_t address, uint32_t data);

template <M68kSize S>
inline uint32_t BusRead(M68kCpu& cpu, uint32_t address) {
    if constexpr (S == M68kSize::Byte)
        return BusReadByte(cpu, address);
    else if constexpr (S == M68kSize::Word)
        return BusReadWord(cpu, address);
    else
        return BusReadLong(cpu, address);
}

template <M68kSize S>
inline void BusWrite(M68kCpu& cpu, uint32_t address, uint32_t data) {
    if constexpr (S == M68kSize::Byte)
        BusWriteByte(cpu, address, data);
    else if constexpr (S == M68kSize::Word)
        BusWriteWord(cpu, address, data);
    else
        BusWriteLong(cpu, address, data);
}

}  // namespace M68kCore
