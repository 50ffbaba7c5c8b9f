#include "tools/sh2-vectors/departures.h"

#include "tools/sh2-vectors/vector_cpu.h"

namespace {

int FieldN(const Sh2VectorTest& test) { return (test.Opcode() >> 8) & 0xF; }
int FieldM(const Sh2VectorTest& test) { return (test.Opcode() >> 4) & 0xF; }
bool SameRegisters(const Sh2VectorTest& test) { return FieldN(test) == FieldM(test); }
uint32_t RegisterN(const Sh2VectorTest& test) { return kFieldR0 << FieldN(test); }

// What the value an instruction loads decides, whether or not the vector's value changed it:
// the register a load fills, or T for the tests of a loaded byte.
struct LoadedValueUse {
    uint16_t mask, match;
    uint32_t fields;  // with kFieldR0 for Rn, named by the test
};
constexpr uint32_t kRn = 0xFFFF;
constexpr LoadedValueUse kLoadedValueUses[] = {
    {0xF0FF, 0x401B, kFieldSrT},                      // TAS.B @Rn
    {0xFF00, 0xCC00, kFieldSrT},                      // TST.B #imm, @(R0, GBR)
    {0xF00C, 0x6000, kRn},                            // MOV.x @Rm, Rn
    {0xF00C, 0x6004, kRn},                            // MOV.x @Rm+, Rn
    {0xF00C, 0x000C, kRn},                            // MOV.x @(R0, Rm), Rn
    {0xF000, 0x5000, kRn},                            // MOV.L @(disp, Rm), Rn
    {0xB000, 0x9000, kRn},                            // MOV.W and MOV.L @(disp, PC), Rn
    {0xFE00, 0x8400, kFieldR0},                       // MOV.B and MOV.W @(disp, Rm), R0
    {0xFC00, 0xC400, kFieldR0},                       // MOV.x @(disp, GBR), R0
    {0xF0FF, 0x4006, kFieldMach}, {0xF0FF, 0x4016, kFieldMacl}, {0xF0FF, 0x4026, kFieldPr},  // LDS.L
    {0xF0FF, 0x4017, kFieldGbr},  {0xF0FF, 0x4027, kFieldVbr},                               // LDC.L
};

// What an access of the on-chip space changes: the registers the instruction loads or sets
// from it, and what the loaded value decides; the program counter moves as in every test.
uint32_t LoadedFields(const Sh2VectorTest& test) {
    uint32_t fields = ChangedFields(test) & ~kFieldPc;
    for (const LoadedValueUse& use : kLoadedValueUses)
        if ((test.Opcode() & use.mask) == use.match) fields |= use.fields == kRn ? RegisterN(test) : use.fields;
    return fields;
}

const Sh2Departure kDepartures[] = {
    {"on-chip space", nullptr, AccessesOnChipSpace, kFieldReads | kFieldWrites,
     "0xFF000000 up is the SH-2's on-chip register space: its modules and registers answer, not "
     "the memory the vectors model",
     LoadedFields},
    {"DIV1 Rn,Rn", "0011nnnnmmmm0100_sz0_pr0", SameRegisters, kFieldSrQ | kFieldSrT,
     "DIV1 takes Rm before it shifts Rn, as the published one-step division does; the vectors' "
     "model takes it after, which differs when m = n",
     RegisterN},
};

}  // namespace

uint32_t MaskedFields(const std::string& file, const Sh2VectorTest& test) {
    uint32_t fields = 0;
    for (const Sh2Departure& departure : kDepartures)
        if ((!departure.file || file == departure.file) && departure.applies(test))
            fields |= departure.fields | (departure.fieldsOf ? departure.fieldsOf(test) : 0);
    return fields;
}
