// The shared parts of every form for memory: loads and stores in place in work RAM high and
// through the memory routines, the store map, and the pairs of instructions made as one.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

void FormWriter::Bswap(int reg) {
    a.bswap(Gp32(reg));
}

// Tries three ways to make two instructions as one, in this order: shifts of one register, a Shll2
// of R0 with the indexed load after it, and a load with the zero extension of what it loaded. Each
// way returns before the next is tried. Where none fits it returns false with no code written, so
// the two can still be made one by one.
bool FormWriter::Pair(uint32_t index, uint32_t second, MemoryState& memory) {
    const uint32_t word = words[index], next = words[second];
    const Sh2Op op = Sh2OpOf(word), nextOp = Sh2OpOf(next);
    const int left = ShiftCount(op, Sh2Op::Shll2, Sh2Op::Shll8, Sh2Op::Shll16);
    const int right = ShiftCount(op, Sh2Op::Shlr2, Sh2Op::Shlr8, Sh2Op::Shlr16);
    const int then = left ? ShiftCount(nextOp, Sh2Op::Shll2, Sh2Op::Shll8, Sh2Op::Shll16)
                          : ShiftCount(nextOp, Sh2Op::Shlr2, Sh2Op::Shlr8, Sh2Op::Shlr16);
    // Both shifts must go the same way and on the same Rn. The sum has to stay below 32 because
    // x86 takes a 32-bit shift count modulo 32: Shll8 and Shll16 make one shift by 24, but two
    // Shll16 would make a shift by 0 and leave the register as it was instead of clearing it.
    if ((left || right) && then && left + right + then < 32 && (word >> 8 & 0xF) == (next >> 8 & 0xF)) {
        writing = index;
        if ((word >> 8 & 0xF) == 0) known.r0.reset();
        a.shift(left ? Shift::kShl : Shift::kShr, OperandOf(Rn(word)), uint8_t(left + right + then));
        ForgetOffsetMovedBy(word);
        return true;
    }
    const Sh2Instruction& load = Sh2InstructionOfWord(word);
    if (op == Sh2Op::Shll2 && IsScaledLoad(word, next)) {
        // The access belongs to the second instruction, so Read must ask IsTestedInPlace about the
        // load and not about the shift.
        writing = second;
        known.r0.reset();
        ScaledLoad(Sh2InstructionOfWord(next).access.bytes, Rm(next).reg, memory);
        return true;
    }
    const uint32_t size = nextOp == Sh2Op::ExtuB ? 1 : nextOp == Sh2Op::ExtuW ? 2 : 0;
    if (!size || !load.Has(kSh2Loads) || load.access.bytes != size || !Sh2KeptBlockTakes(load)) return false;
    // The loaded register: R0 for the displacement forms, else Rn.
    const uint32_t loaded = load.access.mode == Sh2Addressing::Displacement ? 0 : word >> 8 & 0xF;
    // The extension must read and write the loaded register itself. With another destination the
    // sign-extended value would still be wanted in the loaded one, and one zero-extending load
    // would lose it.
    if ((next >> 8 & 0xF) != loaded || (next >> 4 & 0xF) != loaded) return false;
    isZeroExtending = true;
    Instruction(index, memory);
    isZeroExtending = false;
    return true;
}

// The load has to overwrite R0, as then nothing after it can read the shifted index, which the
// fast way never puts in the register. Rm may not be R0, since the base would then be the shifted
// value too, and both need host registers to be operands of the address.
bool FormWriter::IsScaledLoad(uint32_t word, uint32_t next) const {
    const Sh2Op nextOp = Sh2OpOf(next);
    const bool isIndexed = nextOp == Sh2Op::MovBLoadR0Indexed || nextOp == Sh2Op::MovWLoadR0Indexed ||
                           nextOp == Sh2Op::MovLLoadR0Indexed;
    return isIndexed && (word >> 8 & 0xF) == 0 && (next >> 8 & 0xF) == 0 && (next >> 4 & 0xF) != 0 &&
           R0().IsRegister() && Rm(next).IsRegister();
}

