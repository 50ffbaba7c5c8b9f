// MOVEA.W and MOVEA.L: the whole address register is loaded, a word sign-extended (from
// memory through the sign-extending word read); no flag changes.
#include "m68k/move/move_handlers.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// The store comes last: MOVEA (An)+,An and MOVEA -(An),An end with the value read, not the
// stepped address.
struct AddressMoveHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t value = Locate<R.size, R.ea>(cpu, opcode & 7).ReadSignExtended();
        cpu.Context.A[R.field] = value;
        DispatchNext(cpu, 4 + kOperandTime<R.size, R.ea>);
    }
};

}  // namespace

void RegisterAddressMoves(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Movea, AddressMoveHandler>();
}

}  // namespace M68kCore
