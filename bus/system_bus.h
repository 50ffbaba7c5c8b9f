#pragma once

#include <cstdint>
#include <memory>

#include "bus/access_size.h"
#include "bus/bus_device.h"
#include "bus/code_lookup.h"
#include "bus/frame_bound.h"
#include "bus/memory_block.h"
#include "bus/region_kind.h"
#include "bus/signal.h"

// The devices that attach to the bus, one per window of the memory map. kBusPorts (below)
// gives each its pages and its offset mask.
enum class BusPort : int {
    Smpc,
    BackupRam,
    Cartridge,
    CdBlock,
    Scsp,
    Vdp1Memory,
    Vdp1Registers,
    Vdp2Vram,
    Vdp2Registers,
    Scu,
    Count
};

struct BusPortRow {
    BusPort port;
    RegionKind pages;
    uint32_t offsetMask;  // the device's offset is address & offsetMask
    // Whether a store to the port can move the frame's schedule: change what the frame loop
    // counts its batches, rounds and chains from (a timer, an interrupt, a CPU switched on or
    // off, a DMA, the line counters). The memories behind a port cannot.
    bool movesSchedule;
};

// The device windows. A new device attaches to its row's port at power-on; a port with no
// device reads 0 and drops writes, silently. The VDP2 and SCU pages are one page kind: the
// SCU owns the page 0x05FE0000 (SystemBus::IsScuRegisterAddress), the VDP2 the others. The
// SCSP's port holds its sound RAM and its registers: stores to either move the schedule.
//   port             pages                       offset mask  moves schedule  window
inline constexpr BusPortRow kBusPorts[] = {
    {BusPort::Smpc, RegionKind::Smpc, 0x7FFFF, true},                     // 0x00100000
    {BusPort::BackupRam, RegionKind::BackupRam, 0x7FFFF, false},          // 0x00180000
    {BusPort::Cartridge, RegionKind::ABusCs1, 0x0FFFFFFF, false},         // 0x04000000, id at 0x04FFFFFF
    {BusPort::CdBlock, RegionKind::CdBlock, 0xFFFFF, true},               // 0x05800000
    {BusPort::Scsp, RegionKind::Scsp, 0x1FFFFF, true},                    // 0x05A00000
    {BusPort::Vdp1Memory, RegionKind::Vdp1Memory, 0xFFFFF, false},        // 0x05C00000
    {BusPort::Vdp1Registers, RegionKind::Vdp1Registers, 0xFFFFF, true},   // 0x05D00000
    {BusPort::Vdp2Vram, RegionKind::Vdp2Vram, 0xFFFFF, false},            // 0x05E00000
    {BusPort::Vdp2Registers, RegionKind::Vdp2AndScu, 0xFFFFF, true},      // 0x05F00000
    {BusPort::Scu, RegionKind::Vdp2AndScu, 0x1FFFF, true},                // 0x05FE0000
};
static_assert(sizeof kBusPorts / sizeof kBusPorts[0] == size_t(BusPort::Count));
// Each port's row is kBusPorts[port].
static_assert([] {
    for (size_t row = 0; row < size_t(BusPort::Count); ++row)
        if (kBusPorts[row].port != BusPort(row)) return false;
    return true;
}());

// The SH-2 side address decoder. Every SH-2 access that the processor object does not serve
// itself, every access of the SCU's DMA and DSP and the interpreter's instruction fetch come
// here. The address is decoded by 64 KB page (gRegionKinds) into the memory or device that
// owns it. The bus holds work RAM high (its base block, 1 MB), the 32 KB cache RAM and the
// 512 KB BIOS image and reads them directly; work RAM low and the MINIT and SINIT words belong
// to the machine, which sets the pointers below once it has built them. The devices attach to
// their ports (kBusPorts). A page whose memory or device is not there is unmapped: it reads 0
// and drops writes, silently.
//
// Stores into RAM that can hold SH-2 code (work RAM high and low, cache RAM) clear the
// recompiler's block lookups of the bytes written (codeLookups). A store that can move the
// frame's schedule (StoreMovesSchedule) raises scheduleMayMove before it is made.
//
// Memory map (all addresses also appear in the cache-through mirror at +0x20000000):
//   0x00000000 BIOS image, read-only (0x08000000 mirrors it)
//   0x00100000 SMPC registers              0x00180000 internal backup RAM (file)
//   0x00200000 work RAM low, 1 MB          0x01000000 MINIT   0x01800000 SINIT
//   0x02000000 A-bus CS0 (nothing)         0x04000000 A-bus CS1, backup-RAM cartridge (file)
//   0x05800000 CD block                    0x05900000 a read-only copy of work RAM high
//   0x05A00000 SCSP                        0x05C00000 VDP1 VRAM, frame memory, registers
//   0x05E00000 VDP2 VRAM                   0x05F00000 VDP2 colour RAM and registers, SCU
//   0x06000000 work RAM high, 1 MB         0xC0000000 cache RAM, 32 KB
class SystemBus : public MemoryBlock {
public:
    static constexpr uint32_t kWorkRamHighSize = 0x100000;
    static constexpr uint32_t kCacheRamSize = 0x8000;

