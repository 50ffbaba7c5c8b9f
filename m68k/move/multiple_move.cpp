// MOVEM: the registers of a 16-bit mask to or from consecutive memory, one access per
// register; no flag changes.
//
// The mask word comes before the address's extension words (so a PC-relative base is the
// instruction's address + 4). Every one of the 16 mask bits costs 4 (word) or 8 (long) cycles,
// set or not, taken off the count before that bit's transfer so that a region handler sees
// the time already spent; only the base goes through DispatchNext, which tests the count.
#include "m68k/move/move_handlers.h"
#include "m68k/operand.h"

namespace M68kCore {
namespace {

template <M68kSize S>
inline constexpr int32_t kTimePerMaskBit = S == M68kSize::Long ? 8 : 4;

struct MovemBases {
    int32_t indirect, preDecrement, postIncrement, displacement, indexed, absoluteShort,
        absoluteLong;
};

inline constexpr MovemBases kToMemoryBases{8, 8, 0, 12, 14, 12, 16};
inline constexpr MovemBases kToRegistersBases{12, 0, 12, 16, 18, 16, 20};

constexpr int32_t MovemBase(const MovemBases& bases, M68kEa ea) {
    switch (ea) {
    case M68kEa::Indirect: return bases.indirect;
    case M68kEa::PreDecrement: return bases.preDecrement;
    case M68kEa::PostIncrement: return bases.postIncrement;
    case M68kEa::Displacement: case M68kEa::PcDisplacement: return bases.displacement;
    case M68kEa::Indexed: case M68kEa::PcIndexed: return bases.indexed;
    case M68kEa::AbsoluteShort: return bases.absoluteShort;
    case M68kEa::AbsoluteLong: return bases.absoluteLong;
    default: return 0;
    }
}

// The start address, formed once: An itself for (An)+ and -(An), whose register is written
// back at the end; the other modes as any operand, their extension words after the mask.
template <M68kSize S, M68kEa E>
uint32_t StartAddress(M68kCpu& cpu, unsigned reg) {
    if constexpr (E == M68kEa::PreDecrement || E == M68kEa::PostIncrement)
        return cpu.Context.A[reg];
    else
        return EffectiveAddress<S, E>(cpu, reg);
}

// Walks the 16 mask bits, bit 0 first, charging each and calling transfer(bit, address) for
// the set ones: downwards (the address lowered before each transfer) for -(An), upwards (raised
// after it) otherwise. Gives the address after the last transfer.
template <M68kSize S, M68kEa E, class Transfer>
uint32_t WalkMask(M68kCpu& cpu, uint32_t mask, uint32_t address, Transfer transfer) {
    constexpr bool kDown = E == M68kEa::PreDecrement;
    for (unsigned bit = 0; bit < 16; ++bit) {
        cpu.Context.CyclesRemaining -= kTimePerMaskBit<S>;
        if (!(mask >> bit & 1))
            continue;
        if constexpr (kDown)
            address -= kSizeBytes<S>;
        transfer(bit, address);
        if constexpr (!kDown)
            address += kSizeBytes<S>;
    }
    return address;
}

// Registers to memory. With -(An) the mask is read in reverse (bit 0 is A7, bit 15 D0) and
// the registers are stored downwards; no register changes before the last store, so An in a
// -(An) list is stored with its old value.
struct MovemToMemoryHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        unsigned reg = opcode & 7;
        uint32_t mask = FetchExtension(cpu);
        constexpr bool kReversed = R.ea == M68kEa::PreDecrement;
        uint32_t start = StartAddress<R.size, R.ea>(cpu, reg);
        uint32_t end = WalkMask<R.size, R.ea>(cpu, mask, start, [&cpu](unsigned bit, uint32_t address) {
            BusWrite<R.size>(cpu, address, cpu.Context.R[kReversed ? 15 - bit : bit]);
        });
        if constexpr (kReversed)
            cpu.Context.A[reg] = end;
        DispatchNext(cpu, MovemBase(kToMemoryBases, R.ea));
    }
};

// Memory to registers, D0 first; a word is sign-extended into the whole register. Registers
// loaded on the way never move later addresses; with (An)+ the register ends past the last
// value read, whatever was loaded into it.
struct MovemToRegistersHandler {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        unsigned reg = opcode & 7;
        uint32_t mask = FetchExtension(cpu);
        uint32_t start = StartAddress<R.size, R.ea>(cpu, reg);
        uint32_t end = WalkMask<R.size, R.ea>(cpu, mask, start, [&cpu](unsigned bit, uint32_t address) {
            cpu.Context.R[bit] = R.size == M68kSize::Long ? BusReadLong(cpu, address) : BusReadWordSigned(cpu, address);
        });
        if constexpr (R.ea == M68kEa::PostIncrement)
            cpu.Context.A[reg] = end;
        DispatchNext(cpu, MovemBase(kToRegistersBases, R.ea));
    }
};

}  // namespace

void RegisterMultipleMoves(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::MovemToMemory, MovemToMemoryHandler>();
    registry.Add<M68kForm::MovemToRegisters, MovemToRegistersHandler>();
}

}  // namespace M68kCore
