/*
 * Works out which result fields of a 68000 test are expected to differ between the core and the
 * chip, so that they can be left out of a comparison. kDeviations ties a test file's name to a
 * condition on the test, a mask of fields and a reason; MaskedFields joins the masks of the rows
 * that match. The conditions read the test's own data and run nothing. Some lean on the file name
 * to have settled the instruction, so check that before reusing one in another row.
 */
#include "tools/m68k-vectors/deviations.h"

#include <initializer_list>
#include <iterator>

#include "m68k/opcode_rule.h"
#include "tools/m68k-vectors/vector_machine.h"

namespace {

// The long at a 24-bit address of the test's initial RAM (0 where it lists nothing).
uint32_t InitialLong(const VectorTest& test, uint32_t address) {
    // RAM is listed as 16-bit words, so the long is put together from two, the upper half at the
    // lower address. For address 0x18 the word at 0x18 is shifted up by 16 and the one at 0x1A
    // fills the low half; the mask wraps 0xFFFFFE + 2 to 0.
    uint32_t value = 0;
    for (uint32_t half = 0; half < 2; ++half)
        for (const VectorState::Word& word : test.initial.ram)
            if (word.address == ((address + 2 * half) & 0xFFFFFF))
                value |= uint32_t(word.value) << (half ? 0 : 16);
    return value;
}

// Whether the instruction ends in the handler of the given vector.
bool EntersVector(const VectorTest& test, uint32_t vector) {
    // Vector n is the long at 4n, so vector 6 is read at 0x18. The final PC stands 4 past the
    // handler's first instruction: with 0x1400 in the vector, a test that trapped ends with PC
    // 0x1404.
    return test.final.pc - 4 == InitialLong(test, vector * 4);
}

// T is bit 15 of the status register.
bool TraceSet(const VectorTest& test) { return test.initial.sr & 0x8000; }

bool Always(const VectorTest&) { return true; }
// V is bit 1, and TRAPV traps just when it is set on entry, so the initial state settles the
// matter.
bool TrapvTraps(const VectorTest& test) { return test.initial.sr & 0x2; }
// CHK's trap depends on its register and bound, so the outcome is read from the final PC rather
// than worked out again.
bool ChkTraps(const VectorTest& test) { return EntersVector(test, 6); }
// Both parts are needed: without a trap no exception entry touches T, and a difference there must
// still show.
bool TraceSetAndTrapvTraps(const VectorTest& test) { return TraceSet(test) && TrapvTraps(test); }
bool TraceSetAndChkTraps(const VectorTest& test) { return TraceSet(test) && ChkTraps(test); }


// The control instructions' conditions, by the routine of the test's opcode word.
M68kRoutine RoutineOf(const VectorTest& test) { return ClassifyOpcode(test.Opcode()); }

bool IsForm(const VectorTest& test, std::initializer_list<M68kForm> forms) {
    M68kForm form = RoutineOf(test).form;
    for (M68kForm candidate : forms)
        if (form == candidate)
            return true;
    return false;
}

bool IsLong(const VectorTest& test) { return RoutineOf(test).size == M68kSize::Long; }

// A memory operand (#imm is none).
bool HasMemoryOperand(const VectorTest& test) {
    M68kEa ea = RoutineOf(test).ea;
    return IsMemory(ea) && ea != M68kEa::Immediate;
}

// A memory operand whose operand time exceeds the 4 of (An) and (An)+.
bool HasCostlyMemoryOperand(const VectorTest& test) {
    // For bytes and words -(An) takes 6 clocks and d16(An) takes 8, so both count as costly.
    M68kEa ea = RoutineOf(test).ea;
    return HasMemoryOperand(test) && ea != M68kEa::Indirect && ea != M68kEa::PostIncrement;
}

// S is bit 13. With it clear, a privileged instruction ends in the privilege violation; with it
// set it runs normally and its rows do not match.
bool UserMode(const VectorTest& test) { return !(test.initial.sr & 0x2000); }
bool UserModeWithTrace(const VectorTest& test) { return UserMode(test) && TraceSet(test); }

// CMP ea,Dn: B and W from An or a costly memory operand, L from anything but #imm.
bool CompareToRegisterDeparts(const VectorTest& test) {
    if (!IsForm(test, {M68kForm::Cmp}))
        return false;
    M68kEa ea = RoutineOf(test).ea;
    // CMP.W A1,D0 and CMP.W -(A0),D0 match, CMP.W D1,D0 and CMP.W (A0),D0 do not; as a long, each
    // of the four matches.
    return IsLong(test) ? ea != M68kEa::Immediate : ea == M68kEa::AddressRegister || HasCostlyMemoryOperand(test);
}

// CMPI: B and W in every mode, L on memory.
bool CompareImmediateDeparts(const VectorTest& test) {
    // CMPI.L to Dn is the one case left out: the core's flat 14 is also what the chip takes there,
    // while CMPI.W to Dn takes 8.
    return IsForm(test, {M68kForm::CmpImmediate}) && (!IsLong(test) || HasMemoryOperand(test));
}

// AND, OR ea,Dn: B and W from a costly memory operand, L from memory or #imm.
bool LogicToRegisterDeparts(const VectorTest& test) {
    if (!IsForm(test, {M68kForm::AndToRegister, M68kForm::OrToRegister}))
        return false;
    // AND and OR cannot take An as a source, so for a long ruling out Dn leaves memory and #imm.
    return IsLong(test) ? RoutineOf(test).ea != M68kEa::DataRegister : HasCostlyMemoryOperand(test);
}

// AND, OR, EOR Dn,ea with a memory destination: every one.
bool LogicToMemoryDeparts(const VectorTest& test) {
    // EOR can also write to a data register, so the form alone does not settle that the
    // destination is memory.
    return IsForm(test, {M68kForm::AndToMemory, M68kForm::OrToMemory, M68kForm::Eor}) && HasMemoryOperand(test);
}

// ORI, ANDI, EORI to memory, and ANDI.L in every mode.
bool LogicImmediateDeparts(const VectorTest& test) {
    // Taken first because ANDI.L departs on Dn too, which the memory test below would turn down;
    // ORI.L and EORI.L to Dn stay compared.
    if (IsForm(test, {M68kForm::AndImmediate}) && IsLong(test))
        return true;
    return IsForm(test, {M68kForm::OrImmediate, M68kForm::AndImmediate, M68kForm::EorImmediate}) &&
           HasMemoryOperand(test);
}

// BCHG, BCLR, BSET on a register with a bit number 0-15; every bit operation on (An) to abs.W.
bool BitOperationDeparts(const VectorTest& test) {
    M68kRoutine routine = RoutineOf(test);
    if (routine.ea == M68kEa::DataRegister) {
        uint32_t number = routine.form == M68kForm::BitImmediate ? test.initial.prefetch[1]
                                                                 : test.initial.d[routine.field];
        // A register operand has 32 bits, so the number counts modulo 32: 40 becomes 8 and
        // matches, 20 does not. Variant 0, BTST, does not match on a register.
        return routine.variant != 0 && (number & 31) < 16;
    }
    // A range test on the enumerators: it holds while M68kEa declares (An) to abs.W next to each
    // other in that order. A mode inserted between them would match as well.
    return routine.ea >= M68kEa::Indirect && routine.ea <= M68kEa::AbsoluteShort;
}

bool BitTestImmediate(const VectorTest& test) { return RoutineOf(test).ea == M68kEa::Immediate; }

// For DBcc the field is the condition, and 0 is T. With a true condition DBcc goes on to the next
// instruction without counting down or branching.
bool DecrementAndBranchAlways(const VectorTest& test) { return RoutineOf(test).field == 0; }

bool TestAndSetMemory(const VectorTest& test) { return RoutineOf(test).ea != M68kEa::DataRegister; }

// The arithmetic.

// The byte at a 24-bit address of the test's initial RAM (0 where it lists nothing).
uint32_t InitialByte(const VectorTest& test, uint32_t address) {
    // The list holds words at even addresses with the even byte on top: for 0x1234 at 0x1000,
    // address 0x1000 gives 0x12 and 0x1001 gives 0x34. The mask drops bit 0 to find the word, and
    // the bits above the 24 of an address.
    for (const VectorState::Word& word : test.initial.ram)
        if (word.address == (address & 0xFFFFFE))
            return address & 1 ? word.value & 0xFF : word.value >> 8;
    return 0;
}

uint32_t InitialAddressRegister(const VectorTest& test, unsigned reg) {
    // A7 is taken from one of the two stack pointers, picked by the S bit as the test begins, and
    // not from the register array.
    if (reg < 7)
        return test.initial.a[reg];
    return test.initial.sr & 0x2000 ? test.initial.ssp : test.initial.usp;
}

// The ADD and SUB files also hold ADDI, SUBI, ADDQ and SUBQ.

// ADD, SUB ea,Dn: B and W from An or a costly memory operand, L from memory or #imm.
bool AddSubToRegisterDeparts(const VectorTest& test) {
    if (!IsForm(test, {M68kForm::AddToRegister, M68kForm::SubToRegister}))
        return false;
    M68kEa ea = RoutineOf(test).ea;
    // ADD and SUB can take An as a source, so unlike the logic above the long case rules out both
    // register kinds.
    return IsLong(test) ? ea != M68kEa::DataRegister && ea != M68kEa::AddressRegister
                        : ea == M68kEa::AddressRegister || HasCostlyMemoryOperand(test);
}

// ADD, SUB Dn,ea: every one (the destination is always memory).
bool AddSubToMemoryDeparts(const VectorTest& test) {
    // The operand is not looked at: ADD and SUB Dn,ea have no register destination, since those
    // opcodes belong to ADDX and SUBX.
    return IsForm(test, {M68kForm::AddToMemory, M68kForm::SubToMemory});
}

// ADDI, SUBI to memory.
bool AddSubImmediateDeparts(const VectorTest& test) {
    return IsForm(test, {M68kForm::Addi, M68kForm::Subi}) && HasMemoryOperand(test);
}

// ADDQ.W, SUBQ.W to An.
bool AddSubQuickToAddressDeparts(const VectorTest& test) {
    // On the chip the word form to An takes 8 clocks like the long one; it is the word form alone
    // that the core charges less for.
    M68kRoutine routine = RoutineOf(test);
    return IsForm(test, {M68kForm::Addq, M68kForm::Subq}) && routine.size == M68kSize::Word &&
           routine.ea == M68kEa::AddressRegister;
}

// A division the chip found to overflow (it sets V, and N, which the core clears).
bool DivisionOverflows(const VectorTest& test) { return test.final.sr & 0x2; }

// SBCD adjusts a digit the core's way: -6 when the low digit of the plain difference is above
// 9, -0x60 when the difference is above 0x99, each also without a borrow; the chip adjusts
// only on borrows. Digits that are not decimal tell the two apart.
bool SbcdAdjustsWithoutBorrow(const VectorTest& test) {
    uint32_t opcode = test.Opcode();
    unsigned rx = (opcode >> 9) & 7, ry = opcode & 7;
    uint32_t extend = (test.initial.sr >> 4) & 1;
    uint32_t source, destination;
    if (opcode & 8) {
        // A byte step on A7 is 2, which keeps the stack pointer even; on other registers it is 1.
        uint32_t sourceAddress = InitialAddressRegister(test, ry) - (ry == 7 ? 2 : 1);
        // With one register for both operands the second decrement starts from the first's result:
        // A0 = 0x1000 reads the source at 0xFFF and the destination at 0xFFE.
        uint32_t destinationBase = rx == ry ? sourceAddress : InitialAddressRegister(test, rx);
        source = InitialByte(test, sourceAddress);
        destination = InitialByte(test, destinationBase - (rx == 7 ? 2 : 1));
    } else {
        source = test.initial.d[ry] & 0xFF;
        destination = test.initial.d[rx] & 0xFF;
    }
    uint32_t difference = (destination - source - extend) & 0xFF;
    // Both borrows are worked out from the operands, since the difference is already cut to 8
    // bits.
    bool byteBorrow = source + extend > destination;
    bool digitBorrow = (source & 0x0F) + extend > (destination & 0x0F);
    // 0x0F - 0x00 gives 0x0F with no borrow: the core takes 6 off and gets 0x09, the chip leaves
    // it, so this is true. 0x10 - 0x01 also gives 0x0F but borrows from the high digit, so both
    // adjust and this is false.
    return ((difference & 0x0F) > 9 && !digitBorrow) || (difference > 0x99 && !byteBorrow);
}

// The two forms are split because their result lands in different places: here in a data register,
// which the row's last entry names, and for the memory form in RAM.
bool SbcdRegistersAdjustWithoutBorrow(const VectorTest& test) {
    return !(test.Opcode() & 8) && SbcdAdjustsWithoutBorrow(test);
}
bool SbcdMemoryAdjustsWithoutBorrow(const VectorTest& test) {
    return (test.Opcode() & 8) && SbcdAdjustsWithoutBorrow(test);
}

// The data register of opcode bits 11-9 (SBCD's destination).
uint32_t DestinationDataRegister(const VectorTest& test) { return kFieldD0 << ((test.Opcode() >> 9) & 7); }

// The flags that are masked when the two adjust differently. Z is not among them and stays
// compared.
constexpr uint32_t kDecimalFlags = kFieldSrX | kFieldSrN | kFieldSrV | kFieldSrC;

// The data movement.

// MOVE with a -(An) destination (opcode bits 8-6 = 100).
bool MovesToPreDecrement(const VectorTest& test) { return ((test.Opcode() >> 6) & 7) == 4; }
// MOVEM whose register mask (the word after the opcode) leaves any register out.
bool MovemMaskNotFull(const VectorTest& test) { return uint16_t(test.initial.prefetch[1]) != 0xFFFF; }
// Opcode bits 2-0 name UNLK's register. For A7 the register loaded from the stack is the stack
// pointer itself, so the load and the final + 4 meet in one register.
bool UnlinksA7(const VectorTest& test) { return (test.Opcode() & 7) == 7; }
// A7 is the supervisor or the user stack pointer by the S bit, so each mode needs a row with its
// own field.
bool UnlinksA7InSupervisorMode(const VectorTest& test) { return UnlinksA7(test) && (test.initial.sr & 0x2000); }
bool UnlinksA7InUserMode(const VectorTest& test) { return UnlinksA7(test) && !(test.initial.sr & 0x2000); }

// Each row holds a label, the test file, the condition, the masked fields, the reason and, where a
// field depends on the test, a function that gives it. More than one row may match: an ANDItoSR
// test in user mode with T set has both its cycles and its trace bit masked. The order of the rows
// does not matter.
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
    {"T6", "CMP.b", CompareToRegisterDeparts, kFieldCycles, "CMP ea,Dn adds no operand time"},
    {"T6", "CMP.w", CompareToRegisterDeparts, kFieldCycles, "CMP ea,Dn adds no operand time"},
    {"T6", "CMP.l", CompareToRegisterDeparts, kFieldCycles, "CMP ea,Dn adds no operand time"},
    {"T8", "CMP.b", CompareImmediateDeparts, kFieldCycles, "CMPI charges 14 + operand time for every size"},
    {"T8", "CMP.w", CompareImmediateDeparts, kFieldCycles, "CMPI charges 14 + operand time for every size"},
    {"T8", "CMP.l", CompareImmediateDeparts, kFieldCycles, "CMPI charges 14 + operand time for every size"},
    {"T5", "AND.b", LogicToRegisterDeparts, kFieldCycles, "AND, OR ea,Dn add no operand time"},
    {"T5", "AND.w", LogicToRegisterDeparts, kFieldCycles, "AND, OR ea,Dn add no operand time"},
    {"T5", "AND.l", LogicToRegisterDeparts, kFieldCycles, "AND, OR ea,Dn add no operand time"},
    {"T5", "OR.b", LogicToRegisterDeparts, kFieldCycles, "AND, OR ea,Dn add no operand time"},
    {"T5", "OR.w", LogicToRegisterDeparts, kFieldCycles, "AND, OR ea,Dn add no operand time"},
    {"T5", "OR.l", LogicToRegisterDeparts, kFieldCycles, "AND, OR ea,Dn add no operand time"},
    {"T7", "AND.b", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T7", "AND.w", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T7", "AND.l", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T7", "OR.b", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T7", "OR.w", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T7", "OR.l", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T7", "EOR.b", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T7", "EOR.w", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T7", "EOR.l", LogicToMemoryDeparts, kFieldCycles, "AND, OR, EOR Dn,ea add no operand time"},
    {"T8", "AND.b", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T8", "AND.w", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T8", "AND.l", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T8", "OR.b", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T8", "OR.w", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T8", "OR.l", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T8", "EOR.b", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T8", "EOR.w", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T8", "EOR.l", LogicImmediateDeparts, kFieldCycles, "ORI, ANDI, EORI to memory 4 less; ANDI.L 8 + operand time"},
    {"T10", "BTST", BitOperationDeparts, kFieldCycles, "register forms the maximum; (An) to abs.W the base alone"},
    {"T10", "BCHG", BitOperationDeparts, kFieldCycles, "register forms the maximum; (An) to abs.W the base alone"},
    {"T10", "BCLR", BitOperationDeparts, kFieldCycles, "register forms the maximum; (An) to abs.W the base alone"},
    {"T10", "BSET", BitOperationDeparts, kFieldCycles, "register forms the maximum; (An) to abs.W the base alone"},
    {"T15", "BTST", BitTestImmediate, kFieldCycles, "BTST Dn,#imm charges the manual's 8 (silicon 10)"},
    {"T12", "DBcc", DecrementAndBranchAlways, kFieldCycles, "DBT charges 10 (silicon 12)"},
    {"T13", "TAS", TestAndSetMemory, kFieldCycles, "TAS on memory charges the manual's 14 + operand time (the vectors 10 + operand time)"},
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
    {"T1", "MOVE.b", MovesToPreDecrement, kFieldCycles, "MOVE to -(An) charges 2 more than silicon"},
    {"T1", "MOVE.w", MovesToPreDecrement, kFieldCycles, "MOVE to -(An) charges 2 more than silicon"},
    {"T1", "MOVE.l", MovesToPreDecrement, kFieldCycles, "MOVE to -(An) charges 2 more than silicon"},
    {"T11", "MOVEM.w", MovemMaskNotFull, kFieldCycles, "MOVEM charges every mask bit, set or not"},
    {"T11", "MOVEM.l", MovemMaskNotFull, kFieldCycles, "MOVEM charges every mask bit, set or not"},
    {"V5", "UNLINK", UnlinksA7InSupervisorMode, kFieldSsp, "UNLK A7 leaves the old A7 + 4 (silicon the long read)"},
    {"V5", "UNLINK", UnlinksA7InUserMode, kFieldUsp, "UNLK A7 leaves the old A7 + 4 (silicon the long read)"},


