#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

// One device access as a test expects it.
struct BusAccess {
    TestMachine::Access access;
    int size;
    uint32_t address;
    uint32_t data;
    bool operator==(const BusAccess&) const = default;
};

inline void PrintTo(const BusAccess& access, std::ostream* out) {
    *out << (access.access == TestMachine::Access::Read ? "read" : "write") << access.size << " @"
         << std::hex << access.address << " = " << access.data;
}

// Runs one data-movement instruction at a time on the test machine. Besides the machine's
// device range 0x8000-0x8FFF, the window 0xFF000000-0xFFFFFFFF is served by the same logging
// handlers, so a test sees the full 32-bit address of an access there; addresses between the
// 64 KB of memory and that window are unmapped. Device reads give DeviceValue(size), all
// with the sign bit set.
class MoveFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kStart = 0x2000;
    static constexpr uint32_t kStack = 0x7000;
    static constexpr uint32_t kHighWindow = 0xFF000000;
    static constexpr uint16_t kNop = 0x4E71;

    using SetUpContext = std::function<void(M68kContext&)>;

    static uint32_t DeviceValue(int size) { return size == 4 ? 0x89ABCDEF : size == 2 ? 0x8123 : 0xC5; }

    MoveFixture() {
        machine.FillVectors();
        machine.onDeviceRead = [](const TestMachine::DeviceAccess& access) { return DeviceValue(access.size); };
        for (auto* lists : {machine.readRegions, machine.writeRegions})
            for (int i = 0; i < 3; ++i) {
                M68kDataRegion high = lists[i][0];
                high.First = kHighWindow;
                high.Last = 0xFFFFFFFF;
                lists[i].insert(lists[i].end() - 1, high);
            }
        machine.InstallLists();
    }

    // Runs the words at kStart as one instruction (a NOP follows) with the context changed by
    // setUp first, from a slice of the given count; gives the cycles the instruction took.
    int32_t RunOne(std::initializer_list<uint16_t> words, const SetUpContext& setUp = {},
                   int32_t cycles = 1, uint32_t sr = 0x2700) {
        machine.Program(kStart, words);
        machine.SetWord(kStart + 2 * uint32_t(words.size()), kNop);
        machine.SetState(kStart, sr, kStack, 0x6000);
        if (setUp)
            machine.Update(setUp);
        machine.deviceLog.clear();
        machine.cpu.Execute(cycles);
        return machine.cpu.GetElapsedCycles();
    }

    M68kContext After() const { return machine.Context(); }

    // Instructions with the cycles each must take; each must also end on the word after its
    // last extension word.
    struct ChargeCase {
        const char* name;
        std::initializer_list<uint16_t> words;
        int32_t cycles;
    };
    void ExpectCharges(std::initializer_list<ChargeCase> cases, const SetUpContext& setUp = {}) {
        for (const ChargeCase& test : cases) {
            EXPECT_EQ(RunOne(test.words, setUp), test.cycles) << test.name;
            EXPECT_EQ(After().PC, kStart + 2 * test.words.size()) << test.name;
        }
    }

    static uint32_t SizeMask(int size) { return size == 4 ? 0xFFFFFFFF : (1u << 8 * size) - 1; }

    using Access = BusAccess;

    // Device accesses for comparison; the data is cut to the access's size, the only bits a
    // handler may use.
    std::vector<Access> Accesses() const {
        std::vector<Access> accesses;
        for (const TestMachine::DeviceAccess& entry : machine.deviceLog)
            accesses.push_back({entry.access, entry.size, entry.address, entry.data & SizeMask(entry.size)});
        return accesses;
    }
    static Access Read(int size, uint32_t address, uint32_t data) {
        return {TestMachine::Access::Read, size, address, data};
    }
    static Access Write(int size, uint32_t address, uint32_t data) {
        return {TestMachine::Access::Write, size, address, data};
    }

    TestMachine machine;
};
