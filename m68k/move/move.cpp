// MOVE.B, MOVE.W and MOVE.L: one handler per size, source mode, destination mode and
// destination register, the source register read at run time.
#include "m68k/flags.h"
#include "m68k/move/move_handlers.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// 4 plus the operand times of both sides. A -(An) destination counts like a -(An) source, 2
// more than the manual's tables, which charge it like (An).
constexpr int32_t MoveTime(M68kSize size, M68kEa source, M68kEa destination) {
    return 4 + OperandTime(size, source) + OperandTime(size, destination);
}

// The source is taken whole (extension words, register step, read) and the flags set before
// the destination's first extension word, so a destination based on or indexed by the
// source's register sees it already stepped, and MOVE An,-(An) stores the register's old
// value. The destination register is a constant, so a byte step of A7 is built in.
struct MoveHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t value = ReadOperand<R.size, R.ea>(cpu, opcode & 7);
        SetLogicFlags<R.size>(cpu, value);
        Locate<R.size, R.destination>(cpu, R.field).Write(value);
        DispatchNext(cpu, MoveTime(R.size, R.ea, R.destination));
    }
};

}  // namespace

void RegisterMoves(M68kHandlerRegistry& registry) { registry.Add<M68kForm::Move, MoveHandler>(); }

}  // namespace M68kCore
