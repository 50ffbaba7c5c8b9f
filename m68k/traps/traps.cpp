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
    static void Run(uint16_t opcode) {
        if (BuildExceptionFrame(0x80 + 4 * (opcode & 15)))
            DispatchNext(kTrapTime);
    }
};

// TRAPV: vector 7 when V is set (38 cycles), else 4 cycles and nothing else.
struct TrapvHandler {
    template <M68kRoutine R>
    static void Run(uint16_t) {
        if (!FlagV) {
            DispatchNext(4);
            return;
        }
        if (BuildExceptionFrame(0x1C))
            DispatchNext(kTrapvTrapTime);
    }
};

// CHK.W ea,Dn: the operand time is charged first, without the end-of-slice test; then Dn's
// low word is checked against 0 and the bound, N telling which side it left.
struct ChkHandler {
    template <M68kRoutine R>
    static void Run(uint16_t opcode) {
        Context.CyclesRemaining -= kOperandTime<M68kSize::Word, R.ea>;
        int16_t bound = int16_t(ReadOperand<M68kSize::Word, R.ea>(opcode & 7));
        int16_t value = int16_t(Context.D[R.field]);
        FlagZ = value == 0;
        FlagV = 0;
        FlagC = 0;
        FlagN = 0;
        if (value < 0) {
            FlagN = 1;
            RaiseChkException();
        } else if (value > bound) {
            RaiseChkException();
        } else {
            DispatchNext(10);
        }
    }
};

struct IllegalHandler {
    template <M68kRoutine R>
    static void Run(uint16_t) { RaiseIllegalInstruction(); }
};

struct LineAHandler {
    template <M68kRoutine R>
    static void Run(uint16_t) { RaiseLineA(); }
};

struct LineFHandler {
    template <M68kRoutine R>
    static void Run(uint16_t) { RaiseLineF(); }
};

struct NopHandler {
    template <M68kRoutine R>
    static void Run(uint16_t) { DispatchNext(4); }
};

}  // namespace

void InvalidOpcode(uint16_t) { RaiseIllegalInstruction(); }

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
