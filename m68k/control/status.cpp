// The status-register instructions and the privileged system instructions: MOVE to and from
// SR, MOVE to CCR, MOVE USP, the CCR and SR immediates, STOP, RESET and RTE.
//
// A privileged instruction in user mode raises the privilege violation before it fetches an
// extension word or touches a register or memory, so the frame holds its opcode's address.
// Every change of S exchanges A7 with the inactive stack pointer (WriteStatusRegister).
#include "m68k/bus.h"
#include "m68k/control/control_family.h"
#include "m68k/control/logic_operation.h"
#include "m68k/exception.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

using enum LogicOperation;

// The common start of a privileged routine: false (the exception raised) in user mode.
inline bool IsPrivileged(M68kCpu& cpu) {
    if (IsSupervisor(cpu))
        return true;
    RaisePrivilegeViolation(cpu);
    return false;
}

// MOVE ea,SR (privileged) and MOVE ea,CCR: a word source; CCR takes its bits 4-0 and leaves
// SR's system byte alone.
template <bool ToStatusRegister>
struct MoveToStatus {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        if (ToStatusRegister && !IsPrivileged(cpu))
            return;
        uint32_t word = ReadOperand<M68kSize::Word, R.ea>(cpu, opcode & 7);
        WriteStatusRegister(cpu, ToStatusRegister ? word : (cpu.Context.SR & 0xFF00) | (word & 0x1F));
        DispatchNext(cpu, 12 + kOperandTime<M68kSize::Word, R.ea>);
    }
};

// MOVE SR,ea: not privileged; the live flags are folded first. The destination is only
// written. One routine per word, so the register is the routine's own.
struct MoveFromStatus {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) {
        PackFlags(cpu);
        Locate<M68kSize::Word, R.ea>(cpu, R.reg).Write(cpu.Context.SR);
        if constexpr (R.ea == M68kEa::DataRegister)
            DispatchNext(cpu, 6);
        else
            DispatchNext(cpu, 8 + kOperandTime<M68kSize::Word, R.ea>);
    }
};

// MOVE An,USP and MOVE USP,An (privileged). In supervisor mode the inactive stack pointer is
// the USP; MOVE USP,A7 replaces the supervisor stack pointer.
template <bool ToUserStack>
struct MoveUserStack {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        if (!IsPrivileged(cpu))
            return;
        uint32_t& address = cpu.Context.A[opcode & 7];
        if constexpr (ToUserStack)
            cpu.Context.InactiveSP = address;
        else
            address = cpu.Context.InactiveSP;
        DispatchNext(cpu, 4);
    }
};

// ANDI, ORI, EORI to CCR (bits 4-0 of the immediate, SR's system byte kept) and to SR
// (privileged; the immediate masked to SR's bits). 20 cycles.
template <LogicOperation Op, bool ToStatusRegister>
struct ImmediateToStatus {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) {
        if (ToStatusRegister && !IsPrivileged(cpu))
            return;
        PackFlags(cpu);
        uint32_t word = FetchExtension(cpu);
        uint32_t sr = cpu.Context.SR;
        if constexpr (ToStatusRegister)
            sr = Combine<Op>(sr, word & kStatusRegisterMask);
        else
            sr = (sr & 0xFF00) | Combine<Op>(sr & 0xFF, word & 0x1F);
        WriteStatusRegister(cpu, sr);
        DispatchNext(cpu, 20);
    }
};

// STOP #imm (privileged): loads SR and stops; the slice ends at once, the rest of it counted
// as spent. An interrupt taken at a later slice entry wakes the CPU with the PC after STOP.
struct Stop {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) {
        if (!IsPrivileged(cpu))
            return;
        WriteStatusRegister(cpu, FetchExtension(cpu));
        cpu.Context.ExecState |= M68kExecState::Stopped;
        int32_t remaining = cpu.Context.CyclesRemaining - 4;
        cpu.Context.CyclesRemaining = remaining < 0 ? remaining : 0;
        ExitSlice(cpu);
    }
};

// RESET (privileged): calls the reset callback when one is set, with the PC and the count
// current in the context (as for a region handler); the core itself is not reset.
struct ResetInstruction {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) {
        if (!IsPrivileged(cpu))
            return;
        if (cpu.Context.ResetCallback)
            cpu.Context.ResetCallback();
        DispatchNext(cpu, 132);
    }
};

// RTE (privileged): pops SR, then the PC; the old flags are replaced, not folded. The stack
// pointers are exchanged before the rebase, so that after a fetch fault A7 already belongs to
// the mode the popped SR names.
struct ReturnFromException {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) {
        if (!IsPrivileged(cpu))
            return;
        uint32_t stack = cpu.Context.A[7];
        uint32_t sr = BusReadWord(cpu, stack) & kStatusRegisterMask;
        cpu.Context.SR = sr;
        UnpackFlags(cpu);
        uint32_t target = BusReadLong(cpu, stack + 2);
        cpu.Context.A[7] = stack + 6;
        if (!(sr & 0x2000))
            SwapStackPointers(cpu);
        if (RebasePC(cpu, target))
            DispatchNext(cpu, 20);
    }
};

}  // namespace

void RegisterStatusHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::MoveToSr, MoveToStatus<true>>();
    registry.Add<M68kForm::MoveToCcr, MoveToStatus<false>>();
    registry.Add<M68kForm::MoveFromSr, MoveFromStatus>();
    registry.Add<M68kForm::MoveToUsp, MoveUserStack<true>>();
    registry.Add<M68kForm::MoveFromUsp, MoveUserStack<false>>();
    registry.Add<M68kForm::AndToCcr, ImmediateToStatus<And, false>>();
    registry.Add<M68kForm::OrToCcr, ImmediateToStatus<Or, false>>();
    registry.Add<M68kForm::EorToCcr, ImmediateToStatus<Eor, false>>();
    registry.Add<M68kForm::AndToSr, ImmediateToStatus<And, true>>();
    registry.Add<M68kForm::OrToSr, ImmediateToStatus<Or, true>>();
    registry.Add<M68kForm::EorToSr, ImmediateToStatus<Eor, true>>();
    registry.Add<M68kForm::Stop, Stop>();
    registry.Add<M68kForm::Reset, ResetInstruction>();
    registry.Add<M68kForm::Rte, ReturnFromException>();
}

}  // namespace M68kCore
