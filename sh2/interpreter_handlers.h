#pragma once

#include <cstdint>

class Sh2Processor;

// The interpreter's instruction handlers, one per instruction of Sh2OpcodeTable (SHAL and
// SHLL share Shll). Each executes the instruction word `op` on the processor's registers.
#define SH2_HANDLER_NAMES(X)                                                                   \
    X(Nop) X(Add) X(AddImmediate) X(Addc) X(Addv) X(And) X(AndImmediate) X(AndByte)           \
    X(Bf) X(BfS) X(Bt) X(BtS) X(Clrmac) X(Clrt) X(Sett)                                       \
    X(CmpEq) X(CmpGe) X(CmpGt) X(CmpHi) X(CmpHs) X(CmpPl) X(CmpPz) X(CmpStr)                  \
    X(CmpEqImmediate) X(Div0s) X(Div0u) X(Div1) X(DmulsL) X(DmuluL) X(Dt)                     \
    X(ExtsB) X(ExtsW) X(ExtuB) X(ExtuW) X(Sleep) X(Bra) X(Braf) X(Bsr) X(Bsrf) X(Jmp) X(Jsr)  \
    X(LdcSr) X(LdcGbr) X(LdcVbr) X(LdcLSr) X(LdcLGbr) X(LdcLVbr)                              \
    X(LdsMach) X(LdsMacl) X(LdsPr) X(LdsLMach) X(LdsLMacl) X(LdsLPr) X(MacL) X(MacW) X(Mov)   \
    X(MovBStoreR0Indexed) X(MovWStoreR0Indexed) X(MovLStoreR0Indexed)                         \
    X(MovBStore) X(MovWStore) X(MovLStore) X(MovBLoad) X(MovWLoad) X(MovLLoad)                \
    X(MovBStorePreDecrement) X(MovWStorePreDecrement) X(MovLStorePreDecrement)                \
    X(MovBLoadPostIncrement) X(MovWLoadPostIncrement) X(MovLLoadPostIncrement)                \
    X(MovBLoadR0Indexed) X(MovWLoadR0Indexed) X(MovLLoadR0Indexed)                            \
    X(MovImmediate) X(MovWLoadPcRelative) X(MovLLoadPcRelative)                               \
    X(MovBLoadGbr) X(MovWLoadGbr) X(MovLLoadGbr) X(MovBStoreGbr) X(MovWStoreGbr)              \
    X(MovLStoreGbr) X(MovBStoreDisplacement) X(MovWStoreDisplacement)                         \
    X(MovLStoreDisplacement) X(MovBLoadDisplacement) X(MovWLoadDisplacement)                  \
    X(MovLLoadDisplacement) X(Mova) X(Movt) X(MulL) X(MulsW) X(MuluW) X(Neg) X(Negc) X(Not)   \
    X(Or) X(OrImmediate) X(OrByte) X(Rotcl) X(Rotcr) X(Rotl) X(Rotr) X(Rte) X(Rts)            \
    X(Shar) X(Shll) X(Shll2) X(Shll8) X(Shll16) X(Shlr) X(Shlr2) X(Shlr8) X(Shlr16)           \
    X(StcSr) X(StcGbr) X(StcVbr) X(StcLSr) X(StcLGbr) X(StcLVbr)                              \
    X(StsMach) X(StsMacl) X(StsPr) X(StsLMach) X(StsLMacl) X(StsLPr)                          \
    X(Sub) X(Subc) X(Subv) X(SwapB) X(SwapW) X(TasB) X(Trapa) X(Tst) X(TstImmediate)          \
    X(TstByte) X(Xor) X(XorImmediate) X(XorByte) X(Xtrct) X(InvalidOpcode)

// The handler of a body written once for both the instruction word and a decoded run's step
// (a template on the operands' source, Op): the body on the word.
#define SH2_HANDLER_OF_WORD(name) \
    [[gnu::always_inline]] inline void name(Sh2Processor* cpu, uint32_t op) { name<uint32_t>(cpu, op); }

namespace sh2_handler {
#define SH2_DECLARE_HANDLER(name) void name(Sh2Processor* cpu, uint32_t op);
SH2_HANDLER_NAMES(SH2_DECLARE_HANDLER)
#undef SH2_DECLARE_HANDLER
// MacW, telling whether the sum saturated MACL (S set and out of 32 bits).
bool MacWSaturates(Sh2Processor* cpu, uint32_t op);
}  // namespace sh2_handler
