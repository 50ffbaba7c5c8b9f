// The per-line window tables, rebuilt at each frame end from the window registers of the
// frame just finished. A window's horizontal extent comes either from its fixed rectangle or,
// per line, from a table in VRAM.
#include "vdp2/vdp2.h"

#include "vdp2/vdp2_listener.h"
#include "vdp2/video_memory.h"

namespace {

// The registers of one window.
struct WindowRegisters {
    uint16_t enableBits;  // W0E or W1E in the low-byte and the high-byte screen's WCTL half
    uint32_t tableUpper, tableLower;
    uint32_t startX, startY, endX, endY;
};

constexpr WindowRegisters kWindows[2] = {
    {(1u << 1) | (1u << 9), Vdp2Register::LWTA0U, Vdp2Register::LWTA0L, Vdp2Register::WPSX0,
     Vdp2Register::WPSY0, Vdp2Register::WPEX0, Vdp2Register::WPEY0},
    {(1u << 3) | (1u << 11), Vdp2Register::LWTA1U, Vdp2Register::LWTA1L, Vdp2Register::WPSX1,
     Vdp2Register::WPSY1, Vdp2Register::WPEX1, Vdp2Register::WPEY1},
};

constexpr uint16_t kLineTableOn = 1u << 15;  // LWTAxU
// RPMD 3 chooses the rotation parameters by window 0.
constexpr uint16_t kRotationByWindow = 3;
constexpr WindowLineSpan kFreshLine = {true, 0, 1024};

uint32_t LineTableAddress(uint16_t upper, uint16_t lower) {
    return (uint32_t(upper & 7) << 17) | (uint32_t(lower & 0xFFFE) << 1);
}

}  // namespace

void Vdp2::UpdateLineWindows() {
    for (int w = 0; w < 2; ++w) {
        const WindowRegisters& r = kWindows[w];
        std::vector<WindowLineSpan>& table = windowTables[w];
        bool isUsed = false;
        for (uint32_t control = Vdp2Register::WCTLA; control <= Vdp2Register::WCTLD; control += 2)
            isUsed |= (Register(control) & r.enableBits) != 0;
        if (w == 0) isUsed |= Register(Vdp2Register::RPMD) == kRotationByWindow;
        if (!isUsed) {
            table.clear();
            continue;
        }
        bool& changed = windowChanged[w];
        if (table.size() != size_t(height)) {
            table.assign(size_t(height), kFreshLine);
            changed = true;
        }
        const int shift = hiRes ? 0 : 1;
        const uint16_t upper = Register(r.tableUpper);
        if (upper & kLineTableOn) {
            const uint32_t base = LineTableAddress(upper, Register(r.tableLower));
            for (int32_t line = 0; line < height; ++line) {
                const uint32_t entry = base + 4 * uint32_t(line);
                const int16_t start = int16_t(ReadVram(entry, 1));
                const int16_t end = int16_t(ReadVram(entry + 2, 1));
                WindowLineSpan& span = table[size_t(line)];
                if (start < end) {
                    const int16_t s = int16_t(start >> shift), e = int16_t(end >> shift);
                    if (s != span.startX || e != span.endX) changed = true;
                    span = {true, s, e};
                } else {
                    if (span.enabled) changed = true;
                    // Window 1 keeps the span of a line it leaves.
                    if (w == 0) span = {false, 0, 0};
                    else span.enabled = false;
                }
            }
        } else {
            const int16_t sx = int16_t(Register(r.startX) >> shift);
            const int16_t ex = int16_t(Register(r.endX) >> shift);
            if (sx != table[0].startX || ex != table[0].endX) changed = true;
            const int32_t top = Register(r.startY), bottom = Register(r.endY);
            for (int32_t line = 0; line < height; ++line) {
                WindowLineSpan& span = table[size_t(line)];
                // Both limits are outside the window.
                const bool isInside = top < line && line < bottom;
                if (span.enabled && !isInside) changed = true;
                span = {isInside, sx, ex};
            }
        }
    }
    if ((windowChanged[0] || windowChanged[1]) && listener) listener->WindowsChanged();
}
