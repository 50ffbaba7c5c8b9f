#include "sh2/interrupt_queue.h"

#include <algorithm>
#include <bitset>
#include <iterator>

#include "sh2/sh2_processor.h"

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

void Sh2Processor::QueueInterrupt(uint8_t vector, uint8_t level) {
    pendingList.Append(vector, level);
    if (pendingList.Count() > 1) pendingList.Sort();
    pending = PendingField(pendingList);
}

void Sh2Processor::RequestInterrupt(uint8_t vector, uint8_t level) {
    if (engine == Sh2Engine::Recompiler) QueueInterrupt(vector, level);
    else intc->Request(vector, level);
}

void Sh2Processor::ClearPendingInterrupts() {
    pendingList.Clear();
    pending = 0;
}

int AcceptInterrupt(Sh2Processor& cpu, uint8_t vector, uint8_t level) noexcept {
    return EnterInterrupt(cpu, cpu, cpu.PC + 2, vector, level);
}

int TakePendingInterrupt(Sh2Processor& cpu) noexcept {
    // The list is sorted here: every append through QueueInterrupt sorts.
    if (cpu.pendingList.IsEmpty()) return 0;
    const PendingInterrupt first = cpu.pendingList.First();
    if (!AcceptInterrupt(cpu, first.Vector(), first.Level())) return 0;
    cpu.pendingList.RemoveFirst();
    cpu.pending = PendingField(cpu.pendingList);
    return 1;
}
