#pragma once

#include <cstdint>

// Where our boot image (tests/boot, assembled at build time) leaves its findings in work
// RAM high: a result table with one entry per item it checks, and the counters of its
// interrupt handlers and idle loops. tests/boot/layout.inc holds the same layout.
namespace boot_image {

inline constexpr uint32_t kResults = 0x06000800;
inline constexpr uint32_t kMagic = 0x56535452;  // "VSTR", at kResults
inline constexpr uint32_t kItemCountAddress = kResults + 4;
inline constexpr uint32_t kDoneAddress = kResults + 8;  // 1 once every item has run
// Entry i at kResults + 16 + 16 i: status, then three values.
inline constexpr uint32_t kFirstEntry = kResults + 16;
inline constexpr uint32_t kEntrySize = 16;
enum Status : uint32_t { kNotRun = 0, kPassed = 1, kFailed = 2 };

inline constexpr uint32_t kCounters = 0x06000A00;
inline constexpr uint32_t kVBlankInCount = kCounters + 0x00;
inline constexpr uint32_t kVBlankOutCount = kCounters + 0x04;
inline constexpr uint32_t kMasterIdleCount = kCounters + 0x44;
inline constexpr uint32_t kSlaveIdleCount = kCounters + 0x48;

// The items in table order.
enum Item : int {
    kVectors,
    kVBlank,
    kSmpcStatus,   // values: the area code, the four SMEM bytes as one long
    kSmpcPads,
    kSmpcSetSmem,
    kSlaveStart,   // value: the slave's R15
    kMinit,        // the slave's interrupt: the interpreter's slave takes none
    kSinit,
    kScuDma,       // value: bytes copied
    kScuDsp,       // value: the word the program stored
    kScuTimers,    // values: Timer 0 and Timer 1 interrupts
    kDivisionUnit, // values: quotient and remainder of -7 / 3
    kDmac,         // value: bytes copied
    kBackupRam,    // values: the byte found and the byte written
    kSound,        // values: timer A interrupts and idle rounds of the 68000 program
    kUnexpected,
    kItemCount
};

}  // namespace boot_image
