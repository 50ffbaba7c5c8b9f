#pragma once

#include <cstdint>

#include "m68k/addressing_modes.h"

// The seven bus routines through which every data access of an instruction, of an exception
// entry and of the interrupt check reaches memory: one region list per size and direction.
// One call is one access (a long is never two word accesses); an unmapped read gives all ones
// in its size (0xFFFFFFFF for the sign-extending read) and an unmapped write is dropped; odd
// addresses are passed on unchanged. A region handler sees Context.PC (the next word not yet
// consumed) and Context.CyclesRemaining current and may change the count.
//
// A direct region (Base non-zero) holds 16-bit host-order words: byte a at host (a ^ 1) + Base,
// word a at a + Base, a long as the words at a and a + 2. Only an access's first address is
// compared with the region, so the host memory behind it must reach three bytes past Last,
// and for a region that starts at an odd address one byte before First (the high half of the
// word that holds First).
namespace M68kCore {

uint32_t BusReadByte(uint32_t address);
uint32_t BusReadWord(uint32_t address);
uint32_t BusReadLong(uint32_t address);
uint32_t BusReadWordSigned(uint32_t address);
void BusWriteByte(uint32_t address, uint32_t data);
void BusWriteWord(uint32_t address, uint32_t data);
void BusWriteLong(uint32_t address, uint32_t data);

template <M68kSize S>
inline uint32_t BusRead(uint32_t address) {
    if constexpr (S == M68kSize::Byte)
        return BusReadByte(address);
    else if constexpr (S == M68kSize::Word)
        return BusReadWord(address);
    else
        return BusReadLong(address);
}

template <M68kSize S>
inline void BusWrite(uint32_t address, uint32_t data) {
    if constexpr (S == M68kSize::Byte)
        BusWriteByte(address, data);
    else if constexpr (S == M68kSize::Word)
        BusWriteWord(address, data);
    else
        BusWriteLong(address, data);
}

}  // namespace M68kCore
