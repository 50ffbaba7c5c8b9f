// ADDQ and SUBQ: the constant 1-8 is part of the handler (field 0 stands for 8).
#include "m68k/arith/arith_handlers.h"
#include "m68k/arith/arith_operations.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// Dn 4 (byte, word) or 8 (long); An 4 (word) or 8 (long); memory 8 (byte, word) or 12
// (long) plus the operand time.
constexpr int32_t QuickTime(M68kSize size, M68kEa ea) {
    bool isLong = size == M68kSize::Long;
    if (ea == M68kEa::DataRegister || ea == M68kEa::AddressRegister)
        return isLong ? 8 : 4;
    return (isLong ? 12 : 8) + OperandTime(size, ea);
}

struct QuickHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        constexpr uint32_t kData = R.field ? R.field : 8;
        if constexpr (R.ea == M68kEa::AddressRegister) {
            // An address register changes whole, whatever the size, and no flag changes.
            uint32_t& address = cpu.Context.A[opcode & 7];
            address = OpOf(R.form) == ArithOp::Add ? address + kData : address - kData;
        } else {
            ReadModifyWrite<R.size, R.ea>(cpu, opcode & 7, [&cpu](uint32_t destination) {
                return AddSubtract<OpOf(R.form), R.size>(cpu, destination, kData);
            });
        }
        DispatchNext(cpu, QuickTime(R.size, R.ea));
    }
};

}  // namespace

void RegisterQuickHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Addq, QuickHandler>();
    registry.Add<M68kForm::Subq, QuickHandler>();
}

}  // namespace M68kCore
