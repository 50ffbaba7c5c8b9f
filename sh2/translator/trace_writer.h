#pragma once

// The writer of the trace and its selects (trace_writer.cpp, select_writer.cpp); ARCHITECTURE.md,
// "Where the loop translator's code is", describes the form.
#include "sh2/translator/form_writer.h"

#include <unordered_map>

namespace loop_writing {

// The trace, and its selects (trace_writer.cpp, select_writer.cpp), whose words may start at
// `origin`, before the slot's start.
class TraceWriter final : public FormWriter {
public:
    TraceWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
                std::vector<RegionBlock> blocks, const std::vector<bool>& isFiled, uint32_t origin)
        : FormWriter(recompiler, slot, words, std::move(blocks), isFiled,
                     recompiler.countsTimerSteps
                         ? Keeping{kSteppingTraceKeptRegisters, kSteppingTraceKeptCount, Ranking::kTrace, words}
                         : Keeping{kTraceKeptRegisters, kTraceKeptCount, Ranking::kTrace, words},
                     recompiler.countsTimerSteps ? Steps::kTakenAtOnce : Steps::kNotGranted, origin) {}
    // The trace of `blocks` into the slot, its JSRs going on inside while their register holds
    // the target of `calls`, its RTS while PR holds one of `returnAddresses`; its guards in a
    // subroutine that also runs at the first block end after a call out. False where it does
    // not fit.
    bool WriteTrace();

