#include "sh2/generated_code_entries.h"

#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/template_table.h"

uint8_t* gSh2WorkRamHigh = nullptr;
int (*gDebuggerHook)() = nullptr;

int Sh2TakePendingInterrupt() noexcept { return TakePendingInterrupt(); }

const uint8_t* Sh2ChainedBlock(uint32_t address) noexcept {
    CompiledBlock** entry = BlockLookupEntry(address);
    if (!entry || !*entry) return nullptr;
    return (*entry)->code + GluePiece(Sh2Glue::BlockPrologue).Length();
}

int DebugHook() noexcept {
    if (gDebuggerHook) gDebuggerHook();
    return 0;
}

int DebugHookAndTakeInterrupt() noexcept {
    DebugHook();
    PendingInterruptList& list = gCurrentSh2->pending;
    if (list.IsEmpty()) return 0;
    if (list.Count() > 1 && !list.IsSorted()) list.Sort();
    return TakePendingInterrupt();
}
