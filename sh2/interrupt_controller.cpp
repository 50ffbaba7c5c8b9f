/*
 * Queues requests on the processor's pending list and, when tested, offers the highest-level one
 * to interrupt entry, where the SR mask may refuse it.
 */
#include "sh2/interrupt_controller.h"

#include "sh2/sh2_processor.h"

void Sh2InterruptController::Request(uint8_t vector, uint8_t level) {
    cpu->pendingList.Append(vector, level);
    cpu->OnInterruptRequested();
}

bool Sh2InterruptController::Check() {
    if (cpu->pendingList.IsEmpty()) return false;
    // A single entry needs no order, and a list sorted by a refused test stays sorted until the
    // next append.
    if (cpu->pendingList.Count() > 1 && !cpu->pendingList.IsSorted()) cpu->pendingList.Sort();
    const PendingInterrupt first = cpu->pendingList.First();
    if (!Accept(first.Vector(), first.Level())) return false;
    cpu->pendingList.RemoveFirst();
    return true;
}

int Sh2InterruptController::Accept(uint8_t vector, uint8_t level) {
    return EnterInterrupt(*cpu, *bus, cpu->PC, vector, level);
}
