// MOVEP.W and MOVEP.L: a data register's bytes to or from every second byte from (d16,Ay),
// the most significant byte first, each byte its own access; no flag changes.
#include "m68k/move/move_handlers.h"
#include "m68k/operand.h"

namespace M68kCore {
namespace {

// The variant is opcode bits 7-6: 0 word and 1 long into the register, 2 word and 3 long out
// of it. A word into the register keeps its bits 31-16.
struct PeripheralMoveHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        constexpr unsigned kBytes = kSizeBytes<R.size>;
        uint32_t address = EffectiveAddress<R.size, M68kEa::Displacement>(cpu, opcode & 7);
        Operand<R.size, M68kEa::DataRegister> data{cpu, R.field};
        if constexpr (R.variant < 2) {
            uint32_t value = 0;
            for (unsigned i = 0; i < kBytes; ++i)
                value = value << 8 | (BusReadByte(cpu, address + 2 * i) & 0xFF);
            data.Write(value);
        } else {
            uint32_t value = data.Read();
            for (unsigned i = 0; i < kBytes; ++i)
                BusWriteByte(cpu, address + 2 * i, value >> 8 * (kBytes - 1 - i));
        }
        DispatchNext(cpu, R.size == M68kSize::Long ? 24 : 16);
    }
};

}  // namespace

void RegisterPeripheralMoves(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Movep, PeripheralMoveHandler>();
}

}  // namespace M68kCore
