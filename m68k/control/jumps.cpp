// JMP, JSR, RTS and RTR: transfers to an absolute address, which is looked up in the program
// regions. A target that no region holds ends the slice with a fetch fault and no charge.
#include "m68k/bus.h"
#include "m68k/control/control_family.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// JMP ea: the operand's address is the target; no memory is read.
struct Jump {
    template <M68kRoutine R>
    static void Run(uint16_t opcode) {
        uint32_t target = EffectiveAddress<M68kSize::Long, R.ea>(opcode & 7);
        if (RebasePC(target))
            DispatchNext(ControlModeTime(kJmpTimes, R.ea));
    }
};

// JSR ea: the PC is rebased before the return address is pushed, so a target without a
// region pushes nothing.
struct JumpToSubroutine {
    template <M68kRoutine R>
    static void Run(uint16_t opcode) {
        uint32_t target = EffectiveAddress<M68kSize::Long, R.ea>(opcode & 7);
        uint32_t returnAddress = Context.PC;
        if (!RebasePC(target))
            return;
        Context.A[7] -= 4;
        BusWriteLong(Context.A[7], returnAddress);
        DispatchNext(ControlModeTime(kJsrTimes, R.ea));
    }
};

// Pops the return address and rebases to it.
inline bool PopProgramCounter() {
    uint32_t target = BusReadLong(Context.A[7]);
    Context.A[7] += 4;
    return RebasePC(target);
}

struct ReturnFromSubroutine {
    template <M68kRoutine R>
    static void Run(uint16_t) {
        if (PopProgramCounter())
            DispatchNext(16);
    }
};

// RTR: the popped word's low five bits become the CCR, in either mode; then the PC.
struct ReturnAndRestore {
    template <M68kRoutine R>
    static void Run(uint16_t) {
        uint32_t ccr = BusReadWord(Context.A[7]) & 0x1F;
        Context.SR = (Context.SR & 0xFF00) | ccr;
        UnpackFlags();
        Context.A[7] += 2;
        if (PopProgramCounter())
            DispatchNext(20);
    }
};

}  // namespace

void RegisterJumpHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Jmp, Jump>();
    registry.Add<M68kForm::Jsr, JumpToSubroutine>();
    registry.Add<M68kForm::Rts, ReturnFromSubroutine>();
    registry.Add<M68kForm::Rtr, ReturnAndRestore>();
}

}  // namespace M68kCore
