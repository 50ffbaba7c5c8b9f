/*
 * Checks how Vdp2 stores video and colour memory. Writes go in through WriteVram and WriteCram
 * with a size code of 0 for a byte, 1 for a word and 2 for a long, and the results are read back
 * through the raw arrays, the Read methods and colorCache. A RecordingListener collects the calls
 * a write causes, along with the byte memory held at that moment, which shows whether the call
 * came before the store. The colour tests set the memory mode first, because it decides how a
 * write reaches the cache.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recording_listener.h"
#include "vdp2/host_color.h"
#include "vdp2/vdp2.h"

namespace {

using Call = RecordingListener::Call;

// The mode lies in bits 13-12 of RAMCTL, so mode 2 is written as 0x2000. The word write clears the
// register's other bits.
void SetCramMode(Vdp2& vdp2, int mode) {
    vdp2.WriteRegister(Vdp2Register::RAMCTL, uint32_t(mode) << 12, 1);
}

TEST(Vdp2Vram, StoresBigEndianAndWrapsAtTheEnd) {
    Vdp2 vdp2;
    vdp2.WriteVram(0x1000, 0x11223344, 2);
    EXPECT_EQ(vdp2.Vram()[0x1000], 0x11);
    EXPECT_EQ(vdp2.Vram()[0x1003], 0x44);
    EXPECT_EQ(vdp2.ReadVram(0x1002, 1), 0x3344u);
    EXPECT_EQ(vdp2.ReadVram(0x1001, 0), 0x22u);
    // The bus passes the page's low 20 bits: the upper half mirrors VRAM.
    vdp2.WriteVram(0x80000 + 0x2000, 0xBEEF, 1);
    EXPECT_EQ(vdp2.ReadVram(0x2000, 1), 0xBEEFu);
    // A long that runs past the last byte continues at the first.
    vdp2.WriteVram(0x7FFFE, 0xA1B2C3D4, 2);
    EXPECT_EQ(vdp2.ReadVram(0x7FFFE, 1), 0xA1B2u);
    EXPECT_EQ(vdp2.ReadVram(0, 1), 0xC3D4u);
    EXPECT_EQ(vdp2.ReadVram(0x7FFFE, 2), 0xA1B2C3D4u);
}

TEST(Vdp2Vram, NotifiesBeforeStoringAndOnlyOnChange) {
    Vdp2 vdp2;
    RecordingListener listener(vdp2);
    vdp2.WriteVram(0x100, 0x1234, 1);
    vdp2.WriteVram(0x100, 0x1234, 1);  // unchanged: nothing
    vdp2.WriteVram(0x100, 0x12, 0);    // unchanged byte
    vdp2.WriteVram(0x101, 0x35, 0);
    vdp2.WriteVram(0x100 + 0x80000, 0x12350000, 2);  // unchanged long, at the mirror
    vdp2.WriteVram(0x100 + 0x80000, 0x12350001, 2);  // first half unchanged, second not
    // The last field is the byte found at the offset during the call: 0x34 in the second entry,
    // although 0x35 is being written. The mirror address 0x80100 is reported as 0x100.
    const std::vector<Call> expected = {
        {"vram", 0x100, 0x1234, 1, 0x00},
        {"vram", 0x101, 0x35, 0, 0x34},
        {"vram", 0x100, 0x12350001, 2, 0x12},
    };
    EXPECT_EQ(listener.calls, expected);
    vdp2.listener = nullptr;
    vdp2.WriteVram(0x200, 0x55, 0);  // no listener: stored all the same
    EXPECT_EQ(vdp2.ReadVram(0x200, 0), 0x55u);
}

TEST(Vdp2Cram, ColorCacheByModeAndSize) {
    struct Write {
        uint32_t offset, value;
        int size;
    };
    struct Case {
        const char* what;
        int mode;
        std::vector<Write> writes;
        std::vector<std::pair<int, uint16_t>> entries;  // expected cache entries
    };
    const uint16_t blue = HostColorFromRgb555(0x7C00), red = HostColorFromRgb555(0x001F);
    const uint16_t green = HostColorFromRgb555(0x03E0);
    // An entry is the byte offset divided by 2: offset 0x0002 is entry 1, and in mode 0 also 1 +
    // 1024. In mode 2 a colour takes four bytes, so 0x00FF at 4 and 0x0000 at 6 make 0x00FF0000 in
    // entry 2, while entry 3 stays 0.
    const Case cases[] = {
        {"mode 0 word below 0x800 also sets its mirror entry", 0, {{0x0002, 0x7C00, 1}},
         {{1, blue}, {1025, blue}, {0, 0}, {2, 0}}},
        {"mode 0 word at 0x800 sets that entry only", 0, {{0x0800, 0x7C00, 1}}, {{1024, blue}, {0, 0}}},
        {"mode 0 long sets two entries and their mirrors", 0, {{0x0004, 0x7C00001F, 2}},
         {{2, blue}, {3, red}, {1026, blue}, {1027, red}}},
        {"mode 1 word", 1, {{0x0002, 0x001F, 1}}, {{1, red}, {1025, 0}}},
        {"mode 1 long", 1, {{0x0FFC, 0x03E07C00, 2}}, {{2046, green}, {2047, blue}}},
        {"mode 1 long at the last word leaves entry 2048 at 0", 1, {{0x0FFE, 0x03E07C00, 2}},
         {{2047, green}, {2048, 0}, {2049, 0}}},
        {"mode 2 first half waits for the second", 2, {{0x0004, 0x00FF, 1}}, {{2, 0}}},
        {"mode 2 second half completes the colour", 2, {{0x0004, 0x00FF, 1}, {0x0006, 0x0000, 1}},
         {{2, HostColorFromRgb888(0x00FF0000)}, {3, 0}}},
        {"mode 2 long", 2, {{0x0008, 0x000000FF, 2}}, {{4, HostColorFromRgb888(0xFF)}, {5, 0}}},
        {"a byte write never changes the cache", 1, {{0x0002, 0x7C, 0}}, {{1, 0}}},
        {"mode 3 never changes the cache", 3, {{0x0002, 0x7C00, 1}, {0x0004, 0x7C007C00, 2}},
         {{1, 0}, {2, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        // Each case needs a new chip, since entries expected to be 0 would otherwise keep the
        // colours of an earlier case.
        Vdp2 vdp2;
        SetCramMode(vdp2, c.mode);
        for (const Write& w : c.writes) vdp2.WriteCram(w.offset, w.value, w.size);
        for (const auto& [entry, color] : c.entries)
            EXPECT_EQ(vdp2.colorCache[entry], color) << c.what << ", entry " << entry;
    }
}

TEST(Vdp2Cram, ModeZeroMirrorsTheLowerHalfInMemory) {
    Vdp2 vdp2;
    SetCramMode(vdp2, 0);
    vdp2.WriteCram(0x0002, 0x1234, 1);
    vdp2.WriteCram(0x0011, 0x56, 0);
    vdp2.WriteCram(0x0900, 0x7777, 1);
    EXPECT_EQ(vdp2.ReadCram(0x0802, 1), 0x1234u);
    EXPECT_EQ(vdp2.ReadCram(0x0811, 0), 0x56u);
    EXPECT_EQ(vdp2.ReadCram(0x0100, 1), 0u) << "the upper half does not write the lower";
    SetCramMode(vdp2, 1);
    vdp2.WriteCram(0x0004, 0x4321, 1);
    EXPECT_EQ(vdp2.ReadCram(0x0804, 1), 0u) << "no mirror in mode 1";
}

TEST(Vdp2Cram, NotifiesBeforeStoringOnlyOnChangeAndStaysInside) {
    Vdp2 vdp2;
    RecordingListener listener(vdp2);
    SetCramMode(vdp2, 1);
    vdp2.WriteCram(0x0010, 0x7C00, 1);
    vdp2.WriteCram(0x0010, 0x7C00, 1);        // unchanged
    vdp2.WriteCram(0x0FFE, 0x11112222, 2);    // reaches the two spare bytes
    vdp2.WriteCram(0x0FFF, 0xFFFFFFFF, 2);    // would pass them: dropped
    vdp2.WriteCram(0x1002, 0xFFFF, 1);        // past the end: dropped
    // Offset plus size wraps to 0 in 32 bits, so a bound check on that sum alone would let this
    // write in.
    vdp2.WriteCram(0xFFFFFFFE, 0xFFFF, 1);
    const std::vector<Call> expected = {
        {"cram", 0x0010, 0x7C00, 1, 0x00},
        {"cram", 0x0FFE, 0x11112222, 2, 0x00},
    };
    EXPECT_EQ(listener.calls, expected);
    EXPECT_EQ(vdp2.Cram()[0x1001], 0x22);
    EXPECT_EQ(vdp2.ReadCram(0x0FFE, 2), 0x11112222u);
    // Reads are not dropped as writes are: bytes 0x0FFF-0x1001 give 11 22 22 and the fourth byte
    // is filled with 0.
    EXPECT_EQ(vdp2.ReadCram(0x0FFF, 2), 0x11222200u) << "bytes past the spare ones read 0";
    EXPECT_EQ(vdp2.ReadCram(0x1010, 1), 0x7C00u) << "offsets wrap at 4 KB";
    // An unchanged write is still stored and cached: rewriting colour RAM after a reset
    // brings the cache back.
    vdp2.Reset();
    SetCramMode(vdp2, 1);
    vdp2.WriteCram(0x0010, 0x7C00, 1);
    EXPECT_EQ(vdp2.colorCache[8], HostColorFromRgb555(0x7C00));
    // The write after the reset repeats what was stored before it, so it adds no call to the two
    // above.
    EXPECT_EQ(listener.calls.size(), 2u);
}

TEST(Vdp2Cram, HostColorConversions) {
    struct Case {
        uint32_t console;
        bool isRgb888;
        uint16_t host;
    };
    // Red and blue trade places and bit 15 is set, so 0x7C00 becomes 0x801F. An 8-bit channel
    // keeps its top five bits: 0x07 becomes 0, and 0xFF070707 gives plain 0x8000.
    const Case cases[] = {
        {0x7C00, false, 0x801F}, {0x001F, false, 0xFC00}, {0x03E0, false, 0x83E0},
        {0xFFFF, false, 0xFFFF}, {0x8000, false, 0x8000}, {0x00FF0000, true, 0x801F},
        {0x000000FF, true, 0xFC00}, {0x0000FF00, true, 0x83E0}, {0xFF070707, true, 0x8000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.isRgb888 ? HostColorFromRgb888(c.console) : HostColorFromRgb555(c.console), c.host)
            << std::hex << c.console;
}

}  // namespace
