#pragma once

// The writer of the loop of one block (loop_writer.cpp); ARCHITECTURE.md, "Where the loop
// translator's code is", describes the form.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

// The loop of one block (loop_writer.cpp).
class LoopWriter final : public FormWriter {
public:
    LoopWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words)
        : FormWriter(recompiler, slot, words, {}, {},
                     {kKeptRegisters, kKeptCount, Ranking::kPass, PassWords(words, EndsInDelayedBranch(words))},
                     Steps::kGranted, slot->StartAddress()) {}
    // With `twoPassesAtOnce`, the passes after the first run two at a time.
    bool Write(bool twoPassesAtOnce = false);

private:
    std::string Form() const override { return isTwoPassesAtOnce ? "loop, two passes at once" : "loop"; }
    void Subroutines() override { Settle(); }
    bool IsStoreMapInRsi() const override { return hasStores; }
    // The hooks of MACL kept as a copy (ProductCopyOf).
    bool SettleProductCopyAt(uint32_t index) override;
    bool MultipliesIntoProductCopy(const Operands& operands, uint32_t index) override;
    int StateForSlowWay() const override { return maclCopy; }
    void ResumeStateOfSlowWay(int state) override { maclCopy = state; }
    // MACL into the register file from the register that keeps its copy, where one does.
    void StoreMaclCopy() override;
    // The passes after the first leave the interrupt test out (isTestLeftOut): the slow way of
    // an access at or before the test goes on at the same place in the first pass's code, so
    // that what its call raised is tested where the chained run tests it.
    int ResumeOf(int back) override;
    // In the passes after the first, where the branch alone reads the T that the last
    // instruction sets (isTOnlyAtEnd), the flags decide the branch and T is not set: its value
    // is known wherever the loop goes on or leaves (SetKnownT).
    bool LeavesTUnset(uint32_t index) const override;
    // T set to `known` where the passes after the first leave it unset (isTOnlyAtEnd).
    void SetKnownT(KnownT known) override;

    // One pass: the body, then the branch out to `notTaken` (a BRA loop has none: its pass ends
    // with the slot).
    void Pass(int notTaken);
    // The timer's step that a chain's blocks count themselves (TimerStepAtEntry in
    // templates.S), with the count in edx: when the deadline is not 0, the count is below the
    // frame loop's next event, the step is due there (timerNext) and the timer's grant has a
    // step left, the step is counted against it, the next one noted, and the deadline moves
    // on to the nearer of the next step and the event; then on at `again`. Else on past this
    // code, with nothing changed. Touches eax, ecx and esi.
    //
    // Every pass is `length` instructions long, so after this step the timer steps at the end
    // of every `period`-th pass, period = the divider rounded up to whole passes, until the
    // event or the last granted step. At the dividers a program selects the loop takes all of
    // those steps at once instead of one: it notes the step's count in timerCycles and the
    // period at [rsp + 12], and sets timerNext and the deadline where the step path would
    // stand after the last of them. Settle counts the steps that came due against the grant before anything
    // but the loop can look at the timer.
    void QuietTimerStep(int again);
    // The subroutine that counts the steps taken at once that came due by the count in eax
    // (see QuietTimerStep): those at counts up to it, each against the timer's grant as the
    // step path counts it (the step's count noted), with the deadline moved on as after the
    // last of them; then none are taken at once any more. Nothing when none are. Touches eax.
    void Settle();
    // The register (by number) that the STS MACL right after the MUL.L at `index` copies MACL
    // into, where the product may go there straight and MACL stay its copy: in a loop of one
    // block, with that register kept and MACL not, and no interrupt test between the two
    // (the first pass tests after the first plain instruction); -1 elsewhere.
    int ProductCopyOf(uint32_t index) const;
    // The first plain instruction before the branch, `length` where none is.
    uint32_t FirstPlain() const;
    // Whether only the instruction right before the branch sets T and nothing before the
    // branch reads it (that instruction not the first plain one, which the test follows).
    bool IsTOnlyAtEnd() const;

    const bool isDelayed = EndsInDelayedBranch(words);  // ends in BRA, BF/S or BT/S and its slot, else in BF or BT
    const uint32_t branch = isDelayed ? length - 2 : length - 1;  // the branch back's index
    // Whether the pass stores (its last word, the branch back or a slot, touches no memory).
    const bool hasStores = std::any_of(words.begin(), words.end() - 1,
                                       [](uint32_t word) { return Sh2InstructionOfWord(word).NeedsCycles(); });
    // The first plain instruction (where the interrupt test is), `length` when none is.
    const uint32_t firstPlain = FirstPlain();
    const bool isTOnlyAtEnd = IsTOnlyAtEnd();
    const bool isBranchOnTClear = Sh2OpOf(words[branch]) == Sh2Op::Bf || Sh2OpOf(words[branch]) == Sh2Op::BfS;
    const bool isBra = Sh2OpOf(words[length - 2]) == Sh2Op::Bra;  // ends in BRA and its slot, never leaving
    // Without a plain instruction the pass tests at its end, as its block does, unless it
    // ends with a transfer in a BRA's slot.
    const bool testsAtEnd =
        firstPlain == length && !(isDelayed && Sh2InstructionOfWord(words.back()).kind == kSh2KindSystemTransfer);
    int head = -1;  // the passes after the first
    bool isTwoPassesAtOnce = false;
    // While the passes after the first are written: they leave the interrupt test out.
    bool isTestLeftOut = false;
    bool isFirstPass = false;           // while the first pass is written
    std::vector<int> firstPassResumes;  // by instruction: where its access's slow way goes on in the first pass
    // The loop keeps MACL as the copy that STS MACL makes of it right after a MUL.L
    // (ProductCopyOf): the register (by number) whose host register holds MACL's value while
    // the register file's may be older, -1 while the register file holds it. The register
    // file gets it with every write-back, at each boundary and before the copy is written.
    int maclCopy = -1;
    uint32_t productCopyAt = length;  // the STS MACL of such a copy, `length` for none
};

}  // namespace loop_writing
