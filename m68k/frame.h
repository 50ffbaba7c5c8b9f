#pragma once

#include <cstdint>
#include <cstring>

#include "m68k/context.h"
#include "m68k/core.h"

// What every instruction handler works with: the core whose slice runs (its state, its
// instruction stream, its live condition codes) and the dispatch tail.
//
// The handler contract. A handler (M68kOpcodeHandler) is entered through M68kOpcodeTable with
// its opcode word, the PC on the word after it and the live flags loaded. It reads its
// extension words in order with FetchExtension, does the whole instruction, and ends with
// exactly one of:
//   DispatchNext(charge)             the normal end: charges the instruction's cycles;
//   an exception stub (exception.h)  which charges the entry itself;
//   a failed RebasePC                which has already ended the slice with a fetch fault;
//   ExitSlice()                      STOP only, after charging its cycles itself.
// and then returns at once. The slice loop fetches the next opcode word unless the slice has
// ended. A handler gets the core it runs on as its first argument. While a slice runs,
// Context.PC is the 68000 address of the next word not yet consumed and
// Context.CyclesRemaining the live count, so a region handler sees both current.
using M68kOpcodeHandler = void (*)(M68kCpu& cpu, uint16_t opcode);

// Every step below works on the core whose slice runs, handed down from the handler.
namespace M68kCore {

void PackFlags(M68kCpu& cpu);
void UnpackFlags(M68kCpu& cpu);

// Makes address the new PC through the program list. When no region holds it the slice ends
// through FetchFault and the result is false: the caller makes no further charge and returns.
bool RebasePC(M68kCpu& cpu, uint32_t address);

// The normal end of a slice: folds the flags into SR and clears Running; PC and the count
// stay where they are.
void ExitSlice(M68kCpu& cpu);

// The end of a slice, reset or flush on a PC that no program region holds.
void FetchFault(M68kCpu& cpu, uint32_t address);

// An extension word read where the stream has left the region of the last rebase: the PC is
// rebased there first; with no region at all the word reads as 0xFFFF, the instruction
// completes with it, and unless it moved the PC into a region the next opcode fetch ends the
// slice with a fetch fault.
uint16_t FetchOutsideWindow(M68kCpu& cpu);

inline bool IsInFetchWindow(const M68kCpu& cpu, uint32_t address) {
    return address - cpu.Fetch.first <= cpu.Fetch.span;
}

inline uint16_t ReadStreamWord(const M68kCpu& cpu, uint32_t address) {
    uint16_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(uintptr_t(address) + cpu.Fetch.offset), 2);
    return word;
}

// The next extension word; the PC moves past it.
inline uint16_t FetchExtension(M68kCpu& cpu) {
    uint32_t pc = cpu.Context.PC;
    if (!IsInFetchWindow(cpu, pc)) [[unlikely]]
        return FetchOutsideWindow(cpu);
    cpu.Context.PC = pc + 2;
    return ReadStreamWord(cpu, pc);
}

// The dispatch tail: charge the instruction; a count below 0 ends the slice, exactly 0 runs
// one more instruction.
inline void DispatchNext(M68kCpu& cpu, int32_t charge) {
    cpu.Context.CyclesRemaining -= charge;
    if (cpu.Context.CyclesRemaining < 0)
        ExitSlice(cpu);
}

inline bool IsSupervisor(const M68kCpu& cpu) { return (cpu.Context.SR & 0x2000) != 0; }

// Exchanges A7 with the inactive stack pointer, as every change of S does.
inline void SwapStackPointers(M68kCpu& cpu) {
    uint32_t active = cpu.Context.A[7];
    cpu.Context.A[7] = cpu.Context.InactiveSP;
    cpu.Context.InactiveSP = active;
}

// The bits of SR that exist; every value stored into SR is masked with them.
inline constexpr uint32_t kStatusRegisterMask = 0xA71F;

// Loads SR from an instruction (MOVE to SR, RTE, the SR immediates): masks it, exchanges the
// stack pointers when S changes and loads the live flags from the new low byte.
inline void WriteStatusRegister(M68kCpu& cpu, uint32_t value) {
    value &= kStatusRegisterMask;
    if ((value ^ cpu.Context.SR) & 0x2000)
        SwapStackPointers(cpu);
    cpu.Context.SR = value;
    UnpackFlags(cpu);
}

}  // namespace M68kCore
