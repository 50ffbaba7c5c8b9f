#pragma once
// The interpreter's data moves between registers and memory: inline, so that the run of plain
// steps (interpreter_plain_steps.cpp) executes them in place and the decode table takes them
// by address. Every data access goes through Sh2Processor::Read and Write, the routing the
// recompiled engine uses too, but for work RAM high, reached in place as that routing does.
#include "sh2/interpreter_handlers.h"
#include "sh2/interpreter_operands.h"
#include "sh2/work_ram_high.h"

namespace sh2_interpreter {

// Work RAM high in place inline, as the processor's routing takes it first; every other
// access through that routing.
template <int Size>
[[gnu::always_inline]] inline uint32_t Load(Sh2Processor* cpu, uint32_t address) {
    if (!IsWorkRamHighInPlaceAddress(address, Size)) return SignExtend(cpu->Read(address, Size), Size);
    return SignExtend(ReadWorkRamHighInPlace(cpu->bus->WorkRamHigh() + (address & 0xFFFFFF), Size), Size);
}
template <int Size, class Op>
[[gnu::always_inline]] inline void Store(Sh2Processor* cpu, Op, uint32_t address, uint32_t value) {
    if (IsWorkRamHighInPlaceAddress(address, Size)) WriteWorkRamHighInPlace(*cpu->bus, address & 0xFFFFFF, value, Size);
    else cpu->Write(address, value, Size);
}
template <int Size>
inline constexpr uint32_t kBytes = AccessByteCount(Size);

// The addressing forms, one body per form for the three sizes.
template <int Size, class Op> [[gnu::always_inline]] inline void StoreIndirect(Sh2Processor* cpu, Op op) { Store<Size>(cpu, op, Rn(cpu, op), Rm(cpu, op)); }
template <int Size, class Op> [[gnu::always_inline]] inline void LoadIndirect(Sh2Processor* cpu, Op op) { Rn(cpu, op) = Load<Size>(cpu, Rm(cpu, op)); }
// Rm is read before Rn goes down, so with m = n the old value is stored.
template <int Size, class Op> [[gnu::always_inline]] inline void StorePreDecrement(Sh2Processor* cpu, Op op) {
    const uint32_t value = Rm(cpu, op);
    const uint32_t address = Rn(cpu, op) - kBytes<Size>;
    Store<Size>(cpu, op, address, value);
    Rn(cpu, op) = address;
}
// Rm goes up before the value lands in Rn, so with m = n Rn ends as the loaded value.
template <int Size, class Op> [[gnu::always_inline]] inline void LoadPostIncrement(Sh2Processor* cpu, Op op) {
    const uint32_t value = Load<Size>(cpu, Rm(cpu, op));
    Rm(cpu, op) += kBytes<Size>;
    Rn(cpu, op) = value;
}
template <int Size, class Op> [[gnu::always_inline]] inline void StoreR0Indexed(Sh2Processor* cpu, Op op) {
    Store<Size>(cpu, op, Rn(cpu, op) + R0(cpu), Rm(cpu, op));
}
template <int Size, class Op> [[gnu::always_inline]] inline void LoadR0Indexed(Sh2Processor* cpu, Op op) {
    Rn(cpu, op) = Load<Size>(cpu, Rm(cpu, op) + R0(cpu));
}
template <int Size, class Op> [[gnu::always_inline]] inline uint32_t GbrAddress(Sh2Processor* cpu, Op op) {
    return cpu->GBR + Imm8(op) * kBytes<Size>;
}
template <int Size, class Op> [[gnu::always_inline]] inline void StoreGbr(Sh2Processor* cpu, Op op) {
    Store<Size>(cpu, op, GbrAddress<Size>(cpu, op), R0(cpu));
}
template <int Size, class Op> [[gnu::always_inline]] inline void LoadGbr(Sh2Processor* cpu, Op op) {
    R0(cpu) = Load<Size>(cpu, GbrAddress<Size>(cpu, op));
}
// MOV.B and MOV.W with a 4-bit displacement name their register in bits 4-7.
template <int Size, class Op> [[gnu::always_inline]] inline void StoreR0Displacement(Sh2Processor* cpu, Op op) {
    Store<Size>(cpu, op, Rm(cpu, op) + Disp4(op) * kBytes<Size>, R0(cpu));
}
template <int Size, class Op> [[gnu::always_inline]] inline void LoadR0Displacement(Sh2Processor* cpu, Op op) {
    R0(cpu) = Load<Size>(cpu, Rm(cpu, op) + Disp4(op) * kBytes<Size>);
}

// Transfers between general and system registers. The master tests for no interrupt before
// the instruction after one of them; a new mask in SR may let a request in after that.
using SystemRegister = uint32_t Sh2Registers::*;

template <SystemRegister Register>
[[gnu::always_inline]] inline void HoldOffAfterLoad(Sh2Processor* cpu) {
    cpu->HoldOffInterrupts();
    if constexpr (Register == &Sh2Processor::SR) cpu->EndFastRun();
}

template <SystemRegister Register, uint32_t Mask>
[[gnu::always_inline]] inline void LoadSystemRegister(Sh2Processor* cpu, uint32_t op) {
    cpu->*Register = Rn(cpu, op) & Mask;
    HoldOffAfterLoad<Register>(cpu);
}
template <SystemRegister Register>
[[gnu::always_inline]] inline void StoreSystemRegister(Sh2Processor* cpu, uint32_t op) {
    Rn(cpu, op) = cpu->*Register;
    cpu->HoldOffInterrupts();
}

inline constexpr uint32_t kAllBits = 0xFFFFFFFF;

// The system registers with the names of their loads and stores and the bits a load keeps.
#define SH2_SYSTEM_REGISTERS(X)                                                                  \
    X(Ldc, Stc, Sr, SR, kSrWritableBits) X(Ldc, Stc, Gbr, GBR, kAllBits) X(Ldc, Stc, Vbr, VBR, kAllBits) \
    X(Lds, Sts, Mach, MACH, kAllBits) X(Lds, Sts, Macl, MACL, kAllBits) X(Lds, Sts, Pr, PR, kAllBits)

}  // namespace sh2_interpreter

