#pragma once

#include <cstdint>

class Sh2Processor;

// The on-chip watchdog timer of one SH-2, reduced to its registers and their write keys: it
// never counts and never interrupts. Writes are words whose high byte is the key:
//   0xFFFFFE80 key 0x5A: WTCNT = low byte; key 0xA5: WTCSR = low byte, and WTCNT = 0 when its
//              bit 5 (TME) is clear
//   0xFFFFFE82 key 0x5A: RSTCSR bits 6-0 = low byte (WOVF kept); key 0xA5: WOVF cleared
//   any other key: ignored
// Reads: 0xFFFFFE80 WTCSR (reset 0x18), 0xFFFFFE81 WTCNT (0), 0xFFFFFE83 RSTCSR (0x1F).
class Sh2Watchdog {
public:
    static constexpr uint8_t kTme = 0x20;      // WTCSR
    static constexpr uint16_t kWovf = 0x80;    // RSTCSR

    explicit Sh2Watchdog(Sh2Processor* cpu) : cpu(cpu) {}

    void Write(uint32_t address, uint32_t value, int size);
    uint32_t Read(uint32_t address);

    Sh2Processor* cpu;
    uint8_t WTCSR = 0x18;
    uint8_t WTCNT = 0;
    uint16_t RSTCSR = 0x1F;
};
