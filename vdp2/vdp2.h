#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bus/memory_block.h"
#include "vdp2/vdp2_registers.h"

class Vdp2Listener;

// One line of a window table: on that line the window covers the dots from startX up to but
// not including endX, in texture dots (halved from the register's units outside hi-res).
struct WindowLineSpan {
    bool enabled = false;
    int16_t startX = 0;
    int16_t endX = 0;

    bool operator==(const WindowLineSpan&) const = default;
};

// The VDP2 as the SH-2 programs see it: its registers, 512 KB of VRAM and 4 KB of colour
// RAM, plus what the renderers rely on: the colour cache (every colour RAM colour already
// turned into a host texel), the display size decoded from TVMD and the per-line window
// tables. It draws nothing. Every change of VRAM or colour RAM is told to the listener before
// it is stored; a write of the value already there tells nothing.
//
// Colour RAM modes (RAMCTL CRMD):
//   0  1,024 colours of 15 bits; the upper 2 KB repeat the lower (a write below 0x800 is
//      stored at offset + 0x800 too)
//   1  2,048 colours of 15 bits
//   2  1,024 colours of 24 bits, one long each
//   3  not a colour mode: writes are stored but change no cached colour
// Colour cache entry n is the colour at colour RAM byte offset 2n in every mode, so in mode 2
// colour k is entry 2k. Entries 2048 and 2049 stay 0; 2049 is what the plane caches store for
// a transparent dot.
class Vdp2 {
public:
    static constexpr uint32_t kVramSize = 0x80000;
    static constexpr uint32_t kVramMask = kVramSize - 1;
    // 4 KB plus two spare bytes behind it, which a long write at 0xFFE reaches.
    static constexpr uint32_t kCramSize = 0x1002;
    static constexpr uint32_t kCramMirror = 0x800;
    static constexpr int kColorCacheSize = 2050;
    static constexpr int kPaletteColors = 2048;
    static constexpr uint16_t kTransparentEntry = 2049;
    // Every per-line table of the display assumes at most this many lines.
    static constexpr int32_t kMaxHeight = 512;
    static constexpr int32_t kNoTvmd = 0xFFFF;

    // TVSTAT bits the frame loop sets and clears.
    static constexpr uint32_t kOddField = 1u << 1;
    static constexpr uint32_t kHBlank = 1u << 2;
    static constexpr uint32_t kVBlank = 1u << 3;

    // 320 x 224, no interlace or hi-res, no listener, registers and memories zero, HCNT scale
    // 1.0; then Reset.
    Vdp2();
    ~Vdp2();

    Vdp2(const Vdp2&) = delete;
    Vdp2& operator=(const Vdp2&) = delete;

    // Power-on and the SMPC's clock changes: TVMD, EXTEN, TVSTAT, BGON and the map registers
    // 0x040-0x05E become 0 and TVMD counts as never decoded; 320 x 224, no interlace or
    // hi-res; the log switch off; every colour cache entry 0. VRAM, colour RAM, the other
    // registers, the window tables, the change flags, the listener and the HCNT scale stay.
    void Reset();

    // The handlers; `size` is 0 byte, 1 word, 2 long. Register offsets are the address's low
    // 17 bits; VRAM addresses are taken modulo 512 KB; colour RAM offsets are 0-0xFFF.
    void WriteRegister(uint32_t offset, uint32_t value, int size);
    uint32_t ReadRegister(uint32_t offset, int size);
    void WriteVram(uint32_t address, uint32_t value, int size);
    uint32_t ReadVram(uint32_t address, int size) const;
    void WriteCram(uint32_t offset, uint32_t value, int size);
    uint32_t ReadCram(uint32_t offset, int size) const;

    // The bus window 0x05F00000-0x05FFFFFF without the SCU's page, `offset` its low 20 bits:
    // bits 16-19 choose colour RAM (0, repeating through its 64 KB) or the registers (8);
    // the rest of the window reads 0 and drops writes.
    uint32_t ReadRegisterWindow(uint32_t offset, int size);
    void WriteRegisterWindow(uint32_t offset, uint32_t value, int size);

    // At each frame end: rebuilds both window tables from the window registers and tells the
    // listener when either changed flag is set (line_windows.cpp).
    void UpdateLineWindows();

    // The 16-bit register at an even offset below 0x120 (TVSTAT, HCNT and VCNT are fields).
    uint16_t Register(uint32_t offset) const { return registers[(offset >> 1) % kRegisterWords]; }
    void SetRegister(uint32_t offset, uint16_t value) { registers[(offset >> 1) % kRegisterWords] = value; }
    // RAMCTL bits 13-12.
    int CramMode() const { return (Register(Vdp2Register::RAMCTL) >> 12) & 3; }
    uint8_t* Vram() { return vram->data; }
    const uint8_t* Vram() const { return vram->data; }
    uint8_t* Cram() { return cram->data; }
    const uint8_t* Cram() const { return cram->data; }

    int32_t height = 224;              // 224, 240 or 256 lines; doubled in double density
    int32_t width = 320;               // 320, 352, 640 or 704 dots
    bool interlace = false;
    int32_t lastTvmd = kNoTvmd;        // the TVMD value last decoded
    std::vector<WindowLineSpan> windowTables[2];  // one entry per line while a window is used
    bool hiRes = false;                // width 640 or 704
    Vdp2Listener* listener = nullptr;  // not owned
    uint16_t colorCache[kColorCacheSize] = {};
    bool windowChanged[2] = {};        // set by UpdateLineWindows, cleared by the listener
    float hcntScale = 1.0f;            // set by the frame loop's retiming
    // The timing registers, counted in by the frame loop.
    uint32_t TVSTAT = 0;
    uint32_t HCNT = 0;
    uint32_t VCNT = 0;
    bool logEnabled = false;           // USER.INI [msg] vdp2: trace register reads
    // The program counter of the CPU whose accesses the bus passes on, for the read log;
    // set by the owner.
    const uint32_t* tracedProgramCounter = nullptr;
    // The per-game character pattern check the screens' plane caches follow (PlaneCache::
    // OnVramWrite); set at power-on.
    bool isCharPatternCheck = true;

private:
    static constexpr uint32_t kRegisterWords = Vdp2Register::kEnd / 2;

    void WriteRegisterWord(uint32_t offset, uint32_t value);
    void DecodeTvmd(uint32_t tvmd);
    void UpdateColorCache(uint32_t offset, uint32_t value, int size);
    void TraceRead(uint32_t offset, int size) const;

    std::unique_ptr<MemoryBlock> vram;
    std::unique_ptr<MemoryBlock> cram;
    uint16_t registers[kRegisterWords] = {};
};