// rcx becomes a host pointer to the base's place and rax the offset of the whole address, which
// Read tests. With the base 0x1000 past the region's start and an index of 3, rax is 0x100C and
// the bytes are read at rcx + 3 * 4. The note on rcx is dropped first, because it now holds a
// pointer and not an offset.
void FormWriter::ScaledLoad(uint32_t size, int base, const MemoryState& memory) {
    const int index = R0().reg;
    ForgetOffsetInRcx();
    LeaFromSum(kRcx, kRdi, base, -int32_t(kWorkRamHighStart), true);
    LeaFromSum(kRax, base, index, -int32_t(kWorkRamHighStart), true, 2);
    Read(index, size, memory, index);
}

int FormWriter::ShiftCount(Sh2Op op, Sh2Op by2, Sh2Op by8, Sh2Op by16) {
    return op == by2 ? 2 : op == by8 ? 8 : op == by16 ? 16 : 0;
}

Address FormWriter::InWorkRam(int reg, InPlace at) const {
    Address address = at.isKnown      ? (Gp64(kWorkRam) + at.displacement).Long()
                      : at.scaled >= 0 ? rcx + Gp64(at.scaled) * 4 + at.displacement
                                       : Gp64(kWorkRam) + rcx + at.displacement;
    return reg == kRsi ? address.WithRex() : address;
}

// Leaves ecx = address - kWorkRamHighStart, modulo 2^32. An address below the region wraps to a
// large number, 4 below the start giving 0xFFFFFFFC, so one unsigned compare afterwards catches
// both sides.
void FormWriter::DecodeOffset(AccessAddress address) {
    const Place base = PlaceOf(uint8_t(address.base * 4));
    const int32_t offset = address.displacement - int32_t(kWorkRamHighStart);
    if (base.IsRegister() && !address.plusR0) {
        LeaFromRegister(kRcx, base.reg, offset);
        return;
    }
    if (base.IsRegister() && R0().IsRegister()) {
        LeaFromSum(kRcx, base.reg, R0().reg, offset);
        return;
    }
    Move(In(kRcx), base);
    if (address.plusR0) a.add(ecx, OperandOf(R0()));
    a.add(ecx, int32_t(offset));
}

// With R0's value known, the indexed form becomes a plain displacement, so that equal addresses
// compare equal in known.offsetInRcx: R0 = 0x20 with base R3 becomes R3 + 0x20.
FormWriter::AccessAddress FormWriter::Folded(AccessAddress address) const {
    if (!address.plusR0 || !known.r0) return address;
    return {address.base, address.displacement + int32_t(*known.r0), false};
}

// Decodes only where rcx does not hold this address's offset already. That relies on the note
// being dropped whenever rcx, or a register the offset came from, changes.
void FormWriter::OffsetInto(AccessAddress address) {
    address = Folded(address);
    if (known.offsetInRcx == address) return;
    DecodeOffset(address);
    NoteOffsetInRcx(address);
}

void FormWriter::ReadInPlace(int target, uint32_t size, InPlace at) {
    const Address bytes = InWorkRam(target, at);
    if (size == 4 && IsUsingMovbe(recompiler.switches)) {
        a.movbe(Gp32(target), dword[bytes]);
    } else if (size == 4) {
        a.mov(Gp32(target), dword[bytes]);
        Bswap(target);
    }
    if (size == 2) {
        a.movzx(Gp32(target), word[bytes]);
        // SH-2 memory is big-endian: the bytes 80 01 load as 0x0180, turn into 0x8001 here, and
        // the sign extension makes 0xFFFF8001 unless Pair asked for zeros.
        a.rol(Gp16(target), 8);
        if (!isZeroExtending) a.movsx(Gp32(target), Gp16(target));
    }
    if (size == 1 && isZeroExtending) a.movzx(Gp32(target), byte[bytes]);
    if (size == 1 && !isZeroExtending) a.movsx(Gp32(target), byte[bytes]);
}

