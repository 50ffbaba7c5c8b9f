#include "tools/m68k-vectors/deviations.h"

#include <iterator>

#include "m68k/opcode_rule.h"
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


// The control instructions' conditions, by the routine of the test's opcode word.
M68kRoutine RoutineOf(const VectorTest& test) { return ClassifyOpcode(test.Opcode()); }

bool UserMode(const VectorTest& test) { return !(test.initial.sr & 0x2000); }
bool UserModeWithTrace(const VectorTest& test) { return UserMode(test) && TraceSet(test); }

// A memory operand with an operand time beyond the manual's 4: every memory mode but (An) and
// (An)+ (and #imm, which is no memory operand here).
bool IsMemoryBeyondPostIncrement(M68kEa ea) {
    return IsMemory(ea) && ea != M68kEa::Indirect && ea != M68kEa::PostIncrement && ea != M68kEa::Immediate;
}

bool IsMemoryOperand(M68kEa ea) { return IsMemory(ea) && ea != M68kEa::Immediate; }

// CMP ea,Dn without operand time: B and W from An or a memory mode beyond (An)+; L from a
// register or any memory. CMPI 14 + OT: B and W always, L with a memory destination.
bool CompareDeparts(const VectorTest& test) {
    M68kRoutine routine = RoutineOf(test);
    bool isLong = routine.size == M68kSize::Long;
    if (routine.form == M68kForm::Cmp)
        return isLong ? routine.ea != M68kEa::Immediate
                      : routine.ea == M68kEa::AddressRegister || IsMemoryBeyondPostIncrement(routine.ea);
    if (routine.form == M68kForm::CmpImmediate)
        return !isLong || routine.ea != M68kEa::DataRegister;
    return false;
}

// AND, OR ea,Dn without operand time (B and W from a memory mode beyond (An)+, L from any
// memory or #imm); AND, OR, EOR Dn,ea flat for memory; ORI, ANDI, EORI to memory 4 less;
// ANDI.L 8 in every mode.
bool LogicDeparts(const VectorTest& test) {
    using enum M68kForm;
    M68kRoutine routine = RoutineOf(test);
    bool isLong = routine.size == M68kSize::Long;
    switch (routine.form) {
    case AndToRegister:
    case OrToRegister:
        return isLong ? routine.ea != M68kEa::DataRegister : IsMemoryBeyondPostIncrement(routine.ea);
    case AndToMemory:
    case OrToMemory:
    case Eor:
    case OrImmediate:
    case EorImmediate:
        return IsMemoryOperand(routine.ea);
    case AndImmediate:
        return isLong || IsMemoryOperand(routine.ea);
    default:
        return false;
    }
}

// BCHG, BCLR, BSET on a register charge the maximum (the manual: 2 less for bits 0-15); on
// memory the bit operations charge the base alone for (An) to abs.W.
bool BitOperationDeparts(const VectorTest& test) {
    M68kRoutine routine = RoutineOf(test);
    if (routine.ea == M68kEa::DataRegister) {
        uint32_t number = routine.form == M68kForm::BitImmediate ? test.initial.prefetch[1]
                                                                 : test.initial.d[routine.field];
        return routine.variant != 0 && (number & 31) < 16;
    }
    return routine.ea >= M68kEa::Indirect && routine.ea <= M68kEa::AbsoluteShort;
}

bool BitTestImmediate(const VectorTest& test) { return RoutineOf(test).ea == M68kEa::Immediate; }

bool DecrementAndBranchAlways(const VectorTest& test) { return RoutineOf(test).field == 0; }

bool TestAndSetMemory(const VectorTest& test) { return RoutineOf(test).ea != M68kEa::DataRegister; }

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
    {"T6", "CMP.b", CompareDeparts, kFieldCycles, "CMP ea,Dn adds no operand time; CMPI charges 14 + operand time"},
    {"T6", "CMP.w", CompareDeparts, kFieldCycles, "CMP ea,Dn adds no operand time; CMPI charges 14 + operand time"},
    {"T6", "CMP.l", CompareDeparts, kFieldCycles, "CMP ea,Dn adds no operand time; CMPI charges 14 + operand time"},
    {"T13", "TAS", TestAndSetMemory, kFieldCycles, "TAS on memory charges the manual's 14 + operand time (the vectors 10 + operand time)"},
    {"T5", "AND.b", LogicDeparts, kFieldCycles, "AND ea,Dn and Dn,ea add no operand time; ANDI to memory 4 less, ANDI.L 8"},
    {"T5", "AND.w", LogicDeparts, kFieldCycles, "AND ea,Dn and Dn,ea add no operand time; ANDI to memory 4 less, ANDI.L 8"},
    {"T5", "AND.l", LogicDeparts, kFieldCycles, "AND ea,Dn and Dn,ea add no operand time; ANDI to memory 4 less, ANDI.L 8"},
    {"T5", "OR.b", LogicDeparts, kFieldCycles, "OR ea,Dn and Dn,ea add no operand time; ORI to memory 4 less"},
    {"T5", "OR.w", LogicDeparts, kFieldCycles, "OR ea,Dn and Dn,ea add no operand time; ORI to memory 4 less"},
    {"T5", "OR.l", LogicDeparts, kFieldCycles, "OR ea,Dn and Dn,ea add no operand time; ORI to memory 4 less"},
    {"T7", "EOR.b", LogicDeparts, kFieldCycles, "EOR Dn,ea adds no operand time; EORI to memory 4 less"},
    {"T7", "EOR.w", LogicDeparts, kFieldCycles, "EOR Dn,ea adds no operand time; EORI to memory 4 less"},
    {"T7", "EOR.l", LogicDeparts, kFieldCycles, "EOR Dn,ea adds no operand time; EORI to memory 4 less"},
    {"T10", "BTST", BitOperationDeparts, kFieldCycles, "bit operations on (An) to abs.W charge the base alone"},
    {"T10", "BCHG", BitOperationDeparts, kFieldCycles, "bit operations: register forms the maximum, (An) to abs.W the base alone"},
    {"T10", "BCLR", BitOperationDeparts, kFieldCycles, "bit operations: register forms the maximum, (An) to abs.W the base alone"},
    {"T10", "BSET", BitOperationDeparts, kFieldCycles, "bit operations: register forms the maximum, (An) to abs.W the base alone"},
    {"T15", "BTST", BitTestImmediate, kFieldCycles, "BTST Dn,#imm charges the manual's 8 (silicon 10)"},
    {"T12", "DBcc", DecrementAndBranchAlways, kFieldCycles, "DBT charges 10 (silicon 12)"},
    {"T4", "ANDItoSR", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"T4", "EORItoSR", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"T4", "ORItoSR", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"T4", "MOVEtoSR", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"T4", "MOVEtoUSP", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"T4", "MOVEfromUSP", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"T4", "STOP", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"T4", "RESET", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"T4", "RTE", UserMode, kFieldCycles, "the privilege violation charges 40 (silicon 34)"},
    {"V1", "ANDItoSR", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},
    {"V1", "EORItoSR", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},
    {"V1", "ORItoSR", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},
    {"V1", "MOVEtoSR", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},
    {"V1", "MOVEtoUSP", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},
    {"V1", "MOVEfromUSP", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},
    {"V1", "STOP", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},
    {"V1", "RESET", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},
    {"V1", "RTE", UserModeWithTrace, kFieldSrTrace, "the privilege violation keeps T (silicon clears it)"},

    // The data movement.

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
