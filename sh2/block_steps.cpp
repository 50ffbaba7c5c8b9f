#include "sh2/block_steps.h"

#include <algorithm>
#include <array>

#include "sh2/block_cache.h"
#include "sh2/block_translator.h"
#include "sh2/generated_code_entries.h"
#include "sh2/instruction_table.h"
#include "sh2/interpreter_handlers.h"
#include "sh2/memory_routines.h"
#include "sh2/sh2_processor.h"
#include "sh2/template_table.h"
#include "sh2/work_ram_high.h"

namespace {

// Generated code's interrupt test: a waiting level above SR's low byte is taken, returning
// past the instruction at `returnPast`; PC is left as it was when nothing is taken.
bool TakesInterrupt(Sh2Processor& cpu, uint32_t returnPast) {
    if (cpu.pending == 0 || cpu.pending <= (cpu.SR & 0xFF)) return false;
    const uint32_t pc = cpu.PC;
    cpu.PC = returnPast;
    if (Sh2TakePendingInterrupt(&cpu) != 0) return true;
    cpu.PC = pc;
    return false;
}

// One instruction on its handler, counted. A saturating MAC.W marks MACH's bit 0, as the
// recompiled engine's template does.
void Run(Sh2Processor& cpu, uint32_t word, const Sh2Instruction& instruction) {
    if (instruction.op == Sh2Op::MacW) {
        if (sh2_handler::MacWSaturates(&cpu, word)) cpu.MACH |= 1;
    } else {
        instruction.handler(&cpu, word);
    }
    ++cpu.cycles;
}

// An invalid word: one instruction, with the interrupt test, and the block ends past it.
// False when it took an interrupt (the block left there).
bool SkipInvalidWord(Sh2Processor& cpu, uint32_t at) {
    cpu.invalidWordMet();
    ++cpu.cycles;
    cpu.PC = at + 2;
    return !TakesInterrupt(cpu, at);
}

// SLEEP counts itself, takes a waiting interrupt (returning past itself) and leaves the
// block; without one PC stays on it, so the next block sleeps again. False: the block left.
bool Sleep(Sh2Processor& cpu, uint32_t at) {
    ++cpu.cycles;
    cpu.PC = at;
    TakesInterrupt(cpu, at);
    return false;
}

// The measures a block's end is found by, made once, as the translator measures: the code
// limit, the measure below which every instruction still finds its room (so that only long
// blocks ask each one's), and the rooms of the pieces a block is measured by.
struct BlockMeasures {
    uint32_t limit = BlockCodeLimit();
    uint32_t roomForAny = [] {
        uint32_t largest = 0;
        for (uint32_t word = 0; word < 0x10000; ++word) largest = std::max(largest, BlockRoomFor(word));
        return kBlockCodeSize - largest;
    }();
    uint32_t prologue = Sh2GlueRoom(Sh2Glue::BlockPrologue);
    uint32_t firstGlue = Sh2GlueRoom(Sh2Glue::FirstInstructionGlue);
    uint32_t glue = Sh2GlueRoom(Sh2Glue::InstructionGlue);
    std::array<uint32_t, kSh2TemplateCount> templates = [] {
        std::array<uint32_t, kSh2TemplateCount> rooms{};
        for (int record = 0; record < kSh2TemplateCount; ++record) rooms[size_t(record)] = Sh2TemplateRoom(record);
        return rooms;
    }();
};
const BlockMeasures& Measures() {
    static const BlockMeasures measures;
    return measures;
}

// The translator's word read, with work RAM high's words read in place.
uint32_t WordAt(Sh2Processor& cpu, uint32_t address) {
    if (IsWorkRamHighInPlaceAddress(address, kSizeWord))
        return ReadBigEndian16(cpu.bus->WorkRamHigh() + (address & 0xFFFFFF));
    return Sh2ReadWord(address, &cpu) & 0xFFFF;
}

class BlockStepper {
public:
    explicit BlockStepper(Sh2Processor& cpu) : cpu(cpu) {}