    // True for an address in the SCU's own register page, at any of its mirrors.
    static bool IsScuRegisterAddress(uint32_t address);
    // Whether a store at `address` can move the frame's schedule: one to a port whose row
    // says so (kBusPorts), to the MINIT or SINIT page (a timer's input capture), to the SH-2's
    // on-chip modules (top byte 0xFF) or to space with nothing behind it. Stores into the
    // memories (work RAM, cache RAM, the BIOS image and its copy, VRAM, backup RAM, the
    // cartridge) cannot. Every path that must see such a store asks this: the bus's Write
    // (scheduleMayMove) and the processors' on-chip stores, and the recompiler's memory
    // routines, whose running block then returns at its exit.
    static bool StoreMovesSchedule(uint32_t address);
    static constexpr uint32_t kBiosSize = 0x80000;

    // Builds the memories zeroed and builds gRegionKinds (the same for every bus).
    SystemBus();
    ~SystemBus() override;

    // Read, Write and FetchWord are virtual so that a test driver can stand in for the whole
    // address space (tools/sh2-vectors serves every access from the test it runs).
    virtual uint32_t Read(uint32_t address, int size);
    // Only the low byte or word of `value` is used for byte and word writes.
    virtual void Write(uint32_t address, uint32_t value, int size);
    // The interpreter's instruction fetch.
    virtual uint16_t FetchWord(uint32_t address);

    // Host memory that instruction fetches in one page may read in place of FetchWord: the
    // SH-2 address `base` is the byte at `host`, and the window holds `length` bytes. It
    // stays valid for the bus's life (the memories behind it never move); every fetch
    // inside it reads what FetchWord would. Empty (length 0) where fetches go through
    // FetchWord: device pages, unmapped space, and every page of a bus that serves
    // FetchWord itself, which must override this as well.
    struct FetchWindow {
        const uint8_t* host = nullptr;
        uint32_t base = 0;
        uint32_t length = 0;
    };
    virtual FetchWindow FetchWindowAt(uint32_t address);

    // What the main side's DMA (the SCU's and both SH-2 DMA controllers') moves into or out of
    // the sound chip in one frame. All of it crosses the SCU's 16-bit B-bus, at 14.3 MHz a word
    // a cycle at most: some 238,600 words a frame, of which kSoundDmaFrameWords (2^18) is a
    // tenth over. A DMA counts each word (a byte access as one), so that writes into the
    // sound chip's registers, each of which acts, reach it at no more than the bus's rate;
    // past the words a transfer waits as it waits for its own bytes. A CPU's own accesses
    // cost it emulated time and are not counted.
    static constexpr uint32_t kSoundDmaFrameWords = 1u << 18;
    FrameBound soundDmaWords{"SCSP words by DMA", kSoundDmaFrameWords};
    // One side of a DMA: its first address and how far it steps each unit (0 for a fixed one).
    struct DmaSpan {
        uint32_t address;
        int64_t step;
    };
    // Of the `bytes` a DMA would move now in units of `unitBytes` (the last may be shorter),
    // those the frame's sound words let move, whole units, spending their words: all of them
    // when neither side touches the sound chip's pages.
    uint32_t TakeSoundDmaBytes(DmaSpan source, DmaSpan destination, uint32_t bytes, uint32_t unitBytes);

    // Puts `device` on `port`, replacing the one there; Detach leaves the port empty.
    void Attach(BusPort port, BusDevice device);
    void Detach(BusPort port) { Attach(port, BusDevice{}); }

    // Power-on's BIOS loader: one byte of the image. Offsets past the image are ignored, so a
    // BIOS file longer than 512 KB is cut.
    void StoreBiosByte(uint32_t offset, uint8_t byte);

    // The processors' own path into work RAM high: a store at `offset` (below 1 MB) that
    // clears the block lookups of the bytes written.
    void WriteWorkRamHigh(uint32_t offset, uint32_t value, int size) {
        StoreCode(data, kWorkRamHighSize, offset, value, size, codeLookups.workRamHigh);
    }
    uint32_t ReadWorkRamHigh(uint32_t offset, int size) const {
        return ReadSized(data, kWorkRamHighSize, offset, size);
    }

    uint8_t* WorkRamHigh() { return data; }
    uint8_t* CacheRam() { return cacheRam->data; }
    uint8_t* Bios() { return bios.get(); }

    // Set by the owner; null until it has built them.
    MemoryBlock* workRamLow = nullptr;
    // The words written on the MINIT and SINIT pages, at address & 0xF; offsets past the end
    // of the block given are cut.
    MemoryBlock* minit = nullptr;
    MemoryBlock* sinit = nullptr;
    // Raised by every write on the MINIT page (the slave's input capture) and on the SINIT page
    // (the master's), before the word is kept.
    Signal<> minitWritten;
    Signal<> sinitWritten;
    // Raised by every store that can move the frame's schedule (StoreMovesSchedule), before
    // the store is made: the machine then counts its running batch afresh.
    Signal<> scheduleMayMove;
    // The recompiler's block lookups of the code RAMs; empty until a processor registers them.
    CodeLookups codeLookups;

private:
    struct AttachedDevice {
        BusDevice device;
        uint32_t offsetMask = 0;
    };
    static BusPort PortOf(RegionKind kind, uint32_t address);
    static bool MovesSchedule(RegionKind kind, uint32_t address);
    uint32_t ReadDevice(BusPort port, uint32_t address, int size);
    void WriteDevice(BusPort port, uint32_t address, uint32_t value, int size);
    void WriteInputCaptureWord(MemoryBlock* word, const Signal<>& written, uint32_t address,
                               uint32_t value, int size);

    std::unique_ptr<MemoryBlock> cacheRam;
    std::unique_ptr<uint8_t[]> bios;
    AttachedDevice devices[int(BusPort::Count)];
};

