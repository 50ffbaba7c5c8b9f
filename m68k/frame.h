#pragma once

#include <cstdint>
#include <cstring>

#include "m68k/context.h"

// What every instruction handler works with: the core's state while a slice runs, the
// instruction stream, the live condition codes and the dispatch tail.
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
// ended. While a slice runs, Context.PC is the 68000 address of the next word not yet
// consumed and Context.CyclesRemaining the live count, so a region handler sees both current.
using M68kOpcodeHandler = void (*)(uint16_t opcode);

namespace M68kCore {

extern M68kContext Context;

// The live condition codes, 0 or 1 each. SR's low byte is a copy that PackFlags refreshes.
extern uint32_t FlagN;
extern uint32_t FlagZ;
extern uint32_t FlagV;
extern uint32_t FlagC;
extern uint8_t ExtendFlag;

// The program region found at the last rebase: the instruction stream is read at
// Context.PC + offset while the PC lies in [first, first + span].
struct FetchWindow {
    uintptr_t offset;
    uint32_t first;
    uint32_t span;
};
extern FetchWindow Fetch;

// Whether the running slice (or reset, or flush) has ended, and its result.
struct SliceEnd {
    bool ended;
    uint32_t result;
};
extern SliceEnd Slice;

void PackFlags();
void UnpackFlags();

// Makes address the new PC through the program list. When no region holds it the slice ends
// through FetchFault and the result is false: the caller makes no further charge and returns.
bool RebasePC(uint32_t address);

// The normal end of a slice: folds the flags into SR and clears Running; PC and the count
// stay where they are.
void ExitSlice();

// The end of a slice, reset or flush on a PC that no program region holds.
void FetchFault(uint32_t address);

// An extension word read where the stream has left the region of the last rebase: the PC is
// rebased there first; with no region at all the word reads as 0xFFFF, the instruction
// completes with it, and unless it moved the PC into a region the next opcode fetch ends the
// slice with a fetch fault.
uint16_t FetchOutsideWindow();

inline bool IsInFetchWindow(uint32_t address) {
    return address - Fetch.first <= Fetch.span;
}

inline uint16_t ReadStreamWord(uint32_t address) {
    uint16_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(uintptr_t(address) + Fetch.offset), 2);
    return word;
}

// The next extension word; the PC moves past it.
inline uint16_t FetchExtension() {
    uint32_t pc = Context.PC;
    if (!IsInFetchWindow(pc)) [[unlikely]]
        return FetchOutsideWindow();
    Context.PC = pc + 2;
    return ReadStreamWord(pc);
}

// The dispatch tail: charge the instruction; a count below 0 ends the slice, exactly 0 runs
// one more instruction.
inline void DispatchNext(int32_t charge) {
    Context.CyclesRemaining -= charge;
    if (Context.CyclesRemaining < 0)
        ExitSlice();
}

inline bool IsSupervisor() { return (Context.SR & 0x2000) != 0; }

// Exchanges A7 with the inactive stack pointer, as every change of S does.
inline void SwapStackPointers() {
    uint32_t active = Context.A[7];
    Context.A[7] = Context.InactiveSP;
    Context.InactiveSP = active;
}

// The bits of SR that exist; every value stored into SR is masked with them.
inline constexpr uint32_t kStatusRegisterMask = 0xA71F;

// Loads SR from an instruction (MOVE to SR, RTE, the SR immediates): masks it, exchanges the
// stack pointers when S changes and loads the live flags from the new low byte.
inline void WriteStatusRegister(uint32_t value) {
    value &= kStatusRegisterMask;
    if ((value ^ Context.SR) & 0x2000)
        SwapStackPointers();
    Context.SR = value;
    UnpackFlags();
}

}  // namespace M68kCore
