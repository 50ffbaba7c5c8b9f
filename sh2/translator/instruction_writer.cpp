// One SH-2 instruction of any form in host instructions, on the places its registers are kept in.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

void FormWriter::Move(Place dst, Place src) {
    if (dst.IsRegister() && src.IsRegister() && dst.reg == src.reg) return;
    if (dst.IsRegister()) {
        a.mov(Gp32(dst.reg), OperandOf(src));
        return;
    }
    if (!src.IsRegister()) {
        a.mov(eax, OperandOf(src));
        src = In(kRax);
    }
    a.mov(OperandOf(dst), Gp32(src.reg));
}

void FormWriter::Arithmetic(Binary operation, Place dst, Place src) {
    if (dst.IsRegister()) {
        if (operation == Binary::kTest) a.test(OperandOf(src), Gp32(dst.reg));
        else a.alu(Alu(operation), Gp32(dst.reg), OperandOf(src));
        return;
    }
    if (!src.IsRegister()) {
        a.mov(eax, OperandOf(src));
        src = In(kRax);
    }
    if (operation == Binary::kTest) a.test(OperandOf(dst), Gp32(src.reg));
    else a.alu(Alu(operation), OperandOf(dst), Gp32(src.reg));
}

void FormWriter::SetT(Condition condition) {
    if (!LeavesTUnset(writing)) a.set(condition, Gp32(kT));
    tCondition = condition;
}

void FormWriter::Extend(bool isSigned, Width from, Place dst, Place src) {
    const int target = dst.IsRegister() ? dst.reg : kRax;
    if (isSigned) a.movsx(Gp32(target), OperandOf(src, from));
    else a.movzx(Gp32(target), OperandOf(src, from));
    if (target == kRax) Move(dst, In(kRax));
}

// The operands of the instruction at `index`, as its word and address give them.
FormWriter::Operands FormWriter::OperandsOf(uint32_t index) const {
    const uint32_t word = words[index];
    return {.n = Rn(word), .m = Rm(word), .r0 = R0(), .rn = int(word >> 8 & 0xF), .rm = int(word >> 4 & 0xF),
            .immediate = int32_t(int8_t(word)), .unsignedImmediate = int32_t(word & 0xFF),
            .d4 = int32_t(word & 0xF), .size = Sh2InstructionOfWord(word).access.bytes,
            .pcPlus4 = AddressOf(index) + 4};
}

int FormWriter::Instruction(uint32_t index, MemoryState& memory) {
    const uint32_t word = words[index];
    const Sh2Instruction& instruction = Sh2InstructionOfWord(word);
    writing = index;
    if (instruction.NeedsCycles()) memory.count = index - memory.first;  // a store counts first
    if (Sh2LoopWrittenRegisters(word) & 1) known.r0.reset();
    // In a block or a trace, what reads PC finds its own address there, as its template does.
    if (ReadsOwnPc() && instruction.ReadsPc()) memory.pc = AddressOf(index);
    tCondition = -1;
    // A product stored into MACL in the register file is still in eax for the STS right after it.
    const bool isMaclInRax = known.maclInRaxFor == index;
    known.maclInRaxFor = length;
    const bool isProductCopy = SettleProductCopyAt(index);
    const Operands operands = OperandsOf(index);
    // MOVA leaves the offset ecx holds as it was.
    if (instruction.op == Sh2Op::Mova) {
        MoveAddress(operands);
        return tCondition;
    }
    if (!FlagAndShiftInstruction(instruction.op, operands, isMaclInRax, isProductCopy) &&
        !TwoRegisterInstruction(instruction.op, operands, index) && !ImmediateInstruction(instruction.op, operands, memory))
        MemoryInstruction(instruction.op, operands, memory);
    ForgetOffsetMovedBy(word);
    return tCondition;
}

