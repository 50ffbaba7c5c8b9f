#pragma once

#include <cstdint>

#include "bus/system_bus.h"
#include "sh2/decoded_runs.h"
#include "sh2/sh2_processor.h"
#include "sh2/sh2_registers.h"

// Operand fields and flag helpers the interpreter's handlers share. The instruction word `op`
// comes to each handler as its second argument: n is bits 8-11, m bits 4-7, the displacement
// or immediate the low 4, 8 or 12 bits.
namespace sh2_interpreter {

inline uint32_t& Rn(Sh2Processor* cpu, uint32_t op) { return cpu->R[(op >> 8) & 0xF]; }
inline uint32_t& Rm(Sh2Processor* cpu, uint32_t op) { return cpu->R[(op >> 4) & 0xF]; }
inline uint32_t& R0(Sh2Processor* cpu) { return cpu->R[0]; }

inline uint32_t Disp4(uint32_t op) { return op & 0xF; }
inline uint32_t Imm8(uint32_t op) { return op & 0xFF; }
inline uint32_t SignedImm8(uint32_t op) { return uint32_t(int32_t(int8_t(op))); }
inline uint32_t SignedDisp12(uint32_t op) { return uint32_t(int32_t(op << 20) >> 20); }

inline bool T(Sh2Processor* cpu) { return cpu->SR & kSrT; }
inline bool FlagOf(Sh2Processor* cpu, uint32_t bit) { return cpu->SR & bit; }
inline void SetFlag(Sh2Processor* cpu, uint32_t bit, bool isSet) {
    cpu->SR = (cpu->SR & ~bit) | (isSet ? bit : 0);
}
// T from a condition: set, then taken away again when clear (T is SR's lowest bit), which
// spares the mask. A bit already 0 or 1 (one shifted out) goes in by SetTBit.
inline void SetT(Sh2Processor* cpu, bool isSet) { cpu->SR = (cpu->SR | kSrT) - uint32_t(!isSet); }
inline void SetTBit(Sh2Processor* cpu, uint32_t bit) { cpu->SR = (cpu->SR & ~kSrT) | bit; }

// The instruction after this one.
inline void Next(Sh2Processor* cpu) { cpu->PC += 2; }

// The same fields of a decoded run's step (sh2/decoded_runs.h), for the handlers that run the
// step in place: its registers already picked out, its address its own. A run moves PC on
// itself, so the step's handler leaves PC alone.
inline uint32_t& Rn(Sh2Processor* cpu, const DecodedStep* step) { return cpu->R[step->n]; }
inline uint32_t& Rm(Sh2Processor* cpu, const DecodedStep* step) { return cpu->R[step->m]; }
inline uint32_t Disp4(const DecodedStep* step) { return Disp4(step->word); }
inline uint32_t Imm8(const DecodedStep* step) { return Imm8(step->word); }
inline uint32_t SignedImm8(const DecodedStep* step) { return SignedImm8(step->word); }
inline void Next(Sh2Processor*, const DecodedStep*) {}
inline uint32_t PcOf(Sh2Processor*, const DecodedStep* step) { return step->pc; }
// For a word run through the decode table.
inline void Next(Sh2Processor* cpu, uint32_t) { Next(cpu); }
inline uint32_t PcOf(Sh2Processor* cpu, uint32_t) { return cpu->PC; }

// A value read with `size` (0 byte, 1 word, 2 long), sign-extended to 32 bits.
inline uint32_t SignExtend(uint32_t value, int size) {
    if (size == kSizeByte) return uint32_t(int32_t(int8_t(value)));
    if (size == kSizeWord) return uint32_t(int32_t(int16_t(value)));
    return value;
}

}  // namespace sh2_interpreter