    // A trace's JSR (its index) whose block loaded its register from a literal, or left the
    // register as the trace's entry found it, and the literal's or the register's value when
    // the trace was translated.
    struct KnownCall {
        uint32_t at, target;
    };
    // Where a trace's RTS goes on inside it while PR holds it: any of `returnAddresses`.
    std::vector<uint32_t> returnAddresses;
    // The trace's JSRs that go on inside it while their register holds the target.
    std::vector<KnownCall> calls;

private:
    std::string Form() const override { return hasSelect ? "trace, select" : "trace"; }
    void Subroutines() override;
    int WriteBlockOf(size_t b) override {
        TraceBlock(regionBlocks[b], b);
        return std::exchange(chosenNext, -1);
    }
    void WriteAfterBlocks() override {
        for (const auto& copy : testedCopies) copy();
    }
    bool HasTestedWayIn(size_t b) const override;
    void AfterEnterCall(int code, uint32_t address, int32_t count) override;
    bool IsAwaited(size_t b) const override { return isAwaitedBySelect[b]; }
    // A trace keeps an SH-2 register in rbp: it counts the steps taken in the frame word at
    // [rsp + 4].
    Operand StepsTakenAt(uint8_t depth) const override { return dword[rsp + (depth + 4)]; }
    bool ReadsOwnPc() const override { return true; }
    void TakeInterrupt(Sh2Glue glue, uint32_t count, uint32_t pc, int back, std::optional<KnownT>) override {
        TakeInTrace(glue, count, pc, back);
    }
    // A trace's guards are tested at the boundary after a call out.
    void RunBoundaryNext(int32_t count, uint8_t depth = 0) override;
    // A trace writes the kept registers back and loads them again through its subroutines
    // (TraceSubroutines), whose bodies are the shared parts' own.
    void WriteBackKept() override { a.call(writeBackCall); }
    void LoadKept() override { a.call(loadKeptCall); }
    // The write-back with the count and blockStart at the running block's start, then the
    // rest of them added.
    void WriteBackWithCount(int32_t count, int32_t blockStart) override {
        a.call(writeBackCountCall);
        if (count) a.add(OperandOf(Field(kCycles)), int32_t(count));
        if (blockStart) a.add(OperandOf(Field(kBlockStart)), int32_t(blockStart));
    }
    void LoadKeptAfterCall(int32_t) override { a.call(boundaryCall); }
    // In a select's arm, the registers it writes are the arm's host registers.
    Place PlaceOf(uint8_t offset) const override {
        if (armPlaces && offset < kSr && (*armPlaces)[offset / 4] >= 0) return In((*armPlaces)[offset / 4]);
        return FormWriter::PlaceOf(offset);
    }
    // A select's arms leave T unset: what they set is dead, the instructions after the join
    // setting it before they read it (PlanSelect).
    bool LeavesTUnset(uint32_t) const override { return armPlaces != nullptr; }
    // The loads after a select's join read in place: its tests found their offsets there
    // (SelectTests).
    bool IsTestedInPlace(uint32_t index) const override {
        return testedLoads && std::find(testedLoads->begin(), testedLoads->end(), index) != testedLoads->end();
    }
    int ResumeOf(int back) override;
    // The trace's guards subroutine: ZF set while every block after the first is the one filed
    // in its entry (as a region's guards, one jump each) and the trace's own entry names its
    // slot; ZF clear once one is not. Touches eax and ecx.
    void TraceGuards();
    // A trace's block's interrupt test: after its first plain instruction before its branch,
    // `length` where it has none (it tests at its end).
    uint32_t TestPointOf(RegionBlock block) const;
    // The instructions of a trace's block `block` up to its test point `testAt`, from its start.
    // Returns the condition whose flags hold T after the last, as Instruction does.
    int TracePrefix(RegionBlock block, uint32_t testAt, MemoryState& memory);
    // How the flags that `condition` reads as T are made again from r12, after a compare that
    // changed them: test r12d, r12d; cmp r12d, 1; bt r12d, 0; or not by one instruction.
    enum class FlagsOfT { kNone, kTest, kCompareWithOne, kBitTest };
    static FlagsOfT FlagsOfTFor(int condition);
    void MakeFlagsOfT(int condition);
    // One block of a trace (its last word a BF or BT, or the slot of BRA, BSR or RTS), and its
    // ways on.
    //
    // Within the trace only its calls out (memory routines, the interrupt take, the
    // deadline's way) change the pending field, and nothing in it changes SR's mask; each
    // leaves no instructions left, so that the block end after it goes through the arrival.
    // So a block entered from another's end without that arrival finds at its test what the
    // test before it found, nothing to take: a block with a plain instruction is written
    // twice up to its test point, the way in through the arrival and the trace's entry
    // (testedLabels) with the test, then on into the rest of the block, which the way in from
    // the other blocks' ends runs without the test. An access's slow way in the copy without
    // the test goes on in the copy with it (ResumeOf), so that what its call raised is tested
    // where the chained run tests it.
    void TraceBlock(RegionBlock block, size_t b);
    // A trace's block being written: where its branch is, what it has made so far (from
    // `first` on, whether the interrupt test is made, the condition of the last T set), its
    // branch's targets among the blocks, the T-setter that waits for a decision, and the
    // block written next.
    struct TracedBlock {
        RegionBlock block;
        uint32_t branchAt;
        bool isDelayed = false;
        uint32_t blockLength = 0;
        MemoryState memory{};
        uint32_t first = 0;
        bool isTested = false;
        int lastT = -1;
        uint32_t word = 0, at = 0;
        Sh2Op op{};
        int takenBlock = -1, notTakenBlock = -1;
        bool isDecided = false;
        int deferredT = -1;
        bool isSlotPaired = false;
        bool testsAtEnd = false;
        int next = -1;
    };
    // The block's instructions up to its test, in the copies without it and with it.
    void TraceTestedPrefix(TracedBlock& t, size_t b);
    // The instructions up to the branch.
    void TraceBody(TracedBlock& t);
    // The ways of a BF or BT that T decides at the block's end.
    void TraceTwoWays(const TracedBlock& t);
    // A delayed branch's slot and its way on; RTS and JSR through TraceComputedEnd.
    void TraceDelayedEnd(TracedBlock& t);
    void TraceComputedEnd(const TracedBlock& t, bool isTargetStashed);
    // The trace's return address where it has only one (which a select's RTS finds PR at), else 0.
    uint32_t ReturnAddress() const { return returnAddresses.size() == 1 ? returnAddresses[0] : 0; }
    // Whether PR holds the return address wherever the trace's blocks after the first run:
    // the first block ends in the trace's call (a BSR, or a JSR, which goes on inside only
    // where its register holds the known target) and nothing else in the blocks writes PR, so
    // that every way into them passed that call since the trace's entry (at the first block's
    // start), and nothing outside the trace that runs while it does (its calls out; an
    // interrupt's take leaves it) writes PR.
    bool IsPrAtReturn() const;
    // Whether the instruction at `index`, just before a decision's BF or BT, may wait for it:
    // a compare or test of registers that sets T and writes nothing else, where no block of the
    // trace starts at the branch (every way into the decision has just made it, so that making
    // it once more gives the same T).
    bool IsDeferrableT(uint32_t index) const;
    // The T-setter that waited for the decision (IsDeferrableT), made where T is needed.
    int MakeDeferredT(int index);
    int DecisionAt(uint32_t index);
    // The end of a block of `blockLength` instructions whose BF or BT at `branchAt` goes on into
    // the trace either way: the count, then the decision (shared by every block that ends
    // there), a select where one is made, else the branch on T.
    void TraceDecision(uint32_t blockLength, uint32_t branchAt, int takenBlock, int notTakenBlock, int deferredT);

