/*
 * Turns an SH-2 instruction word into text. The decode table entry supplies a printf format and a
 * format kind; the kind selects which fields are cut from the word and the order they are passed
 * in. The conversions in an entry's text must therefore match the arguments of its case in number,
 * order and type.
 */
#include "sh2/disassembler.h"

#include <cstdio>

#include "sh2/sh2_processor.h"

namespace {

int32_t SignExtend8(uint32_t value) { return int8_t(value); }
// Bit 11 moves up to bit 31 and the signed shift back copies it down: 0xFFE becomes 0xFFE00000,
// then -2.
int32_t SignExtend12(uint32_t value) { return int32_t(value << 20) >> 20; }

// The one value of an 8-bit displacement form: a GBR offset scaled by the access size, the
// MOVA address, or a conditional branch target.
uint32_t Disp8Operand(uint32_t match, uint32_t word, uint32_t address) {
    uint32_t d8 = word & 0xFF;
    switch (match >> 8) {
    case 0xC0: case 0xC4: return d8;
    case 0xC1: case 0xC5: return d8 * 2;
    case 0xC2: case 0xC6: return d8 * 4;
    // The sum is rounded down to a multiple of 4: at 0x1002 with d8 = 1 it is 0x100A, giving
    // 0x1008.
    case 0xC7: return (address + 4 + d8 * 4) & 0xFFFFFFFC;
    // The displacement counts words from address + 4, so 0xFE (-2) gives -4 and the branch targets
    // itself.
    default: return address + 4 + uint32_t(SignExtend8(d8) * 2);
    }
}

}  // namespace

void FormatSh2Instruction(const Sh2OpcodeEntry& entry, uint32_t word, uint32_t address,
                          char* text, size_t textSize) {
    const int n = (word >> 8) & 0xF;
    const int m = (word >> 4) & 0xF;
    const unsigned d4 = word & 0xF;
    const unsigned d8 = word & 0xFF;
    const char* format = entry.text;
    switch (entry.format) {
    case kSh2NoOperand:
        std::snprintf(text, textSize, "%s", format);
        break;
    case kSh2RegisterN:
    case kSh2SourceRegister:
        std::snprintf(text, textSize, format, n);
        break;
    case kSh2TwoRegisters:
        std::snprintf(text, textSize, format, m, n);
        break;
    case kSh2LoadDisp4ToR0:
    case kSh2StoreR0Disp4:
        std::snprintf(text, textSize, format, d4, m);
        break;
    case kSh2StoreLongDisp4:
        std::snprintf(text, textSize, format, m, d4, n);
        break;
    case kSh2Disp8:
        std::snprintf(text, textSize, format, Disp8Operand(entry.match, word, address));
        break;
    case kSh2Disp12:
        std::snprintf(text, textSize, format,
                      address + 4 + uint32_t(SignExtend12(word & 0xFFF) * 2));
        break;
    case kSh2PcRelativeLoad: {
        const bool isLong = entry.match == 0xD000;
        // Only the long form is rounded down to a multiple of 4: at 0x1002 with d8 = 3, 0x1012
        // becomes 0x1010.
        const uint32_t source = isLong ? (address + 4 + d8 * 4) & 0xFFFFFFFC
                                       : address + 4 + d8 * 2;
        std::snprintf(text, textSize, format, source, n);
        break;
    }
    case kSh2Immediate8:
        std::snprintf(text, textSize, format, d8);
        break;
    case kSh2ImmediateToRegister:
        std::snprintf(text, textSize, format, d8, n);
        break;
    case kSh2LoadLongDisp4:
        std::snprintf(text, textSize, format, d4, m, n);
        break;
    default:
        std::snprintf(text, textSize, "There is an error with sh2_format_instruction_string(%04X)",
                      unsigned(word));
        break;
    }
}

void sh2_format_instruction_string(const Sh2Processor* cpu, uint32_t word, char* text,
                                   size_t textSize, uint32_t address) {
    // Bits above the 16-bit instruction word would index past its entry.
    word &= 0xFFFF;
    FormatSh2Instruction(cpu->decode[word], word, address, text, textSize);
}
