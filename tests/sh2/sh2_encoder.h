/*
 * Builds 16-bit SH-2 instruction words by or-ing masked operand fields into a fixed opcode
 * pattern. Four helpers hold the field layouts and the named functions supply the patterns; the
 * 12-bit branches mask their own field, and instructions without operands are plain constants.
 * Nothing is range checked: a value too large for its field loses its upper bits and cannot spill
 * into the opcode. All of it is constexpr and without state.
 */
#pragma once

#include <cstdint>

// Encodes SH-2 instructions for tests: enc::Add(m, n) is ADD Rm, Rn. Displacements and
// immediates are the raw fields of the word (8 or 12 bits, not scaled).
namespace enc {

// n goes to bits 8-11 and m to bits 4-7, so Add(1, 2) is 0x300C | 0x200 | 0x10 = 0x321C. Register
// 16 would wrap to 0.
constexpr uint16_t TwoRegisters(uint16_t base, int m, int n) {
    return uint16_t(base | (n & 15) << 8 | (m & 15) << 4);
}
// The register sits in bits 8-11 whether the caller names it m or n: Jmp(1) is 0x412B.
constexpr uint16_t OneRegister(uint16_t base, int n) { return uint16_t(base | (n & 15) << 8); }
// The mask lets negative values through as two's complement: Bt(-2) and Bt(0xFE) both give 0x89FE.
constexpr uint16_t Field8(uint16_t base, int value) { return uint16_t(base | (value & 0xFF)); }
constexpr uint16_t RegisterField8(uint16_t base, int n, int value) {
    return uint16_t(base | (n & 15) << 8 | (value & 0xFF));
}

constexpr uint16_t Nop() { return 0x0009; }
constexpr uint16_t Sleep() { return 0x001B; }
// RTS and RTE are delayed branches, so test code must place a slot instruction after them.
constexpr uint16_t Rts() { return 0x000B; }
constexpr uint16_t Rte() { return 0x002B; }
constexpr uint16_t Clrt() { return 0x0008; }
constexpr uint16_t Sett() { return 0x0018; }
constexpr uint16_t Clrmac() { return 0x0028; }
constexpr uint16_t Div0u() { return 0x0019; }

constexpr uint16_t Add(int m, int n) { return TwoRegisters(0x300C, m, n); }
constexpr uint16_t Addc(int m, int n) { return TwoRegisters(0x300E, m, n); }
constexpr uint16_t Addv(int m, int n) { return TwoRegisters(0x300F, m, n); }
// The destination comes second: this is Rn - Rm, with the result in Rn.
constexpr uint16_t Sub(int m, int n) { return TwoRegisters(0x3008, m, n); }
constexpr uint16_t Subc(int m, int n) { return TwoRegisters(0x300A, m, n); }
constexpr uint16_t Subv(int m, int n) { return TwoRegisters(0x300B, m, n); }
constexpr uint16_t Negc(int m, int n) { return TwoRegisters(0x600A, m, n); }
constexpr uint16_t Mov(int m, int n) { return TwoRegisters(0x6003, m, n); }
constexpr uint16_t CmpEq(int m, int n) { return TwoRegisters(0x3000, m, n); }
constexpr uint16_t CmpStr(int m, int n) { return TwoRegisters(0x200C, m, n); }
constexpr uint16_t Div0s(int m, int n) { return TwoRegisters(0x2007, m, n); }
// Performs a single division step, with m as divisor and n as dividend. It works on the Q, M and T
// bits, which Div0s or Div0u must have set up first.
constexpr uint16_t Div1(int m, int n) { return TwoRegisters(0x3004, m, n); }
constexpr uint16_t DmulsL(int m, int n) { return TwoRegisters(0x300D, m, n); }
constexpr uint16_t DmuluL(int m, int n) { return TwoRegisters(0x3005, m, n); }
constexpr uint16_t MacL(int m, int n) { return TwoRegisters(0x000F, m, n); }
constexpr uint16_t MacW(int m, int n) { return TwoRegisters(0x400F, m, n); }
// In stores m holds the value and n the address; in the loads m holds the address and n receives
// the value.
constexpr uint16_t MovLStore(int m, int n) { return TwoRegisters(0x2002, m, n); }
constexpr uint16_t MovLLoad(int m, int n) { return TwoRegisters(0x6002, m, n); }
constexpr uint16_t MovWStore(int m, int n) { return TwoRegisters(0x2001, m, n); }
constexpr uint16_t MovWLoad(int m, int n) { return TwoRegisters(0x6001, m, n); }
constexpr uint16_t MovBLoad(int m, int n) { return TwoRegisters(0x6000, m, n); }
constexpr uint16_t MovLStorePreDecrement(int m, int n) { return TwoRegisters(0x2006, m, n); }
constexpr uint16_t MovLLoadPostIncrement(int m, int n) { return TwoRegisters(0x6006, m, n); }
constexpr uint16_t MovWLoadPostIncrement(int m, int n) { return TwoRegisters(0x6005, m, n); }
// R0 is an implied operand: the address read is R0 + Rm.
constexpr uint16_t MovBLoadR0Indexed(int m, int n) { return TwoRegisters(0x000C, m, n); }
// Sets T when Rn is above Rm, unsigned, so the operands read in reverse.
constexpr uint16_t CmpHi(int m, int n) { return TwoRegisters(0x3006, m, n); }
constexpr uint16_t And(int m, int n) { return TwoRegisters(0x2009, m, n); }
constexpr uint16_t Tst(int m, int n) { return TwoRegisters(0x2008, m, n); }
constexpr uint16_t Xor(int m, int n) { return TwoRegisters(0x200A, m, n); }
constexpr uint16_t ExtuB(int m, int n) { return TwoRegisters(0x600C, m, n); }
constexpr uint16_t ExtuW(int m, int n) { return TwoRegisters(0x600D, m, n); }

constexpr uint16_t AddImmediate(int imm, int n) { return RegisterField8(0x7000, n, imm); }
constexpr uint16_t MovImmediate(int imm, int n) { return RegisterField8(0xE000, n, imm); }
// The processor scales disp by 4 and counts from the instruction's address + 4, rounded down to a
// multiple of 4: disp 3 at 0x06000100 loads from 0x06000110.
constexpr uint16_t MovLLoadPcRelative(int disp, int n) { return RegisterField8(0xD000, n, disp); }
// Scaled by 2 and not rounded: disp 3 at 0x06000100 loads from 0x0600010A.
constexpr uint16_t MovWLoadPcRelative(int disp, int n) { return RegisterField8(0x9000, n, disp); }
constexpr uint16_t Mova(int disp) { return Field8(0xC700, disp); }
constexpr uint16_t CmpEqImmediate(int imm) { return Field8(0x8800, imm); }
constexpr uint16_t TstImmediate(int imm) { return Field8(0xC800, imm); }
constexpr uint16_t AndImmediate(int imm) { return Field8(0xC900, imm); }
constexpr uint16_t XorImmediate(int imm) { return Field8(0xCA00, imm); }
// The handler's address is read from VBR + imm * 4, so Trapa(0x20) uses the long at VBR + 0x80.
constexpr uint16_t Trapa(int imm) { return Field8(0xC300, imm); }
// The target is the instruction's address + 4 + 2 * disp, with disp signed: 0xFE is -2, which
// leads back to the branch itself.
constexpr uint16_t Bt(int disp) { return Field8(0x8900, disp); }
constexpr uint16_t Bf(int disp) { return Field8(0x8B00, disp); }
// Unlike Bt and Bf, the S forms have a delay slot, so the next word runs even when the branch is
// taken.
constexpr uint16_t BtS(int disp) { return Field8(0x8D00, disp); }
constexpr uint16_t BfS(int disp) { return Field8(0x8F00, disp); }
// The field is signed 12 bits: 0x800 is -2048, which reaches 4096 bytes back from the
// instruction's address + 4.
constexpr uint16_t Bra(int disp) { return uint16_t(0xA000 | (disp & 0xFFF)); }
constexpr uint16_t Bsr(int disp) { return uint16_t(0xB000 | (disp & 0xFFF)); }

// Braf and Bsrf add the register to the instruction's address + 4, while Jmp and Jsr take it as
// the absolute target.
constexpr uint16_t Braf(int m) { return OneRegister(0x0023, m); }
constexpr uint16_t Bsrf(int m) { return OneRegister(0x0003, m); }
constexpr uint16_t Jmp(int m) { return OneRegister(0x402B, m); }
constexpr uint16_t Jsr(int m) { return OneRegister(0x400B, m); }
constexpr uint16_t LdcSr(int m) { return OneRegister(0x400E, m); }
constexpr uint16_t LdcVbr(int m) { return OneRegister(0x402E, m); }
constexpr uint16_t LdcLSr(int m) { return OneRegister(0x4007, m); }
constexpr uint16_t LdsMach(int m) { return OneRegister(0x400A, m); }
constexpr uint16_t LdsMacl(int m) { return OneRegister(0x401A, m); }
constexpr uint16_t StcSr(int n) { return OneRegister(0x0002, n); }
// Pushes PR, and LdsLPr pops it: with the stack register, StsLPr(15) is 0x4F22 and LdsLPr(15) is
// 0x4F26.
constexpr uint16_t StsLPr(int n) { return OneRegister(0x4022, n); }
constexpr uint16_t LdsLPr(int m) { return OneRegister(0x4026, m); }
constexpr uint16_t Dt(int n) { return OneRegister(0x4010, n); }
// n holds the address of the byte to test and set, not the value.
constexpr uint16_t TasB(int n) { return OneRegister(0x401B, n); }
constexpr uint16_t Movt(int n) { return OneRegister(0x0029, n); }
constexpr uint16_t Rotcl(int n) { return OneRegister(0x4024, n); }
constexpr uint16_t Rotcr(int n) { return OneRegister(0x4025, n); }
constexpr uint16_t Shar(int n) { return OneRegister(0x4021, n); }
constexpr uint16_t Shll2(int n) { return OneRegister(0x4008, n); }
constexpr uint16_t Shlr2(int n) { return OneRegister(0x4009, n); }
constexpr uint16_t Shlr8(int n) { return OneRegister(0x4019, n); }
constexpr uint16_t Shlr16(int n) { return OneRegister(0x4029, n); }

}  // namespace enc
