// ABCD and SBCD (Dy,Dx and -(Ay),-(Ax)) and NBCD: packed-decimal bytes.
#include "m68k/arith/arith_handlers.h"
#include "m68k/arith/arith_operations.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// ABCD, SBCD: Dy,Dx 6, -(Ay),-(Ax) 18.
constexpr int32_t DecimalPairTime(bool isMemory) { return isMemory ? 18 : 6; }

// NBCD: Dn 6, memory 8 plus the operand time.
constexpr int32_t DecimalNegateTime(M68kEa ea) {
    return ea == M68kEa::DataRegister ? 6 : 8 + OperandTime(M68kSize::Byte, ea);
}

// Serves both register-pair forms, choosing addition or subtraction at compile time. For ABCD,
// 0x99 + 0x01 with X clear sums to 0x9A, is adjusted to 0x00 and sets C and X, which the next
// higher byte then takes in.
struct DecimalPairHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        // X is read as an argument before SetDecimalFlags overwrites it with the new carry or
        // borrow.
        auto combine = [&cpu](uint32_t destination, uint32_t source) {
            if constexpr (R.form == M68kForm::Abcd)
                return SetDecimalFlags(cpu, DecimalAdd(destination, source, cpu.ExtendFlag));
            else
                return SetDecimalFlags(cpu, DecimalSubtract(destination, source, cpu.ExtendFlag));
        };
        // A nonzero variant selects the memory form, here and in the time below.
        CombineRegisterPair<M68kSize::Byte, R.variant != 0>(cpu, R.field, opcode & 7, combine);
        DispatchNext(cpu, DecimalPairTime(R.variant != 0));
    }
};

// NBCD is SBCD from 0.
struct DecimalNegateHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        // With X clear, 0x01 gives 0xFF, adjusted to 0x99 with a borrow; 0x00 stays 0x00 without
        // one.
        ReadModifyWrite<M68kSize::Byte, R.ea>(cpu, opcode & 7, [&cpu](uint32_t operand) {
            return SetDecimalFlags(cpu, DecimalSubtract(0, operand, cpu.ExtendFlag));
        });
        DispatchNext(cpu, DecimalNegateTime(R.ea));
    }
};

}  // namespace

void RegisterDecimalHandlers(M68kHandlerRegistry& registry) {
    // A form other than Abcd given to DecimalPairHandler would subtract.
    registry.Add<M68kForm::Abcd, DecimalPairHandler>();
    registry.Add<M68kForm::Sbcd, DecimalPairHandler>();
    registry.Add<M68kForm::Nbcd, DecimalNegateHandler>();
}

}  // namespace M68kCore
