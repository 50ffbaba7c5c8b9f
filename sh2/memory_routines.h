#pragma once

#include <cstdint>

// The memory routines generated code calls, for the CPU of gCurrentSh2. Reads of work RAM
// high (0x06000000-0x060FFFFF) come straight from the bus's buffer, big-endian; every other
// read, and every write, goes through the processor's routing, so a store into work RAM high
// clears the block lookups of the bytes written. Word and byte reads are zero-extended; word
// and byte writes use the low bits of the value. Nothing unwinds out of them.
extern "C" {
uint32_t Sh2ReadLong(uint32_t address) noexcept;
uint32_t Sh2ReadWord(uint32_t address) noexcept;
uint32_t Sh2ReadByte(uint32_t address) noexcept;
void Sh2WriteLong(uint32_t address, uint32_t value) noexcept;
void Sh2WriteWord(uint32_t address, uint32_t value) noexcept;
void Sh2WriteByte(uint32_t address, uint32_t value) noexcept;
}
