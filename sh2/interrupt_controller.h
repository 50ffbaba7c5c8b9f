#pragma once

#include <cstdint>

class Sh2Processor;
class SystemBus;

// The interpreter's interrupt test of one processor (run mode 0), on the processor's pending
// list. It keeps the list by the same rules as the recompiled engine but sorts only when it
// is tested, and it enters interrupts through the system bus.
class Sh2InterruptController {
public:
    Sh2InterruptController(SystemBus* bus, Sh2Processor* cpu) : bus(bus), cpu(cpu) {}
    virtual ~Sh2InterruptController() = default;

    // Appends a request and merges neighbours, no sort, and ends the processor's fast run.
    void Request(uint8_t vector, uint8_t level);
    // The interpreter's test before a fetch: sorts when needed and tries the first request,
    // removing it when taken. Returns whether one was taken.
    bool Check();
    // Interrupt entry on the processor's registers. The interpreter tests before it fetches
    // the instruction at PC, so PC itself is the return address pushed.
    int Accept(uint8_t vector, uint8_t level);

    SystemBus* bus;
    Sh2Processor* cpu;
};
