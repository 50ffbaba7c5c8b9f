#pragma once

#include <cstdint>
#include <memory>

#include "machine/memory_block.h"
#include "machine/region_kind.h"

class BackupRam;
class CartridgeRam;
class Scu;
class Sh2Processor;
class Smpc;

// Access sizes, shared by every handler: 0 byte, 1 word (16 bits), 2 long (32 bits).
constexpr int kSizeByte = 0;
constexpr int kSizeWord = 1;
constexpr int kSizeLong = 2;

// Bytes moved by an access of the given size; 0 for a code that names no size.
constexpr uint32_t AccessByteCount(int size) {
    return size == kSizeByte ? 1 : size == kSizeWord ? 2 : size == kSizeLong ? 4 : 0;
}

// The low byte or word of `value` for byte and word accesses, all of it otherwise.
constexpr uint32_t TruncateToSize(uint32_t value, int size) {
    return size == kSizeByte ? value & 0xFF : size == kSizeWord ? value & 0xFFFF : value;
}

// Big-endian access of `size` at `offset` of a memory image of `length` bytes. No alignment
// is required. The bytes of an access that would pass the end of the memory are cut: they
// read as 0 and are not written, so no access leaves the memory.
inline uint32_t ReadSized(const uint8_t* memory, uint32_t length, uint32_t offset, int size) {
    const uint32_t count = AccessByteCount(size);
    if (offset < length && count <= length - offset) {
        const uint8_t* p = memory + offset;
        if (count == 4) return ReadBigEndian32(p);
        if (count == 2) return ReadBigEndian16(p);
        if (count == 1) return p[0];
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const bool isInside = offset < length && i < length - offset;
        value = (value << 8) | (isInside ? memory[offset + i] : 0);
    }
    return value;
}

// Stores the low `size` bytes of `value` most significant first; returns how many bytes were
// written, which is what the caller clears from the block lookups.
inline uint32_t WriteSized(uint8_t* memory, uint32_t length, uint32_t offset, uint32_t value,
                           int size) {
    const uint32_t count = AccessByteCount(size);
    const uint32_t room = offset < length ? length - offset : 0;
    const uint32_t written = count < room ? count : room;
    for (uint32_t i = 0; i < written; ++i) memory[offset + i] = uint8_t(value >> (8 * (count - 1 - i)));
    return written;
}

// The SH-2 side address decoder. Every SH-2 access that the processor object does not serve
// itself, every access of the SCU's DMA and DSP and the interpreter's instruction fetch come
// here. The address is decoded by 64 KB page (gRegionKinds) into the memory or device that
// owns it. The bus holds work RAM high (its base block, 1 MB), the 32 KB cache RAM and the
// 512 KB BIOS image; the other memories and devices belong to the machine, which sets the
// pointers below once it has built them. A page whose device is not there yet is unmapped:
// it reads 0 and drops writes, silently.
//
// Stores into RAM that can hold SH-2 code (work RAM high and low, cache RAM) clear the
// recompiler's block lookups of the bytes written.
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
    static constexpr uint32_t kBiosSize = 0x80000;

    // Builds the memories zeroed, builds gRegionKinds and makes this bus gSystemBus.
    SystemBus();
    ~SystemBus() override;

    // Read, Write and FetchWord are virtual so that a test driver can stand in for the whole
    // address space (tools/sh2-vectors serves every access from the test it runs).
    virtual uint32_t Read(uint32_t address, int size);
    // Only the low byte or word of `value` is used for byte and word writes.
    virtual void Write(uint32_t address, uint32_t value, int size);
    // The interpreter's instruction fetch.
    virtual uint16_t FetchWord(uint32_t address);

    // Power-on's BIOS loader: one byte of the image. Offsets past the image are ignored, so a
    // BIOS file longer than 512 KB is cut.
    void StoreBiosByte(uint32_t offset, uint8_t byte);

    // The processors' own path into work RAM high: a store at `offset` (below 1 MB) that
    // clears the block lookups of the bytes written.
    void WriteWorkRamHigh(uint32_t offset, uint32_t value, int size);
    uint32_t ReadWorkRamHigh(uint32_t offset, int size) const {
        return ReadSized(data, kWorkRamHighSize, offset, size);
    }

    uint8_t* WorkRamHigh() { return data; }
    uint8_t* CacheRam() { return cacheRam->data; }
    uint8_t* Bios() { return bios.get(); }

    // Set by the owner; null until it has built them.
    Sh2Processor* master = nullptr;  // its timer gets the SINIT signal
    Sh2Processor* slave = nullptr;   // its timer gets the MINIT signal
    MemoryBlock* workRamLow = nullptr;
    // The words written on the MINIT and SINIT pages, at address & 0xF; offsets past the end
    // of the block given are cut.
    MemoryBlock* minit = nullptr;
    MemoryBlock* sinit = nullptr;
    BackupRam* backupRam = nullptr;
    CartridgeRam* cartridgeRam = nullptr;
    Smpc* smpc = nullptr;  // the page 0x00100000, offset address & 0x7FFFF
    Scu* scu = nullptr;    // 0x05FE0000, offset address & 0x1FFFF

private:
    void WriteInputCaptureWord(MemoryBlock* word, Sh2Processor* signalled, uint32_t address,
                               uint32_t value, int size);

    std::unique_ptr<MemoryBlock> cacheRam;
    std::unique_ptr<uint8_t[]> bios;
};

extern SystemBus* gSystemBus;
