#pragma once

// The writer of the kept block and the kept run (kept_block_writer.cpp); ARCHITECTURE.md, "Where
// the loop translator's code is", describes the form.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

// The kept block and the kept run (kept_block_writer.cpp), `exit` its first block's.
class KeptBlockWriter final : public FormWriter {
public:
    KeptBlockWriter(Sh2Recompiler& recompiler, CompiledBlock* slot, const std::vector<uint32_t>& words,
                    std::vector<Sh2KeptBlockPart> runParts, std::vector<RegionBlock> blocks,
                    const std::vector<bool>& isFiled)
        : FormWriter(recompiler, slot, words, std::move(blocks), isFiled,
                     {kBlockKeptRegisters, kBlockKeptCount, Ranking::kBlock, words}, Steps::kNotGranted,
                     slot->StartAddress()),
          parts(std::move(runParts)) {}
    // The kept block, or the kept run of `blocks` with their exits in `runParts`, into the slot;
    // the register file's count is the run's end throughout, and each block's ways out take
    // back what lies past them. False where no register is used twice or it does not fit.
    bool WriteBlock();

private:
    std::string Form() const override {
        return std::string(regionBlocks.size() > 1 ? "kept run" : "kept block") + (hasStackRun ? ", stack run" : "");
    }
    // A kept run's count is its own: a block's start is that many instructions in.
    uint32_t CountStartOf(RegionBlock) const override { return 0; }
    // A loop always loads work RAM high's buffer; a block only where it reads or writes memory.
    bool IsWorkRamInRdi() const override { return touchesMemory; }
    bool ReadsOwnPc() const override { return true; }
    // A block keeps the count in the register file, where it adds its length at the entry:
    // the exit's test of it then waits on no store made late in the block.
    void Enter() override;
    // A block has no boundary: it gives back what the write-back before the call took from
    // its count, so that the register file holds the count at its end again.
    void RunBoundaryNext(int32_t count, uint8_t depth = 0) override;
    // The kept registers live (liveKept); a slow way finds them as its fast way left them.
    uint32_t LiveKept() const override { return liveKept; }
    int StateForSlowWay() const override { return int(liveKept); }
    void ResumeStateOfSlowWay(int state) override { liveKept = uint32_t(state); }
    // The kept registers, then the register file's count at the end taken back to `count`;
    // blockStart as the exit that entered it set it.
    void WriteBackWithCount(int32_t count, int32_t blockStart) override;
    // A kept block's instructions, `written` the kept registers written so far, `paired` the
    // second of a pair written as one.
    void KeptBlockBody(RegionBlock block, MemoryState& memory, uint32_t& written, uint32_t& paired);
    // At the end of a kept run's block that ends `end` instructions in, with a two-way exit
    // (blockExit): where the branch is taken, out of line, the registers of `written` into the
    // register file, the count at the block's end, and out as its exit goes that way.
    void WayOutIfTaken(uint32_t end, uint32_t written, bool selfLinks);

    // Bit k for kept[k] where the instruction at `index` uses its register as `use` says.
    uint32_t KeptUses(uint32_t index, Sh2Use use) const;
    // The kept registers of `written` (bit k for kept[k]) into the register file.
    void StoreWritten(uint32_t written);
    // The register file's count taken back from the run's end to `end` instructions in.
    void CountBackTo(uint32_t end);
    // The way on from the end of a kept run's block into block `p` as the chained run goes
    // into that block's own code: past its guard (and the first time, where it was not filed
    // when the run was translated, its check), the count at its start against the deadline,
    // blockStart, and the timer's step at its entry. Wherever the copy may not run or the
    // deadline is reached, out of line, the registers into the register file and on into the
    // block through its lookup (ChainTo), as the way on from the block before would go.
    void WayIntoBlock(size_t p, MemoryState& memory, uint32_t written);
    // A push or pop of a long through a register (its base): MOV.L Rm,@-Rn and STS.L PR,@-Rn,
    // MOV.L @Rm+,Rn and LDS.L @Rm+,PR, but for those of the base itself; base -1 for any other.
    struct StackAccess {
        int base = -1;
        bool isPush = false;
    };
    static StackAccess StackAccessOf(uint32_t word);
    // How many pushes, or pops, through one base follow one another from `index` on before the
    // block's branch: at most 8, whose 32 bytes one test and four compares of the store map cover.
    uint32_t StackRunAt(uint32_t index) const;
    // The `run` pushes or pops from `index` on: where all their longs lie in work RAM high in
    // place (and for pushes no block starts in them), one test of their span and the accesses
    // in a row, the base moved once; else each on its own, as Instruction writes it, with
    // `written` told of each (the slow ways of those after it keep what it wrote).
    void StackRun(uint32_t index, uint32_t run, MemoryState& memory, const std::function<void(uint32_t)>& written);

    // A computed way out (RTS, JMP, JSR, BRAF, BSRF) at `index`, before its slot runs: PR for
    // JSR and BSRF, as their templates set it (SET_PENDING), and where the slot writes the
    // register that holds the target, the target into the pending word's address half, which
    // nothing else reads in a kept block (ComputedExit reads it back).
    void PendingBranch(uint32_t index, MemoryState& memory);
    // `reg` = the target of the computed way out at `index`, from PR or its register.
    void TargetInto(int reg, uint32_t index);
    // The way out past the slot of the computed way out at `index`, as BranchExit makes it with
    // its branch pending: the target in edi, then below the deadline on into the block that
    // work RAM high's lookup names for it, past its prologue, with the count noted in
    // blockStart. Anything else (the deadline reached, another memory or a mirror, no block
    // there) sets PC = the target and goes through the epilogue, which makes the same tests
    // from it.
    void ComputedExit(uint32_t index);
    // A kept run's block's place in memory.
    uint32_t AddressOf(uint32_t index) const override;

    const Sh2KeptBlockExit* blockExit = nullptr;  // the exit of the block being written
    uint32_t branch = 0;  // the branch of the block being written (BranchOf)
    // Whether a block of the run stores, its slot among them.
    const bool hasStores =
        std::any_of(words.begin(), words.end(), [](uint32_t word) { return Sh2InstructionOfWord(word).NeedsCycles(); });
    // Whether the block reads or writes memory, through work RAM high's buffer or not.
    const bool touchesMemory =
        std::any_of(words.begin(), words.end(), [](uint32_t word) { return Sh2InstructionOfWord(word).HasAccess(); });
    const std::vector<Sh2KeptBlockPart> parts;  // a kept run's blocks' exits, in order
    bool isTargetStashed = false;         // the computed target, in the pending word (PendingBranch)
    // Bit k: kept[k] holds its SH-2 register, not before it is loaded or written: those the
    // block reads before it writes them are loaded at its entry, the others once written.
    uint32_t liveKept = 0;
    bool hasStackRun = false;             // for Form
};

}  // namespace loop_writing
