#pragma once

#include <cstdint>

struct Sh2Registers;

// The memory routines generated code calls, for the CPU whose register file is given (always
// an Sh2Processor). Reads of work RAM high (0x06000000-0x060FFFFF) come straight from the
// bus's buffer, big-endian; every other read, and every write, goes through the processor's
// routing, so a store into work RAM high clears the block lookups of the bytes written. Word
// and byte reads are zero-extended; word and byte writes use the low bits of the value.
// Nothing unwinds out of them.
extern "C" {
uint32_t Sh2ReadLong(uint32_t address, Sh2Registers* cpu) noexcept;
uint32_t Sh2ReadWord(uint32_t address, Sh2Registers* cpu) noexcept;
uint32_t Sh2ReadByte(uint32_t address, Sh2Registers* cpu) noexcept;
void Sh2WriteLong(uint32_t address, uint32_t value, Sh2Registers* cpu) noexcept;
void Sh2WriteWord(uint32_t address, uint32_t value, Sh2Registers* cpu) noexcept;
void Sh2WriteByte(uint32_t address, uint32_t value, Sh2Registers* cpu) noexcept;
}
