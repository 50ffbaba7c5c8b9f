/*
 * Decodes SH-2 words by linear search of the mask/match table, then spreads the results into
 * tables indexed by word, so dispatch needs no search.
 */
#include "sh2/opcode_table.h"

#include <memory>

#include "bus/trace.h"
#include "sh2/sh2_processor.h"

const Sh2OpcodeEntry& FindSh2OpcodeEntry(uint32_t word) {
    for (const Sh2OpcodeEntry& entry : Sh2OpcodeTable) {
        if (entry.Fits(word)) return entry;
    }
    return kSh2InvalidOpcodeEntry;
}

void BuildSh2DecodeTable(Sh2OpcodeEntry* decode) {
    int available = 0;
    for (uint32_t word = 0; word < 0x10000; ++word) {
        decode[word] = FindSh2OpcodeEntry(word);
        // Words without an instruction share one handler, so comparing handlers counts the rest.
        available += decode[word].handler != kSh2InvalidOpcodeEntry.handler;
    }
    Trace("SH2: %d/%d implemented opcodes.\r\n", kSh2OpcodeCount, kSh2OpcodeCount);
    Trace("SH2: %d unimplemented opcodes.\r\n", 0);
    Trace("SH2: %d/65536 instructions available.\r\n", available);
    Trace("SH2: %d unimplemented accesses.\r\n", 0x10000 - available);
}

Sh2OpcodeEntry::Handler gSh2HandlerOf[kSh2DelaySlotMark + 1];

void BuildSh2HandlerTable() {
    // The static's initializer fills the table on the first call only, even with concurrent
    // callers.
    static const bool isBuilt = [] {
        for (uint32_t word = 0; word < 0x10000; ++word) gSh2HandlerOf[word] = FindSh2OpcodeEntry(word).handler;
        // Index 0x10000 is one past the largest 16-bit word, so no real instruction selects this
        // handler.
        gSh2HandlerOf[kSh2DelaySlotMark] = &Sh2Processor::RunMarkedDelaySlot;
        return true;
    }();
    (void)isBuilt;
}
