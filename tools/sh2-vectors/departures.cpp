#include "tools/sh2-vectors/departures.h"

#include "tools/sh2-vectors/vector_cpu.h"

namespace {

// What an access of the on-chip space changes: the registers the instruction loads or sets
// from it; the program counter moves as in every test.
uint32_t LoadedFields(const Sh2VectorTest& test) { return ChangedFields(test) & ~kFieldPc; }

int FieldN(const Sh2VectorTest& test) { return (test.Opcode() >> 8) & 0xF; }
int FieldM(const Sh2VectorTest& test) { return (test.Opcode() >> 4) & 0xF; }
bool SameRegisters(const Sh2VectorTest& test) { return FieldN(test) == FieldM(test); }
uint32_t RegisterN(const Sh2VectorTest& test) { return kFieldR0 << FieldN(test); }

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
