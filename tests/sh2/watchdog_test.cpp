/*
 * Drives the SH-2 watchdog through the master processor's reads and writes. The high byte of a
 * word write is a key that picks what changes: the control or the count at 0xFFFFFE80, the reset
 * control bits or WOVF at 0xFFFFFE82. The cases cover the keys first, then which addresses reach
 * the watchdog.
 */
#include "sh2/watchdog.h"

#include <initializer_list>

#include "tests/sh2/sh2_rig.h"

namespace {

using WatchdogTest = Sh2Rig;

TEST_F(WatchdogTest, WritesNeedTheirKey) {
    struct Write { uint32_t address; uint32_t value; };
    struct Case {
        const char* name; uint16_t rstcsr; std::initializer_list<Write> writes;
        uint8_t wtcsr, wtcnt; uint16_t rstcsrAfter;
    } cases[] = {
        {"reset values", 0x1F, {}, 0x18, 0x00, 0x1F},
        {"control then count", 0x1F, {{0xFFFFFE80, 0xA520}, {0xFFFFFE80, 0x5A40}}, 0x20, 0x40, 0x1F},
        {"control without TME clears the count", 0x1F,
         {{0xFFFFFE80, 0xA520}, {0xFFFFFE80, 0x5A40}, {0xFFFFFE80, 0xA500}}, 0x00, 0x00, 0x1F},
        {"no key, no change", 0x1F, {{0xFFFFFE80, 0x1234}, {0xFFFFFE82, 0x1234}}, 0x18, 0x00, 0x1F},
        {"reset control keeps WOVF", 0x1F, {{0xFFFFFE82, 0x5AFF}}, 0x18, 0x00, 0x7F},
        {"clearing a clear WOVF", 0x1F, {{0xFFFFFE82, 0x5AFF}, {0xFFFFFE82, 0xA500}}, 0x18, 0x00, 0x7F},
        {"WOVF set survives the 0x5A key", 0x9F, {{0xFFFFFE82, 0x5A00}}, 0x18, 0x00, 0x80},
        {"the 0xA5 key clears WOVF", 0x9F, {{0xFFFFFE82, 0xA500}}, 0x18, 0x00, 0x1F},
        {"a byte write loses its key", 0x1F, {{0xFFFFFE80, 0x5A40}}, 0x18, 0x40, 0x1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *master.wdt = Sh2Watchdog(&master);
        // Set directly because a keyed write leaves a clear WOVF clear: 0x5AFF turns 0x1F into
        // 0x7F, not 0xFF.
        master.wdt->RSTCSR = c.rstcsr;
        for (const Write& w : c.writes) master.Write(w.address, w.value, kSizeWord);
        EXPECT_EQ(master.Read(0xFFFFFE80, kSizeByte), c.wtcsr);
        EXPECT_EQ(master.Read(0xFFFFFE81, kSizeByte), c.wtcnt);
        EXPECT_EQ(master.Read(0xFFFFFE83, kSizeByte), c.rstcsrAfter);
    }
    // Relies on the last case having left the count at 0x40.
    master.Write(0xFFFFFE80, 0x5A77, kSizeByte);
    EXPECT_EQ(master.wdt->WTCNT, 0x40) << "a byte write carries no key";
}

TEST_F(WatchdogTest, OnlyItsOwnAddressesReachIt) {
    master.Write(0xFFFFFE82, 0x9900, kSizeWord);  // no key: RSTCSR keeps 0x1F
    // Put straight into the on-chip block, with a value unlike the 0x1F in RSTCSR, so the read
    // below shows which of the two answers.
    master.WriteOnChip(0xE82, 0x42, kSizeByte);
    EXPECT_EQ(master.Read(0xFFFFFE82, kSizeByte), 0x42u) << "0xFE82 reads the on-chip block";
    // The watchdog is decoded by the whole address: other pages are not on-chip space.
    master.Write(0xFF12FE80, 0xA520, kSizeWord);
    EXPECT_EQ(master.wdt->WTCSR, 0x18);
    EXPECT_EQ(master.Read(0xFF12FE80, kSizeWord), 0u);
}

}  // namespace
