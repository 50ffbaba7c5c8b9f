// CLR.B, CLR.W and CLR.L: the destination set to 0 with one write of the size. Nothing is
// read first, so a device register sees only the write.
#include "m68k/flags.h"
#include "m68k/move/move_handlers.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

struct ClearHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        SetLogicFlags<R.size>(cpu, 0);
        Locate<R.size, R.ea>(cpu, opcode & 7).Write(0);
        DispatchNext(cpu, SingleOperandTime(R.size, R.ea));
    }
};

}  // namespace

void RegisterClears(M68kHandlerRegistry& registry) { registry.Add<M68kForm::Clr, ClearHandler>(); }

}  // namespace M68kCore
