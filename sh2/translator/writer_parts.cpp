// The shared parts of every form: the entry and the finish, register keeping and the write-back,
// the ways out (chains, calls out), the interrupt tests, the timer's steps granted to the
// chain (the settle subroutine's ways in, the deadline's tests), the store map's load, the test
// of the slot's own entry and a reached deadline's way out at a block end.
#include "sh2/translator/form_writer.h"

#include <cstring>

namespace loop_writing {

void FormWriter::Prologue() {
    Piece(GluePiece(Sh2Glue::BlockPrologue, true));
    if (recompiler.countsTimerSteps) Piece(GluePiece(Sh2Glue::TimerStepAtEntry, true));
}

// The slot at rsp + 8 holds a limit in cycles and kInstructionsLeft what remains up to it, so the
// present count is the limit less the remainder. Starting with the limit at the current cycles and
// a remainder of 0 makes that difference the entry count.
void FormWriter::Enter() {
    a.mov(eax, OperandOf(Field(kCycles)));
    a.mov(dword[rsp + 8], eax);
    a.xor_(Gp32(kInstructionsLeft), Gp32(kInstructionsLeft));
    a.mov(dword[rsp + 12], Imm32{0});  // no steps granted
    // The host's values are put aside before LoadKept fills the same registers with the CPU's
    // fields; the other order would lose them.
    BorrowHostRegisters(kSave);
    if (TakesStepsAtOnce()) {
        a.mov(dword[rsp], Imm32{-1});  // none granted
        ClearStepsTaken();
    }
    LoadKept();
    settle = a.NewLabel();
    settleAtPassStart = a.NewLabel();
    quietStep = a.NewLabel();
}

bool FormWriter::Finish() {
    // A slow way may add slow ways (the slot of a region's way out, an access): each runs
    // from a copy, which the list's growth leaves in place.
    for (size_t i = 0; i < slowWays.size(); ++i) {
        const std::function<void()> slowWay = slowWays[i];
        slowWay();
    }
    // The pool comes last because code written before it may still add an address through Call.
    Subroutines();
    // The addresses that calls out read, after the code.
    for (const auto& [address, label] : pool) {
        a.Bind(label);
        a.DataAddress(address);
    }
    // An unbound label or code longer than the capacity gives false before the copy, so slot->code
    // stays as it was.
    if (!a.ResolveLabels() || a.Size() > kBlockCodeCapacity) return false;
    std::memcpy(slot->code, a.bytes.data(), a.Size());
    recompiler.NoteBlockSize(slot, a.Size());
    if (gSh2GeneratedCodeObserver)
        gSh2GeneratedCodeObserver({Form(), slot->StartAddress(), slot->code, a.Size(), a.addressPlaces});
    return true;
}

// Takes the lower of the two fields, unsigned: with the timer's next step at 140 and the deadline
// at 120, the register ends at 120.
void FormWriter::StepOrDeadlineInto(int reg) {
    a.mov(Gp32(reg), OperandOf(Field(kTimerNext)));
    a.cmp(Gp32(reg), OperandOf(Field(kDeadline)));
    a.cmov(kAbove, Gp32(reg), dword[FieldAt(kDeadline)]);
}

void FormWriter::CompareWithStepOrDeadline() {
    StepOrDeadlineInto(kRax);
    a.cmp(edx, eax);
}

// Expects the present count in edx. With edx 100 and a limit of 120 the slot gets 120 and the
// remainder 20, from which PassStartInto recovers 100. A negative label leaves out the interrupt
// test.
void FormWriter::GoOnToDeadline(int tested) {
    StepOrDeadlineInto(kRax);
    a.mov(dword[rsp + 8], eax);
    a.sub(eax, edx);
    a.mov(Gp32(kInstructionsLeft), eax);
    if (tested >= 0) {
        a.movzx(eax, byte[FieldAt(kSr)]);
        a.cmp(OperandOf(Field(kPending)), eax);
        a.jcc(kAbove, tested);
    }
}

void FormWriter::SettledWriteBack(int32_t count, int32_t blockStart, uint32_t pc, std::optional<KnownT> known) {
    SettleAtPassStart();
    if (known) SetKnownT(*known);
    WriteBack(count, blockStart, pc);
}

// Hands settle the count in eax: the register less a constant known now, or less edi at run time.
// The call overwrites eax.
void FormWriter::SettleUpTo(int reg, std::optional<int32_t> less) {
    if (less) {
        a.lea(eax, Gp64(reg) - *less);
    } else {
        a.mov(eax, Operand(Gp32(reg)));
        a.sub(eax, edi);
    }
    a.call(settle);
}

void FormWriter::SettleAtPassStart() {
    if (!GrantsSteps()) return;
    a.call(settleAtPassStart);
}

// Two ways into one subroutine: the first works out the count in eax and falls through into the
// second, whose callers bring their own. The depth of 8 allows for the return address that the
// call pushed.
void FormWriter::BindSettle() {
    a.Bind(settleAtPassStart);
    PassStartInto(kRax, 8);
    a.Bind(settle);
}

void FormWriter::LoadKeptAfterCall(int32_t count) {
    LoadKept();
    RunBoundaryNext(count);
}

// Moves the limit back to the present count and leaves no remainder, so that the next boundary
// finds its run used up. Limit 120 with 20 left becomes limit 100 with 0 left; the count stays
// 100.
void FormWriter::RunBoundaryNext(int32_t, uint8_t depth) {
    PassStartInto(kRcx, depth);
    a.mov(dword[rsp + (8 + depth)], ecx);
    a.xor_(Gp32(kInstructionsLeft), Gp32(kInstructionsLeft));
}

Place FormWriter::PlaceOf(uint8_t offset) const {
    for (int i = 0; i < int(kept.size()); ++i)
        if (kept[i] == offset) return In(keptRegisters[i]);
    return Field(offset);
}

void FormWriter::LoadKept() {
    MoveLiveKept(kLoad);
    if (IsWorkRamInRdi()) a.mov(Gp64(kWorkRam), OperandOf(Field(kWorkRamHigh), Width::k64));
    LoadStoreMap();
    // With all ones a block's length is subtracted without a borrow, so CountTakenStep sees no
    // step fall due.
    if (TakesStepsAtOnce()) a.mov(Gp32(kInstructionsToStep), 0xFFFFFFFFu);  // no step granted
}

// Moves all 64 bits, since the registers hold the host's own values here and not 32-bit CPU
// fields. A register with no borrowed field (0) is passed over.
void FormWriter::BorrowHostRegisters(Transfer transfer) {
    for (size_t i = 0; i < kept.size(); ++i)
        if (const uint8_t field = BorrowedFieldOf(keptRegisters[i])) MoveField(transfer, Gp64(keptRegisters[i]), field);
}

void FormWriter::MoveField(Transfer transfer, Gp reg, uint8_t offset) {
    const Mem field{FieldAt(offset), reg.width};
    if (transfer == kSave) a.mov(field, reg);
    else a.mov(reg, field);
}

// The long displacement and the forced REX keep the instruction's length the same for small and
// large displacements.
void FormWriter::LeaFromRegister(int dst, int base, int32_t displacement) {
    a.lea(Gp32(dst), (Gp64(base) + displacement).Long().WithRex());
}

// The scale is a power of two: 2 multiplies the index by 4.
void FormWriter::LeaFromSum(int dst, int base, int index, int32_t displacement, bool isWide, int scale) {
    a.lea(isWide ? Gp64(dst) : Gp32(dst), (Gp64(base) + Gp64(index) * (1 << scale) + displacement).Long().WithRex());
}

// The depth is the number of bytes pushed since the slots were laid out; a wrong one reads another
// slot.
void FormWriter::PassStartInto(int reg, uint8_t depth) {
    a.mov(Gp32(reg), dword[rsp + (8 + depth)]);
    a.sub(Gp32(reg), Gp32(kInstructionsLeft));
}

void FormWriter::WriteBack(int32_t count, int32_t blockStart, uint32_t pc) {
    WriteBackWithCount(count, blockStart);
    StoreImmediate(kPc, pc);
}

// Both fields are offsets from the pass's start: from 100, a count of 6 and a block start of -4
// store cycles 106 and block start 96. Overwrites eax and needs kInstructionsLeft still intact.
void FormWriter::WriteBackWithCount(int32_t count, int32_t blockStart) {
    WriteBackKept();
    PassStartInto(kRax);
    a.mov(OperandOf(Field(kCycles)), eax);
    if (count) a.add(OperandOf(Field(kCycles)), int32_t(count));
    a.mov(OperandOf(Field(kBlockStart)), eax);
    if (blockStart) a.add(OperandOf(Field(kBlockStart)), int32_t(blockStart));
}

// The live fields must be stored before the host's values return, because both use the same
// registers. After this the kept registers no longer hold CPU state until LoadKept runs again.
void FormWriter::WriteBackKept() {
    MoveLiveKept(kSave);
    StoreMaclCopy();
    BorrowHostRegisters(kLoad);
}

void FormWriter::MoveLiveKept(Transfer transfer) {
    for (size_t i = 0; i < kept.size(); ++i)
        if (LiveKept() >> i & 1) MoveField(transfer, Gp32(keptRegisters[i]), kept[i]);
}

// The places in the template count from its own start, so each is moved by the piece's offset
// before it is noted as an 8-byte address.
void FormWriter::Piece(const Sh2Template& piece, uint32_t word) {
    const size_t at = a.bytes.size();
    a.bytes.resize(at + piece.Length());
    CopyPatchedTemplate(piece, word, a.bytes.data() + at, recompiler.highRamLookup.get());
    for (int i = 0; i < piece.lookupPlaceCount; ++i) a.NoteAddressAt(uint32_t(at + piece.lookupPlaces[i]), 8);
}

// The chain holds the address of the lookup's entry, not of a block, so the target can change
// without patching this code. The pc goes in twice, the second time for the deadline's way out.
void FormWriter::Chain(uint32_t pc, bool selfLinks) {
    const size_t at = a.bytes.size();
    Piece(GluePiece(Sh2Glue::ChainTo, true));
    CompiledBlock** entry = recompiler.LookupEntry(pc);
    std::memcpy(&a.bytes[at + kSh2ChainEntryPlace], &entry, sizeof entry);
    a.NoteAddressAt(uint32_t(at + kSh2ChainEntryPlace), sizeof entry);
    std::memcpy(&a.bytes[at + kSh2ChainPcPlace], &pc, sizeof pc);
    std::memcpy(&a.bytes[at + kSh2ChainDeadlinePcPlace], &pc, sizeof pc);
    if (!selfLinks || pc != slot->StartAddress()) return;
    const int32_t link = int32_t(at + kSh2ChainLinkPlace);
    // A jump counts from the end of its four-byte displacement and lands just past the block
    // prologue, which must therefore stand at offset 0. With a prologue of 32 bytes and the link
    // at 200 it is 32 - 204 = -172.
    const int32_t displacement = int32_t(GluePiece(Sh2Glue::BlockPrologue, true).Length()) - (link + 4);
    std::memcpy(&a.bytes[size_t(link)], &displacement, sizeof displacement);
}

// Calls through a pooled 8-byte address, which reaches code at any distance; calls to the same
// entry share one pool item. The CPU pointer in rbx is passed in the register given.
void FormWriter::Call(const void* entry, int cpuArgument) {
    a.mov(Gp64(cpuArgument), rbx);
    const uint64_t address = reinterpret_cast<uint64_t>(entry);
    auto pooled = std::find_if(pool.begin(), pool.end(), [&](const auto& item) { return item.first == address; });
    if (pooled == pool.end()) pooled = pool.insert(pool.end(), {address, a.NewLabel()});
    a.call(qword[RipTo(pooled->second)]);
}

void FormWriter::InterruptTest(uint32_t index, MemoryState& memory) {
    ForgetRaxAndRcx();  // its slow way comes back with eax and ecx changed
    a.cmp(OperandOf(Field(kPending)), int32_t(0));
    const int slow = a.NewLabel(), back = a.NewLabel();
    a.jcc(kNotEqual, slow);
    a.Bind(back);
    // The count restarts from the old first index: with first 3 and index 7 it is 4. The slow way
    // keeps its own copy, since it is written later, when the caller's state has moved on.
    memory = {AddressOf(index), index - memory.first, memory.first};
    const MemoryState at = memory;
    slowWays.push_back([this, slow, back, at, state = StateForSlowWay()] {
        a.Bind(slow);
        ResumeStateOfSlowWay(state);
        TakeInterrupt(Sh2Glue::InterruptTestGlue, at.count, at.pc, back, {});
    });
}

void FormWriter::EndTest(uint32_t count, uint32_t pc) {
    ForgetRaxAndRcx();
    a.cmp(OperandOf(Field(kPending)), int32_t(0));
    const int slow = a.NewLabel(), back = a.NewLabel();
    a.jcc(kNotEqual, slow);
    a.Bind(back);
    slowWays.push_back([this, slow, back, count, pc, state = StateForSlowWay()] {
        a.Bind(slow);
        ResumeStateOfSlowWay(state);
        TakeInterrupt(Sh2Glue::EndInterruptTest, count, pc, back, kGoesOn);
    });
}

// A pending value not above SR's low byte goes straight back with nothing but eax changed.
// Otherwise timer and registers are written out before the glue runs and reloaded after it, as it
// may change the CPU's fields.
void FormWriter::TakeInterrupt(Sh2Glue glue, uint32_t count, uint32_t pc, int back, std::optional<KnownT> known) {
    a.movzx(eax, byte[FieldAt(kSr)]);
    a.cmp(OperandOf(Field(kPending)), eax);
    a.jcc(kBelowOrEqual, back);
    SettledWriteBack(int32_t(count), 0, pc, known);
    Piece(GluePiece(glue, true));
    LoadKeptAfterCall(int32_t(count));
    a.jmp(back);
}

void FormWriter::LoadStoreMap() {
    if (!IsStoreMapInRsi()) return;
    a.movabsAddress(rsi, reinterpret_cast<uint64_t>(HighRamStoreMap(recompiler.highRamLookup.get())));
}

// Leaves the equal flag set while the lookup still names this slot for its start address.
// Overwrites rax and rcx.
void FormWriter::CompareOwnEntry() {
    a.movabsAddress(rax, reinterpret_cast<uint64_t>(recompiler.LookupEntry(slot->StartAddress())));
    a.mov(rax, qword[rax]);
    a.lea(rcx, RipTo(slotStart));
    a.cmp(rax, rcx);
}

// Stores the pass's start as the cycles and the block just run as the block start: count 100 and
// length 6 give 94. The glue may move the cycles, so limit and remainder are set afresh, as at
// entry.
void FormWriter::DeadlineOut(uint32_t blockLength, uint32_t pc, int boundary) {
    WriteBack(0, -int32_t(blockLength), pc);
    Piece(GluePiece(Sh2Glue::LoopDeadline, true));
    a.mov(eax, OperandOf(Field(kCycles)));
    a.mov(dword[rsp + 8], eax);
    a.xor_(Gp32(kInstructionsLeft), Gp32(kInstructionsLeft));
    LoadKept();
    a.jmp(boundary);
}
}  // namespace loop_writing
