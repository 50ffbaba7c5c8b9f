// BTST, BCHG, BCLR and BSET: Z takes the inverse of the bit before any change; N, V, C and X
// stay. The operand is a data register (32 bits, bit number modulo 32) or one memory byte
// (modulo 8).
#include "m68k/control/control_family.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

enum class BitOperation : uint8_t { Test, Change, Clear, Set };  // opcode bits 7-6

template <BitOperation Op>
constexpr uint32_t ApplyBit(uint32_t value, uint32_t bit) {
    if constexpr (Op == BitOperation::Change)
        return value ^ bit;
    else if constexpr (Op == BitOperation::Clear)
        return value & ~bit;
    else
        return value | bit;
}

// The charges. A register operand costs the same for every bit number; a memory operand the
// base alone, except abs.L, the PC-relative modes and #imm, which add the byte operand time.
template <BitOperation Op, bool IsStatic, M68kEa E>
constexpr int32_t BitOperationTime() {
    constexpr int32_t staticExtra = IsStatic ? 4 : 0;
    if constexpr (E == M68kEa::DataRegister) {
        constexpr int32_t base = Op == BitOperation::Test ? 6 : Op == BitOperation::Clear ? 10 : 8;
        return base + staticExtra;
    } else {
        constexpr int32_t base = Op == BitOperation::Test ? 4 : 8;
        constexpr bool addsOperandTime = E == M68kEa::AbsoluteLong || E == M68kEa::PcDisplacement ||
                                         E == M68kEa::PcIndexed || E == M68kEa::Immediate;
        return base + staticExtra + (addsOperandTime ? kOperandTime<M68kSize::Byte, E> : 0);
    }
}

// One body for the dynamic form (bit number in Dn of bits 11-9) and the static form (bit
// number in the word after the opcode, before the operand's own extension words). The
// routine's size is Long for a register operand and Byte for memory.
template <bool IsStatic>
struct BitInstruction {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        constexpr auto op = BitOperation(R.variant);
        uint32_t number = IsStatic ? FetchExtension(cpu) : cpu.Context.D[R.field];
        auto operand = Locate<R.size, R.ea>(cpu, opcode & 7);
        uint32_t value = operand.Read();
        uint32_t bit = 1u << (number & (R.size == M68kSize::Long ? 31 : 7));
        cpu.FlagZ = (value & bit) == 0;
        if constexpr (op != BitOperation::Test)
            operand.Write(ApplyBit<op>(value, bit));
        DispatchNext(cpu, BitOperationTime<op, IsStatic, R.ea>());
    }
};

}  // namespace

void RegisterBitHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::BitRegister, BitInstruction<false>>();
    registry.Add<M68kForm::BitImmediate, BitInstruction<true>>();
}

}  // namespace M68kCore
