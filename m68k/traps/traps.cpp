// The frame's own instructions: TRAP, TRAPV, CHK, ILLEGAL, the two emulator lines, the
// invalid words and NOP.
#include "m68k/exception.h"
#include "m68k/opcode_table.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// TRAP #n: vector 32 + n, the next instruction stacked, 34 cycles.
struct TrapHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        if (BuildExceptionFrame(cpu, 0x80 + 4 * (opcode & 15)))
            DispatchNext(cpu, kTrapTime);
    }
};

// TRAPV: vector 7 when V is set (38 cycles), else 4 cycles and nothing else.
struct TrapvHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) {
        if (!cpu.FlagV) {
            DispatchNext(cpu, 4);
            return;
        }
        if (BuildExceptionFrame(cpu, 0x1C))
            DispatchNext(cpu, kTrapvTrapTime);
    }
};

// CHK.W ea,Dn: the operand time is charged first, without the end-of-slice test; then Dn's
// low word is checked against 0 and the bound, N telling which side it left.
struct ChkHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        cpu.Context.CyclesRemaining -= kOperandTime<M68kSize::Word, R.ea>;
        int16_t bound = int16_t(ReadOperand<M68kSize::Word, R.ea>(cpu, opcode & 7));
        int16_t value = int16_t(cpu.Context.D[R.field]);
        cpu.FlagZ = value == 0;
        cpu.FlagV = 0;
        cpu.FlagC = 0;
        cpu.FlagN = 0;
        if (value < 0) {
            cpu.FlagN = 1;
            RaiseChkException(cpu);
        } else if (value > bound) {
            RaiseChkException(cpu);
        } else {
            DispatchNext(cpu, 10);
        }
    }
};

struct IllegalHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) { RaiseIllegalInstruction(cpu); }
};

struct LineAHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) { RaiseLineA(cpu); }
};

struct LineFHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) { RaiseLineF(cpu); }
};

struct NopHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t) { DispatchNext(cpu, 4); }
};

}  // namespace

void InvalidOpcode(M68kCpu& cpu, uint16_t) { RaiseIllegalInstruction(cpu); }

void RegisterTrapHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Trap, TrapHandler>();
    registry.Add<M68kForm::Trapv, TrapvHandler>();
    registry.Add<M68kForm::Chk, ChkHandler>();
    registry.Add<M68kForm::Illegal, IllegalHandler>();
    registry.Add<M68kForm::LineA, LineAHandler>();
    registry.Add<M68kForm::LineF, LineFHandler>();
    registry.Add<M68kForm::Nop, NopHandler>();
}

}  // namespace M68kCore
