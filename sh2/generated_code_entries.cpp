#include "sh2/generated_code_entries.h"

#include "sh2/interrupt_queue.h"

uint8_t* gSh2WorkRamHigh = nullptr;
int (*gDebuggerHook)() = nullptr;

int Sh2TakePendingInterrupt() noexcept { return TakePendingInterrupt(); }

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
