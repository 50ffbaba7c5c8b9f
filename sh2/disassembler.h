#pragma once

#include <cstddef>
#include <cstdint>

#include "sh2/opcode_table.h"

class Sh2Processor;

// Writes the mnemonic text of an instruction word found at an address (branch targets and
// PC-relative addresses are printed resolved) into text, cut to textSize and terminated.
void FormatSh2Instruction(const Sh2OpcodeEntry& entry, uint32_t word, uint32_t address,
                          char* text, size_t textSize);

// The mnemonic text of `word` at `address` by the processor's decode table.
void sh2_format_instruction_string(const Sh2Processor* cpu, uint32_t word, char* text,
                                   size_t textSize, uint32_t address);
