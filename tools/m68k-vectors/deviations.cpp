#include "tools/m68k-vectors/deviations.h"

#include <iterator>

#include "tools/m68k-vectors/vector_machine.h"

namespace {

// The long at a 24-bit address of the test's initial RAM (0 where it lists nothing).
uint32_t InitialLong(const VectorTest& test, uint32_t address) {
    uint32_t value = 0;
    for (uint32_t half = 0; half < 2; ++half)
        for (const VectorState::Word& word : test.initial.ram)
            if (word.address == ((address + 2 * half) & 0xFFFFFF))
                value |= uint32_t(word.value) << (half ? 0 : 16);
    return value;
}

// Whether the instruction ends in the handler of the given vector.
bool EntersVector(const VectorTest& test, uint32_t vector) {
    return test.final.pc - 4 == InitialLong(test, vector * 4);
}

bool TraceSet(const VectorTest& test) { return test.initial.sr & 0x8000; }

bool Always(const VectorTest&) { return true; }
bool TrapvTraps(const VectorTest& test) { return test.initial.sr & 0x2; }
bool ChkTraps(const VectorTest& test) { return EntersVector(test, 6); }
bool TraceSetAndTrapvTraps(const VectorTest& test) { return TraceSet(test) && TrapvTraps(test); }
bool TraceSetAndChkTraps(const VectorTest& test) { return TraceSet(test) && ChkTraps(test); }

// MOVE with a -(An) destination (opcode bits 8-6 = 100).
bool MovesToPreDecrement(const VectorTest& test) { return ((test.Opcode() >> 6) & 7) == 4; }
// MOVEM whose register mask (the word after the opcode) leaves any register out.
bool MovemMaskNotFull(const VectorTest& test) { return uint16_t(test.initial.prefetch[1]) != 0xFFFF; }
bool UnlinksA7(const VectorTest& test) { return (test.Opcode() & 7) == 7; }
bool UnlinksA7InSupervisorMode(const VectorTest& test) { return UnlinksA7(test) && (test.initial.sr & 0x2000); }
bool UnlinksA7InUserMode(const VectorTest& test) { return UnlinksA7(test) && !(test.initial.sr & 0x2000); }

constexpr Deviation kDeviations[] = {
    // The frame: exception entries.
    {"T4", "ILLEGAL_LINEA", Always, kFieldCycles, "the exception entry charges 40 (silicon 34)"},
    {"T4", "ILLEGAL_LINEF", Always, kFieldCycles, "the exception entry charges 40 (silicon 34)"},
    {"T4", "TRAPV", TrapvTraps, kFieldCycles, "TRAPV's trap charges 38 (silicon 34)"},
    {"T4", "CHK", ChkTraps, kFieldCycles, "CHK's trap charges 40 + operand time (silicon 38 or 40)"},
    {"V1", "ILLEGAL_LINEA", TraceSet, kFieldSrTrace, "exception entries keep T (silicon clears it)"},
    {"V1", "ILLEGAL_LINEF", TraceSet, kFieldSrTrace, "exception entries keep T (silicon clears it)"},
    {"V1", "TRAP", TraceSet, kFieldSrTrace, "TRAP keeps T (silicon clears it)"},
    {"V1", "TRAPV", TraceSetAndTrapvTraps, kFieldSrTrace, "TRAPV's trap keeps T (silicon clears it)"},
    {"V1", "CHK", TraceSetAndChkTraps, kFieldSrTrace, "CHK's trap keeps T (silicon clears it)"},

    // The control instructions.

    // The data movement.
    {"T1", "MOVE.b", MovesToPreDecrement, kFieldCycles, "MOVE to -(An) charges 2 more than silicon"},
    {"T1", "MOVE.w", MovesToPreDecrement, kFieldCycles, "MOVE to -(An) charges 2 more than silicon"},
    {"T1", "MOVE.l", MovesToPreDecrement, kFieldCycles, "MOVE to -(An) charges 2 more than silicon"},
    {"T11", "MOVEM.w", MovemMaskNotFull, kFieldCycles, "MOVEM charges every mask bit, set or not"},
    {"T11", "MOVEM.l", MovemMaskNotFull, kFieldCycles, "MOVEM charges every mask bit, set or not"},
    {"V5", "UNLINK", UnlinksA7InSupervisorMode, kFieldSsp, "UNLK A7 leaves the old A7 + 4 (silicon the long read)"},
    {"V5", "UNLINK", UnlinksA7InUserMode, kFieldUsp, "UNLK A7 leaves the old A7 + 4 (silicon the long read)"},

    // The arithmetic.
};

}  // namespace

uint32_t MaskedFields(const std::string& file, const VectorTest& test) {
    uint32_t fields = 0;
    for (const Deviation& deviation : kDeviations)
        if (file == deviation.file && deviation.applies(test))
            fields |= deviation.fields;
    return fields;
}