// Expects the offset in ecx, or for a scaled load what ScaledLoad leaves in rax and rcx. The fast
// way runs straight through; the slow way is queued and written later, so it captures copies of
// all it needs.
void FormWriter::Read(int target, uint32_t size, const MemoryState& memory, int scaled) {
    const int slow = a.NewLabel(), back = a.NewLabel();
    const bool isTested = IsTestedInPlace(writing);
    if (!isTested) {
        // The last offset read in place.
        if (scaled >= 0) a.aluAccumulator(Alu::kCmp, rax, int32_t(kWorkRamHighSize - size));
        else a.cmp(ecx, Imm32{int32_t(kWorkRamHighSize - size)});
        a.jcc(kAbove, slow);
    }
    ReadInPlace(target, size, {.scaled = scaled});
    // Copied now, since Pair clears the flag before the queued slow way is written.
    const bool isZero = isZeroExtending;
    a.Bind(back);
    if (isTested) return;
    const void* routine = size == 4 ? reinterpret_cast<const void*>(&Sh2ReadLong)
                          : size == 2 ? reinterpret_cast<const void*>(&Sh2ReadWord)
                                      : reinterpret_cast<const void*>(&Sh2ReadByte);
    const MemoryState at = memory;
    const int resume = ResumeOf(back);
    slowWays.push_back([this, slow, resume, at, routine, target, size, isZero, scaled,
                        state = StateForSlowWay(), decoded = known.offsetInRcx] {
        a.Bind(slow);
        ResumeStateOfSlowWay(state);
        if (scaled >= 0) {
            a.mov(ecx, eax);  // the address's offset, of 32 bits
            // The fast way left the Shll2 to the address's scale. Here the shift is really made,
            // so that the write-back before the call stores R0 as the SH-2 would have it.
            a.shl(Gp32(scaled), 2);
        }
        SettledWriteBack(int32_t(at.count), 0, at.pc);
        a.lea(edi, rcx + int32_t(kWorkRamHighStart));
        Call(routine, kRsi);
        // The result is taken from eax below, so it has to be there still once the kept registers
        // are loaded again.
        LoadKeptAfterCall(int32_t(at.count));
        // ecx as the fast way leaves it, for the accesses after it at the same address.
        if (decoded.base >= 0) DecodeOffset(decoded);
        // The target is written only after ecx is decoded again, as it may be the very register
        // the offset is made from, as in a load through R1 into R1.
        const Gp value = size == 2 ? ax : al;
        if (size == 4) a.mov(Gp32(target), Operand(eax));
        else if (isZero) a.movzx(Gp32(target), value);
        else a.movsx(Gp32(target), value);
        a.jmp(resume);
    });
}

// Both ends of the map must be in reach before a displacement is used, as the offset in rcx can
// pick any byte between. The last choice overwrites rax.
FormWriter::MapBase FormWriter::StoreMapBase() {
    if (IsStoreMapInRsi()) return MapBase::kInRsi;
    const uint64_t map = reinterpret_cast<uint64_t>(HighRamStoreMap(recompiler.highRamLookup.get()));
    if (IsInDisplacementReach(int64_t(map), int64_t(map + kRamLookupSize - 1))) return MapBase::kAtDisplacement;
    a.movabsAddress(rax, map);
    return MapBase::kInRax;
}

Address FormWriter::StoreMapAt(MapBase map, int32_t at) const {
    if (map == MapBase::kAtDisplacement) {
        const uint64_t address = reinterpret_cast<uint64_t>(HighRamStoreMap(recompiler.highRamLookup.get()));
        return (rcx * 1 + int32_t(uint32_t(address) + uint32_t(at))).OfProcess();
    }
    return (map == MapBase::kInRsi ? rsi : rax) + rcx + at;
}

// movbe swaps on the way to memory and leaves its source alone, so a kept register can be stored
// directly. The other ways swap in the register, and so work on a copy in edx.
int FormWriter::StoreSourceOf(uint32_t size, Place value) {
    const int from = size == 4 && IsUsingMovbe(recompiler.switches) && value.IsRegister() ? value.reg : kRdx;
    Move(In(from), value);
    return from;
}

void FormWriter::StoreInPlace(uint32_t size, int from, InPlace at) {
    if (size == 4 && IsUsingMovbe(recompiler.switches)) {
        a.movbe(dword[InWorkRam(from, at)], Gp32(from));
    } else if (size == 4) {
        Bswap(kRdx);
        a.mov(dword[InWorkRam(kRdx, at)], edx);
    }
    if (size == 2) {
        a.rol(dx, 8);
        a.mov(word[InWorkRam(kRdx, at)], dx);
    }
    if (size == 1) a.mov(byte[InWorkRam(kRdx, at)], dl);
}