    // A decision's branch on T (in r12) to its blocks in the trace, but none into `fallsInto`,
    // which the code after it falls into.
    void BranchOnT(Condition taken, int takenBlock, int notTakenBlock, int fallsInto);
    // One way of a select: the instructions from `address` up to `join` (0 until it is known),
    // each one a register instruction or BRA and its slot.
    struct Arm {
        std::vector<uint32_t> at;       // the addresses it passes, from `address` on, and the one it stops at
        std::vector<uint32_t> counted;  // the instructions made before each of them
        std::vector<uint32_t> indices;  // the instructions it makes, in order
        std::vector<uint32_t> costs;    // what each counts: a BRA's slot counts the BRA too
    };
    // Whether a select may make the instruction: one a kept loop takes that touches no memory,
    // reads no T, sets it only through its flags (SetT, which a select can leave out) and uses
    // no register but the general ones.
    bool IsSelectable(uint32_t index) const;
    Arm WalkArm(uint32_t address) const;

    // How a select is come to: `isPlanned` asks only for the count left that it needs, and
    // makes nothing; `counted`, the instructions of the way in's block that the select's
    // count takes with its ways'; `branchy`, where the branch goes on when it is not made: a
    // label the select binds after its code, or one given, bound elsewhere, which the ways
    // not made reach out of line, so that the select's way on is the block's last code and
    // falls into the block it goes on into where that one is written next.
    struct SelectEntry {
        bool isPlanned = false;
        int32_t counted = 0;
        int branchy = -1;
        int deferredT = -1;  // the T-setter that waited for the decision, which the select makes
    };
    // At the decision of the BF or BT at `branchAt`, the count made and T in r12: the select
    // where PlanSelect finds one, each way's writes into host registers of its own, then T's
    // picks of them and of the count, then the instructions after the join once, their branch
    // on into the trace; else on past this code. The caller tests that the deadline lies past
    // the ways: the count left needed, which the select returns (with the one it makes in its
    // way on where it makes one there), or 0 where it makes none.
    uint32_t Select(uint32_t branchAt, bool isBt, SelectEntry entry);
    // What a select finds before it writes anything (PlanSelect): its arms (not taken,
    // taken), where they join, what each makes before the join (its instructions, its block
    // ends' counts, the registers it writes, whether one sets T), the instructions from the
    // join to the branch at `end` and its way on, which way runs in place, the host registers
    // the other ways write, a way that only steps a register, and each way's count.
    struct SelectPlan {
        Arm arms[2];
        size_t joinIn[2] = {0, 0};
        uint32_t join = 0;
        std::vector<uint32_t> made[2];
        std::vector<uint32_t> blockEnds[2];
        uint32_t writes[2] = {0, 0};
        bool writesT = false;
        uint32_t joinIndex = 0, end = 0, endAt = 0, tailLength = 0;
        Sh2Op endOp{};
        uint32_t writtenBefore = 0;
        std::vector<uint32_t> loads;
        bool isTSeen = false, isTSetFirst = false, endsInRts = false;
        int onward = -1;
        int onwardBlock = -1;  // where the way on goes into a block's start
        int inPlace = -1, armWrites = 0, stepped = -1;
        uint32_t totals[2] = {0, 0};
    };
    // The host registers the ways write in, ecx last: where the ways leave it, it keeps the
    // offset of the last load tested.
    static constexpr int kArmRegisters[] = {kRdx, kRsi, kRcx};
    // False where no select is made there.
    bool PlanSelect(uint32_t branchAt, SelectPlan& plan);
    bool FindJoin(SelectPlan& plan) const;
    bool AreWaysFiled(const SelectPlan& plan);
    void MadeBeforeJoin(SelectPlan& plan) const;
    // Whether the instruction at `index` may follow the join, noted in the plan.
    bool TakesAfterJoin(SelectPlan& plan, uint32_t index) const;
    bool PlanTail(SelectPlan& plan);
    // The tests that nothing stops the ways, out to `notMade` where something would.
    void SelectTests(const SelectPlan& plan, int notMade);
    // Each way into the host registers of `places` (by SH-2 register, -1 for its own place),
    // each from what was known before the ways (`beforeWays`).
    void SelectWays(const SelectPlan& plan, const HostValues& beforeWays, std::array<int, 16> (&places)[2]);
    // T's pick of each register's value.
    void SelectPicks(const SelectPlan& plan, const std::array<int, 16> (&places)[2], bool isBt, bool isTInFlags,
                     Condition taken);
    // T's pick of the count, and the timer's steps of each way's blocks.
    void SelectCount(const SelectPlan& plan, bool isBt, int32_t counted, Condition taken);
    // The instructions after the join, and the way on.
    void SelectJoinOnward(const SelectPlan& plan, bool isInnerMade, bool isEnteredOutOfLine);
    // The block ends of a select's two ways, by the lengths of each way's blocks in order (not
    // taken, taken), counted as CountTakenStep counts them, T in r12 picking each one's
    // length. The way of fewer blocks starts with blocks of no instructions, which step
    // nothing. Touches eax.
    void CountTakenSteps(std::vector<uint32_t> (&lengths)[2], bool isBt);
    // Whether the first of the instructions at `indices` that uses Rr reads it (or none uses it).
    bool IsReadInArm(const std::vector<uint32_t>& indices, int r) const;
    // Whether a block of the trace ends at the BF or BT at `index` with a plain instruction
    // before it (so that its decision is written).
    bool EndsPlainBlock(uint32_t index) const;

