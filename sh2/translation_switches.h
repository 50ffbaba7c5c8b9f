#pragma once

// How a recompiler translates, given when it is made and fixed for its life, so that all of
// its blocks agree. Each is on by default; off, the recompiler takes the plain path the switch
// stands in for, which runs alike.
struct Sh2TranslationSwitches {
    // TranslateBlock keeps PC and the cycle count out of the register file except where
    // something looks at them (block_translator.h).
    bool deferPcAndCycles = true;
    // A chained exit whose block is compiled is linked to it on its first way on, so that it
    // jumps into that block's code directly (ChainTo in templates.S). Every link is undone when
    // its block's slot is reused or its address is compiled again, and none survives a reset
    // of the cache.
    bool linkChainedExits = true;
    // Blocks are made of the twins that keep T in a host register (template_table.h).
    bool keepTInRegister = true;
    // A block that branches back to its own start runs as a loop that keeps the SH-2 registers
    // it uses in host registers (loop_translator.h), where the three switches above are on.
    bool keepLoopsInRegisters = true;
    // An ordinary block made of the instructions such a loop may hold (and MOVA and the
    // PC-relative loads) runs with the SH-2 registers it uses most in host registers
    // (TranslateKeptBlock in loop_translator.h), where the first three switches are on.
    bool keepBlocksInRegisters = true;
    // Such loops and blocks load and store a long of work RAM high with MOVBE where the host
    // has it (IsUsingMovbe in loop_translator.cpp); off, with MOV and BSWAP, as on a host
    // without it.
    bool isUsingMovbe = true;
    // The work RAM high lookup and its store map are mapped in the low 2 GB where the system
    // maps there, so that generated code reaches them at a 32-bit address (HighRamLookupMapping
    // in block_cache.cpp); off, that first try is left out, they lie where the second maps
    // them (above 2 GB), as on a system that gives no low mapping, and generated code loads
    // their addresses into a register.
    bool isMappingLookupLow = true;
};
