// CMP, CMPA, CMPI, CMPM, TST and TAS: they set N, Z, V and C from a comparison or a test and
// leave X alone. Only TAS writes its operand.
#include "m68k/control/control_family.h"
#include "m68k/flags.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

// The flags of destination - source; the difference is discarded and X kept.
template <M68kSize S>
inline void SetCompareFlags(M68kCpu& cpu, uint32_t destination, uint32_t source) {
    SetSubtractFlags<S>(cpu, source, destination, destination - source);
}

// CMP ea,Dn charges as ADD ea,Dn does, but 14 for CMP.L An,Dn.
constexpr int32_t CompareTime(M68kSize size, M68kEa ea) {
    return size == M68kSize::Long && ea == M68kEa::AddressRegister ? 14 : ToRegisterTime(size, ea);
}

// CMP ea,Dn.
struct Compare {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = ReadOperand<R.size, R.ea>(cpu, opcode & 7);
        SetCompareFlags<R.size>(cpu, cpu.Context.D[R.field], source);
        DispatchNext(cpu, CompareTime(R.size, R.ea));
    }
};

// CMPA ea,An: a word source is sign-extended and the compare is always 32 bits. The source's
// register update comes first, so CMPA.L (A0)+,A0 compares the stepped A0.
struct CompareAddress {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = Locate<R.size, R.ea>(cpu, opcode & 7).ReadSignExtended();
        SetCompareFlags<M68kSize::Long>(cpu, cpu.Context.A[R.field], source);
        DispatchNext(cpu, 6 + kOperandTime<R.size, R.ea>);
    }
};

// CMPI #imm,ea: the immediate comes before the destination's extension words; the
// destination is read, never written.
struct CompareImmediate {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = FetchImmediate<R.size>(cpu);
        uint32_t destination = ReadOperand<R.size, R.ea>(cpu, opcode & 7);
        SetCompareFlags<R.size>(cpu, destination, source);
        DispatchNext(cpu, 14 + kOperandTime<R.size, R.ea>);
    }
};

// CMPM (Ay)+,(Ax)+: the source register steps and is read first, so with Ax = Ay the two
// operands are consecutive.
struct CompareMemory {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        uint32_t source = ReadOperand<R.size, M68kEa::PostIncrement>(cpu, opcode & 7);
        uint32_t destination = ReadOperand<R.size, M68kEa::PostIncrement>(cpu, R.field);
        SetCompareFlags<R.size>(cpu, destination, source);
        DispatchNext(cpu, R.size == M68kSize::Long ? 20 : 12);
    }
};

struct Test {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        SetLogicFlags<R.size>(cpu, ReadOperand<R.size, R.ea>(cpu, opcode & 7));
        DispatchNext(cpu, 4 + kOperandTime<R.size, R.ea>);
    }
};

// TAS ea: tests the byte, then sets its bit 7. A memory byte is one plain read and one write
// through the byte lists; the write is made even when the bit was already set or the read
// found no region.
struct TestAndSet {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        auto operand = Locate<M68kSize::Byte, R.ea>(cpu, opcode & 7);
        uint32_t value = operand.Read();
        SetLogicFlags<M68kSize::Byte>(cpu, value);
        operand.Write(value | 0x80);
        if constexpr (R.ea == M68kEa::DataRegister)
            DispatchNext(cpu, 4);
        else
            DispatchNext(cpu, 14 + kOperandTime<M68kSize::Byte, R.ea>);
    }
};

}  // namespace

void RegisterCompareHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::Cmp, Compare>();
    registry.Add<M68kForm::Cmpa, CompareAddress>();
    registry.Add<M68kForm::CmpImmediate, CompareImmediate>();
    registry.Add<M68kForm::Cmpm, CompareMemory>();
    registry.Add<M68kForm::Tst, Test>();
    registry.Add<M68kForm::Tas, TestAndSet>();
}

}  // namespace M68kCore
