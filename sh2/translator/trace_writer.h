#pragma once

// The writer of the trace and its selects (trace_writer.cpp, select_writer.cpp); ARCHITECTURE.md,
// "Where the loop translator's code is", describes the form.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

// The trace, and its selects (trace_writer.cpp, select_writer.cpp), whose words may start at
// `origin`, before the slot's start.
class TraceWriter final : public FormWriter {
public:
    TraceWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
                std::vector<RegionBlock> blocks, uint32_t origin)
        : FormWriter(recompiler, slot, words, std::move(blocks),
                     recompiler.countsTimerSteps
                         ? Keeping{kSteppingTraceKeptRegisters, kSteppingTraceKeptCount, Ranking::kTrace}
                         : Keeping{kTraceKeptRegisters, kTraceKeptCount, Ranking::kTrace},
                     recompiler.countsTimerSteps, origin) {}
    // A trace: the blocks that the chained run goes through from the trace's start, each run
    // as TranslateBlock's block of the same start runs it (the interrupt test at its first plain
    // instruction, or at its end without one; the count against the deadline at its end, a
    // reached deadline through the same test as a way out), on into the next as a chain goes:
    // through BF and BT either way, BRA and BSR (PR set) to their targets, JSR (PR set) while
    // its register holds the target of `calls`, and RTS, while PR holds one of
    // `returnAddresses`, to the block there. Any other way (RTS with PR elsewhere, JSR with its
    // register elsewhere, a block that is not the trace's) leaves as its block's exit does. Its copies of the blocks
    // after the first are guarded as a region's are, through a subroutine that also runs at
    // the first block end after a call out: a store through a memory routine that cleared the
    // entry of one of the trace's blocks, its own among them, ends the trace at the end of the
    // running block, on into the next through its lookup.
    bool WriteTrace(const std::vector<bool>& isFiled);

private:
    std::string Form() const override { return "trace"; }
    void Subroutines() override;
    void WriteBlockOf(size_t b) override { TraceBlock(regionBlocks[b], b); }
    bool HasTestedWayIn(size_t b, const std::vector<bool>& isFiled) const override;
    void AfterEnterCall(int code, uint32_t address, int32_t count) override;
    bool IsAwaited(size_t b) const override { return isAwaitedBySelect[b]; }
    bool GrantsSteps() const override { return takesSteps; }
    bool TakesStepsAtOnce() const override { return takesSteps; }
    // A trace keeps an SH-2 register in rbp: it counts the steps taken in the frame word at
    // [rsp + 4].
    void ClearStepsTaken(uint8_t depth = 0) override { a.mov(dword[rsp + (depth + 4)], Imm32{0}); }
    void CountStepTaken() override { a.adc(dword[rsp + 4], 0); }
    void TestStepsTaken(uint8_t depth) override { a.cmp(dword[rsp + (depth + 4)], 0); }
    void AddStepsTakenToMade(uint8_t depth) override {
        a.mov(eax, dword[rsp + (depth + 4)]);
        a.add(OperandOf(Field(kTimerStepsMade)), eax);
    }
    bool ReadsOwnPc() const override { return true; }
    void TakeInterrupt(Sh2Glue glue, uint32_t count, uint32_t pc, int back, std::optional<KnownT>) override {
        TakeInTrace(glue, count, pc, back);
    }
    // A trace's guards are tested at the boundary after a call out.
    void RunBoundaryNext(int32_t count, uint8_t depth = 0) override;
    int ResumeOf(int back) override;
};

}  // namespace loop_writing
