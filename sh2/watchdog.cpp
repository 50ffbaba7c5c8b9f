/*
 * Splits each written value into a key byte and a data byte, changes a register when address and
 * key match, and hands the stored registers back to reads.
 */
#include "sh2/watchdog.h"

#include "bus/trace.h"
#include "sh2/sh2_processor.h"

namespace {

constexpr uint32_t kCountKey = 0x5A;
constexpr uint32_t kControlKey = 0xA5;

}  // namespace

void Sh2Watchdog::Write(uint32_t address, uint32_t value, int) {
    Trace("wdt : write  %08X,%08X PC-> %08X", address, value, cpu->PC);
    const uint32_t key = (value >> 8) & 0xFF;
    const uint8_t low = uint8_t(value);
    if (address == 0xFFFFFE80) {
        if (key == kCountKey) {
            WTCNT = low;
        } else if (key == kControlKey) {
            WTCSR = low;
            if (!(WTCSR & kTme)) WTCNT = 0;
        }
    } else if (address == 0xFFFFFE82) {
        if (key == kCountKey)
            RSTCSR = uint16_t((RSTCSR & kWovf) | (low & 0x7F));
        else if (key == kControlKey)
            RSTCSR &= uint16_t(~kWovf);
    }
}

uint32_t Sh2Watchdog::Read(uint32_t address) {
    switch (address) {
    case 0xFFFFFE80: return WTCSR;
    case 0xFFFFFE81: return WTCNT;
    case 0xFFFFFE83: return RSTCSR;
    default: return 0;
    }
}
