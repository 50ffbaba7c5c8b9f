/*
 * Lets generated code call back into C++ to take interrupts, find and link blocks, ask for a later
 * deadline and replace loops. Each function turns the register file it is given into its
 * Sh2Processor and passes the work to that CPU's recompiler, interrupt list or lines.
 */
#include "sh2/generated_code_entries.h"

#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"
#include "sh2/template_table.h"
#include "sh2/work_ram_high.h"

// The twins' stores into work RAM high (templates.S) test the page kind and the in-place
// limit with these values.
static_assert(int(RegionKind::WorkRamHigh) == 17);
static_assert(kWorkRamHighInPlaceLimit == 0x100000 - 4);

namespace {

// Valid only because each register file passed in is the base part of an Sh2Processor; a bare
// Sh2Registers must not come here.
Sh2Processor& CpuOf(Sh2Registers* registers) { return *static_cast<Sh2Processor*>(registers); }

}  // namespace

int Sh2TakePendingInterrupt(Sh2Registers* cpu) noexcept { return TakePendingInterrupt(CpuOf(cpu)); }

const uint8_t* Sh2ChainedBlock(uint32_t address, Sh2Registers* cpu) noexcept {
    Sh2Recompiler& recompiler = *CpuOf(cpu).recompiler;
    CompiledBlock** entry = recompiler.LookupEntry(address);
    if (!entry || !*entry) return nullptr;
    // The block chaining on has already run a prologue, so entry is past this one. The length is
    // looked up by keepTInRegister, which must be as it was when the block was compiled.
    return (*entry)->code + GluePiece(Sh2Glue::BlockPrologue, recompiler.switches.keepTInRegister).Length();
}

int Sh2DeadlineReached(Sh2Registers* cpu) noexcept {
    bool isMovedOn = false;
    // The line's work may run blocks of the other CPU while this one waits on the stack.
    uint32_t& waiting = CpuOf(cpu).recompiler->blocksWaiting;
    ++waiting;
    CpuOf(cpu).deadlineReached(isMovedOn);
    --waiting;
    return isMovedOn ? int(cpu->cycles) : 0;
}

const uint8_t* Sh2LinkChain(uint8_t* linkEnd, CompiledBlock* target, Sh2Registers* cpu) noexcept {
    return CpuOf(cpu).recompiler->LinkChain(linkEnd, target);
}

void Sh2ReplaceRunningLoop(Sh2Registers* cpu, CompiledBlock* block) noexcept {
    CpuOf(cpu).recompiler->ReplaceLoop(CpuOf(cpu), block);
}

int Sh2EnterInnerBlock(const uint8_t* record, Sh2Registers* cpu) noexcept {
    return CpuOf(cpu).recompiler->EnterInnerBlock(CpuOf(cpu), record);
}

int DebugHook(Sh2Registers* cpu) noexcept {
    Sh2Processor& processor = CpuOf(cpu);
    processor.debuggerStep(processor);
    return 0;
}

int DebugHookAndTakeInterrupt(Sh2Registers* cpu) noexcept {
    // The hook runs first, so a request it files is in the list for the test below.
    DebugHook(cpu);
    Sh2Processor& processor = CpuOf(cpu);
    PendingInterruptList& list = processor.pendingList;
    if (list.IsEmpty()) return 0;
    // TakePendingInterrupt takes the first request, so the order decides which one wins; a single
    // request needs no sorting.
    if (list.Count() > 1 && !list.IsSorted()) list.Sort();
    return TakePendingInterrupt(processor);
}
