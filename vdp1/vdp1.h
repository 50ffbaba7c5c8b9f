#pragma once

#include <cstdint>
#include <memory>

#include "bus/memory_block.h"
#include "bus/frame_bound.h"
#include "bus/signal.h"

// One entry of the VDP1 command table as fetched: fifteen big-endian words of a 32-byte entry.
struct Vdp1Command {
    uint16_t CMDCTRL = 0, CMDLINK = 0, CMDPMOD = 0, CMDCOLR = 0, CMDSRCA = 0, CMDSIZE = 0;
    uint16_t CMDXA = 0, CMDYA = 0, CMDXB = 0, CMDYB = 0, CMDXC = 0, CMDYC = 0, CMDXD = 0,
             CMDYD = 0;
    uint16_t CMDGRDA = 0;
};

class Vdp1Renderer;

// The VDP1 as the SH-2 programs see it: eleven registers, 512 KB of VRAM with a change map
// of one byte per VRAM byte, and the frame memory, which is stored and read back but never
// shown. Its command walker (Vdp1Renderer, owned) runs every plot inside the PTMR write (a
// request past the frame's walks at the next frame change) and the frame change at the end
// of every emulated frame, whether or not anything is shown.
//
// Registers (0x05D00000), 16 bits, written by words only (byte and long writes are dropped),
// all 0 at reset:
//   0x00 TVMR  bits 1-0 TV mode, bit 3 erase at V-blank       0x02 FBCR  bits 1-0 change mode
//   0x04 PTMR  0 idle, 1 draw now, 2 draw at each frame change 0x06 EWDR  0x08 EWLR  0x0A EWRR
//   0x0C ENDR  0x10 EDSR  bit 1 plot ended (shifted at each frame change)
//   0x12 LOPR  0x14 COPR  0x16 MODR
// A byte read gives the register's high byte; 0x0E, odd offsets and offsets past 0x16 read 0.
//
// Change map: 1 = written since its last texture conversion (the reset value), 2 = converted
// by a plot that ended normally and not written since.
class Vdp1 {
public:
    static constexpr uint32_t kVramSize = 0x80000;
    static constexpr uint32_t kVramMask = kVramSize - 1;
    static constexpr uint32_t kFrameMemorySize = 0xC0000;
    static constexpr uint32_t kCommandSize = 0x20;
    static constexpr uint8_t kWritten = 1;
    static constexpr uint8_t kConverted = 2;

    Vdp1();
    ~Vdp1();
    Vdp1(const Vdp1&) = delete;
    Vdp1& operator=(const Vdp1&) = delete;

    // Power-on and the SMPC's clock changes: VRAM all 0xFF, the change map all written, frame
    // memory all 0, the registers 0 (no FBCR write to act on), no plot request held. The
    // command walker and the log switch stay.
    void Reset();

    // The frame change at the end of an emulated frame, after the frame loop renewed the
    // frame's bounds (ListFrameBounds, which runs a held plot): the frame-buffer change, then
    // the swap of the quad lists; true when the lists were swapped, so a new sprite frame is
    // there to be shown.
    bool ChangeFrame();
    void ListFrameBounds(FrameBounds& list);

    void WriteRegister(uint32_t offset, uint32_t value, int size);
    uint32_t ReadRegister(uint32_t offset, int size) const;
    // VRAM accesses wrap at 512 KB, so no access leaves it. A write marks every byte it
    // stores as written in the change map.
    void WriteVram(uint32_t offset, uint32_t value, int size);
    uint32_t ReadVram(uint32_t offset, int size) const;
    // Frame memory: the first 512 KB of it are reachable; accesses wrap there.
    void WriteFrameMemory(uint32_t offset, uint32_t value, int size);
    uint32_t ReadFrameMemory(uint32_t offset, int size) const;
    // The fifteen words of the entry at `offset`, wrapping at the end of VRAM.
    void FetchCommand(uint32_t offset, Vdp1Command& command) const;

    // The bus windows. Memory (0x05C00000, offset = address & 0xFFFFF): bits 16-19 of 0-7
    // VRAM, 8-0xB frame memory, 0xC-0xF the registers for reads (writes dropped), each at
    // offset & 0x7FFFF. Registers (0x05D00000): reads at offset & 0x7FFFF.
    uint32_t ReadMemoryWindow(uint32_t offset, int size);
    void WriteMemoryWindow(uint32_t offset, uint32_t value, int size);
    uint32_t ReadRegisterWindow(uint32_t offset, int size) { return ReadRegister(offset & 0x7FFFF, size); }
    void WriteRegisterWindow(uint32_t offset, uint32_t value, int size) { WriteRegister(offset, value, size); }

    uint8_t* Vram() { return vram->data; }
    const uint8_t* Vram() const { return vram->data; }
    uint8_t* ChangeMap() { return changeMap.get(); }
    const uint8_t* ChangeMap() const { return changeMap.get(); }

    // The command walker: the quad lists of the plots and the frame change.
    Vdp1Renderer& Renderer() { return *renderer; }
    const Vdp1Renderer& Renderer() const { return *renderer; }

    bool logEnabled = false;         // USER.INI [msg] vdp1
    // The program counter of the CPU whose accesses the bus passes on, for the trace texts.
    const uint32_t* tracedProgramCounter = nullptr;
    // Raised at the end of every plot: the SCU's sprite-draw-end source.
    Signal<> drawEnded;

    uint16_t TVMR = 0, FBCR = 0, PTMR = 0, EWDR = 0, EWLR = 0, EWRR = 0, ENDR = 0, EDSR = 0,
             LOPR = 0, COPR = 0, MODR = 0;
    // FBCR was written since the frame change last acted on it.
    bool isFbcrWritten = false;

private:
    uint16_t* RegisterAt(uint32_t offset);
    uint32_t ProgramCounter() const { return tracedProgramCounter ? *tracedProgramCounter : 0; }

    std::unique_ptr<MemoryBlock> vram;
    std::unique_ptr<uint8_t[]> changeMap;
    std::unique_ptr<MemoryBlock> frameMemory;
    std::unique_ptr<Vdp1Renderer> renderer;
};
