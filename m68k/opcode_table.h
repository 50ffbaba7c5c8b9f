#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "m68k/frame.h"
#include "m68k/opcode_rule.h"

// The dispatch table: one handler per opcode word, shared by every core of the process (it
// holds handler addresses only; each handler gets its core as its first argument). It is
// filled once by M68kCore::Init from the packed stream, whose references are routine numbers
// (0 .. kRoutineCount - 1, in the order of each routine's first word), and from the handlers
// the families register for their forms.
extern M68kOpcodeHandler M68kOpcodeTable[65536];

// Records of a 16-bit little-endian control word w and 32-bit little-endian references:
//   w & 0xC000 == 0xC000   w & 0x3FF references follow, each filling one entry;
//   w & 0xC000 == 0x8000   w & 0x7FF references follow, each filling eight entries;
//   otherwise              one reference follows, filling w entries.
// The stream ends where the next 32 bits after a record read 0xFFFFFFFF; those four bytes
// are the last of the span.
extern const std::span<const uint8_t> M68kPackedOpcodeTable;

namespace M68kCore {

inline constexpr size_t kRoutineCount = 7234;

// The handler of every word that is no instruction: the illegal-instruction exception.
void InvalidOpcode(M68kCpu& cpu, uint16_t opcode);

// The stand-in of every routine whose family has not registered a handler yet: it raises the
// illegal-instruction exception too, but tells an unbuilt instruction from an invalid word.
void UnbuiltInstruction(M68kCpu& cpu, uint16_t opcode);

// The routine number of a word (valid after Init).
uint32_t RoutineIndexOf(uint16_t opcode);

// Whether the word's routine has a handler of its family (valid after Init).
inline bool IsBuilt(uint16_t opcode) { return M68kOpcodeTable[opcode] != &UnbuiltInstruction; }

// What a family hands its handlers to, during Init. A family supplies, for each form it has
// built, a struct with `template <M68kRoutine R> static void Run(M68kCpu& cpu, uint16_t opcode)`; Add
// instantiates Run for every routine of the form (see kFormRoutines) and installs it.
class M68kHandlerRegistry {
public:
    template <M68kForm F, class Family>
    void Add() {
        static constexpr auto& routines = kFormRoutines<F>;
        static constexpr auto handlers = []<size_t... I>(std::index_sequence<I...>) {
            return std::array<M68kOpcodeHandler, sizeof...(I)>{&Family::template Run<routines[I].routine>...};
        }(std::make_index_sequence<routines.size()>());
        for (size_t i = 0; i < routines.size(); ++i)
            Install(routines[i].firstWord, handlers[i]);
    }

    // Installs the handler of the routine that serves the word.
    void Install(uint16_t firstWord, M68kOpcodeHandler handler);
};

// The registration of each family folder; each installs the forms it has built.
void RegisterTrapHandlers(M68kHandlerRegistry& registry);     // m68k/traps/
void RegisterControlHandlers(M68kHandlerRegistry& registry);  // m68k/control/
void RegisterMoveHandlers(M68kHandlerRegistry& registry);     // m68k/move/
void RegisterArithHandlers(M68kHandlerRegistry& registry);    // m68k/arith/

}  // namespace M68kCore
