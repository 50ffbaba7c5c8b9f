// MULU, MULS, DIVU and DIVS: a word source and a data register; X is never changed.
#include "m68k/arith/arith_handlers.h"
#include "m68k/arith/arith_operations.h"
#include "m68k/exception.h"
#include "m68k/flags.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// Every multiplication costs the maximum the chip can take, whatever the operands.
inline constexpr int32_t kMultiplyTime = 70;
// A division's fixed part, charged after the operand time (which the handler charges first).
inline constexpr int32_t kDivideUnsignedTime = 144;
inline constexpr int32_t kDivideSignedTime = 158;

// The low word of Dx times the source word into all of Dx; the upper word is no input.
struct MultiplyHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = ReadOperand<M68kSize::Word, R.ea>(cpu, opcode & 7);
        uint32_t factor = cpu.Context.D[R.field];
        uint32_t product;
        if constexpr (R.form == M68kForm::Mulu)
            product = (factor & 0xFFFF) * source;
        else
            product = uint32_t(int32_t(int16_t(uint16_t(factor))) * int32_t(int16_t(uint16_t(source))));
        cpu.Context.D[R.field] = product;
        SetLogicFlags<M68kSize::Long>(cpu, product);
        DispatchNext(cpu, kMultiplyTime + kOperandTime<M68kSize::Word, R.ea>);
    }
};

// All of Dx by the source word. The operand time is charged as soon as the source is read,
// without the end-of-slice test, and stays charged when the divisor is zero.
struct DivideHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t divisor = ReadOperand<M68kSize::Word, R.ea>(cpu, opcode & 7);
        cpu.Context.CyclesRemaining -= kOperandTime<M68kSize::Word, R.ea>;
        if (divisor == 0) {
            cpu.FlagN = cpu.FlagZ = cpu.FlagV = cpu.FlagC = 0;
            RaiseZeroDivide(cpu);
            return;
        }
        constexpr bool kIsSigned = R.form == M68kForm::Divs;
        uint32_t& dividend = cpu.Context.D[R.field];
        DivisionResult division = kIsSigned ? DivideSigned(dividend, divisor) : DivideUnsigned(dividend, divisor);
        if (division.overflow) {
            // The register keeps its value; only V tells.
            cpu.FlagN = cpu.FlagZ = cpu.FlagC = 0;
            cpu.FlagV = 1;
        } else {
            dividend = division.value;
            SetLogicFlags<M68kSize::Word>(cpu, division.value);  // from the quotient
        }
        DispatchNext(cpu, kIsSigned ? kDivideSignedTime : kDivideUnsignedTime);
    }
};

}  // namespace

void RegisterMultiplyDivideHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Mulu, MultiplyHandler>();
    registry.Add<M68kForm::Muls, MultiplyHandler>();
    registry.Add<M68kForm::Divu, DivideHandler>();
    registry.Add<M68kForm::Divs, DivideHandler>();
}

}  // namespace M68kCore