namespace sh2_handler {

using namespace sh2_interpreter;

#define SH2_SIZED_HANDLERS(name, form)                               \
    template <class Op> [[gnu::always_inline]] inline void MovB##name(Sh2Processor* cpu, Op op) { form<kSizeByte>(cpu, op); Next(cpu, op); } \
    template <class Op> [[gnu::always_inline]] inline void MovW##name(Sh2Processor* cpu, Op op) { form<kSizeWord>(cpu, op); Next(cpu, op); } \
    template <class Op> [[gnu::always_inline]] inline void MovL##name(Sh2Processor* cpu, Op op) { form<kSizeLong>(cpu, op); Next(cpu, op); } \
    SH2_HANDLER_OF_WORD(MovB##name) SH2_HANDLER_OF_WORD(MovW##name) SH2_HANDLER_OF_WORD(MovL##name)
SH2_SIZED_HANDLERS(Store, StoreIndirect)
SH2_SIZED_HANDLERS(Load, LoadIndirect)
SH2_SIZED_HANDLERS(StorePreDecrement, StorePreDecrement)
SH2_SIZED_HANDLERS(LoadPostIncrement, LoadPostIncrement)
SH2_SIZED_HANDLERS(StoreR0Indexed, StoreR0Indexed)
SH2_SIZED_HANDLERS(LoadR0Indexed, LoadR0Indexed)
SH2_SIZED_HANDLERS(StoreGbr, StoreGbr)
SH2_SIZED_HANDLERS(LoadGbr, LoadGbr)
#undef SH2_SIZED_HANDLERS

template <class Op> [[gnu::always_inline]] inline void MovBStoreDisplacement(Sh2Processor* cpu, Op op) { StoreR0Displacement<kSizeByte>(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void MovWStoreDisplacement(Sh2Processor* cpu, Op op) { StoreR0Displacement<kSizeWord>(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void MovBLoadDisplacement(Sh2Processor* cpu, Op op) { LoadR0Displacement<kSizeByte>(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void MovWLoadDisplacement(Sh2Processor* cpu, Op op) { LoadR0Displacement<kSizeWord>(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void MovLStoreDisplacement(Sh2Processor* cpu, Op op) {
    Store<kSizeLong>(cpu, op, Rn(cpu, op) + Disp4(op) * 4, Rm(cpu, op));
    Next(cpu, op);
}
template <class Op> [[gnu::always_inline]] inline void MovLLoadDisplacement(Sh2Processor* cpu, Op op) {
    Rn(cpu, op) = Load<kSizeLong>(cpu, Rm(cpu, op) + Disp4(op) * 4);
    Next(cpu, op);
}

template <class Op> [[gnu::always_inline]] inline void Mov(Sh2Processor* cpu, Op op) { Rn(cpu, op) = Rm(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void MovImmediate(Sh2Processor* cpu, Op op) { Rn(cpu, op) = SignedImm8(op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void MovWLoadPcRelative(Sh2Processor* cpu, Op op) {
    Rn(cpu, op) = Load<kSizeWord>(cpu, PcOf(cpu, op) + 4 + Imm8(op) * 2);
    Next(cpu, op);
}
template <class Op> [[gnu::always_inline]] inline void MovLLoadPcRelative(Sh2Processor* cpu, Op op) {
    Rn(cpu, op) = Load<kSizeLong>(cpu, ((PcOf(cpu, op) + 4) & 0xFFFFFFFC) + Imm8(op) * 4);
    Next(cpu, op);
}
template <class Op> [[gnu::always_inline]] inline void Mova(Sh2Processor* cpu, Op op) { R0(cpu) = ((PcOf(cpu, op) + 4) & 0xFFFFFFFC) + Imm8(op) * 4; Next(cpu, op); }

// LDC/STC (SR, GBR, VBR) and LDS/STS (MACH, MACL, PR) from or to a register.
#define SH2_TRANSFER_HANDLERS(load, store, name, field, mask)                                        \
    [[gnu::always_inline]] inline void load##name(Sh2Processor* cpu, uint32_t op) {                   \
        LoadSystemRegister<&Sh2Processor::field, mask>(cpu, op);                                      \
        Next(cpu);                                                                                    \
    }                                                                                                 \
    [[gnu::always_inline]] inline void store##name(Sh2Processor* cpu, uint32_t op) {                  \
        StoreSystemRegister<&Sh2Processor::field>(cpu, op);                                           \
        Next(cpu);                                                                                    \
    }
SH2_SYSTEM_REGISTERS(SH2_TRANSFER_HANDLERS)
#undef SH2_TRANSFER_HANDLERS

// The decode table's handlers.
SH2_HANDLER_OF_WORD(MovBStoreDisplacement) SH2_HANDLER_OF_WORD(MovWStoreDisplacement)
SH2_HANDLER_OF_WORD(MovBLoadDisplacement) SH2_HANDLER_OF_WORD(MovWLoadDisplacement)
SH2_HANDLER_OF_WORD(MovLStoreDisplacement) SH2_HANDLER_OF_WORD(MovLLoadDisplacement) SH2_HANDLER_OF_WORD(Mov)
SH2_HANDLER_OF_WORD(MovImmediate) SH2_HANDLER_OF_WORD(MovWLoadPcRelative) SH2_HANDLER_OF_WORD(MovLLoadPcRelative)
SH2_HANDLER_OF_WORD(Mova)

}  // namespace sh2_handler
