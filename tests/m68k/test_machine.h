#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "m68k/context.h"
#include "m68k/core.h"

// A small sound-CPU machine for the core's tests: 64 KB of memory in the core's layout
// (16-bit host-order words), fetched through one program region over all of it, and reached
// by the data lists through a handler region over the "device" range 0x8000-0x8FFF (first in
// every list, so it wins over the direct region behind it) and a direct region over the rest.
// Device accesses are logged and may be hooked. Each machine has its own core.
class TestMachine {
public:
    static constexpr uint32_t kMemorySize = 0x10000;
    static constexpr uint32_t kDeviceFirst = 0x8000;
    static constexpr uint32_t kDeviceLast = 0x8FFF;

    enum class Access { Read, Write };
    struct DeviceAccess {
        Access access;
        int size;          // 1, 2 or 4 bytes
        uint32_t address;
        uint32_t data;     // the value written, or returned
        uint32_t pc;       // what GetPC gave the handler
        int32_t remaining; // CyclesRemaining as the handler saw it
    };

    TestMachine();
    ~TestMachine();

    uint8_t* memory() { return memory_.data(); }

    void SetWord(uint32_t address, uint32_t value);
    uint32_t Word(uint32_t address) const;
    void SetLong(uint32_t address, uint32_t value);
    uint32_t Long(uint32_t address) const;
    // Opcode and extension words from the address on.
    void Program(uint32_t address, std::initializer_list<uint16_t> words);
    // The same word at every even address from first up to (not including) end.
    void Fill(uint32_t first, uint32_t end, uint16_t word);
    // Every exception and interrupt vector 2-255 points at its own 4-byte slot from 0x1000 on
    // (vector v at 0x1000 + 4 v), each holding NOP NOP.
    void FillVectors();
    static uint32_t HandlerOf(uint32_t vector) { return 0x1000 + 4 * vector; }

    // The state between slices: a fresh context with the machine's lists and the given
    // registers; A7 is the stack of the mode SR names, the other stack goes to InactiveSP.
    void SetState(uint32_t pc, uint32_t sr, uint32_t supervisorStack = 0x7000,
                  uint32_t userStack = 0x6000);
    M68kContext Context() const;
    void Update(const std::function<void(M68kContext&)>& change);

    std::vector<DeviceAccess> deviceLog;
    std::function<uint32_t(const DeviceAccess&)> onDeviceRead;  // default: 0
    std::function<void(const DeviceAccess&)> onDeviceWrite;

    M68kCpu cpu;
    std::vector<M68kProgramRegion> programRegions;
    std::vector<M68kDataRegion> readRegions[3];
    std::vector<M68kDataRegion> writeRegions[3];
    void InstallLists();

private:
    std::vector<uint8_t> memory_;
};
