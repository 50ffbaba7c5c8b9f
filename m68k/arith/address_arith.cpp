// ADDA and SUBA: the whole address register, a word source sign-extended, no flag changed.
#include "m68k/arith/arith_handlers.h"
#include "m68k/arith/arith_operations.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// Word: 8 plus the operand time. Long: 8 plus it for Dn, An and #imm, 6 plus it for memory.
constexpr int32_t AddressArithTime(M68kSize size, M68kEa ea) {
    bool isShortBase = size == M68kSize::Long && IsMemory(ea) && ea != M68kEa::Immediate;
    return (isShortBase ? 6 : 8) + OperandTime(size, ea);
}

struct AddressArithHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        // The source is located first, so (An)+ or -(An) on the destination register itself
        // steps it before the sum.
        uint32_t source = Locate<R.size, R.ea>(cpu, opcode & 7).ReadSignExtended();
        uint32_t& address = cpu.Context.A[R.field];
        address = OpOf(R.form) == ArithOp::Add ? address + source : address - source;
        DispatchNext(cpu, AddressArithTime(R.size, R.ea));
    }
};

}  // namespace

void RegisterAddressArithHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Adda, AddressArithHandler>();
    registry.Add<M68kForm::Suba, AddressArithHandler>();
}

}  // namespace M68kCore
