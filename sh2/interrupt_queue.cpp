#include "sh2/interrupt_queue.h"

#include <algorithm>
#include <bitset>
#include <iterator>

#include "sh2/sh2_processor.h"

Sh2Context* gCurrentSh2 = nullptr;

void PendingInterruptList::Append(uint8_t vector, uint8_t level) {
    isSorted = false;
    entries.push_back(PendingInterrupt::Make(vector, level));
    // Only neighbours merge; the levels are not compared.
    auto sameVector = [](PendingInterrupt a, PendingInterrupt b) { return a.Vector() == b.Vector(); };
    entries.erase(std::unique(entries.begin(), entries.end(), sameVector), entries.end());
    if (entries.size() > kCapacity) DropOne();
}

// A repeated request goes first, the last one in priority order whose vector is already
// queued ahead of it; a list of distinct vectors loses its last request.
void PendingInterruptList::DropOne() {
    Sort();
    std::bitset<256> isQueued;
    auto dropped = std::prev(entries.end());
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (isQueued[it->Vector()]) dropped = it;
        isQueued[it->Vector()] = true;
    }
    entries.erase(dropped);
}

void PendingInterruptList::Sort() {
    std::stable_sort(entries.begin(), entries.end(),
                     [](PendingInterrupt a, PendingInterrupt b) { return a.Level() > b.Level(); });
    isSorted = true;
}

namespace {

uint32_t PendingField(const PendingInterruptList& list) {
    return list.IsEmpty() ? 0 : uint32_t(list.First().Level()) * 16;
}

}  // namespace

void Sh2Context::QueueInterrupt(uint8_t vector, uint8_t level) {
    pending.Append(vector, level);
    if (pending.Count() > 1) pending.Sort();
    registers->pending = PendingField(pending);
}

int AcceptInterrupt(Sh2Registers& registers, uint8_t vector, uint8_t level) noexcept {
    return EnterInterrupt(registers, *gCurrentSh2->processor, registers.PC + 2, vector, level);
}

int TakePendingInterrupt() noexcept {
    Sh2Context& context = *gCurrentSh2;
    // The list is sorted here: every append through QueueInterrupt sorts.
    if (context.pending.IsEmpty()) return 0;
    const PendingInterrupt first = context.pending.First();
    if (!AcceptInterrupt(*context.registers, first.Vector(), first.Level())) return 0;
    context.pending.RemoveFirst();
    context.registers->pending = PendingField(context.pending);
    return 1;
}
