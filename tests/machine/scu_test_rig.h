#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bus/memory_block.h"
#include "machine/scu/scu.h"
#include "bus/system_bus.h"

// A machine stand-in that records the interrupts the SCU queues on the master.
class RecordingScuHost : public ScuHost {
public:
    struct Request {
        uint8_t vector;
        uint8_t level;
        bool operator==(const Request&) const = default;
    };

    void RequestMasterInterrupt(uint8_t vector, uint8_t level) override {
        requests.push_back({vector, level});
    }

    std::vector<uint8_t> Vectors() const {
        std::vector<uint8_t> vectors;
        for (const Request& request : requests) vectors.push_back(request.vector);
        return vectors;
    }

    std::vector<Request> requests;
};

// An SCU on a system bus with work RAM high (0x06000000) and work RAM low (0x00200000).
class ScuRig {
public:
    static constexpr uint32_t kHigh = 0x06000000;
    static constexpr uint32_t kLow = 0x00200000;

    ScuRig() { bus->workRamLow = &workRamLow; }

    uint32_t ReadLong(uint32_t address) { return bus->Read(address, kSizeLong); }
    void WriteLong(uint32_t address, uint32_t value) { bus->Write(address, value, kSizeLong); }
    uint8_t ReadByte(uint32_t address) { return uint8_t(bus->Read(address, kSizeByte)); }
    // Fills `count` bytes from `address` with first, first + 1, ...
    void FillCounting(uint32_t address, uint32_t count, uint8_t first) {
        for (uint32_t i = 0; i < count; ++i) bus->Write(address + i, uint8_t(first + i), kSizeByte);
    }

    RecordingScuHost host;
    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    MemoryBlock workRamLow{0x100000};
    Scu scu{host, bus.get()};
};
