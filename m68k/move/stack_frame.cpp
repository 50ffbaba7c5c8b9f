// LINK and UNLK: open and close a stack frame through An and A7; no flag changes.
#include "m68k/move/move_handlers.h"
#include "m68k/operand.h"

namespace M68kCore {
namespace {

// LINK An,#d: An pushed, An made the frame pointer, A7 moved by d from there. The value pushed
// is An's from before the instruction, so LINK A7 pushes the old A7; the displacement word is
// taken after the push.
struct LinkHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        unsigned reg = opcode & 7;
        uint32_t frame = cpu.Context.A[7] - 4;
        BusWriteLong(cpu, frame, cpu.Context.A[reg]);
        cpu.Context.A[reg] = frame;
        cpu.Context.A[7] = frame + SignExtendWord(FetchExtension(cpu));
        DispatchNext(cpu, 16);
    }
};

// UNLK An: A7 back to the frame pointer and An popped from there. A7 is set last, so UNLK A7
// ends with the old A7 + 4 and the long read is dropped.
struct UnlinkHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        unsigned reg = opcode & 7;
        uint32_t frame = cpu.Context.A[reg];
        cpu.Context.A[reg] = BusReadLong(cpu, frame);
        cpu.Context.A[7] = frame + 4;
        DispatchNext(cpu, 12);
    }
};

}  // namespace

void RegisterStackFrames(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Link, LinkHandler>();
    registry.Add<M68kForm::Unlk, UnlinkHandler>();
}

}  // namespace M68kCore
