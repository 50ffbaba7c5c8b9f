#pragma once

#include <array>
#include <cstdint>

class Sh2Processor;
class SystemBus;

// A loop that can only go round: a straight run of plain instructions (those a kept loop may
// hold, less the post-increment and pre-decrement moves) that ends in a BRA back to its first
// instruction, whose delay slot is a plain instruction that touches no memory. No instruction
// of it writes the base register (or R0, where R0 indexes) of any of its loads and stores, so
// each reaches the same address on every pass: the one its registers give when the loop is
// entered.
struct Sh2FixedLoop {
    static constexpr uint32_t kLongest = 32;  // instructions, the branch and its slot included

    // A load or store: Rbase (+ R0) + displacement, `bytes` wide.
    struct Access {
        uint8_t base;
        bool plusR0;
        bool isStore;
        uint8_t bytes;
        int32_t displacement;
    };

    uint32_t start = 0;   // the first instruction's address
    uint32_t length = 0;  // instructions, the BRA and its slot included
    uint32_t accessCount = 0;
    std::array<uint8_t, 2 * kLongest> code{};  // its bytes as the bus holds them
    std::array<Access, kLongest> accesses{};

    // The BRA's address: a CPU at an address from `start` up to it is in the loop, about to
    // run its instructions in order.
    uint32_t BranchAddress() const { return start + 2 * (length - 2); }
    bool Holds(uint32_t pc) const { return length != 0 && pc - start <= BranchAddress() - start && pc % 2 == 0; }
};

// The fixed loop a CPU is in, kept from the last look (its code is compared with memory each
// time, so code written since is analysed afresh).
class Sh2FixedLoopFinder {
public:
    // The loop that holds `pc`, whose code the bus fetches from host memory; null when the
    // code there is no such loop.
    const Sh2FixedLoop* Find(SystemBus& bus, uint32_t pc);

private:
    bool IsCodeUnchanged(SystemBus& bus) const;
    bool Analyse(SystemBus& bus, uint32_t pc);

    Sh2FixedLoop loop;
    uint32_t refusedPc = 1;  // an odd address: none refused yet
};

// The work RAM high bytes a fixed loop touches with a CPU's registers as they are: its loads,
// its stores and its code (when the code is in work RAM high), as offsets into work RAM high.
class Sh2LoopFootprint {
public:
    // False when an access leaves work RAM high (or is not made in place there): then the loop
    // may reach a device, and runs with the other CPU's steps in between.
    bool Take(const Sh2FixedLoop& loop, const Sh2Processor& cpu);

    // Whether two CPUs' loops may run one after the other instead of in turn: neither stores
    // into bytes the other loads or stores, nor into either loop's code.
    friend bool AreApart(const Sh2LoopFootprint& a, const Sh2LoopFootprint& b);
    bool operator==(const Sh2LoopFootprint& other) const;

private:
    enum Kind : uint8_t { kLoad, kStore, kCode };
    struct Range {
        uint32_t first;
        uint32_t end;
        Kind kind;
    };
    bool StoresInto(const Range& range) const;

    std::array<Range, Sh2FixedLoop::kLongest + 1> ranges{};  // the first `count`
    uint32_t count = 0;
};
