#include "sh2/interrupt_controller.h"

#include "sh2/sh2_processor.h"

void Sh2InterruptController::Request(uint8_t vector, uint8_t level) {
    pending.Append(vector, level);
    cpu->OnInterruptRequested();
}

bool Sh2InterruptController::Check() {
    if (pending.IsEmpty()) return false;
    if (pending.Count() > 1 && !pending.IsSorted()) pending.Sort();
    const PendingInterrupt first = pending.First();
    if (!Accept(first.Vector(), first.Level())) return false;
    pending.RemoveFirst();
    return true;
}

int Sh2InterruptController::Accept(uint8_t vector, uint8_t level) {
    return EnterInterrupt(*cpu, *bus, cpu->PC, vector, level);
}