    // True when the block went on at its end, false when it left early.
    bool Step() {
        while (measure < measures.limit) {
            const uint32_t at = cpu.PC;
            const uint32_t word = WordAt(cpu, at);
            if (measure > measures.roomForAny && BlockRoomFor(word) > kBlockCodeSize - measure) break;
            const Sh2Instruction& instruction = Sh2InstructionOfWord(word);
            if (instruction.op == Sh2Op::None) return SkipInvalidWord(cpu, at);
            if (instruction.op == Sh2Op::Sleep) return Sleep(cpu, at);
            lastKind = instruction.kind;
            Run(cpu, word, instruction);
            measure += measures.templates[size_t(instruction.op)];
            if (instruction.kind == kSh2KindPlain && !isTested) {
                isTested = true;
                measure += measures.firstGlue;
                if (TakesInterrupt(cpu, at)) return false;
                continue;
            }
            measure += measures.glue;
            if (instruction.kind == kSh2KindPlain || instruction.kind == kSh2KindSystemTransfer) continue;
            // BF, BT and TRAPA end the block where their handler put PC, a delayed branch
            // after its slot.
            if (IsDelayedBranch(instruction.kind)) return DelaySlot(at + 2);
            break;
        }
        return !TakesInterruptAtEnd();
    }

private:
    // A block without a plain instruction tests at its end, with PC where it goes on; not
    // after a transfer.
    bool TakesInterruptAtEnd() {
        return !isTested && lastKind != kSh2KindSystemTransfer && TakesInterrupt(cpu, cpu.PC - 2);
    }

    // The slot at `slotAt` of the delayed branch just run, then PC to where the exit goes, as
    // the translated block's exit goes through its pending word: the branch's target, unless
    // a branch in the slot (whose own slot is not run) wrote the word after it; then the
    // end's test. At an invalid slot word the block ends with neither (PC on the word, the
    // branch not taken), at a SLEEP as SLEEP ends it. False where the block left early.
    bool DelaySlot(uint32_t slotAt) {
        bool isTaken = cpu.delayCount != 0;
        uint32_t target = cpu.delayTarget;
        cpu.delayCount = 0;
        const uint32_t word = WordAt(cpu, slotAt);
        const Sh2Instruction& slot = Sh2InstructionOfWord(word);
        if (slot.op == Sh2Op::None) {
            cpu.PC = slotAt;
            return true;
        }
        if (slot.op == Sh2Op::Sleep) return Sleep(cpu, slotAt);
        lastKind = slot.kind;
        // BF and BT branch at once on the interpreter; in the slot they, like BF/S and BT/S,
        // leave the exit their own branch or none.
        const bool isBranchAtOnce = slot.kind == kSh2KindBranch;
        const bool isConditional = isBranchAtOnce || slot.op == Sh2Op::BfS || slot.op == Sh2Op::BtS;
        const bool isTakenAtOnce = isBranchAtOnce && ((cpu.SR & 1) != 0) == (slot.op == Sh2Op::Bt);
        Run(cpu, word, slot);
        if (isConditional) isTaken = false;
        if (isTakenAtOnce || cpu.delayCount != 0) {
            isTaken = true;
            target = isTakenAtOnce ? cpu.PC : cpu.delayTarget;
            cpu.delayCount = 0;
        }
        if (isTaken) cpu.PC = target;
        return !TakesInterruptAtEnd();
    }

    Sh2Processor& cpu;
    const BlockMeasures& measures = Measures();
    uint32_t measure = measures.prologue;
    bool isTested = false;  // the first plain instruction's interrupt test is made
    uint8_t lastKind = kSh2KindPlain;
};

}  // namespace

bool StepBlock(Sh2Processor& cpu) { return BlockStepper(cpu).Step(); }

void StepBlocks(Sh2Recompiler& recompiler, Sh2Processor& cpu) {
    Sh2ChainShare& chain = cpu.chain;
    for (;;) {
        ++recompiler.budget.steppedBlocks;
        if (!StepBlock(cpu) || chain.deadline == 0 || cpu.cycles >= chain.deadline) return;
        const uint32_t pc = cpu.PC;
        if (recompiler.FiledBlock(pc) || recompiler.budget.MayTranslate(pc, recompiler.LookupEntry(pc) != nullptr))
            return;
        // On into the next block as a chained exit goes, with the timer's step at its entry
        // (TimerStepAtEntry in templates.S).
        chain.blockStart = cpu.cycles;
        if (recompiler.countsTimerSteps && cpu.cycles >= chain.timerNext) {
            chain.timerNext = cpu.cycles + chain.timerDivider;
            ++chain.timerStepsMade;
        }
    }
}
