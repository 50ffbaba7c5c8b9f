// ADD and SUB in both directions, ADDI and SUBI.
#include "m68k/arith/arith_handlers.h"
#include "m68k/arith/arith_operations.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// ADD ea,Dn and SUB ea,Dn.
struct ToRegisterHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = ReadOperand<R.size, R.ea>(cpu, opcode & 7);
        ReadModifyWrite<R.size, M68kEa::DataRegister>(cpu, R.field, [&cpu, source](uint32_t destination) {
            return AddSubtract<OpOf(R.form), R.size>(cpu, destination, source);
        });
        DispatchNext(cpu, ToRegisterTime(R.size, R.ea));
    }
};

// ADD Dn,ea and SUB Dn,ea: the memory destination is read, combined and written back.
struct ToMemoryHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = cpu.Context.D[R.field];
        ReadModifyWrite<R.size, R.ea>(cpu, opcode & 7, [&cpu, source](uint32_t destination) {
            return AddSubtract<OpOf(R.form), R.size>(cpu, destination, source);
        });
        DispatchNext(cpu, ToMemoryTime(R.size));
    }
};

// ADDI and SUBI: the immediate words come before the destination's extension words.
struct ImmediateHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t immediate = FetchImmediate<R.size>(cpu);
        ReadModifyWrite<R.size, R.ea>(cpu, opcode & 7, [&cpu, immediate](uint32_t destination) {
            return AddSubtract<OpOf(R.form), R.size>(cpu, destination, immediate);
        });
        DispatchNext(cpu, ImmediateTime(R.size, R.ea));
    }
};

}  // namespace

void RegisterAddSubtractHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::AddToRegister, ToRegisterHandler>();
    registry.Add<M68kForm::SubToRegister, ToRegisterHandler>();
    registry.Add<M68kForm::AddToMemory, ToMemoryHandler>();
    registry.Add<M68kForm::SubToMemory, ToMemoryHandler>();
    registry.Add<M68kForm::Addi, ImmediateHandler>();
    registry.Add<M68kForm::Subi, ImmediateHandler>();
}

}  // namespace M68kCore
