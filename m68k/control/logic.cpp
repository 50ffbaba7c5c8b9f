// AND, OR, EOR, their immediate forms and NOT. The result sets N and Z, clears V and C and
// leaves X alone; a memory destination is one read and one write of the operand's size at
// the address formed once.
#include "m68k/control/control_family.h"
#include "m68k/flags.h"
#include "m68k/control/logic_operation.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

using enum LogicOperation;

// Reads the located operand, stores f(value) back and sets the flags from it.
template <M68kSize S, M68kEa E, class Change>
inline void ModifyOperand(M68kCpu& cpu, const Operand<S, E>& operand, Change change) {
    uint32_t result = change(operand.Read()) & kSizeMask<S>;
    operand.Write(result);
    SetLogicFlags<S>(cpu, result);
}

// AND, OR ea,Dn.
template <LogicOperation Op>
struct LogicToRegister {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = ReadOperand<R.size, R.ea>(cpu, opcode & 7);
        ModifyOperand(cpu, Operand<R.size, M68kEa::DataRegister>{cpu, R.field},
                      [source](uint32_t value) { return Combine<Op>(value, source); });
        DispatchNext(cpu, ToRegisterTime(R.size, R.ea));
    }
};

// AND, OR, EOR Dn,ea: no operand time for any memory mode. EOR Dx,Dy is the one register
// destination.
template <LogicOperation Op>
struct LogicFromRegister {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = cpu.Context.D[R.field];
        ModifyOperand(cpu, Locate<R.size, R.ea>(cpu, opcode & 7),
                      [source](uint32_t value) { return Combine<Op>(value, source); });
        if constexpr (R.ea == M68kEa::DataRegister)
            DispatchNext(cpu, ToRegisterTime(R.size, R.ea));
        else
            DispatchNext(cpu, ToMemoryTime(R.size));
    }
};

// ANDI, ORI, EORI #imm,ea: the immediate precedes the destination's extension words. ANDI
// charges 8 plus the operand time for every size, ORI and EORI as ADDI does.
template <LogicOperation Op>
struct LogicImmediate {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = FetchImmediate<R.size>(cpu);
        ModifyOperand(cpu, Locate<R.size, R.ea>(cpu, opcode & 7),
                      [source](uint32_t value) { return Combine<Op>(value, source); });
        DispatchNext(cpu, Op == And ? 8 + OperandTime(R.size, R.ea) : ImmediateTime(R.size, R.ea));
    }
};

struct Not {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        ModifyOperand(cpu, Locate<R.size, R.ea>(cpu, opcode & 7), [](uint32_t value) { return ~value; });
        DispatchNext(cpu, SingleOperandTime(R.size, R.ea));
    }
};

}  // namespace

void RegisterLogicHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::AndToRegister, LogicToRegister<And>>();
    registry.Add<M68kForm::OrToRegister, LogicToRegister<Or>>();
    registry.Add<M68kForm::AndToMemory, LogicFromRegister<And>>();
    registry.Add<M68kForm::OrToMemory, LogicFromRegister<Or>>();
    registry.Add<M68kForm::Eor, LogicFromRegister<Eor>>();
    registry.Add<M68kForm::AndImmediate, LogicImmediate<And>>();
    registry.Add<M68kForm::OrImmediate, LogicImmediate<Or>>();
    registry.Add<M68kForm::EorImmediate, LogicImmediate<Eor>>();
    registry.Add<M68kForm::Not, Not>();
}

}  // namespace M68kCore
