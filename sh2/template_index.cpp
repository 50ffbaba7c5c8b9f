#include "sh2/template_index.h"

uint8_t gSh2TemplateIndex[0x10000];

void EmptyHook() noexcept {}

// The order is the order of the code templates; SHAL (16) comes before SHLL (18), so each
// finds its own record although both shift left by one.
const Sh2RecompilerOpcode Sh2RecompilerOpcodeTable[kSh2RecompilerOpcodeCount + 1] = {
    {kSh2RecNoOperand, "clrt", 0xFFFF, 0x0008, 1, EmptyHook},  // 0
    {kSh2RecNoOperand, "clrmac", 0xFFFF, 0x0028, 1, EmptyHook},  // 1
    {kSh2RecNoOperand, "div0u", 0xFFFF, 0x0019, 1, EmptyHook},  // 2
    {kSh2RecNoOperand, "nop", 0xFFFF, 0x0009, 1, EmptyHook},  // 3
    {kSh2RecNoOperand, "rte", 0xFFFF, 0x002B, 1, EmptyHook},  // 4
    {kSh2RecNoOperand, "rts", 0xFFFF, 0x000B, 1, EmptyHook},  // 5
    {kSh2RecNoOperand, "sett", 0xFFFF, 0x0018, 1, EmptyHook},  // 6
    {kSh2RecNoOperand, "sleep", 0xFFFF, 0x001B, 1, EmptyHook},  // 7
    {kSh2RecRegisterN, "cmp/pl r%d", 0xF0FF, 0x4015, 1, EmptyHook},  // 8
    {kSh2RecRegisterN, "cmp/pz r%d", 0xF0FF, 0x4011, 1, EmptyHook},  // 9
    {kSh2RecRegisterN, "dt r%d", 0xF0FF, 0x4010, 1, EmptyHook},  // 10
    {kSh2RecRegisterN, "movt r%d", 0xF0FF, 0x0029, 1, EmptyHook},  // 11
    {kSh2RecRegisterN, "rotl r%d", 0xF0FF, 0x4004, 1, EmptyHook},  // 12
    {kSh2RecRegisterN, "rotr r%d", 0xF0FF, 0x4005, 1, EmptyHook},  // 13
    {kSh2RecRegisterN, "rotcl r%d", 0xF0FF, 0x4024, 1, EmptyHook},  // 14
    {kSh2RecRegisterN, "rotcr r%d", 0xF0FF, 0x4025, 1, EmptyHook},  // 15
    {kSh2RecRegisterN, "shal r%d", 0xF0FF, 0x4020, 1, EmptyHook},  // 16
    {kSh2RecRegisterN, "shar r%d", 0xF0FF, 0x4021, 1, EmptyHook},  // 17
    {kSh2RecRegisterN, "shll r%d", 0xF0FF, 0x4000, 1, EmptyHook},  // 18
    {kSh2RecRegisterN, "shlr r%d", 0xF0FF, 0x4001, 1, EmptyHook},  // 19
    {kSh2RecRegisterN, "shll2 r%d", 0xF0FF, 0x4008, 1, EmptyHook},  // 20
    {kSh2RecRegisterN, "shlr2 r%d", 0xF0FF, 0x4009, 1, EmptyHook},  // 21
    {kSh2RecRegisterN, "shll8 r%d", 0xF0FF, 0x4018, 1, EmptyHook},  // 22
    {kSh2RecRegisterN, "shlr8 r%d", 0xF0FF, 0x4019, 1, EmptyHook},  // 23
    {kSh2RecRegisterN, "shll16 r%d", 0xF0FF, 0x4028, 1, EmptyHook},  // 24
    {kSh2RecRegisterN, "shlr16 r%d", 0xF0FF, 0x4029, 1, EmptyHook},  // 25
    {kSh2RecRegisterN, "stc sr, r%d", 0xF0FF, 0x0002, 1, EmptyHook},  // 26
    {kSh2RecRegisterN, "stc gbr, r%d", 0xF0FF, 0x0012, 1, EmptyHook},  // 27
    {kSh2RecRegisterN, "stc vbr, r%d", 0xF0FF, 0x0022, 1, EmptyHook},  // 28
    {kSh2RecRegisterN, "sts mach, r%d", 0xF0FF, 0x000A, 1, EmptyHook},  // 29
    {kSh2RecRegisterN, "sts macl, r%d", 0xF0FF, 0x001A, 1, EmptyHook},  // 30
    {kSh2RecRegisterN, "sts pr, r%d", 0xF0FF, 0x002A, 1, EmptyHook},  // 31
    {kSh2RecRegisterN, "tas.b @r%d", 0xF0FF, 0x401B, 1, EmptyHook},  // 32
    {kSh2RecRegisterN, "stc.l sr, @-r%d", 0xF0FF, 0x4003, 1, EmptyHook},  // 33
    {kSh2RecRegisterN, "stc.l gbr, @-r%d", 0xF0FF, 0x4013, 1, EmptyHook},  // 34
    {kSh2RecRegisterN, "stc.l vbr, @-r%d", 0xF0FF, 0x4023, 1, EmptyHook},  // 35
    {kSh2RecRegisterN, "sts.l mach, @-r%d", 0xF0FF, 0x4002, 1, EmptyHook},  // 36
    {kSh2RecRegisterN, "sts.l macl, @-r%d", 0xF0FF, 0x4012, 1, EmptyHook},  // 37
    {kSh2RecRegisterN, "sts.l pr, @-r%d", 0xF0FF, 0x4022, 1, EmptyHook},  // 38
    {kSh2RecRegisterN, "ldc r%d, sr", 0xF0FF, 0x400E, 1, EmptyHook},  // 39
    {kSh2RecRegisterN, "ldc r%d, gbr", 0xF0FF, 0x401E, 1, EmptyHook},  // 40
    {kSh2RecRegisterN, "ldc r%d, vbr", 0xF0FF, 0x402E, 1, EmptyHook},  // 41
    {kSh2RecRegisterN, "lds r%d, mach", 0xF0FF, 0x400A, 1, EmptyHook},  // 42
    {kSh2RecRegisterN, "lds r%d, macl", 0xF0FF, 0x401A, 1, EmptyHook},  // 43
    {kSh2RecRegisterN, "lds r%d, pr", 0xF0FF, 0x402A, 1, EmptyHook},  // 44
    {kSh2RecRegisterN, "jmp @r%d", 0xF0FF, 0x402B, 1, EmptyHook},  // 45
    {kSh2RecRegisterN, "jsr @r%d", 0xF0FF, 0x400B, 1, EmptyHook},  // 46
    {kSh2RecRegisterN, "ldc.l @r%d+, sr", 0xF0FF, 0x4007, 1, EmptyHook},  // 47
    {kSh2RecRegisterN, "ldc.l @r%d+, gbr", 0xF0FF, 0x4017, 1, EmptyHook},  // 48
    {kSh2RecRegisterN, "ldc.l @r%d+, vbr", 0xF0FF, 0x4027, 1, EmptyHook},  // 49
    {kSh2RecRegisterN, "lds.l @r%d+, mach", 0xF0FF, 0x4006, 1, EmptyHook},  // 50
    {kSh2RecRegisterN, "lds.l @r%d+, macl", 0xF0FF, 0x4016, 1, EmptyHook},  // 51
    {kSh2RecRegisterN, "lds.l @r%d+, pr", 0xF0FF, 0x4026, 1, EmptyHook},  // 52
    {kSh2RecRegisterN, "braf r%d", 0xF0FF, 0x0023, 1, EmptyHook},  // 53
    {kSh2RecRegisterN, "bsrf r%d", 0xF0FF, 0x0003, 1, EmptyHook},  // 54
    {kSh2RecTwoRegisters, "add r%d, r%d", 0xF00F, 0x300C, 1, EmptyHook},  // 55
    {kSh2RecTwoRegisters, "addc r%d, r%d", 0xF00F, 0x300E, 1, EmptyHook},  // 56
    {kSh2RecTwoRegisters, "addv r%d, r%d", 0xF00F, 0x300F, 1, EmptyHook},  // 57
    {kSh2RecTwoRegisters, "and r%d, r%d", 0xF00F, 0x2009, 1, EmptyHook},  // 58
    {kSh2RecTwoRegisters, "cmp/eq r%d, r%d", 0xF00F, 0x3000, 1, EmptyHook},  // 59
    {kSh2RecTwoRegisters, "cmp/hs r%d, r%d", 0xF00F, 0x3002, 1, EmptyHook},  // 60
    {kSh2RecTwoRegisters, "cmp/ge r%d, r%d", 0xF00F, 0x3003, 1, EmptyHook},  // 61
    {kSh2RecTwoRegisters, "cmp/hi r%d, r%d", 0xF00F, 0x3006, 1, EmptyHook},  // 62
    {kSh2RecTwoRegisters, "cmp/gt r%d, r%d", 0xF00F, 0x3007, 1, EmptyHook},  // 63
    {kSh2RecTwoRegisters, "cmp/str r%d, r%d", 0xF00F, 0x200C, 1, EmptyHook},  // 64
    {kSh2RecTwoRegisters, "div1 r%d, r%d", 0xF00F, 0x3004, 1, EmptyHook},  // 65
    {kSh2RecTwoRegisters, "div0s r%d, r%d", 0xF00F, 0x2007, 1, EmptyHook},  // 66
    {kSh2RecTwoRegisters, "dmuls.l r%d, r%d", 0xF00F, 0x300D, 1, EmptyHook},  // 67
    {kSh2RecTwoRegisters, "dmulu.l r%d, r%d", 0xF00F, 0x3005, 1, EmptyHook},  // 68
    {kSh2RecTwoRegisters, "exts.b r%d, r%d", 0xF00F, 0x600E, 1, EmptyHook},  // 69
    {kSh2RecTwoRegisters, "exts.w r%d, r%d", 0xF00F, 0x600F, 1, EmptyHook},  // 70
    {kSh2RecTwoRegisters, "extu.b r%d, r%d", 0xF00F, 0x600C, 1, EmptyHook},  // 71
    {kSh2RecTwoRegisters, "extu.w r%d, r%d", 0xF00F, 0x600D, 1, EmptyHook},  // 72
    {kSh2RecTwoRegisters, "mov r%d, r%d", 0xF00F, 0x6003, 1, EmptyHook},  // 73
    {kSh2RecTwoRegisters, "mul.l r%d, r%d", 0xF00F, 0x0007, 1, EmptyHook},  // 74
    {kSh2RecTwoRegisters, "muls.w r%d, r%d", 0xF00F, 0x200F, 1, EmptyHook},  // 75
    {kSh2RecTwoRegisters, "mulu.w r%d, r%d", 0xF00F, 0x200E, 1, EmptyHook},  // 76
    {kSh2RecTwoRegisters, "neg r%d, r%d", 0xF00F, 0x600B, 1, EmptyHook},  // 77
    {kSh2RecTwoRegisters, "negc r%d, r%d", 0xF00F, 0x600A, 1, EmptyHook},  // 78
    {kSh2RecTwoRegisters, "not r%d, r%d", 0xF00F, 0x6007, 1, EmptyHook},  // 79
    {kSh2RecTwoRegisters, "or r%d, r%d", 0xF00F, 0x200B, 1, EmptyHook},  // 80
    {kSh2RecTwoRegisters, "sub r%d, r%d", 0xF00F, 0x3008, 1, EmptyHook},  // 81
    {kSh2RecTwoRegisters, "subc r%d, r%d", 0xF00F, 0x300A, 1, EmptyHook},  // 82
    {kSh2RecTwoRegisters, "subv r%d, r%d", 0xF00F, 0x300B, 1, EmptyHook},  // 83
    {kSh2RecTwoRegisters, "swap.b r%d, r%d", 0xF00F, 0x6008, 1, EmptyHook},  // 84
    {kSh2RecTwoRegisters, "swap.w r%d, r%d", 0xF00F, 0x6009, 1, EmptyHook},  // 85
    {kSh2RecTwoRegisters, "tst r%d, r%d", 0xF00F, 0x2008, 1, EmptyHook},  // 86
    {kSh2RecTwoRegisters, "xor r%d, r%d", 0xF00F, 0x200A, 1, EmptyHook},  // 87
    {kSh2RecTwoRegisters, "xtrct r%d, r%d", 0xF00F, 0x200D, 1, EmptyHook},  // 88
    {kSh2RecTwoRegisters, "mov.b r%d, @r%d", 0xF00F, 0x2000, 1, EmptyHook},  // 89
    {kSh2RecTwoRegisters, "mov.w r%d, @r%d", 0xF00F, 0x2001, 1, EmptyHook},  // 90
    {kSh2RecTwoRegisters, "mov.l r%d, @r%d", 0xF00F, 0x2002, 1, EmptyHook},  // 91
    {kSh2RecTwoRegisters, "mov.b @r%d, r%d", 0xF00F, 0x6000, 1, EmptyHook},  // 92
    {kSh2RecTwoRegisters, "mov.w @r%d, r%d", 0xF00F, 0x6001, 1, EmptyHook},  // 93
    {kSh2RecTwoRegisters, "mov.l @r%d, r%d", 0xF00F, 0x6002, 1, EmptyHook},  // 94
    {kSh2RecTwoRegisters, "mac.l @r%d+, @r%d+", 0xF00F, 0x000F, 1, EmptyHook},  // 95
    {kSh2RecTwoRegisters, "mac.w @r%d+, @r%d+", 0xF00F, 0x400F, 1, EmptyHook},  // 96
    {kSh2RecTwoRegisters, "mov.b @r%d+, r%d", 0xF00F, 0x6004, 1, EmptyHook},  // 97
    {kSh2RecTwoRegisters, "mov.w @r%d+, r%d", 0xF00F, 0x6005, 1, EmptyHook},  // 98
    {kSh2RecTwoRegisters, "mov.l @r%d+, r%d", 0xF00F, 0x6006, 1, EmptyHook},  // 99
    {kSh2RecTwoRegisters, "mov.b r%d, @-r%d", 0xF00F, 0x2004, 1, EmptyHook},  // 100
    {kSh2RecTwoRegisters, "mov.w r%d, @-r%d", 0xF00F, 0x2005, 1, EmptyHook},  // 101
    {kSh2RecTwoRegisters, "mov.l r%d, @-r%d", 0xF00F, 0x2006, 1, EmptyHook},  // 102
    {kSh2RecTwoRegisters, "mov.b r%d, @(r0, r%d)", 0xF00F, 0x0004, 1, EmptyHook},  // 103
    {kSh2RecTwoRegisters, "mov.w r%d, @(r0, r%d)", 0xF00F, 0x0005, 1, EmptyHook},  // 104
    {kSh2RecTwoRegisters, "mov.l r%d, @(r0, r%d)", 0xF00F, 0x0006, 1, EmptyHook},  // 105
    {kSh2RecTwoRegisters, "mov.b @(r0, r%d), r%d", 0xF00F, 0x000C, 1, EmptyHook},  // 106
    {kSh2RecTwoRegisters, "mov.w @(r0, r%d), r%d", 0xF00F, 0x000D, 1, EmptyHook},  // 107
    {kSh2RecTwoRegisters, "mov.l @(r0, r%d), r%d", 0xF00F, 0x000E, 1, EmptyHook},  // 108
    {kSh2RecDisp4R0, "mov.b @(0x%03X, r%d), r0", 0xFF00, 0x8400, 1, EmptyHook},  // 109
    {kSh2RecDisp4R0, "mov.w @(0x%03X, r%d), r0", 0xFF00, 0x8500, 2, EmptyHook},  // 110
    {kSh2RecDisp4R0, "mov.b r0, @(0x%03X, r%d)", 0xFF00, 0x8000, 1, EmptyHook},  // 111
    {kSh2RecDisp4R0, "mov.w r0, @(0x%03X, r%d)", 0xFF00, 0x8100, 2, EmptyHook},  // 112
    {kSh2RecDisp4TwoRegisters, "mov.l r%d, @(0x%03X, r%d)", 0xF000, 0x1000, 4, EmptyHook},  // 113
    {kSh2RecDisp4TwoRegisters, "mov.l @(0x%03X, r%d), r%d", 0xF000, 0x5000, 4, EmptyHook},  // 114
    {kSh2RecGbrDisp8, "mov.b r0, @(0x%03X, gbr)", 0xFF00, 0xC000, 1, EmptyHook},  // 115
    {kSh2RecGbrDisp8, "mov.w r0, @(0x%03X, gbr)", 0xFF00, 0xC100, 2, EmptyHook},  // 116
    {kSh2RecGbrDisp8, "mov.l r0, @(0x%03X, gbr)", 0xFF00, 0xC200, 4, EmptyHook},  // 117
    {kSh2RecGbrDisp8, "mov.b @(0x%03X, gbr), r0", 0xFF00, 0xC400, 1, EmptyHook},  // 118
    {kSh2RecGbrDisp8, "mov.w @(0x%03X, gbr), r0", 0xFF00, 0xC500, 2, EmptyHook},  // 119
    {kSh2RecGbrDisp8, "mov.l @(0x%03X, gbr), r0", 0xFF00, 0xC600, 4, EmptyHook},  // 120
    {kSh2RecPcDisp8, "mova @(0x%03X, pc), r0", 0xFF00, 0xC700, 4, EmptyHook},  // 121
    {kSh2RecBranchDisp8, "bf 0x%08X", 0xFF00, 0x8B00, 2, EmptyHook},  // 122
    {kSh2RecBranchDisp8, "bf/s 0x%08X", 0xFF00, 0x8F00, 2, EmptyHook},  // 123
    {kSh2RecBranchDisp8, "bt 0x%08X", 0xFF00, 0x8900, 2, EmptyHook},  // 124
    {kSh2RecBranchDisp8, "bt/s 0x%08X", 0xFF00, 0x8D00, 2, EmptyHook},  // 125
    {kSh2RecBranchDisp12, "bra 0x%08X", 0xF000, 0xA000, 2, EmptyHook},  // 126
    {kSh2RecBranchDisp12, "bsr 0x%08X", 0xF000, 0xB000, 2, EmptyHook},  // 127
    {kSh2RecPcLoad, "mov.w @(0x%03X, pc), r%d", 0xF000, 0x9000, 2, EmptyHook},  // 128
    {kSh2RecPcLoad, "mov.l @(0x%03X, pc), r%d", 0xF000, 0xD000, 4, EmptyHook},  // 129
    {kSh2RecImmediate8, "and.b #0x%02X, @(r0, gbr)", 0xFF00, 0xCD00, 1, EmptyHook},  // 130
    {kSh2RecImmediate8, "or.b #0x%02X, @(r0, gbr)", 0xFF00, 0xCF00, 1, EmptyHook},  // 131
    {kSh2RecImmediate8, "tst.b #0x%02X, @(r0, gbr)", 0xFF00, 0xCC00, 1, EmptyHook},  // 132
    {kSh2RecImmediate8, "xor.b #0x%02X, @(r0, gbr)", 0xFF00, 0xCE00, 1, EmptyHook},  // 133
    {kSh2RecImmediate8, "and #0x%02X, r0", 0xFF00, 0xC900, 1, EmptyHook},  // 134
    {kSh2RecImmediate8, "cmp/eq #0x%02X, r0", 0xFF00, 0x8800, 1, EmptyHook},  // 135
    {kSh2RecImmediate8, "or #0x%02X, r0", 0xFF00, 0xCB00, 1, EmptyHook},  // 136
    {kSh2RecImmediate8, "tst #0x%02X, r0", 0xFF00, 0xC800, 1, EmptyHook},  // 137
    {kSh2RecImmediate8, "xor #0x%02X, r0", 0xFF00, 0xCA00, 1, EmptyHook},  // 138
    {kSh2RecImmediate8, "trapa #0x%X", 0xFF00, 0xC300, 4, EmptyHook},  // 139
    {kSh2RecImmediateRegister, "add #0x%02X, r%d", 0xF000, 0x7000, 1, EmptyHook},  // 140
    {kSh2RecImmediateRegister, "mov #0x%02X, r%d", 0xF000, 0xE000, 1, EmptyHook},  // 141
    {},
};

int FindSh2TemplateIndex(uint32_t word) {
    int index = 0;
    while ((word & Sh2RecompilerOpcodeTable[index].mask) != Sh2RecompilerOpcodeTable[index].match)
        ++index;
    return index;
}

void BuildSh2TemplateIndex() {
    // The index depends on the record table alone, so it is filled once however many
    // machines and block caches are made.
    static const bool isBuilt = [] {
        for (uint32_t word = 0; word < 0x10000; ++word)
            gSh2TemplateIndex[word] = uint8_t(FindSh2TemplateIndex(word));
        return true;
    }();
    (void)isBuilt;
}