    // The running block of `blockLength` instructions counted, its length in edi for the way
    // out through leaveTail.
    void LeaveAfter(uint32_t blockLength);
    // The end of a trace's block of `blockLength` instructions, on to `address`: into the
    // trace's block there, or out as the block's direct exit goes (only where the flags meet
    // `outIf`, when given).
    void TraceWay(uint32_t blockLength, uint32_t address, bool testsAtEnd, std::optional<Condition> outIf = {});
    // The way of a block end of `blockLength` instructions that found no instructions left, on
    // into the trace's block `next` through the trace's shared arrival: the length in edi, the
    // block's address in PC and its code in the scratch word.
    void ArriveAt(size_t next, uint32_t blockLength);
    // edi = `count`, PC = `pc` and the scratch word = where `back` lies, then on to `tail` (made a label
    // the first time), which the trace's ways of one kind share: the three in a record after
    // the jump, whose address the tail's way in (BindSharedTail) takes in rax: PC's word in
    // the trace's words, `back` from the record, the count, 16 bits each. Six bytes of record
    // where the stores would take 24: a trace has many such ways. (A call would carry the
    // address in fewer bytes, but one never returned from leaves the host's return
    // predictions one off for every return after it.)
    void JumpToSharedTail(uint32_t count, uint32_t pc, int back, int& tail);
    // The way in of a tail that JumpToSharedTail's ways go to: their record taken in, then on
    // into the tail's code, which follows.
    void BindSharedTail(int tail);
    // A trace's interrupt test's slow way through `glue` (InterruptTestGlue, EndInterruptTest)
    // with `count` instructions of the running block made and PC = `pc`, as the slow way of
    // InterruptTest or EndTest makes it, through a tail the trace's tests share: the count in
    // edi, PC in the register file, and where the tail goes on when nothing is above the mask
    // or nothing was taken in the scratch word.
    void TakeInTrace(Sh2Glue glue, uint32_t count, uint32_t pc, int back);
    // On where a trace's shared tail goes back to (JumpToSharedTail).
    void JumpBack() { a.jmp(qword[FieldAt(kTraceScratch)]); }
    void TakeTail(Sh2Glue glue, int tail);

