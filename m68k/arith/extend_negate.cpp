// ADDX and SUBX (Dy,Dx and -(Ay),-(Ax)), NEGX and NEG.
#include "m68k/arith/arith_handlers.h"
#include "m68k/arith/arith_operations.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// Dy,Dx 4 (byte, word) or 8 (long); -(Ay),-(Ax) 18 or 30.
constexpr int32_t ExtendedTime(M68kSize size, bool isMemory) {
    bool isLong = size == M68kSize::Long;
    if (isMemory)
        return isLong ? 30 : 18;
    return isLong ? 8 : 4;
}

// ADDX and SUBX: X comes in, and Z is only cleared.
struct ExtendedHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        auto combine = [&cpu](uint32_t destination, uint32_t source) {
            return AddSubtract<OpOf(R.form), R.size, ZeroRule::ClearOnly>(cpu, destination, source, cpu.ExtendFlag);
        };
        CombineRegisterPair<R.size, R.variant != 0>(cpu, R.field, opcode & 7, combine);
        DispatchNext(cpu, ExtendedTime(R.size, R.variant != 0));
    }
};

// NEG is 0 - operand; NEGX is 0 - operand - X with Z only cleared.
struct NegateHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        ReadModifyWrite<R.size, R.ea>(cpu, opcode & 7, [&cpu](uint32_t operand) {
            if constexpr (R.form == M68kForm::Negx)
                return AddSubtract<ArithOp::Subtract, R.size, ZeroRule::ClearOnly>(cpu, 0, operand, cpu.ExtendFlag);
            else
                return AddSubtract<ArithOp::Subtract, R.size>(cpu, 0, operand);
        });
        DispatchNext(cpu, SingleOperandTime(R.size, R.ea));
    }
};

}  // namespace

void RegisterExtendNegateHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Addx, ExtendedHandler>();
    registry.Add<M68kForm::Subx, ExtendedHandler>();
    registry.Add<M68kForm::Neg, NegateHandler>();
    registry.Add<M68kForm::Negx, NegateHandler>();
}

}  // namespace M68kCore
