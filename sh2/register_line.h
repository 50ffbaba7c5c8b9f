#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sh2/sh2_registers.h"

// One line of SH-2 registers, as sh2-run and vestrel-headless print them and the tests read
// them: "NAME R0=xxxxxxxx ... R15=xxxxxxxx SR=... GBR=... VBR=... MACH=... MACL=... PR=...
// PC=... CYCLES=n".
inline std::string Sh2RegisterLine(const char* name, const Sh2Registers& cpu, uint64_t cycles) {
    char text[512];
    int length = std::snprintf(text, sizeof text, "%s", name);
    for (int i = 0; i < 16; ++i)
        length += std::snprintf(text + length, sizeof text - length, " R%d=%08X", i, unsigned(cpu.R[i]));
    std::snprintf(text + length, sizeof text - length,
                  " SR=%08X GBR=%08X VBR=%08X MACH=%08X MACL=%08X PR=%08X PC=%08X CYCLES=%" PRIu64,
                  unsigned(cpu.SR), unsigned(cpu.GBR), unsigned(cpu.VBR), unsigned(cpu.MACH),
                  unsigned(cpu.MACL), unsigned(cpu.PR), unsigned(cpu.PC), cycles);
    return text;
}