    // A trace's shared subroutines and way out: the kept registers written back and loaded
    // again, and, with PC set and the running block's length in edi, the count and
    // blockStart as the block's exit leaves them, on as the epilogue goes (the deadline's
    // test, then the block at PC through its lookup).
    void TraceSubroutines();

    // The kept registers written back, the count at the end of the running block of edi
    // instructions (counted in r15) and blockStart at its start, as its exit leaves them.
    void WriteBackAtBlockEnd();

    int guards = -1;  // the guards subroutine (TraceGuards)
    // The subroutines that write the kept registers back and load them again, and the way out
    // (TraceSubroutines).
    int writeBackCall = -1, loadKeptCall = -1, leaveTail = -1;
    int writeBackCountCall = -1, boundaryCall = -1;  // the same with the count, and after a call out
    int interruptTakeTail = -1, endTakeTail = -1;  // where TakeInTrace goes on, once used
    int enterTail = -1, arrival = -1;  // the shared rest of EnterCheck's slow way, and ArriveAt's
    // By instruction, where a BF or BT there decides its way, its block counted (-1 until
    // asked for).
    std::vector<int> decisions;
    std::unordered_map<int, bool> isDecisionWritten;
    // While a select's arm is written: the host register that stands for each SH-2 register in
    // it (-1: its own place); null while none is.
    const std::array<int, 16>* armPlaces = nullptr;
    // While the instructions after a select's join are written: the loads among them, whose
    // offsets the select tested before its ways; null while none are.
    const std::vector<uint32_t>* testedLoads = nullptr;
    std::vector<bool> isAwaitedBySelect;  // a select waits for the block to be filed (Select)
    bool isSelectInSelect = false;  // a select made where another's way ends (Select)
    bool hasSelect = false;         // for Form
    int fallsInto = -1;  // the block whose code follows the way on being written, -1 for none
    // The block to write next, chosen by a select's way on in the one being written, -1 for none.
    int chosenNext = -1;
    // The copies of the blocks with their interrupt tests (TraceBlock), written after the blocks.
    std::vector<std::function<void()>> testedCopies;
    // While a block's copy without its interrupt test is written, isTestLeftOut, with the
    // instruction the test follows in leftOutTestAt; while the copy with it is, isFirstPass.
    bool isTestLeftOut = false;
    uint32_t leftOutTestAt = 0;
    bool isFirstPass = false;
    std::vector<int> firstPassResumes;  // by instruction: where its access's slow way goes on in the tested copy
};

}  // namespace loop_writing
