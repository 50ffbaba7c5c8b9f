#pragma once

#include <cstdint>
#include <vector>

#include "bus/system_bus.h"
#include "sh2/sh2_registers.h"

class Sh2Processor;

// One waiting interrupt request: the level (0-31) in the high byte, the vector number in the
// low byte.
struct PendingInterrupt {
    uint16_t bits;

    static PendingInterrupt Make(uint8_t vector, uint8_t level) {
        return {uint16_t(level << 8 | vector)};
    }
    uint8_t Level() const { return uint8_t(bits >> 8); }
    uint8_t Vector() const { return uint8_t(bits); }
};

// The requests of one CPU that wait for the CPU to test for interrupts. Both engines keep
// their lists by the same rules: an append merges every run of neighbours that carry the
// same vector into its first element (a repeated vector that is not next to its twin stays
// queued twice), and the sort orders by level, highest first, keeping older requests first
// among equal levels.
class PendingInterruptList {
public:
    // The most requests a list holds. A CPU has about forty interrupt sources and a repeated
    // request merges with its twin once the sort makes them neighbours, so programs stay far
    // below it; but requests of one level that alternate while interrupts are masked never
    // merge, and without a bound the list, and the time of every append, would grow without
    // end. Past the bound a repeated request is dropped (see DropOne).
    static constexpr size_t kCapacity = 64;

    // Appends, clears the sorted mark, then merges neighbours with the same vector; past
    // kCapacity it sorts and drops one request.
    void Append(uint8_t vector, uint8_t level);
    // Stable sort by level, highest first; sets the sorted mark.
    void Sort();

    bool IsEmpty() const { return entries.empty(); }
    bool IsSorted() const { return isSorted; }
    size_t Count() const { return entries.size(); }
    PendingInterrupt First() const { return entries.front(); }
    void RemoveFirst() { entries.erase(entries.begin()); }
    void Clear() { entries.clear(); }
    const std::vector<PendingInterrupt>& Entries() const { return entries; }

private:
    // Sorts, then removes the lowest-priority request whose vector is queued ahead of it, or
    // the last request when every vector is queued once.
    void DropOne();

    std::vector<PendingInterrupt> entries;
    bool isSorted = false;
};

// Interrupt entry, shared by both engines: when `level` is above the SR mask (a level of 16
// or more always is), push SR and then `returnAddress` on the R15 stack, set the mask to the
// low four bits of the level (so the NMI's 31 sets 15) and jump to the vector read from
// VBR + vector * 4. Returns 1 when taken, 0 when refused with nothing changed. `registers`
// is an Sh2Registers; `memory` anything with the processors' Read/Write.
template <typename Registers, typename Memory>
int EnterInterrupt(Registers& registers, Memory& memory, uint32_t returnAddress, uint8_t vector,
                   uint8_t level) {
    if (level <= InterruptMask(registers.SR)) return 0;
    uint32_t& stack = registers.R[15];
    stack -= 4;
    memory.Write(stack, registers.SR, kSizeLong);
    stack -= 4;
    memory.Write(stack, returnAddress, kSizeLong);
    registers.SR = WithInterruptMask(registers.SR, level);
    registers.PC = memory.Read(registers.VBR + uint32_t(vector) * 4, kSizeLong);
    return 1;
}

// Interrupt entry in generated code: PC still holds the instruction just executed, so PC + 2
// is pushed. Memory goes through the processor's routing.
int AcceptInterrupt(Sh2Processor& cpu, uint8_t vector, uint8_t level) noexcept;

// Called by generated code at its interrupt tests (after a block's first plain instruction,
// at the end of a block without one, and in SLEEP) when the pending field's low byte is above SR's low byte: tries the CPU's
// first request. On acceptance it removes it, updates the pending field and returns 1; the
// block then leaves with PC at the vector. A refused request stays first; 0 is returned.
int TakePendingInterrupt(Sh2Processor& cpu) noexcept;
