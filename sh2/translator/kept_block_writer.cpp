// The kept block and the kept run (blocks that go on into the next ones), their ways out, and
// their stack runs.
#include "sh2/translator/kept_block_writer.h"

namespace loop_writing {

bool KeptBlockWriter::WriteBlock() {
    // With no register used twice nothing is kept, and the templates' block runs faster.
    if (kept.empty()) return false;
    // Bit k for kept[k]: those that the block reads before it writes them, which alone are
    // loaded at its entry.
    uint32_t seen = 0;
    for (uint32_t i = 0; i < length; ++i) {
        liveKept |= KeptUses(i, kSh2Read) & ~seen;
        seen |= KeptUses(i, kSh2ReadWrite);
    }
    Prologue();
    Enter();
    // The way back to the block's own start goes there without the lookup while nothing
    // in it stores, as TranslateBlock's does.
    const bool selfLinks = recompiler.switches.linkChainedExits && !hasStores;
    MemoryState memory = StateAt(regionBlocks[0], 0);
    uint32_t written = 0;  // bit k for kept[k]: those the blocks wrote so far
    uint32_t paired = length;  // the second of a pair written as one
    for (size_t p = 0; p < parts.size(); ++p) {
        const RegionBlock block = regionBlocks[p];
        blockExit = &parts[p].exit;
        branch = BranchOf(block);
        if (p > 0) WayIntoBlock(p, memory, written);
        KeptBlockBody(block, memory, written, paired);
        if (p + 1 < parts.size() && blockExit->test != Sh2Glue::SetPc) WayOutIfTaken(block.last + 1, written, selfLinks);
    }
    if (blockExit->returnAddress) StoreImmediate(SH2_PR_FIELD, blockExit->returnAddress);
    StoreWritten(written);
    if (blockExit->test == Sh2Glue::BranchExit) {
        ComputedExit(branch);
        return Finish();
    }
    if (blockExit->test != Sh2Glue::SetPc) Piece(GluePiece(blockExit->test, true));
    Chain(blockExit->notTaken, selfLinks);
    if (blockExit->test != Sh2Glue::SetPc) Chain(blockExit->taken, selfLinks);
    return Finish();
}

uint32_t KeptBlockWriter::KeptUses(uint32_t index, Sh2Use use) const {
    uint32_t mask = 0;
    const Sh2RegisterUses* operands = UsesOf(Sh2InstructionOfWord(words[index]));
    if (!operands) return mask;  // a direct way out's branch
    for (const FieldUse& field : FieldsOf(words[index], *operands))
        for (size_t k = 0; k < kept.size(); ++k)
            if (kept[k] == field.offset && (field.use & use)) mask |= 1u << k;
    return mask;
}

void KeptBlockWriter::KeptBlockBody(RegionBlock block, MemoryState& memory, uint32_t& written, uint32_t& paired) {
    for (uint32_t i = block.first; i <= block.last; ++i) {
        if (i == branch) {
            if (blockExit->test == Sh2Glue::BranchExit) PendingBranch(i, memory);
            if (blockExit->atBranch != Sh2Glue::SetPc) Piece(GluePiece(blockExit->atBranch, true));
            continue;
        }
        if (i == paired) continue;
        // A run of pushes or pops past the test, as a function's entry and return make them.
        const uint32_t run = i > block.first && i < branch ? StackRunAt(i) : 0;
        if (run > 1) {
            StackRun(i, run, memory, [&](uint32_t j) {
                written |= KeptUses(j, kSh2Write);
                liveKept |= written;
            });
            i += run - 1;
            continue;
        }
        // A pair is written as one only where nothing can look between its two: not
        // across the interrupt test after the first instruction, nor across a computed
        // way out's branch, which reads its register (a direct one writes nothing there).
        const uint32_t next = i + 1 == branch && blockExit->test != Sh2Glue::BranchExit ? i + 2 : i + 1;
        const bool isPair = i > block.first && next <= block.last && next != branch && Pair(i, next, memory);
        if (!isPair) Instruction(i, memory);
        written |= KeptUses(i, kSh2Write);
        if (isPair) {
            written |= KeptUses(next, kSh2Write);
            paired = next;
        }
        liveKept |= written;
        if (i == block.first) InterruptTest(i, memory);
    }
}

void KeptBlockWriter::StoreWritten(uint32_t written) {
    for (size_t k = 0; k < kept.size(); ++k)
        if (written >> k & 1) a.mov(OperandOf(Field(kept[k])), Gp32(keptRegisters[k]));
}

uint32_t KeptBlockWriter::AddressOf(uint32_t index) const {
    for (size_t p = parts.size(); p-- > 0;)
        if (index >= regionBlocks[p].first) return parts[p].address + 2 * (index - regionBlocks[p].first);
    return start + 2 * index;
}

void KeptBlockWriter::CountBackTo(uint32_t end) {
    if (end < length) a.sub(OperandOf(Field(kCycles)), int32_t(length - end));
}

void KeptBlockWriter::WayOutIfTaken(uint32_t end, uint32_t written, bool selfLinks) {
    const int taken = a.NewLabel();
    a.test(Gp32(kT), Gp32(kT));  // T
    a.jcc(blockExit->test == Sh2Glue::JumpIfTSet ? kNotEqual : kEqual, taken);
    slowWays.push_back([this, taken, end, written, selfLinks, to = blockExit->taken] {
        a.Bind(taken);
        CountBackTo(end);
        StoreWritten(written);
        Chain(to, selfLinks);
    });
}

void KeptBlockWriter::WayIntoBlock(size_t p, MemoryState& memory, uint32_t written) {
    const RegionBlock block = regionBlocks[p];
    const uint32_t address = AddressOf(block.first);
    const int leave = a.NewLabel();
    slowWays.push_back([this, leave, block, address, written] {
        a.Bind(leave);
        CountBackTo(block.first);
        StoreWritten(written);
        Chain(address);
    });
    // What ecx and eax held is not known past the check's slow way and the timer's step.
    ForgetHostValues();
    GuardJump(leave);
    if (!isBlockFiled[p]) EnterCheck(p);
    a.mov(eax, OperandOf(Field(kCycles)));
    a.sub(eax, int32_t(length - block.first));
    a.cmp(eax, OperandOf(Field(kDeadline)));
    a.jcc(kAboveOrEqual, leave);
    a.mov(OperandOf(Field(kBlockStart)), eax);
    if (recompiler.countsTimerSteps) Piece(GluePiece(Sh2Glue::TimerStepAtCount, true));
    memory = StateAt(block, block.first);
}

KeptBlockWriter::StackAccess KeptBlockWriter::StackAccessOf(uint32_t word) {
    const int n = int(word >> 8 & 0xF), m = int(word >> 4 & 0xF);
    switch (Sh2OpOf(word)) {
    case Sh2Op::MovLStorePreDecrement: return m != n ? StackAccess{n, true} : StackAccess{};
    case Sh2Op::StsLPr: return {n, true};
    case Sh2Op::MovLLoadPostIncrement: return m != n ? StackAccess{m, false} : StackAccess{};
    case Sh2Op::LdsLPr: return {n, false};
    default: return {};
    }
}

uint32_t KeptBlockWriter::StackRunAt(uint32_t index) const {
    const StackAccess first = StackAccessOf(words[index]);
    if (first.base < 0) return 0;
    uint32_t run = 1;
    for (; run < 8 && index + run < branch; ++run) {
        const StackAccess next = StackAccessOf(words[index + run]);
        if (next.base != first.base || next.isPush != first.isPush) break;
    }
    return run;
}

void KeptBlockWriter::StackRun(uint32_t index, uint32_t run, MemoryState& memory, const std::function<void(uint32_t)>& written) {
    hasStackRun = true;
    const StackAccess access = StackAccessOf(words[index]);
    const int32_t bytes = int32_t(4 * run);
    const int oneByOne = a.NewLabel(), done = a.NewLabel();
    // A push run's span starts at its last long, masked as Write masks a store's address.
    DecodeOffset({access.base, access.isPush ? -bytes : 0});
    ForgetOffsetInRcx();  // the span's, which the accesses one by one do not start from
    if (access.isPush) {
        a.and_(ecx, int32_t(0xCFFFFFFF));
    }
    a.cmp(ecx, Imm32{int32_t(kWorkRamHighSize - bytes)});  // the last offset of the span in place
    a.jcc(kAbove, oneByOne);
    if (access.isPush) {
        // The store map's marks of the span, all 0 where no block starts in it.
        const MapBase map = StoreMapBase();
        for (int32_t at = 0; at < bytes; at += 8) {
            // A quad, else the last long.
            a.cmp(Mem{StoreMapAt(map, at), bytes - at >= 8 ? Width::k64 : Width::k32}, 0);
            a.jcc(kNotEqual, oneByOne);
        }
    }
    for (uint32_t j = 0; j < run; ++j) {
        const uint32_t word = words[index + j];
        const bool isPr = Sh2OpOf(word) == Sh2Op::StsLPr || Sh2OpOf(word) == Sh2Op::LdsLPr;
        if (access.isPush) {
            // The j-th push writes the j-th long down from the base, the span's last but j.
            const int from = StoreSourceOf(4, isPr ? Field(SH2_PR_FIELD) : Rm(word));
            StoreInPlace(4, from, {.displacement = bytes - int32_t(4 * (j + 1))});
            continue;
        }
        // The j-th pop reads the j-th long up from the base.
        const Place dst = isPr ? Field(SH2_PR_FIELD) : Rn(word);
        ReadInPlace(TargetOf(dst), 4, {.displacement = int32_t(4 * j)});
        Move(dst, In(TargetOf(dst)));
    }
    a.alu(access.isPush ? Alu::kSub : Alu::kAdd, OperandOf(PlaceOf(uint8_t(access.base * 4))), bytes);
    a.jmp(done);
    a.Bind(oneByOne);
    for (uint32_t j = 0; j < run; ++j) {
        Instruction(index + j, memory);
        written(index + j);
    }
    a.Bind(done);
    ForgetOffsetInRcx();  // each way leaves ecx apart
}

void KeptBlockWriter::PendingBranch(uint32_t index, MemoryState& memory) {
    const uint32_t word = words[index];
    const uint32_t at = AddressOf(index);
    const Sh2Op op = Sh2OpOf(word);
    if (Sh2InstructionOfWord(word).ReadsPc()) memory.pc = at;
    isTargetStashed = op != Sh2Op::Rts && (Sh2LoopWrittenRegisters(words.back()) >> (word >> 8 & 0xF) & 1);
    if (isTargetStashed) {
        TargetInto(kRax, index);
        a.mov(dword[rsp], eax);
    }
    if (op == Sh2Op::Jsr || op == Sh2Op::Bsrf) StoreImmediate(SH2_PR_FIELD, at + 4);
}

void KeptBlockWriter::TargetInto(int reg, uint32_t index) {
    const uint32_t word = words[index];
    const Sh2Op op = Sh2OpOf(word);
    const Place from = op == Sh2Op::Rts ? Field(SH2_PR_FIELD) : Rn(word);
    const bool isRelative = op == Sh2Op::Braf || op == Sh2Op::Bsrf;
    const int32_t base = int32_t(AddressOf(index) + 4);
    if (isRelative && from.IsRegister()) {
        LeaFromRegister(reg, from.reg, base);
        return;
    }
    a.mov(Gp32(reg), OperandOf(from));
    if (isRelative) a.add(Gp32(reg), int32_t(base));
}

void KeptBlockWriter::ComputedExit(uint32_t index) {
    if (isTargetStashed) a.mov(edi, dword[rsp]);
    else TargetInto(kRdi, index);
    a.mov(eax, OperandOf(Field(kCycles)));
    a.cmp(eax, OperandOf(Field(kDeadline)));
    const int other = a.NewLabel();
    a.jcc(kAboveOrEqual, other);
    a.mov(OperandOf(Field(kBlockStart)), eax);
    // Work RAM high's first MB itself (its mirrors go the other way, whose lookup takes
    // them): the entry is read by the address, from the lookup less the entries below the
    // region's start, so that the read waits on the target alone.
    LeaFromRegister(kRax, kRdi, -int32_t(kWorkRamHighStart));
    a.cmp(eax, Imm32{int32_t(kWorkRamHighSize - 1)});  // the region's last offset
    a.jcc(kAbove, other);
    const int64_t biased = int64_t(reinterpret_cast<uintptr_t>(recompiler.highRamLookup.get())) - int64_t(kWorkRamHighStart) * 8;
    if (IsInDisplacementReach(biased, biased)) {
        // A lookup mapped low (HighRamLookupMapping) is read at a 32-bit displacement.
        a.mov(rax, qword[(rdi * 8 + int32_t(biased)).OfProcess()]);
    } else {
        a.movabsAddress(rcx, uint64_t(biased));
        a.mov(rax, qword[rcx + rdi * 8]);
    }
    a.test(rax, rax);
    a.jcc(kEqual, other);
    a.add(rax, int32_t(GluePiece(Sh2Glue::BlockPrologue, true).Length()));
    a.jmp(rax);
    a.Bind(other);
    a.mov(OperandOf(Field(kPc)), edi);
    Piece(GluePiece(Sh2Glue::BlockEpilogue, true));
}

void KeptBlockWriter::Enter() {
    a.add(OperandOf(Field(kCycles)), int32_t(length));
    LoadKept();
}

void KeptBlockWriter::RunBoundaryNext(int32_t count, uint8_t) {
    a.add(OperandOf(Field(kCycles)), int32_t(int32_t(length) - count));
}

void KeptBlockWriter::WriteBackWithCount(int32_t count, int32_t) {
    WriteBackKept();
    a.sub(OperandOf(Field(kCycles)), int32_t(int32_t(length) - count));
}

}  // namespace loop_writing
