#pragma once

#include <cstdint>

// What lies behind one 64 KB page of the SH-2 address space. The values are fixed: they are
// stored in a table that the processors and generated code read.
enum class RegionKind : int32_t {
    Unmapped = -1,
    Bios = 0,           // 0x00000000-0x0007FFFF
    Smpc = 1,           // 0x00100000-0x0017FFFF
    BackupRam = 2,      // 0x00180000-0x001FFFFF
    WorkRamLow = 3,     // 0x00200000-0x002FFFFF
    Minit = 4,          // the page 0x01000000-0x0100FFFF
    Sinit = 5,          // the page 0x01800000-0x0180FFFF
    ABusCs0 = 6,        // the rest of 0x01000000-0x03FFFFFF
    ABusCs1 = 7,        // 0x04000000-0x04FFFFFF
    ABusDummy = 8,      // 0x05000000-0x057FFFFF
    CdBlock = 9,        // 0x05800000-0x058FFFFF
    ABusSpare = 10,     // 0x05900000-0x059FFFFF, reads as a copy of work RAM high
    Scsp = 11,          // 0x05A00000-0x05BFFFFF
    Vdp1Memory = 12,    // 0x05C00000-0x05CFFFFF
    Vdp1Registers = 13, // 0x05D00000-0x05DFFFFF
    Vdp2Vram = 14,      // 0x05E00000-0x05EFFFFF
    Vdp2AndScu = 15,    // 0x05F00000-0x05FFFFFF
    // 16 is never produced.
    WorkRamHigh = 17,   // 0x06000000-0x060FFFFF
};

constexpr int kRegionPageCount = 0x10000;

// One kind per 64 KB page, indexed by address >> 16. Filled by every SystemBus's constructor,
// always with the same kinds.
extern RegionKind gRegionKinds[kRegionPageCount];

// Whether `address` lies in work RAM high's region, and in the BIOS's, as the page map
// decodes them (for the fast lookups that go without it).
constexpr bool IsWorkRamHighAddress(uint32_t address) {
    return address < 0x40000000 && ((address >> 20) & 0xFF) == 0x60;
}
constexpr bool IsBiosAddress(uint32_t address) {
    return address < 0x40000000 && (address & 0x07F80000) == 0;
}

// The kind of the page that starts at `pageAddress`. The cache-through mirror (bits 28-29)
// decodes like the cached area; bit 27 only matters for MINIT, SINIT and work RAM high.
constexpr RegionKind RegionKindOfPage(uint32_t pageAddress) {
    const uint32_t a = pageAddress;
    if (IsWorkRamHighAddress(a)) return RegionKind::WorkRamHigh;
    if (a >= 0x40000000) return RegionKind::Unmapped;
    if (IsBiosAddress(a)) return RegionKind::Bios;
    switch ((a >> 24) & 7) {
    case 0: {
        const uint32_t low = a & 0xFFFFFF;
        if (low < 0x100000) return RegionKind::Unmapped;
        if (low < 0x180000) return RegionKind::Smpc;
        if (low < 0x200000) return RegionKind::BackupRam;
        if (low < 0x300000) return RegionKind::WorkRamLow;
        return RegionKind::Unmapped;
    }
    case 1:
        if ((a & 0x0FFFFFF0) == 0x01000000) return RegionKind::Minit;
        if ((a & 0x0FFFFFF0) == 0x01800000) return RegionKind::Sinit;
        return RegionKind::ABusCs0;
    case 2:
    case 3:
        return RegionKind::ABusCs0;
    case 4:
        return RegionKind::ABusCs1;
    case 5:
        switch ((a >> 20) & 0xF) {
        case 0x8: return RegionKind::CdBlock;
        case 0x9: return RegionKind::ABusSpare;
        case 0xA:
        case 0xB: return RegionKind::Scsp;
        case 0xC: return RegionKind::Vdp1Memory;
        case 0xD: return RegionKind::Vdp1Registers;
        case 0xE: return RegionKind::Vdp2Vram;
        case 0xF: return RegionKind::Vdp2AndScu;
        default: return RegionKind::ABusDummy;
        }
    default:
        return RegionKind::Unmapped;
    }
}

// Fills gRegionKinds; called by the SystemBus constructor.
void BuildRegionKinds();

inline RegionKind RegionKindOf(uint32_t address) { return gRegionKinds[address >> 16]; }
