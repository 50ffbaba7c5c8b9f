// Bcc, BRA, BSR, DBcc and Scc. The relative branches move the PC within the current program
// region without a search; none of these instructions changes a condition code.
#include "m68k/bus.h"
#include "m68k/control/conditions.h"
#include "m68k/control/control_family.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

inline constexpr unsigned kConditionTrue = 0x0;   // BRA in the branch group, DBT, ST
inline constexpr unsigned kConditionFalse = 0x1;  // BSR in the branch group, DBF, SF

// Bcc, BRA and BSR. The displacement is added to the address of the word after the opcode;
// the byte form takes it from the opcode's low byte (0xFF is -1, not a long form), the word
// form from its extension word.
struct Branch {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        constexpr bool isShort = R.size == M68kSize::Byte;
        uint32_t base = cpu.Context.PC;
        uint32_t displacement = isShort ? SignExtendByte(opcode) : SignExtendWord(FetchExtension(cpu));
        if constexpr (R.field == kConditionFalse) {
            // BSR: the PC moves first, so a handler the push reaches sees the target.
            uint32_t returnAddress = cpu.Context.PC;
            cpu.Context.PC = base + displacement;
            cpu.Context.A[7] -= 4;
            BusWriteLong(cpu, cpu.Context.A[7], returnAddress);
            DispatchNext(cpu, 18);
        } else if (ConditionHolds<R.field>(cpu)) {
            cpu.Context.PC = base + displacement;
            DispatchNext(cpu, 10);
        } else {
            DispatchNext(cpu, isShort ? 8 : 12);
        }
    }
};

// DBcc Dn: when the condition is false the low word of Dn counts down and the branch is taken
// until it passes 0. DBT charges 10 where the other true conditions charge 12.
struct DecrementAndBranch {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t base = cpu.Context.PC;
        uint32_t displacement = SignExtendWord(FetchExtension(cpu));
        if (ConditionHolds<R.field>(cpu)) {
            DispatchNext(cpu, R.field == kConditionTrue ? 10 : 12);
            return;
        }
        uint32_t& counter = cpu.Context.D[opcode & 7];
        uint32_t low = counter & 0xFFFF;
        counter = (counter & 0xFFFF0000) | ((low - 1) & 0xFFFF);
        if (low == 0) {
            DispatchNext(cpu, 14);
            return;
        }
        cpu.Context.PC = base + displacement;
        DispatchNext(cpu, 10);
    }
};

// Scc: 0xFF when the condition holds, else 0, into Dn's low byte or one byte of memory. The
// memory destination is only written, never read first.
struct SetOnCondition {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        bool holds = ConditionHolds<R.field>(cpu);
        Locate<M68kSize::Byte, R.ea>(cpu, opcode & 7).Write(holds ? 0xFF : 0x00);
        if constexpr (R.ea == M68kEa::DataRegister)
            DispatchNext(cpu, holds ? 6 : 4);
        else
            DispatchNext(cpu, 8 + kOperandTime<M68kSize::Byte, R.ea>);
    }
};

}  // namespace

void RegisterBranchHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Bcc, Branch>();
    registry.Add<M68kForm::Dbcc, DecrementAndBranch>();
    registry.Add<M68kForm::Scc, SetOnCondition>();
}

}  // namespace M68kCore
