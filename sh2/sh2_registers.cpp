/*
 * Puts a bare register file into its power-on or slave-start state, reading the vectors through
 * Sh2ReadLong instead of a processor's Read.
 */
#include "sh2/sh2_registers.h"

#include "sh2/memory_routines.h"
#include "sh2/sh2_processor.h"

void Sh2Registers::PowerOnReset(Sh2Registers& registers) {
    registers = {};
    registers.PC = Sh2ReadLong(0x00000000);
    registers.R[15] = Sh2ReadLong(registers.VBR + 4);
}

void Sh2Registers::StartSlave(Sh2Registers& slave, uint32_t masterVbr, uint32_t masterCycles) {
    slave = {};
    slave.VBR = 0x06000400;
    slave.PC = Sh2ReadLong(masterVbr + 0x250);
    slave.R[15] = gSlaveInitialStack.load();
    // Set after the clearing above, which zeroes it.
    slave.cycles = masterCycles;
}
