#pragma once

#include <cstdint>

// A device as the system bus sees it: a read and a write entry point by offset (the address
// with the device's offset mask applied, see SystemBus) and access size (kSizeByte, kSizeWord,
// kSizeLong). Write gets the value already cut to the size; Read returns the value in its low
// bits. A missing entry point reads 0 or drops the write. One chip may attach several devices
// (a memory window and a register window), each bound to its own pair of member functions.
struct BusDevice {
    using ReadEntry = uint32_t (*)(void* device, uint32_t offset, int size);
    using WriteEntry = void (*)(void* device, uint32_t offset, uint32_t value, int size);

    void* device = nullptr;
    ReadEntry read = nullptr;
    WriteEntry write = nullptr;
};

// The device `device` with the member functions Read (uint32_t (uint32_t offset, int size))
// and Write (void (uint32_t offset, uint32_t value, int size)) as its entry points:
//   bus.Attach(BusPort::Smpc, BusDeviceOf<&Smpc::Read, &Smpc::Write>(smpc));
template <auto Read, auto Write, typename Device>
BusDevice BusDeviceOf(Device& device) {
    return BusDevice{
        &device,
        [](void* d, uint32_t offset, int size) -> uint32_t {
            return (static_cast<Device*>(d)->*Read)(offset, size);
        },
        [](void* d, uint32_t offset, uint32_t value, int size) {
            (static_cast<Device*>(d)->*Write)(offset, value, size);
        },
    };
}
