// LEA and PEA: the address of a control mode, loaded into An or pushed as one long; nothing
// is read there and no flag changes.
#include "m68k/move/move_handlers.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

struct LoadEffectiveAddressHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        cpu.Context.A[R.field] = EffectiveAddress<M68kSize::Long, R.ea>(cpu, opcode & 7);
        DispatchNext(cpu, ControlModeTime(kLeaTimes, R.ea));
    }
};

// The address is formed before A7 moves, so PEA (A7) pushes A7's old value.
struct PushEffectiveAddressHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t address = EffectiveAddress<M68kSize::Long, R.ea>(cpu, opcode & 7);
        cpu.Context.A[7] -= 4;
        BusWriteLong(cpu, cpu.Context.A[7], address);
        DispatchNext(cpu, ControlModeTime(kPeaTimes, R.ea));
    }
};

}  // namespace

void RegisterAddressLoads(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Lea, LoadEffectiveAddressHandler>();
    registry.Add<M68kForm::Pea, PushEffectiveAddressHandler>();
}

}  // namespace M68kCore
