#include "machine/scu.h"

#include "machine/system_bus.h"

// The DMA levels and the DSP reach memory only through the system bus. Without a bus
// (a test rig of the registers alone) reads give 0 and writes are dropped.

uint32_t Scu::BusRead(uint32_t address, int size) { return bus ? bus->Read(address, size) : 0; }

void Scu::BusWrite(uint32_t address, uint32_t value, int size) {
    if (bus) bus->Write(address, value, size);
}

uint32_t Scu::BusReadLong(uint32_t address) { return BusRead(address, kSizeLong); }

void Scu::BusWriteLong(uint32_t address, uint32_t value) { BusWrite(address, value, kSizeLong); }
