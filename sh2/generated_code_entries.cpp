#include "sh2/generated_code_entries.h"

#include "sh2/block_cache.h"
#include "sh2/sh2_processor.h"
#include "sh2/interrupt_queue.h"
#include "sh2/template_table.h"
#include "sh2/work_ram_high.h"

// The twins' stores into work RAM high (templates.S) test the page kind and the in-place
// limit with these values.
static_assert(int(RegionKind::WorkRamHigh) == 17);
static_assert(kWorkRamHighInPlaceLimit == 0x100000 - 4);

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
    PendingInterruptList& list = gCurrentSh2->pendingList;
    if (list.IsEmpty()) return 0;
    if (list.Count() > 1 && !list.IsSorted()) list.Sort();
    return TakePendingInterrupt();
}