bool FormWriter::FlagAndShiftInstruction(Sh2Op op, const Operands& operands, bool isMaclInRax, bool isProductCopy) {
    const Place n = operands.n;
    // rol, ror, shl, sar, shl, shr by one (the digit of the D1 group); T = the bit shifted out.
    const auto shiftByOne = [&](Shift operation) {
        a.shift(operation, OperandOf(n));
        SetT(kBelow);
    };
    const auto shift = [&](Shift operation, uint8_t count) { a.shift(operation, OperandOf(n), count); };
    using enum Sh2Op;
    switch (op) {
    case Clrt: a.xor_(Gp32(kT), Gp32(kT)); break;
    case Nop: break;
    case Sett: a.mov(Gp32(kT), 1u); break;
    case CmpPl: Arithmetic(Binary::kTest, n, n); SetT(kGreater); break;
    case CmpPz: Arithmetic(Binary::kTest, n, n); SetT(kGreaterOrEqual); break;
    case Dt:
        a.dec(OperandOf(n));
        SetT(kEqual);
        break;
    case Movt: Move(n, In(kT)); break;
    case Rotl: shiftByOne(Shift::kRol); break;
    case Rotr: shiftByOne(Shift::kRor); break;
    case Shal: case Shll: shiftByOne(Shift::kShl); break;
    case Shar: shiftByOne(Shift::kSar); break;
    case Shlr: shiftByOne(Shift::kShr); break;
    case Shll2: shift(Shift::kShl, 2); break;
    case Shlr2: shift(Shift::kShr, 2); break;
    case Shll8: shift(Shift::kShl, 8); break;
    case Shlr8: shift(Shift::kShr, 8); break;
    case Shll16: shift(Shift::kShl, 16); break;
    case Shlr16: shift(Shift::kShr, 16); break;
    case StsMach: Move(n, PlaceOf(kMach)); break;
    case StsMacl:
        if (!isProductCopy) Move(n, isMaclInRax ? In(kRax) : PlaceOf(kMacl));
        break;
    case LdsMach: Move(PlaceOf(kMach), n); break;
    case LdsMacl: Move(PlaceOf(kMacl), n); break;
    default: return false;
    }
    return true;
}

bool FormWriter::TwoRegisterInstruction(Sh2Op op, const Operands& operands, uint32_t index) {
    const Place n = operands.n, m = operands.m;
    using enum Sh2Op;
    switch (op) {
    case Add: Arithmetic(Binary::kAdd, n, m); break;
    case And: Arithmetic(Binary::kAnd, n, m); break;
    case Or: Arithmetic(Binary::kOr, n, m); break;
    case Sub: Arithmetic(Binary::kSub, n, m); break;
    // T into the carry (bt r12d, 0), adc or sbb, T = the carry or borrow out.
    case Addc: case Subc:
        CarryIsT();
        Arithmetic(op == Addc ? Binary::kAdc : Binary::kSbb, n, m);
        SetT(kBelow);
        break;
    case Xor: Arithmetic(Binary::kXor, n, m); break;
    case CmpEq: Arithmetic(Binary::kCmp, n, m); SetT(kEqual); break;
    case CmpHs: Arithmetic(Binary::kCmp, n, m); SetT(kAboveOrEqual); break;
    case CmpGe: Arithmetic(Binary::kCmp, n, m); SetT(kGreaterOrEqual); break;
    case CmpHi: Arithmetic(Binary::kCmp, n, m); SetT(kAbove); break;
    case CmpGt: Arithmetic(Binary::kCmp, n, m); SetT(kGreater); break;
    case Tst: Arithmetic(Binary::kTest, n, m); SetT(kEqual); break;
    case ExtsB: Extend(true, Width::k8, n, m); break;
    case ExtsW: Extend(true, Width::k16, n, m); break;
    case ExtuB: Extend(false, Width::k8, n, m); break;
    case ExtuW: Extend(false, Width::k16, n, m); break;
    case Mov: Move(n, m); break;
    case MulL: MultiplyLong(operands, index); break;
    case MulsW: case MuluW: {
        // The low words, sign- or zero-extended.
        if (op == MulsW) {
            a.movsx(eax, OperandOf(m, Width::k16));
            a.movsx(ecx, OperandOf(n, Width::k16));
        } else {
            a.movzx(eax, OperandOf(m, Width::k16));
            a.movzx(ecx, OperandOf(n, Width::k16));
        }
        ForgetOffsetInRcx();
        a.imul(eax, Operand(ecx));
        Move(PlaceOf(kMacl), In(kRax));
        known.maclInRaxFor = index + 1;
        break;
    }
    case Neg: Unary(n, m, [&](int target) { a.neg(Gp32(target)); }); break;
    case Not: Unary(n, m, [&](int target) { a.not_(Gp32(target)); }); break;
    case SwapB: Unary(n, m, [&](int target) { a.rol(Gp16(target), 8); }); break;
    case SwapW: Unary(n, m, [&](int target) { a.rol(Gp32(target), 16); }); break;
    default: return false;
    }
    return true;
}

// MUL.L: the product into MACL, or straight into the register that the STS MACL after it
// copies MACL into (ProductCopyOf).
void FormWriter::MultiplyLong(const Operands& operands, uint32_t index) {
    if (MultipliesIntoProductCopy(operands, index)) return;
    const Place n = operands.n, m = operands.m;
    a.mov(eax, OperandOf(m));
    a.imul(eax, OperandOf(n));
    Move(PlaceOf(kMacl), In(kRax));
    known.maclInRaxFor = index + 1;
}

