#include "machine/scu/scu.h"

#include "bus/system_bus.h"

// The DMA levels and the DSP reach memory only through the system bus. Without a bus
// (a test rig of the registers alone) reads give 0 and writes are dropped. The SCU's own
// register page is not on the buses its transfers use: a transfer that names it reads 0 and
// writes nothing, so a DMA can never start other DMA levels or the DSP from inside itself.

uint32_t Scu::BusRead(uint32_t address, int size) {
    if (!bus || SystemBus::IsScuRegisterAddress(address)) return 0;
    return bus->Read(address, size);
}

void Scu::BusWrite(uint32_t address, uint32_t value, int size) {
    if (bus && !SystemBus::IsScuRegisterAddress(address)) bus->Write(address, value, size);
}

uint32_t Scu::BusReadLong(uint32_t address) { return BusRead(address, kSizeLong); }

void Scu::BusWriteLong(uint32_t address, uint32_t value) { BusWrite(address, value, kSizeLong); }
