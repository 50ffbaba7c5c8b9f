#pragma once

#include <cstdint>

// What the SH-2 side needs of the machine that owns the processors: the interrupt queues that
// the machine's run mode selects (the Sh2Context lists in the recompiled mode, the
// processors' Sh2InterruptController lists in the interpreted mode). The machine sets the
// hooks at power-on; while a hook is null its requests are dropped.
using Sh2InterruptRequest = void (*)(uint8_t vector, uint8_t level);

// SaturnMachine::RequestMasterInterrupt. The DMA controller's and division unit's interrupts
// of either CPU and the master timer's input capture come here.
extern Sh2InterruptRequest gRequestMasterInterrupt;
// The slave's queue of the run mode; the slave timer's input capture comes here.
extern Sh2InterruptRequest gRequestSlaveInterrupt;

inline void RequestMasterInterrupt(uint8_t vector, uint8_t level) {
    if (gRequestMasterInterrupt) gRequestMasterInterrupt(vector, level);
}
inline void RequestSlaveInterrupt(uint8_t vector, uint8_t level) {
    if (gRequestSlaveInterrupt) gRequestSlaveInterrupt(vector, level);
}