bool FormWriter::ImmediateInstruction(Sh2Op op, const Operands& operands, MemoryState& memory) {
    const Place n = operands.n, r0 = operands.r0;
    const int32_t immediate = operands.immediate, unsignedImmediate = operands.unsignedImmediate;
    const uint32_t size = operands.size, pcPlus4 = operands.pcPlus4;
    using enum Sh2Op;
    switch (op) {
    case AndImmediate: a.and_(OperandOf(r0), int32_t(unsignedImmediate)); break;
    case OrImmediate: a.or_(OperandOf(r0), int32_t(unsignedImmediate)); break;
    case XorImmediate: a.xor_(OperandOf(r0), int32_t(unsignedImmediate)); break;
    case CmpEqImmediate: a.cmp(OperandOf(r0), int32_t(immediate)); SetT(kEqual); break;
    case TstImmediate:
        // The immediate is a byte, zero-extended.
        a.test(OperandOf(r0, Width::k8), uint32_t(unsignedImmediate));
        SetT(kEqual);
        break;
    case AddImmediate: a.add(OperandOf(n), int32_t(immediate)); break;
    case MovImmediate:
        a.mov(OperandOf(n), Imm32{int32_t(immediate)});
        break;
    case MovWLoadPcRelative: case MovLLoadPcRelative: {
        ForgetOffsetInRcx();
        // The address less work RAM high's start.
        const uint32_t offset = (size == 4 ? (pcPlus4 & ~3u) : pcPlus4) + uint32_t(unsignedImmediate) * size - kWorkRamHighStart;
        if (offset <= kWorkRamHighSize - size) {
            // A literal in work RAM high, read in place with no test: its address is known now.
            LiteralInto(n, size, offset);
            break;
        }
        a.mov(ecx, offset);
        LoadInto(n, size, memory);
        break;
    }
    default: return false;
    }
    return true;
}

// MOVA, only in a block: the address is known when it is translated.
void FormWriter::MoveAddress(const Operands& operands) {
    const uint32_t address = (operands.pcPlus4 & ~3u) + uint32_t(operands.unsignedImmediate) * 4;
    a.mov(OperandOf(operands.r0), Imm32{int32_t(address)});
    known.r0 = address;
}

void FormWriter::MemoryInstruction(Sh2Op op, const Operands& operands, MemoryState& memory) {
    const Place n = operands.n, m = operands.m, r0 = operands.r0;
    const int rn = operands.rn, rm = operands.rm;
    const int32_t d4 = operands.d4;
    const uint32_t size = operands.size;
    using enum Sh2Op;
    switch (op) {
    case MovBStore: case MovWStore: case MovLStore:
        Write(size, memory, {rn}, m);
        break;
    case MovBLoad: case MovWLoad: case MovLLoad:
        OffsetInto({rm});
        LoadInto(n, size, memory);
        break;
    case MovBLoadPostIncrement: case MovWLoadPostIncrement: case MovLLoadPostIncrement: {
        // Rm goes up before the value lands in Rn, so with m = n Rn ends as the value.
        const int target = rm == rn ? kRax : TargetOf(n);
        OffsetInto({rm});
        Read(target, size, memory);
        a.add(OperandOf(m), int32_t(size));
        Move(n, In(target));
        break;
    }
    case MovBStorePreDecrement: case MovWStorePreDecrement: case MovLStorePreDecrement:
        // Rm is read before Rn goes down, so with m = n the old value is stored.
        Write(size, memory, {rn, -int32_t(size)}, m);
        a.sub(OperandOf(n), int32_t(size));
        break;
    case MovBStoreR0Indexed: case MovWStoreR0Indexed: case MovLStoreR0Indexed:
        Write(size, memory, {rn, 0, true}, m);
        break;
    case MovBLoadR0Indexed: case MovWLoadR0Indexed: case MovLLoadR0Indexed:
        OffsetInto({rm, 0, true});
        LoadInto(n, size, memory);
        break;
    case MovBLoadDisplacement: case MovWLoadDisplacement:
        OffsetInto({rm, d4 * int32_t(size)});
        LoadInto(r0, size, memory);
        break;
    case MovBStoreDisplacement: case MovWStoreDisplacement:
        Write(size, memory, {rm, d4 * int32_t(size)}, r0);
        break;
    case MovLStoreDisplacement:
        Write(4, memory, {rn, d4 * 4}, m);
        break;
    case MovLLoadDisplacement:
        OffsetInto({rm, d4 * 4});
        LoadInto(n, 4, memory);
        break;
    // PR's push and pop, as a call's entry and return make them (the register is Rn's place).
    case StsLPr:
        Write(4, memory, {rn, -4}, Field(SH2_PR_FIELD));
        a.sub(OperandOf(n), int32_t(4));
        break;
    case LdsLPr:
        OffsetInto({rn});
        Read(kRax, 4, memory);
        a.add(OperandOf(n), int32_t(4));
        Move(Field(SH2_PR_FIELD), In(kRax));
        break;
    default: break;
    }
}

}  // namespace loop_writing
