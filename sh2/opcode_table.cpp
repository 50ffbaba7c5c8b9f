#include "sh2/opcode_table.h"

#include <memory>

#include "bus/trace.h"
#include "sh2/interpreter_arithmetic.h"
#include "sh2/interpreter_branch.h"
#include "sh2/interpreter_handlers.h"
#include "sh2/interpreter_moves.h"
#include "sh2/sh2_processor.h"

using namespace sh2_handler;

// Masks and matches are the fixed bits of the SH-2 encodings: n is bits 8-11, m bits 4-7,
// d and i the displacement or immediate in the low bits.
const Sh2OpcodeEntry Sh2OpcodeTable[kSh2OpcodeCount] = {
    {0xFFFF, 0x0009, kSh2NoOperand, Nop, "NOP"},
    {0xF00F, 0x300C, kSh2TwoRegisters, Add, "ADD R%d, R%d"},
    {0xF000, 0x7000, kSh2ImmediateToRegister, AddImmediate, "ADD %02X, R%d"},
    {0xF00F, 0x300E, kSh2TwoRegisters, Addc, "ADDC R%d, R%d"},
    {0xF00F, 0x300F, kSh2TwoRegisters, Addv, "ADDV R%d, R%d"},
    {0xF00F, 0x2009, kSh2TwoRegisters, And, "AND R%d, R%d"},
    {0xFF00, 0xC900, kSh2Immediate8, AndImmediate, "AND %02X, R0"},
    {0xFF00, 0xCD00, kSh2Immediate8, AndByte, "AND.B %02X, @(R0, GBR)"},
    {0xFF00, 0x8B00, kSh2Disp8, Bf, "BF %08X"},
    {0xFF00, 0x8F00, kSh2Disp8, BfS, "BF/S %08X"},
    {0xFF00, 0x8900, kSh2Disp8, Bt, "BT %08X"},
    {0xFF00, 0x8D00, kSh2Disp8, BtS, "BT/S %08X"},
    {0xFFFF, 0x0028, kSh2NoOperand, Clrmac, "CLRMAC"},
    {0xFFFF, 0x0008, kSh2NoOperand, Clrt, "CLRT"},
    {0xFFFF, 0x0018, kSh2NoOperand, Sett, "SETT"},
    {0xF00F, 0x3000, kSh2TwoRegisters, CmpEq, "CMP/EQ R%d, R%d"},
    {0xF00F, 0x3003, kSh2TwoRegisters, CmpGe, "CMP/GE R%d, R%d"},
    {0xF00F, 0x3007, kSh2TwoRegisters, CmpGt, "CMP/GT R%d, R%d"},
    {0xF00F, 0x3006, kSh2TwoRegisters, CmpHi, "CMP/HI R%d, R%d"},
    {0xF00F, 0x3002, kSh2TwoRegisters, CmpHs, "CMP/HS R%d, R%d"},
    {0xF0FF, 0x4015, kSh2RegisterN, CmpPl, "CMP/PL R%d"},
    {0xF0FF, 0x4011, kSh2RegisterN, CmpPz, "CMP/PZ R%d"},
    {0xF00F, 0x200C, kSh2TwoRegisters, CmpStr, "CMP/STR R%d, R%d"},
    {0xFF00, 0x8800, kSh2Immediate8, CmpEqImmediate, "CMP/IM %02X, R0"},
    {0xF00F, 0x2007, kSh2TwoRegisters, Div0s, "DIV0S R%d, R%d"},
    {0xFFFF, 0x0019, kSh2NoOperand, Div0u, "DIV0U"},
    {0xF00F, 0x3004, kSh2TwoRegisters, Div1, "DIV1 R%d, R%d"},
    {0xF00F, 0x300D, kSh2TwoRegisters, DmulsL, "DMULS.L R%d, R%d"},
    {0xF00F, 0x3005, kSh2TwoRegisters, DmuluL, "DMULU.L R%d, R%d"},
    {0xF0FF, 0x4010, kSh2RegisterN, Dt, "DT R%d"},
    {0xF00F, 0x600E, kSh2TwoRegisters, ExtsB, "EXTS.B R%d, R%d"},
    {0xF00F, 0x600F, kSh2TwoRegisters, ExtsW, "EXTS.W R%d, R%d"},
    {0xF00F, 0x600C, kSh2TwoRegisters, ExtuB, "EXTU.B R%d, R%d"},
    {0xF00F, 0x600D, kSh2TwoRegisters, ExtuW, "EXTU.W R%d, R%d"},
    {0xFFFF, 0x001B, kSh2NoOperand, Sleep, "SLEEP"},
    {0xF000, 0xA000, kSh2Disp12, Bra, "BRA %03X"},
    {0xF0FF, 0x0023, kSh2SourceRegister, Braf, "BRA R%d"},
    {0xF000, 0xB000, kSh2Disp12, Bsr, "BSR %03X"},
    {0xF0FF, 0x0003, kSh2SourceRegister, Bsrf, "BSRF R%d"},
    {0xF0FF, 0x402B, kSh2SourceRegister, Jmp, "JMP @R%d"},
    {0xF0FF, 0x400B, kSh2SourceRegister, Jsr, "JSR @R%d"},
    {0xF0FF, 0x400E, kSh2SourceRegister, LdcSr, "LDC R%d, SR"},
    {0xF0FF, 0x401E, kSh2SourceRegister, LdcGbr, "LDC R%d, GBR"},
    {0xF0FF, 0x402E, kSh2SourceRegister, LdcVbr, "LDC R%d, VBR"},
    {0xF0FF, 0x4007, kSh2SourceRegister, LdcLSr, "LDC.L @R%d+, SR"},
    {0xF0FF, 0x4017, kSh2SourceRegister, LdcLGbr, "LDC.L @R%d+, GBR"},
    {0xF0FF, 0x4027, kSh2SourceRegister, LdcLVbr, "LDC.L @R%d+, VBR"},
    {0xF0FF, 0x400A, kSh2SourceRegister, LdsMach, "LDS R%d, MACH"},
    {0xF0FF, 0x401A, kSh2SourceRegister, LdsMacl, "LDS R%d, MACL"},
    {0xF0FF, 0x402A, kSh2SourceRegister, LdsPr, "LDS R%d, PR"},
    {0xF0FF, 0x4006, kSh2SourceRegister, LdsLMach, "LDS.L @R%d+, MACH"},
    {0xF0FF, 0x4016, kSh2SourceRegister, LdsLMacl, "LDS.L @R%d+, MACL"},
    {0xF0FF, 0x4026, kSh2SourceRegister, LdsLPr, "LDS.L @R%d+, PR"},
    {0xF00F, 0x000F, kSh2TwoRegisters, MacL, "MAC.L @R%d+, @R%d+"},
    {0xF00F, 0x400F, kSh2TwoRegisters, MacW, "MAC.W @R%d+, @R%d+"},
    {0xF00F, 0x6003, kSh2TwoRegisters, Mov, "MOV R%d, R%d"},
    {0xF00F, 0x0004, kSh2TwoRegisters, MovBStoreR0Indexed, "MOV.B R%d, @(R0, R%d)"},
    {0xF00F, 0x0005, kSh2TwoRegisters, MovWStoreR0Indexed, "MOV.W R%d, @(R0, R%d)"},
    {0xF00F, 0x0006, kSh2TwoRegisters, MovLStoreR0Indexed, "MOV.L R%d, @(R0, R%d)"},
    {0xF00F, 0x2000, kSh2TwoRegisters, MovBStore, "MOV.B R%d, @R%d"},
    {0xF00F, 0x2001, kSh2TwoRegisters, MovWStore, "MOV.W R%d, @R%d"},
    {0xF00F, 0x2002, kSh2TwoRegisters, MovLStore, "MOV.L R%d, @R%d"},
    {0xF00F, 0x6000, kSh2TwoRegisters, MovBLoad, "MOV.B @R%d, R%d"},
    {0xF00F, 0x6001, kSh2TwoRegisters, MovWLoad, "MOV.W @R%d, R%d"},
    {0xF00F, 0x6002, kSh2TwoRegisters, MovLLoad, "MOV.L @R%d, R%d"},
    {0xF00F, 0x2004, kSh2TwoRegisters, MovBStorePreDecrement, "MOV.B R%d, @-R%d"},
    {0xF00F, 0x2005, kSh2TwoRegisters, MovWStorePreDecrement, "MOV.W R%d, @-R%d"},
    {0xF00F, 0x2006, kSh2TwoRegisters, MovLStorePreDecrement, "MOV.L R%d, @-R%d"},
    {0xF00F, 0x6004, kSh2TwoRegisters, MovBLoadPostIncrement, "MOV.B @R%d+, R%d"},
    {0xF00F, 0x6005, kSh2TwoRegisters, MovWLoadPostIncrement, "MOV.W @R%d+, R%d"},
    {0xF00F, 0x6006, kSh2TwoRegisters, MovLLoadPostIncrement, "MOV.L @R%d+, R%d"},
    {0xF00F, 0x000C, kSh2TwoRegisters, MovBLoadR0Indexed, "MOV.B @(R0, R%d), R%d"},
    {0xF00F, 0x000D, kSh2TwoRegisters, MovWLoadR0Indexed, "MOV.W @(R0, R%d), R%d"},
    {0xF00F, 0x000E, kSh2TwoRegisters, MovLLoadR0Indexed, "MOV.L @(R0, R%d), R%d"},
    {0xF000, 0xE000, kSh2ImmediateToRegister, MovImmediate, "MOV %02X, R%d"},
    {0xF000, 0x9000, kSh2PcRelativeLoad, MovWLoadPcRelative, "MOV.W @(%08X, PC), R%d"},
    {0xF000, 0xD000, kSh2PcRelativeLoad, MovLLoadPcRelative, "MOV.L @(%08X, PC), R%d"},
    {0xFF00, 0xC400, kSh2Disp8, MovBLoadGbr, "MOV.B @(%02X, GBR), R0"},
    {0xFF00, 0xC500, kSh2Disp8, MovWLoadGbr, "MOV.W @(%03X, GBR), R0"},
    {0xFF00, 0xC600, kSh2Disp8, MovLLoadGbr, "MOV.L @(%03X, GBR), R0"},
    {0xFF00, 0xC000, kSh2Disp8, MovBStoreGbr, "MOV.B R0, @(%02X, GBR)"},
    {0xFF00, 0xC100, kSh2Disp8, MovWStoreGbr, "MOV.W R0, @(%03X, GBR)"},
    {0xFF00, 0xC200, kSh2Disp8, MovLStoreGbr, "MOV.L R0, @(%03X, GBR)"},
    {0xFF00, 0x8000, kSh2StoreR0Disp4, MovBStoreDisplacement, "MOV.B R0, @(%01X, R%d)"},
    {0xFF00, 0x8100, kSh2StoreR0Disp4, MovWStoreDisplacement, "MOV.W R0, @(%01X, R%d)"},
    {0xF000, 0x1000, kSh2StoreLongDisp4, MovLStoreDisplacement, "MOV.L R%d, @(%01X, R%d)"},
    {0xFF00, 0x8400, kSh2LoadDisp4ToR0, MovBLoadDisplacement, "MOV.B @(%01X, R%d), R0"},
    {0xFF00, 0x8500, kSh2LoadDisp4ToR0, MovWLoadDisplacement, "MOV.W @(%01X, R%d), R0"},
    {0xF000, 0x5000, kSh2LoadLongDisp4, MovLLoadDisplacement, "MOV.L @(%01X, R%d), R%d"},
    {0xFF00, 0xC700, kSh2Disp8, Mova, "MOVA @(%08X, PC), R0"},
    {0xF0FF, 0x0029, kSh2RegisterN, Movt, "MOVT R%d"},
    {0xF00F, 0x0007, kSh2TwoRegisters, MulL, "MUL.L R%d, R%d"},
    {0xF00F, 0x200F, kSh2TwoRegisters, MulsW, "MULS(.W) R%d, R%d"},
    {0xF00F, 0x200E, kSh2TwoRegisters, MuluW, "MULU(.W) R%d, R%d"},
    {0xF00F, 0x600B, kSh2TwoRegisters, Neg, "NEG R%d, R%d"},
    {0xF00F, 0x600A, kSh2TwoRegisters, Negc, "NEGC R%d, R%d"},
    {0xF00F, 0x6007, kSh2TwoRegisters, Not, "NOT R%d, R%d"},
    {0xF00F, 0x200B, kSh2TwoRegisters, Or, "OR R%d, R%d"},
    {0xFF00, 0xCB00, kSh2Immediate8, OrImmediate, "OR %02X, R0"},
    {0xFF00, 0xCF00, kSh2Immediate8, OrByte, "OR.B %02X, @(R0, GBR)"},
    {0xF0FF, 0x4024, kSh2RegisterN, Rotcl, "ROTCL R%d"},
    {0xF0FF, 0x4025, kSh2RegisterN, Rotcr, "ROTCR R%d"},
    {0xF0FF, 0x4004, kSh2RegisterN, Rotl, "ROTL R%d"},
    {0xF0FF, 0x4005, kSh2RegisterN, Rotr, "ROTR R%d"},
    {0xFFFF, 0x002B, kSh2NoOperand, Rte, "RTE"},
    {0xFFFF, 0x000B, kSh2NoOperand, Rts, "RTS"},
    {0xF0FF, 0x4020, kSh2RegisterN, Shll, "SHAL R%d"},
    {0xF0FF, 0x4021, kSh2RegisterN, Shar, "SHAR R%d"},
    {0xF0FF, 0x4000, kSh2RegisterN, Shll, "SHLL R%d"},
    {0xF0FF, 0x4008, kSh2RegisterN, Shll2, "SHLL2 R%d"},
    {0xF0FF, 0x4018, kSh2RegisterN, Shll8, "SHLL8 R%d"},
    {0xF0FF, 0x4028, kSh2RegisterN, Shll16, "SHLL16 R%d"},
    {0xF0FF, 0x4001, kSh2RegisterN, Shlr, "SHLR R%d"},
    {0xF0FF, 0x4009, kSh2RegisterN, Shlr2, "SHLR2 R%d"},
    {0xF0FF, 0x4019, kSh2RegisterN, Shlr8, "SHLR8 R%d"},
    {0xF0FF, 0x4029, kSh2RegisterN, Shlr16, "SHLR16 R%d"},
    {0xF0FF, 0x0002, kSh2RegisterN, StcSr, "STC SR, R%d"},
    {0xF0FF, 0x0012, kSh2RegisterN, StcGbr, "STC GBR, R%d"},
    {0xF0FF, 0x0022, kSh2RegisterN, StcVbr, "STC VBR, R%d"},
    {0xF0FF, 0x4003, kSh2RegisterN, StcLSr, "STC.L SR, @-R%d"},
    {0xF0FF, 0x4013, kSh2RegisterN, StcLGbr, "STC.L GBR, @-R%d"},
    {0xF0FF, 0x4023, kSh2RegisterN, StcLVbr, "STC.L VBR, @-R%d"},
    {0xF0FF, 0x000A, kSh2RegisterN, StsMach, "STS MACH, R%d"},
    {0xF0FF, 0x001A, kSh2RegisterN, StsMacl, "STS MACL, R%d"},
    {0xF0FF, 0x002A, kSh2RegisterN, StsPr, "STS PR, R%d"},
    {0xF0FF, 0x4002, kSh2RegisterN, StsLMach, "STS.L MACH, @-R%d"},
    {0xF0FF, 0x4012, kSh2RegisterN, StsLMacl, "STS.L MACL, @-R%d"},
    {0xF0FF, 0x4022, kSh2RegisterN, StsLPr, "STS.L PR, @-R%d"},
    {0xF00F, 0x3008, kSh2TwoRegisters, Sub, "SUB R%d, R%d"},
    {0xF00F, 0x300A, kSh2TwoRegisters, Subc, "SUBC R%d, R%d"},
    {0xF00F, 0x300B, kSh2TwoRegisters, Subv, "SUBV R%d, R%d"},
    {0xF00F, 0x6008, kSh2TwoRegisters, SwapB, "SWAP.B R%d, R%d"},
    {0xF00F, 0x6009, kSh2TwoRegisters, SwapW, "SWAP.W R%d, R%d"},
    {0xF0FF, 0x401B, kSh2RegisterN, TasB, "TAS.B @R%d"},
    {0xFF00, 0xC300, kSh2Immediate8, Trapa, "TRAPA %02X"},
    {0xF00F, 0x2008, kSh2TwoRegisters, Tst, "TST R%d, R%d"},
    {0xFF00, 0xC800, kSh2Immediate8, TstImmediate, "TST %02X, R0"},
    {0xFF00, 0xCC00, kSh2Immediate8, TstByte, "TST.B %02X, (R0, GBR)"},
    {0xF00F, 0x200A, kSh2TwoRegisters, Xor, "XOR R%d, R%d"},
    {0xFF00, 0xCA00, kSh2Immediate8, XorImmediate, "XOR %02X, R0"},
    {0xFF00, 0xCE00, kSh2Immediate8, XorByte, "XOR.B %02X, (R0, GBR)"},
    {0xF00F, 0x200D, kSh2TwoRegisters, Xtrct, "XTRCT R%d, R%d"},
};

const Sh2OpcodeEntry kSh2InvalidOpcodeEntry = {0, 0, kSh2NoOperand, InvalidOpcode,
                                               "UNIMPLEMENTED/INVALID"};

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
        available += decode[word].handler != kSh2InvalidOpcodeEntry.handler;
    }
    Trace("SH2: %d/%d implemented opcodes.\r\n", kSh2OpcodeCount, kSh2OpcodeCount);
    Trace("SH2: %d unimplemented opcodes.\r\n", 0);
    Trace("SH2: %d/65536 instructions available.\r\n", available);
    Trace("SH2: %d unimplemented accesses.\r\n", 0x10000 - available);
}

Sh2OpcodeEntry::Handler gSh2HandlerOf[kSh2DelaySlotMark + 1];

void BuildSh2HandlerTable() {
    static const bool isBuilt = [] {
        for (uint32_t word = 0; word < 0x10000; ++word) gSh2HandlerOf[word] = FindSh2OpcodeEntry(word).handler;
        gSh2HandlerOf[kSh2DelaySlotMark] = &Sh2Processor::RunMarkedDelaySlot;
        return true;
    }();
    (void)isBuilt;
}
