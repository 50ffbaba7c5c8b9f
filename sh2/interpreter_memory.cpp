// The interpreter's data moves, memory logic operations, MAC and system-register transfers.
// Every data access goes through Sh2Processor::Read and Write, the routing the recompiled
// engine uses too.
#include <functional>

#include "sh2/interpreter_handlers.h"
#include "sh2/interpreter_operands.h"
#include "sh2/work_ram_high.h"

using namespace sh2_interpreter;

namespace {

// Work RAM high in place inline, as the processor's routing takes it first; every other
// access through that routing.
template <int Size>
uint32_t Load(Sh2Processor* cpu, uint32_t address) {
    if (!IsWorkRamHighInPlaceAddress(address, Size)) return SignExtend(cpu->Read(address, Size), Size);
    return SignExtend(ReadWorkRamHighInPlace(cpu->bus->WorkRamHigh() + (address & 0xFFFFFF), Size), Size);
}
template <int Size>
void Store(Sh2Processor* cpu, uint32_t address, uint32_t value) {
    if (IsWorkRamHighInPlaceAddress(address, Size)) WriteWorkRamHighInPlace(*cpu->bus, address & 0xFFFFFF, value, Size);
    else cpu->Write(address, value, Size);
}
template <int Size>
constexpr uint32_t kBytes = AccessByteCount(Size);

// The addressing forms, one body per form for the three sizes.
template <int Size> void StoreIndirect(Sh2Processor* cpu, uint32_t op) { Store<Size>(cpu, Rn(cpu, op), Rm(cpu, op)); }
template <int Size> void LoadIndirect(Sh2Processor* cpu, uint32_t op) { Rn(cpu, op) = Load<Size>(cpu, Rm(cpu, op)); }
// Rm is read before Rn goes down, so with m = n the old value is stored.
template <int Size> void StorePreDecrement(Sh2Processor* cpu, uint32_t op) {
    const uint32_t value = Rm(cpu, op);
    const uint32_t address = Rn(cpu, op) - kBytes<Size>;
    Store<Size>(cpu, address, value);
    Rn(cpu, op) = address;
}
// Rm goes up before the value lands in Rn, so with m = n Rn ends as the loaded value.
template <int Size> void LoadPostIncrement(Sh2Processor* cpu, uint32_t op) {
    const uint32_t value = Load<Size>(cpu, Rm(cpu, op));
    Rm(cpu, op) += kBytes<Size>;
    Rn(cpu, op) = value;
}
template <int Size> void StoreR0Indexed(Sh2Processor* cpu, uint32_t op) {
    Store<Size>(cpu, Rn(cpu, op) + R0(cpu), Rm(cpu, op));
}
template <int Size> void LoadR0Indexed(Sh2Processor* cpu, uint32_t op) {
    Rn(cpu, op) = Load<Size>(cpu, Rm(cpu, op) + R0(cpu));
}
template <int Size> uint32_t GbrAddress(Sh2Processor* cpu, uint32_t op) {
    return cpu->GBR + Imm8(op) * kBytes<Size>;
}
template <int Size> void StoreGbr(Sh2Processor* cpu, uint32_t op) {
    Store<Size>(cpu, GbrAddress<Size>(cpu, op), R0(cpu));
}
template <int Size> void LoadGbr(Sh2Processor* cpu, uint32_t op) {
    R0(cpu) = Load<Size>(cpu, GbrAddress<Size>(cpu, op));
}
// MOV.B and MOV.W with a 4-bit displacement name their register in bits 4-7.
template <int Size> void StoreR0Displacement(Sh2Processor* cpu, uint32_t op) {
    Store<Size>(cpu, Rm(cpu, op) + Disp4(op) * kBytes<Size>, R0(cpu));
}
template <int Size> void LoadR0Displacement(Sh2Processor* cpu, uint32_t op) {
    R0(cpu) = Load<Size>(cpu, Rm(cpu, op) + Disp4(op) * kBytes<Size>);
}

// Byte operations on @(R0, GBR): read, combine with the immediate, write back.
template <typename Operation>
void ModifyGbrByte(Sh2Processor* cpu, uint32_t op) {
    const uint32_t address = cpu->GBR + R0(cpu);
    cpu->Write(address, Operation()(cpu->Read(address, kSizeByte), Imm8(op)), kSizeByte);
    Next(cpu);
}

// Transfers between general and system registers. The master tests for no interrupt before
// the instruction after one of them; a new mask in SR may let a request in after that.
using SystemRegister = uint32_t Sh2Registers::*;

template <SystemRegister Register>
void HoldOffAfterLoad(Sh2Processor* cpu) {
    cpu->HoldOffInterrupts();
    if constexpr (Register == &Sh2Processor::SR) cpu->EndFastRun();
}

template <SystemRegister Register, uint32_t Mask>
void LoadSystemRegister(Sh2Processor* cpu, uint32_t op) {
    cpu->*Register = Rn(cpu, op) & Mask;
    HoldOffAfterLoad<Register>(cpu);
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
void StoreSystemRegister(Sh2Processor* cpu, uint32_t op) {
    Rn(cpu, op) = cpu->*Register;
    cpu->HoldOffInterrupts();
}
template <SystemRegister Register>
void StoreSystemRegisterPreDecrement(Sh2Processor* cpu, uint32_t op) {
    uint32_t& target = Rn(cpu, op);
    target -= 4;
    cpu->Write(target, cpu->*Register, kSizeLong);
    cpu->HoldOffInterrupts();
}

constexpr uint32_t kAllBits = 0xFFFFFFFF;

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

#define SH2_SIZED_HANDLERS(name, form)                               \
    void MovB##name(Sh2Processor* cpu, uint32_t op) { form<kSizeByte>(cpu, op); Next(cpu); } \
    void MovW##name(Sh2Processor* cpu, uint32_t op) { form<kSizeWord>(cpu, op); Next(cpu); } \
    void MovL##name(Sh2Processor* cpu, uint32_t op) { form<kSizeLong>(cpu, op); Next(cpu); }
SH2_SIZED_HANDLERS(Store, StoreIndirect)
SH2_SIZED_HANDLERS(Load, LoadIndirect)
SH2_SIZED_HANDLERS(StorePreDecrement, StorePreDecrement)
SH2_SIZED_HANDLERS(LoadPostIncrement, LoadPostIncrement)
SH2_SIZED_HANDLERS(StoreR0Indexed, StoreR0Indexed)
SH2_SIZED_HANDLERS(LoadR0Indexed, LoadR0Indexed)
SH2_SIZED_HANDLERS(StoreGbr, StoreGbr)
SH2_SIZED_HANDLERS(LoadGbr, LoadGbr)
#undef SH2_SIZED_HANDLERS

void MovBStoreDisplacement(Sh2Processor* cpu, uint32_t op) { StoreR0Displacement<kSizeByte>(cpu, op); Next(cpu); }
void MovWStoreDisplacement(Sh2Processor* cpu, uint32_t op) { StoreR0Displacement<kSizeWord>(cpu, op); Next(cpu); }
void MovBLoadDisplacement(Sh2Processor* cpu, uint32_t op) { LoadR0Displacement<kSizeByte>(cpu, op); Next(cpu); }
void MovWLoadDisplacement(Sh2Processor* cpu, uint32_t op) { LoadR0Displacement<kSizeWord>(cpu, op); Next(cpu); }
void MovLStoreDisplacement(Sh2Processor* cpu, uint32_t op) {
    Store<kSizeLong>(cpu, Rn(cpu, op) + Disp4(op) * 4, Rm(cpu, op));
    Next(cpu);
}
void MovLLoadDisplacement(Sh2Processor* cpu, uint32_t op) {
    Rn(cpu, op) = Load<kSizeLong>(cpu, Rm(cpu, op) + Disp4(op) * 4);
    Next(cpu);
}

void Mov(Sh2Processor* cpu, uint32_t op) { Rn(cpu, op) = Rm(cpu, op); Next(cpu); }
void MovImmediate(Sh2Processor* cpu, uint32_t op) { Rn(cpu, op) = SignedImm8(op); Next(cpu); }
void MovWLoadPcRelative(Sh2Processor* cpu, uint32_t op) {
    Rn(cpu, op) = Load<kSizeWord>(cpu, cpu->PC + 4 + Imm8(op) * 2);
    Next(cpu);
}
void MovLLoadPcRelative(Sh2Processor* cpu, uint32_t op) {
    Rn(cpu, op) = Load<kSizeLong>(cpu, ((cpu->PC + 4) & 0xFFFFFFFC) + Imm8(op) * 4);
    Next(cpu);
}
void Mova(Sh2Processor* cpu, uint32_t op) { R0(cpu) = ((cpu->PC + 4) & 0xFFFFFFFC) + Imm8(op) * 4; Next(cpu); }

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
void MacW(Sh2Processor* cpu, uint32_t op) {
    const int64_t product = MacProduct<kSizeWord>(cpu, op);
    if (!FlagOf(cpu, kSrS)) {
        AddToMac(cpu, uint64_t(product));
    } else {
        int64_t sum = int64_t(int32_t(cpu->MACL)) + product;
        if (sum > INT32_MAX) sum = INT32_MAX;
        if (sum < INT32_MIN) sum = INT32_MIN;
        cpu->MACL = uint32_t(sum);
    }
    Next(cpu);
}

// LDC/STC (SR, GBR, VBR) and LDS/STS (MACH, MACL, PR), each from or to a register and
// through memory.
#define SH2_TRANSFER_HANDLERS(load, store, name, field, mask)                      \
    void load##name(Sh2Processor* cpu, uint32_t op) {                                         \
        LoadSystemRegister<&Sh2Processor::field, mask>(cpu, op);                     \
        Next(cpu);                                                               \
    }                                                                            \
    void load##L##name(Sh2Processor* cpu, uint32_t op) {                                      \
        LoadSystemRegisterPostIncrement<&Sh2Processor::field, mask>(cpu, op);        \
        Next(cpu);                                                               \
    }                                                                            \
    void store##name(Sh2Processor* cpu, uint32_t op) {                                        \
        StoreSystemRegister<&Sh2Processor::field>(cpu, op);                          \
        Next(cpu);                                                               \
    }                                                                            \
    void store##L##name(Sh2Processor* cpu, uint32_t op) {                                     \
        StoreSystemRegisterPreDecrement<&Sh2Processor::field>(cpu, op);              \
        Next(cpu);                                                               \
    }
SH2_TRANSFER_HANDLERS(Ldc, Stc, Sr, SR, kSrWritableBits)
SH2_TRANSFER_HANDLERS(Ldc, Stc, Gbr, GBR, kAllBits)
SH2_TRANSFER_HANDLERS(Ldc, Stc, Vbr, VBR, kAllBits)
SH2_TRANSFER_HANDLERS(Lds, Sts, Mach, MACH, kAllBits)
SH2_TRANSFER_HANDLERS(Lds, Sts, Macl, MACL, kAllBits)
SH2_TRANSFER_HANDLERS(Lds, Sts, Pr, PR, kAllBits)
#undef SH2_TRANSFER_HANDLERS

}  // namespace sh2_handler
