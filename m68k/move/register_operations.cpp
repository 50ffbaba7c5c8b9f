// MOVEQ, SWAP, EXT.W, EXT.L and EXG: one-word instructions on registers, with no extension
// word and no bus access.
#include <bit>

#include "m68k/flags.h"
#include "m68k/move/move_handlers.h"
#include "m68k/operand.h"

namespace M68kCore {
namespace {

// MOVEQ #d,Dn: the data byte of the opcode word, sign-extended into the whole register.
struct MoveQuickHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t value = SignExtendByte(opcode);
        cpu.Context.D[R.field] = value;
        SetLogicFlags<M68kSize::Long>(cpu, value);
        DispatchNext(cpu, 4);
    }
};

// SWAP Dn: the register's halves exchanged; N and Z from all 32 bits.
struct SwapHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t& data = cpu.Context.D[opcode & 7];
        data = std::rotl(data, 16);
        SetLogicFlags<M68kSize::Long>(cpu, data);
        DispatchNext(cpu, 4);
    }
};

// EXT.W sign-extends the low byte into the low word (the high word kept, and no part of N
// or Z); EXT.L the low word into the whole register.
struct ExtendHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        constexpr M68kSize kFrom = R.size == M68kSize::Word ? M68kSize::Byte : M68kSize::Word;
        Operand<R.size, M68kEa::DataRegister> data{cpu, opcode & 7u};
        uint32_t value = SignExtend<kFrom>(data.Read());
        data.Write(value);
        SetLogicFlags<R.size>(cpu, value);
        DispatchNext(cpu, 4);
    }
};

// EXG Rx,Ry: Rx fixed (bits 11-9), Ry from bits 2-0; the variant says which are address
// registers: 0 Dx,Dy; 1 Ax,Ay; 2 Dx,Ay. No flag changes.
struct ExchangeHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        constexpr unsigned kX = (R.variant == 1 ? 8 : 0) + R.field;
        constexpr unsigned kYBase = R.variant == 0 ? 0 : 8;
        uint32_t& y = cpu.Context.R[kYBase + (opcode & 7)];
        uint32_t x = cpu.Context.R[kX];
        cpu.Context.R[kX] = y;
        y = x;
        DispatchNext(cpu, 6);
    }
};

}  // namespace

void RegisterRegisterOperations(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Moveq, MoveQuickHandler>();
    registry.Add<M68kForm::Swap, SwapHandler>();
    registry.Add<M68kForm::Ext, ExtendHandler>();
    registry.Add<M68kForm::Exg, ExchangeHandler>();
}

}  // namespace M68kCore
