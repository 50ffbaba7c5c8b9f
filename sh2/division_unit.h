#pragma once

#include <cstdint>

class Sh2Processor;

// The on-chip division unit of one SH-2: a write of the dividend runs a signed division whose
// result is there when the write returns, 32 by 32 bits through DVDNT and 64 by 32 bits
// through DVDNTL. A division that cannot be done (divisor 0, or a quotient that does not fit
// in 32 signed bits) saturates instead; nothing here ever divides in a way that traps.
//
// Registers by address & 0xFF, stored whole whatever the size:
//   0x00 DVSR    divisor
//   0x04 DVDNT   32-bit dividend; after the division the quotient
//   0x08 DVCR    bit 0 OVF (64/32 overflow), bit 1 OVFIE (overflow interrupt enable)
//   0x0C VCRDIV  bits 6-0 the overflow vector
//   0x10 DVDNTH  high half of the 64-bit dividend; after the division the remainder
//   0x14 DVDNTL  low half of the 64-bit dividend; after the division the quotient
//   0x18 DVDNTH, 0x1C DVDNTL: read-only copies; every other offset reads 0, writes nothing
// The overflow interrupt goes out on the owner's moduleInterrupt line (the machine sends it
// to the master CPU) with the level of the owner's IPRA bits 15-12.
class Sh2DivisionUnit {
public:
    static constexpr uint32_t kOvf = 0x1, kOvfie = 0x2;  // DVCR

    explicit Sh2DivisionUnit(Sh2Processor* cpu) : cpu(cpu) {}
    virtual ~Sh2DivisionUnit() = default;

    void Write(uint32_t address, uint32_t value, int size);
    uint32_t Read(uint32_t address, int size);

    // Signed division truncating toward zero, the remainder taking the dividend's sign.
    // False, with the outputs untouched, when the divisor is 0 or the quotient does not fit
    // in a signed 32-bit value.
    static bool Divide32(int32_t dividend, int32_t divisor, int32_t& quotient, int32_t& remainder);
    static bool Divide64(int32_t high, int32_t low, int32_t divisor, int32_t& quotient,
                         int32_t& remainder);

    Sh2Processor* cpu;
    int32_t pendingOperation = 0;  // 0 none, 1 a 32/32 and 2 a 64/32 division, inside one write
    int32_t DVSR = 0;
    int32_t DVDNT = 0;
    uint32_t DVCR = 0;
    uint32_t VCRDIV = 0;
    int32_t DVDNTH = 0;
    int32_t DVDNTL = 0;

private:
    void Divide32By32();
    void Divide64By32();
};
