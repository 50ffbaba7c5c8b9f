// The interpreter's memory logic operations, MAC and system-register transfers (the data moves
// are in interpreter_moves.h). Every data access goes through Sh2Processor::Read and Write.
#include <algorithm>
#include <functional>

#include "sh2/interpreter_moves.h"

using namespace sh2_interpreter;

namespace {

// Byte operations on @(R0, GBR): read, combine with the immediate, write back.
template <typename Operation>
void ModifyGbrByte(Sh2Processor* cpu, uint32_t op) {
    const uint32_t address = cpu->GBR + R0(cpu);
    cpu->Write(address, Operation()(cpu->Read(address, kSizeByte), Imm8(op)), kSizeByte);
    Next(cpu);
}

template <SystemRegister Register, uint32_t Mask>
void LoadSystemRegisterPostIncrement(Sh2Processor* cpu, uint32_t op) {
    uint32_t& source = Rn(cpu, op);
    const uint32_t value = cpu->Read(source, kSizeLong);
    source += 4;
    cpu->*Register = value & Mask;
    HoldOffAfterLoad<Register>(cpu);
}
template <SystemRegister Register>
void StoreSystemRegisterPreDecrement(Sh2Processor* cpu, uint32_t op) {
    uint32_t& target = Rn(cpu, op);
    target -= 4;
    cpu->Write(target, cpu->*Register, kSizeLong);
    cpu->HoldOffInterrupts();
}

// The signed product of the operands of MAC.L or MAC.W: @Rn is read first, then @Rm, each
// register going up by the operand size (with m = n the second read is one operand on).
template <int Size>
int64_t MacProduct(Sh2Processor* cpu, uint32_t op) {
    const int32_t fromN = int32_t(Load<Size>(cpu, Rn(cpu, op)));
    Rn(cpu, op) += kBytes<Size>;
    const int32_t fromM = int32_t(Load<Size>(cpu, Rm(cpu, op)));
    Rm(cpu, op) += kBytes<Size>;
    return int64_t(fromN) * fromM;
}

// MACH:MACL += a 64-bit value, wrapping.
void AddToMac(Sh2Processor* cpu, uint64_t value) {
    const uint64_t sum = ((uint64_t(cpu->MACH) << 32) | cpu->MACL) + value;
    cpu->MACH = uint32_t(sum >> 32);
    cpu->MACL = uint32_t(sum);
}

}  // namespace

namespace sh2_handler {

void AndByte(Sh2Processor* cpu, uint32_t op) { ModifyGbrByte<std::bit_and<uint32_t>>(cpu, op); }
void OrByte(Sh2Processor* cpu, uint32_t op) { ModifyGbrByte<std::bit_or<uint32_t>>(cpu, op); }
void XorByte(Sh2Processor* cpu, uint32_t op) { ModifyGbrByte<std::bit_xor<uint32_t>>(cpu, op); }
void TstByte(Sh2Processor* cpu, uint32_t op) {
    SetT(cpu, (cpu->Read(cpu->GBR + R0(cpu), kSizeByte) & Imm8(op)) == 0);
    Next(cpu);
}
// Read, then write back with bit 7 set: two separate accesses.
void TasB(Sh2Processor* cpu, uint32_t op) {
    const uint32_t address = Rn(cpu, op);
    const uint32_t value = cpu->Read(address, kSizeByte);
    SetT(cpu, value == 0);
    cpu->Write(address, value | 0x80, kSizeByte);
    Next(cpu);
}

// MAC.L @Rm+, @Rn+. With S set the sum saturates to 48 bits: MACH bits 0-15 are the top of
// the accumulator, taken with their sign, and the result is clamped to 0x00007FFF:FFFFFFFF
// and 0xFFFF8000:00000000.
void MacL(Sh2Processor* cpu, uint32_t op) {
    const uint64_t product = uint64_t(MacProduct<kSizeLong>(cpu, op));
    if (!FlagOf(cpu, kSrS)) {
        AddToMac(cpu, product);
    } else {
        const uint32_t low = cpu->MACL + uint32_t(product);
        const bool carry = low < cpu->MACL;
        const int64_t high = int64_t(int32_t(product >> 32)) + carry + int16_t(cpu->MACH);
        if (high < -0x8000) {
            cpu->MACH = 0xFFFF8000;
            cpu->MACL = 0;
        } else if (high > 0x7FFF) {
            cpu->MACH = 0x00007FFF;
            cpu->MACL = 0xFFFFFFFF;
        } else {
            cpu->MACH = uint32_t(high);
            cpu->MACL = low;
        }
    }
    Next(cpu);
}

// MAC.W @Rm+, @Rn+. With S clear the product is added to MACH:MACL; with S set it is added
// to MACL alone, which saturates at 32 bits, and MACH is left as it was.
bool MacWSaturates(Sh2Processor* cpu, uint32_t op) {
    const int64_t product = MacProduct<kSizeWord>(cpu, op);
    bool saturates = false;
    if (!FlagOf(cpu, kSrS)) {
        AddToMac(cpu, uint64_t(product));
    } else {
        const int64_t sum = int64_t(int32_t(cpu->MACL)) + product;
        saturates = sum > INT32_MAX || sum < INT32_MIN;
        cpu->MACL = uint32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    }
    Next(cpu);
    return saturates;
}
void MacW(Sh2Processor* cpu, uint32_t op) { MacWSaturates(cpu, op); }

// LDC/STC (SR, GBR, VBR) and LDS/STS (MACH, MACL, PR) through memory (the forms on a
// register are in interpreter_moves.h).
#define SH2_TRANSFER_HANDLERS(load, store, name, field, mask)                      \
    void load##L##name(Sh2Processor* cpu, uint32_t op) {                                      \
        LoadSystemRegisterPostIncrement<&Sh2Processor::field, mask>(cpu, op);        \
        Next(cpu);                                                               \
    }                                                                            \
    void store##L##name(Sh2Processor* cpu, uint32_t op) {                                     \
        StoreSystemRegisterPreDecrement<&Sh2Processor::field>(cpu, op);              \
        Next(cpu);                                                               \
    }
SH2_SYSTEM_REGISTERS(SH2_TRANSFER_HANDLERS)
#undef SH2_TRANSFER_HANDLERS

}  // namespace sh2_handler