    // The arithmetic.
    {"T5", "ADD.b", AddSubToRegisterDeparts, kFieldCycles, "ADD, SUB ea,Dn add no operand time"},
    {"T5", "ADD.w", AddSubToRegisterDeparts, kFieldCycles, "ADD, SUB ea,Dn add no operand time"},
    {"T5", "ADD.l", AddSubToRegisterDeparts, kFieldCycles, "ADD, SUB ea,Dn add no operand time"},
    {"T5", "SUB.b", AddSubToRegisterDeparts, kFieldCycles, "ADD, SUB ea,Dn add no operand time"},
    {"T5", "SUB.w", AddSubToRegisterDeparts, kFieldCycles, "ADD, SUB ea,Dn add no operand time"},
    {"T5", "SUB.l", AddSubToRegisterDeparts, kFieldCycles, "ADD, SUB ea,Dn add no operand time"},
    {"T7", "ADD.b", AddSubToMemoryDeparts, kFieldCycles, "ADD, SUB Dn,ea add no operand time"},
    {"T7", "ADD.w", AddSubToMemoryDeparts, kFieldCycles, "ADD, SUB Dn,ea add no operand time"},
    {"T7", "ADD.l", AddSubToMemoryDeparts, kFieldCycles, "ADD, SUB Dn,ea add no operand time"},
    {"T7", "SUB.b", AddSubToMemoryDeparts, kFieldCycles, "ADD, SUB Dn,ea add no operand time"},
    {"T7", "SUB.w", AddSubToMemoryDeparts, kFieldCycles, "ADD, SUB Dn,ea add no operand time"},
    {"T7", "SUB.l", AddSubToMemoryDeparts, kFieldCycles, "ADD, SUB Dn,ea add no operand time"},
    {"T8", "ADD.b", AddSubImmediateDeparts, kFieldCycles, "ADDI, SUBI to memory 4 less"},
    {"T8", "ADD.w", AddSubImmediateDeparts, kFieldCycles, "ADDI, SUBI to memory 4 less"},
    {"T8", "ADD.l", AddSubImmediateDeparts, kFieldCycles, "ADDI, SUBI to memory 4 less"},
    {"T8", "SUB.b", AddSubImmediateDeparts, kFieldCycles, "ADDI, SUBI to memory 4 less"},
    {"T8", "SUB.w", AddSubImmediateDeparts, kFieldCycles, "ADDI, SUBI to memory 4 less"},
    {"T8", "SUB.l", AddSubImmediateDeparts, kFieldCycles, "ADDI, SUBI to memory 4 less"},
    {"T9", "ADD.w", AddSubQuickToAddressDeparts, kFieldCycles, "ADDQ.W, SUBQ.W to An 4 (silicon 8)"},
    {"T9", "SUB.w", AddSubQuickToAddressDeparts, kFieldCycles, "ADDQ.W, SUBQ.W to An 4 (silicon 8)"},
    {"T2", "MULU", Always, kFieldCycles, "every multiplication charges 70 + operand time (silicon 38 + 2n + operand time)"},
    {"T2", "MULS", Always, kFieldCycles, "every multiplication charges 70 + operand time (silicon 38 + 2n + operand time)"},
    {"T3", "DIVU", Always, kFieldCycles, "DIVU charges 144 + operand time whatever the operands (silicon: by the operands)"},
    {"T3", "DIVS", Always, kFieldCycles, "DIVS charges 158 + operand time whatever the operands (silicon: by the operands)"},
    {"V2", "DIVU", DivisionOverflows, kFieldSrN, "an overflow clears N (silicon sets it)"},
    {"V2", "DIVS", DivisionOverflows, kFieldSrN, "an overflow clears N (silicon sets it)"},
    {"V4", "SBCD", SbcdRegistersAdjustWithoutBorrow, kDecimalFlags, "SBCD adjusts digits above 9 without a borrow (silicon only on borrows)", DestinationDataRegister},
    {"V4", "SBCD", SbcdMemoryAdjustsWithoutBorrow, kFieldRam | kDecimalFlags, "SBCD adjusts digits above 9 without a borrow (silicon only on borrows)"},
};

}  // namespace

// The file name must match a row exactly, size suffix and letter case included; 0 masks nothing.
uint32_t MaskedFields(const std::string& file, const VectorTest& test) {
    // Masks add up over all matching rows rather than stopping at the first. An SBCD D1,D3 test
    // that matches gives kDecimalFlags and kFieldD0 << 3; rows without a function add just their
    // fixed mask.
    uint32_t fields = 0;
    for (const Deviation& deviation : kDeviations)
        if (file == deviation.file && deviation.applies(test))
            fields |= deviation.fields | (deviation.fieldsOf ? deviation.fieldsOf(test) : 0);
    return fields;
}