void FormWriter::Write(uint32_t size, const MemoryState& memory, AccessAddress address, Place value) {
    const int slow = a.NewLabel(), back = a.NewLabel();
    const int from = StoreSourceOf(size, value);
    address = Folded(address);
    const bool isDecoded = known.offsetInRcx != address;
    if (isDecoded) DecodeOffset(address);
    // A mirror's way leaves ecx masked, and the slow way below does not decode it again as Read's
    // does, so nothing after the store may count on it.
    ForgetOffsetInRcx();
    a.cmp(ecx, Imm32{int32_t(kWorkRamHighInPlaceLimit)});
    const int mirror = isDecoded ? a.NewLabel() : slow, mapped = a.NewLabel();
    a.jcc(kAbove, mirror);
    if (isDecoded) {
        // The region as the page map decodes it (IsWorkRamHighAddress), bits 28 and 29
        // free: with them cleared, an offset in place has no bit above its low 20. A
        // mirror's store is rare: its offset is masked out of the way.
        slowWays.push_back([this, mirror, mapped, slow] {
            a.Bind(mirror);
            // An offset of 0x20000010 becomes 0x10 and is stored in place, while 0x40000010 keeps
            // its bit 30 and goes to the routine.
            a.and_(ecx, int32_t(0xCFFFFFFF));
            a.cmp(ecx, Imm32{int32_t(kWorkRamHighInPlaceLimit)});
            a.jcc(kAbove, slow);
            a.jmp(mapped);
        });
    }
    a.Bind(mapped);
    // The bytes' marks in the store map, all 0 when none of them starts a block.
    const MapBase map = StoreMapBase();
    a.cmp(Mem{StoreMapAt(map, 0), Width(size)}, 0);
    a.jcc(kNotEqual, slow);
    // Both ways to the routine branch off before this, as it may swap edx, from which the slow way
    // takes the value.
    StoreInPlace(size, from, {});
    a.Bind(back);
    const void* routine = size == 4 ? reinterpret_cast<const void*>(&Sh2WriteLong)
                          : size == 2 ? reinterpret_cast<const void*>(&Sh2WriteWord)
                                      : reinterpret_cast<const void*>(&Sh2WriteByte);
    const MemoryState at = memory;
    const int resume = ResumeOf(back);
    slowWays.push_back([this, slow, resume, at, routine, address, from, state = StateForSlowWay()] {
        a.Bind(slow);
        ResumeStateOfSlowWay(state);
        // The routine's address and value, while the registers hold the pass's values: a
        // loop's write-back puts the host registers it borrowed back. A block borrows none,
        // and may keep a register in rsi, which its write-back stores first.
        const auto arguments = [&] {
            // The address is made again from the SH-2 registers, because ecx may have been masked.
            // rdi is filled before rsi, which may hold the base.
            Move(In(kRdi), PlaceOf(uint8_t(address.base * 4)));
            if (address.plusR0) a.add(edi, OperandOf(R0()));
            if (address.displacement) a.add(edi, int32_t(address.displacement));
            Move(In(kRsi), In(from));
        };
        if (!KeepsRegisterInRsi()) arguments();
        SettledWriteBack(int32_t(at.count), 0, at.pc);
        if (KeepsRegisterInRsi()) arguments();
        Call(routine, kRdx);
        LoadKeptAfterCall(int32_t(at.count));
        a.jmp(resume);
    });
}

// The offset is known when the code is written, so there is neither a range test nor a slow way.
void FormWriter::LiteralInto(Place dst, uint32_t size, uint32_t offset) {
    ReadInPlace(TargetOf(dst), size, {.displacement = int32_t(offset), .isKnown = true});
    Move(dst, In(TargetOf(dst)));
}

// The offset must be in ecx already, as OffsetInto leaves it.
void FormWriter::LoadInto(Place dst, uint32_t size, const MemoryState& memory) {
    Read(TargetOf(dst), size, memory);
    Move(dst, In(TargetOf(dst)));
}

void FormWriter::ForgetHostValues() { known = {{}, {}, length}; }

void FormWriter::ForgetRaxAndRcx() {
    known.maclInRaxFor = length;
    ForgetOffsetInRcx();
}

// An offset from R3 plus R0 is dropped by a write to either register, and kept through a write to
// R5. One that Folded made free of R0 outlives a write to R0.
void FormWriter::ForgetOffsetMovedBy(uint32_t word) {
    const uint32_t written = Sh2LoopWrittenRegisters(word);
    if (known.offsetInRcx.base >= 0 && (written >> known.offsetInRcx.base & 1 || (known.offsetInRcx.plusR0 && written & 1)))
        ForgetOffsetInRcx();
}

}  // namespace loop_writing
