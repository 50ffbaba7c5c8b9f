#pragma once

#include <cstdint>

// Builds SCU DSP instruction words, so tests read as programs. The fields of one operation
// command are ORed together: dsp::Add | dsp::MovToX(dsp::MC0) | dsp::MovImmediate(1, dsp::CT0).
namespace dsp {

// Operands of the X, Y and D1 buses: Mn reads bank n at CTn, MCn also advances CTn.
enum Operand : uint32_t { M0 = 0, M1, M2, M3, MC0, MC1, MC2, MC3 };
// D1-bus sources beyond the data RAM.
constexpr uint32_t ALL = 9, ALH = 10;
// Destinations of the D1 bus and of MVI (MVI: 12 is the program counter).
enum Destination : uint32_t {
    ToMC0 = 0, ToMC1, ToMC2, ToMC3, ToRX, ToPL, ToRA0, ToWA0,
    ToLOP = 10, ToTOP = 11, ToCT0 = 12, ToCT1, ToCT2, ToCT3, ToPC = 12,
};
// Condition codes of MVI and JMP.
enum Condition : uint32_t {
    NZ = 0x01, NS = 0x02, NZS = 0x03, NC = 0x04, NT0 = 0x08,
    Z = 0x21, S = 0x22, ZS = 0x23, C = 0x24, T0 = 0x28,
};

// ALU operations (bits 29-26).
constexpr uint32_t Alu(uint32_t code) { return code << 26; }
constexpr uint32_t Nop = Alu(0), And = Alu(1), Or = Alu(2), Xor = Alu(3), Add = Alu(4),
                   Sub = Alu(5), Ad2 = Alu(6), Sr = Alu(8), Rr = Alu(9), Sl = Alu(10),
                   Rl = Alu(11), Rl8 = Alu(15);

// X bus.
constexpr uint32_t MovToX(Operand s) { return (1u << 25) | (uint32_t(s) << 20); }
constexpr uint32_t MovMulToP = 2u << 23;
constexpr uint32_t MovToP(Operand s) { return (3u << 23) | (uint32_t(s) << 20); }
// Y bus.
constexpr uint32_t MovToY(Operand s) { return (1u << 19) | (uint32_t(s) << 14); }
constexpr uint32_t ClrA = 1u << 17;
constexpr uint32_t MovAluToA = 2u << 17;
constexpr uint32_t MovToA(Operand s) { return (3u << 17) | (uint32_t(s) << 14); }
// D1 bus.
constexpr uint32_t MovImmediate(int8_t value, Destination d) {
    return (1u << 12) | (uint32_t(d) << 8) | uint8_t(value);
}
constexpr uint32_t Mov(uint32_t source, Destination d) {
    return (3u << 12) | (uint32_t(d) << 8) | source;
}

constexpr uint32_t Mvi(int32_t value, Destination d) {
    return (2u << 30) | (uint32_t(d) << 26) | (uint32_t(value) & 0x1FFFFFF);
}
constexpr uint32_t MviIf(Condition condition, int32_t value, Destination d) {
    return (2u << 30) | (uint32_t(d) << 26) | (1u << 25) | (uint32_t(condition) << 19) |
           (uint32_t(value) & 0x7FFFF);
}

constexpr uint32_t Jmp(uint8_t address) { return (0xDu << 28) | address; }
constexpr uint32_t JmpIf(Condition condition, uint8_t address) {
    return (0xDu << 28) | (1u << 25) | (uint32_t(condition) << 19) | address;
}
constexpr uint32_t Btm = 0xEu << 28;
constexpr uint32_t Lps = (0xEu << 28) | (1u << 27);
constexpr uint32_t End = 0xFu << 28;
constexpr uint32_t Endi = (0xFu << 28) | (1u << 27);

// DMA: D0 is the system bus at RA0 (reading) or WA0 (writing), in long words.
constexpr uint32_t kDmaBase = 0xCu << 28;
constexpr uint32_t kHold = 1u << 14;
// DMA D0,[RAM],count: bus to data RAM bank.
constexpr uint32_t DmaToRam(uint32_t bank, uint8_t count) { return kDmaBase | (bank << 8) | count; }
// DMA [RAM],D0,count: data RAM bank to the bus, WA0 stepping by the add setting.
constexpr uint32_t DmaFromRam(uint32_t bank, uint8_t count, uint32_t addSetting = 1) {
    return kDmaBase | (addSetting << 15) | (1u << 12) | (bank << 8) | count;
}
// DMA D0,[RAM],[s]: the count from a data RAM operand; memory 0-3 banks, 4 program RAM.
constexpr uint32_t DmaToRamCounted(uint32_t memory, Operand s) {
    return kDmaBase | (1u << 13) | (memory << 8) | uint32_t(s);
}
constexpr uint32_t DmaFromRamCounted(uint32_t bank, Operand s) {
    return kDmaBase | (1u << 13) | (1u << 12) | (bank << 8) | uint32_t(s);
}
constexpr uint32_t kProgramRam = 4;
// DMAH: the bus address is put back afterwards.
constexpr uint32_t Hold(uint32_t dmaInstruction) { return dmaInstruction | kHold; }

}  // namespace dsp
