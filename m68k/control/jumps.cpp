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
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t target = EffectiveAddress<M68kSize::Long, R.ea>(cpu, opcode & 7);
        if (RebasePC(cpu, target))
            DispatchNext(cpu, ControlModeTime(kJmpTimes, R.ea));
    }
};

// JSR ea: the PC is rebased before the return address is pushed, so a target without a
// region pushes nothing.
struct JumpToSubroutine {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t target = EffectiveAddress<M68kSize::Long, R.ea>(cpu, opcode & 7);
        uint32_t returnAddress = cpu.Context.PC;
        if (!RebasePC(cpu, target))
            return;
        cpu.Context.A[7] -= 4;
        BusWriteLong(cpu, cpu.Context.A[7], returnAddress);
        DispatchNext(cpu, ControlModeTime(kJsrTimes, R.ea));
    }
};

// Pops the return address and rebases to it.
inline bool PopProgramCounter(M68kCpu& cpu) {
    uint32_t target = BusReadLong(cpu, cpu.Context.A[7]);
    cpu.Context.A[7] += 4;
    return RebasePC(cpu, target);
}

struct ReturnFromSubroutine {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) {
        if (PopProgramCounter(cpu))
            DispatchNext(cpu, 16);
    }
};

// RTR: the popped word's low five bits become the CCR, in either mode; then the PC.
struct ReturnAndRestore {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) {
        uint32_t ccr = BusReadWord(cpu, cpu.Context.A[7]) & 0x1F;
        cpu.Context.SR = (cpu.Context.SR & 0xFF00) | ccr;
        UnpackFlags(cpu);
        cpu.Context.A[7] += 2;
        if (PopProgramCounter(cpu))
            DispatchNext(cpu, 20);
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
