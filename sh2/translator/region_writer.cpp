// The region (a loop whose BF and BT branch inside it): its blocks and the ways between them.
#include "sh2/translator/region_writer.h"

namespace loop_writing {

bool RegionWriter::WriteRegion() {
    Prologue();
    const int dropped = a.NewLabel();
    GuardJumps(dropped);
    EnterAndWriteBlocks(dropped);
    return Finish();
}

size_t RegionWriter::BlockAt(uint32_t first) const {
    const int block = BlockStartingAt(start + 2 * first);
    return block < 0 ? 0 : size_t(block);
}

void RegionWriter::Block(RegionBlock block) {
    int lastT = -1;
    ForgetHostValues();  // entered from the other blocks' ends
    bool isTested = false;
    // A BF/S or BT/S ends the block before its slot, which each way runs once T has
    // decided the branch (the slot may set T for the block after it).
    const uint32_t branchAt = BranchOf(block);
    const bool isDelayed = branchAt != block.last;
    for (uint32_t i = block.first; i < branchAt; ++i) {
        MemoryState memory = StateAt(block, i);
        lastT = Instruction(i, memory);
        if (isTested || Sh2InstructionOfWord(words[i]).kind != kSh2KindPlain) continue;
        InterruptTest(i, memory);
        isTested = true;
        lastT = -1;  // the test's compare leaves other flags
    }
    const uint32_t word = words[branchAt];
    Condition isT = kNotEqual;
    if (lastT >= 0) isT = Condition(lastT);
    else a.test(Gp32(kT), Gp32(kT));
    const Sh2Op op = Sh2OpOf(word);
    const Condition taken = op == Sh2Op::Bf || op == Sh2Op::BfS ? Condition(isT ^ 1) : isT;
    const uint32_t blockLength = block.last - block.first + 1;
    // A block without a plain instruction tests at its end, as its own does.
    const bool testsAtEnd = !isTested;
    const auto slot = [this, block, isDelayed] {
        if (!isDelayed) return;
        ForgetHostValues();  // each way's copy follows the branch
        MemoryState memory = StateAt(block, block.last);
        Instruction(block.last, memory);
    };
    if (block.last == length - 1) {
        const int out = a.NewLabel();
        a.jcc(Condition(taken ^ 1), out);
        slot();
        WayOn(blockLength, 0, testsAtEnd);
        slowWays.push_back([this, out, blockLength, testsAtEnd, slot] {
            // The way on past the loop (the block not counted in r15 yet).
            a.Bind(out);
            slot();
            SettledWriteBack(int32_t(blockLength), 0, start + 2 * length);
            if (testsAtEnd) Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
            Chain(start + 2 * length);
        });
        return;
    }
    const int takenWay = a.NewLabel();
    a.jcc(taken, takenWay);
    slot();
    WayOn(blockLength, BlockAt(block.last + 1), testsAtEnd);
    a.Bind(takenWay);
    slot();
    WayOn(blockLength, BlockAt((Target8(word, start + 2 * branchAt) - start) / 2), testsAtEnd);
}

void RegionWriter::WayOn(uint32_t blockLength, size_t next, bool testsAtEnd) {
    if (testsAtEnd) EndTest(blockLength, start + 2 * regionBlocks[next].first);
    const int boundary = a.NewLabel();
    a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
    a.jcc(kBelowOrEqual, boundary);
    CountTakenStep(blockLength);
    a.jmp(blockLabels[next]);
    slowWays.push_back([this, boundary, blockLength, next] {
        const int reached = a.NewLabel();
        a.Bind(boundary);
        PassStartInto(kRdx);
        SettleUpTo(kRdx, int32_t(blockLength));
        CompareWithStepOrDeadline();
        a.jcc(kAboveOrEqual, reached);
        GoOnToDeadline();
        a.jmp(blockLabels[next]);
        a.Bind(reached);
        a.call(quietStep);
        a.jcc(kNotEqual, blockLabels[next]);
        DeadlineOut(blockLength, start + 2 * regionBlocks[next].first, boundary);
    });
}

void RegionWriter::Subroutines() {
    SettleRegion();
    RegionQuietStep();
}

void RegionWriter::BorrowHostRegisters(Transfer transfer) {
    FormWriter::BorrowHostRegisters(transfer);
    MoveField(transfer, Gp64(kStepsTaken), BorrowedFieldOf(kStepsTaken));
}

}  // namespace loop_writing
