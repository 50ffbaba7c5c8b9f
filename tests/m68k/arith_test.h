#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

// The condition-code bits of SR.
namespace ArithCcr {
inline constexpr uint32_t kX = 0x10, kN = 0x08, kZ = 0x04, kV = 0x02, kC = 0x01;
}  // namespace ArithCcr

// One instruction and its charge, run by ArithTest::ChargeOf.
struct ChargeCase {
    const char* name;
    std::vector<uint16_t> words;
    int32_t cycles;
    uint32_t sr = 0x2700;
};

// Runs arithmetic instructions on the test machine: the words at kProgram, in supervisor mode
// with interrupts masked, the condition codes and registers set by each case.
class ArithTest : public ::testing::Test {
protected:
    static constexpr uint32_t kProgram = 0x2000;

    ArithTest() { machine.FillVectors(); }

    // Loads the words, sets SR to 0x2700 | ccr, lets `setup` change the registers, runs a
    // slice of `budget` cycles (1: exactly one instruction) and gives the context after it;
    // `cycles` holds what the slice spent.
    M68kContext Run(const std::vector<uint16_t>& words, uint32_t ccr,
                    const std::function<void(M68kContext&)>& setup = {}, int32_t budget = 1) {
        uint32_t address = kProgram;
        for (uint16_t word : words) {
            machine.SetWord(address, word);
            address += 2;
        }
        machine.SetState(kProgram, 0x2700 | ccr);
        if (setup)
            machine.Update(setup);
        machine.cpu.Execute(budget);
        cycles = machine.cpu.GetElapsedCycles();
        return machine.Context();
    }

    // The same with D0, D1, ... set from the list.
    M68kContext RunWithData(const std::vector<uint16_t>& words, uint32_t ccr,
                            const std::vector<uint32_t>& dataRegisters, int32_t budget = 1) {
        return Run(words, ccr, [&dataRegisters](M68kContext& context) {
            for (size_t i = 0; i < dataRegisters.size(); ++i)
                context.D[i] = dataRegisters[i];
        }, budget);
    }

    // The charge of one instruction run with SR = sr, every data register 2 and A0-A6 at
    // 0x3000, over memory that holds 0x0101 words there (so no divisor read is zero).
    int32_t ChargeOf(std::vector<uint16_t> words, uint32_t sr = 0x2700) {
        for (uint32_t address = 0x2F00; address < 0x3100; address += 2)
            machine.SetWord(address, 0x0101);
        words.push_back(0x0101);  // d8(PC,D0.W) with D0 = 2 reads the word after the instruction
        Run(words, 0, [sr](M68kContext& context) {
            context.SR = sr;
            for (uint32_t& d : context.D)
                d = 2;
            for (int reg = 0; reg < 7; ++reg)
                context.A[reg] = 0x3000;
        });
        return cycles;
    }

    static uint32_t Ccr(const M68kContext& context) { return context.SR & 0x1F; }

    // The byte at a 68000 address of the machine's memory.
    uint32_t Byte(uint32_t address) { return machine.memory()[address ^ 1]; }
    void SetByte(uint32_t address, uint32_t value) { machine.memory()[address ^ 1] = uint8_t(value); }

    TestMachine machine;
    int32_t cycles = 0;
};
