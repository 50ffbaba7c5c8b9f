#include "sh2/division_unit.h"

#include <limits>

#include "bus/system_bus.h"
#include "sh2/machine_hooks.h"
#include "sh2/sh2_processor.h"

namespace {

constexpr uint32_t kIpra = 0xFFFFFEE2;
constexpr int32_t kPositiveLimit = std::numeric_limits<int32_t>::max();
constexpr int32_t kNegativeLimit = std::numeric_limits<int32_t>::min();

bool HaveSameSign(int32_t a, int32_t b) { return (a < 0) == (b < 0); }

// A quotient of the 64-bit dividend by `divisor`, computed without any case that traps on
// the host: a zero divisor and INT64_MIN / -1 are refused before dividing.
bool Divide(int64_t dividend, int32_t divisor, int32_t& quotient, int32_t& remainder) {
    if (divisor == 0) return false;
    if (divisor == -1 && dividend == std::numeric_limits<int64_t>::min()) return false;
    const int64_t q = dividend / divisor;
    if (q < kNegativeLimit || q > kPositiveLimit) return false;
    quotient = int32_t(q);
    remainder = int32_t(dividend % divisor);
    return true;
}

}  // namespace

bool Sh2DivisionUnit::Divide32(int32_t dividend, int32_t divisor, int32_t& quotient, int32_t& remainder) {
    return Divide(dividend, divisor, quotient, remainder);
}

bool Sh2DivisionUnit::Divide64(int32_t high, int32_t low, int32_t divisor, int32_t& quotient,
                               int32_t& remainder) {
    const int64_t dividend = int64_t((uint64_t(uint32_t(high)) << 32) | uint32_t(low));
    return Divide(dividend, divisor, quotient, remainder);
}

void Sh2DivisionUnit::Write(uint32_t address, uint32_t value, int) {
    switch (address & 0xFF) {
    case 0x00: DVSR = int32_t(value); break;
    case 0x04:
        DVDNT = DVDNTL = int32_t(value);
        DVDNTH = DVDNT < 0 ? -1 : 0;
        Divide32By32();
        break;
    case 0x08: DVCR = value; break;
    case 0x0C: VCRDIV = value; break;
    case 0x10: DVDNTH = int32_t(value); break;
    case 0x14:
        DVDNTL = DVDNT = int32_t(value);
        Divide64By32();
        break;
    default: break;
    }
}

uint32_t Sh2DivisionUnit::Read(uint32_t address, int) {
    switch (address & 0xFF) {
    case 0x00: return uint32_t(DVSR);
    case 0x04: return uint32_t(DVDNT);
    case 0x08: return DVCR;
    case 0x0C: return VCRDIV;
    case 0x10:
    case 0x18: return uint32_t(DVDNTH);
    case 0x14:
    case 0x1C: return uint32_t(DVDNTL);
    default: return 0;
    }
}

// A failed 32/32 division saturates by the signs and sets no flag. With OVFIE set the result
// is not defined by the hardware; the dividend is kept then.
void Sh2DivisionUnit::Divide32By32() {
    pendingOperation = 1;
    const bool isInterruptEnabled = DVCR & kOvfie;
    const bool isPositive = HaveSameSign(DVDNT, DVSR);
    if (!Divide32(DVDNT, DVSR, DVDNTL, DVDNTH) && !isInterruptEnabled)
        DVDNTL = isPositive ? kPositiveLimit : kNegativeLimit;
    DVDNT = DVDNTL;
    pendingOperation = 0;
}

// A failed 64/32 division sets OVF, then either interrupts the master (the dividend is kept,
// the result being undefined) or saturates by the signs of the high half and the divisor.
void Sh2DivisionUnit::Divide64By32() {
    pendingOperation = 2;
    const bool isInterruptEnabled = DVCR & kOvfie;
    const bool isPositive = !isInterruptEnabled && HaveSameSign(DVDNTH, DVSR);
    if (!Divide64(DVDNTH, DVDNTL, DVSR, DVDNTL, DVDNTH)) {
        DVCR |= kOvf;
        if (isInterruptEnabled)
            RequestMasterInterrupt(uint8_t(VCRDIV & 0x7F), uint8_t((cpu->Read(kIpra, kSizeWord) >> 12) & 0xF));
        else
            DVDNTL = isPositive ? kPositiveLimit : kNegativeLimit;
    }
    DVDNT = DVDNTL;
    pendingOperation = 0;
}
