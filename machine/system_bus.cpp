#include "machine/system_bus.h"

#include "machine/backup_ram.h"
#include "machine/scu.h"
#include "machine/smpc.h"
#include "sh2/block_lookup.h"
#include "sh2/sh2_processor.h"

RegionKind gRegionKinds[kRegionPageCount];
SystemBus* gSystemBus = nullptr;

void BuildRegionKinds() {
    for (uint32_t page = 0; page < uint32_t(kRegionPageCount); ++page)
        gRegionKinds[page] = RegionKindOfPage(page << 16);
}

namespace {

// Cache RAM is not a page kind of its own: it sits in the unmapped part of the map.
bool IsCacheRam(uint32_t address) {
    return (address >> 24) == 0xC0 && (address & 0xFFFFFF) < SystemBus::kCacheRamSize;
}

// A store into RAM that can hold code, dropping the blocks that start at the bytes written.
template <size_t N>
void WriteCodeRam(uint8_t* memory, uint32_t length, uint32_t offset, uint32_t value, int size,
                  CompiledBlock* (&lookup)[N]) {
    ClearBlockLookups(lookup, offset, WriteSized(memory, length, offset, value, size));
}

uint32_t ReadBlock(const MemoryBlock* block, uint32_t offset, int size) {
    return block ? ReadSized(block->data, block->size, offset, size) : 0;
}

}  // namespace

bool SystemBus::IsScuRegisterAddress(uint32_t address) {
    // The SCU's registers are the page 0x05FE0000 inside the VDP2 and SCU area.
    constexpr uint32_t kScuPage = 0xE;
    return RegionKindOf(address) == RegionKind::Vdp2AndScu && ((address >> 16) & 0xF) == kScuPage;
}

SystemBus::SystemBus()
    : MemoryBlock(kWorkRamHighSize),
      cacheRam(std::make_unique<MemoryBlock>(kCacheRamSize)),
      bios(std::make_unique<uint8_t[]>(kBiosSize)) {
    BuildRegionKinds();
    gSystemBus = this;
}

SystemBus::~SystemBus() {
    if (gSystemBus == this) gSystemBus = nullptr;
}

void SystemBus::WriteWorkRamHigh(uint32_t offset, uint32_t value, int size) {
    WriteCodeRam(data, kWorkRamHighSize, offset, value, size, gBlockLookupHighRam);
}

void SystemBus::StoreBiosByte(uint32_t offset, uint8_t byte) {
    if (offset < kBiosSize) bios[offset] = byte;
}

uint32_t SystemBus::Read(uint32_t address, int size) {
    switch (RegionKindOf(address)) {
    case RegionKind::Bios:
        return ReadSized(bios.get(), kBiosSize, address & 0xFFFFFF, size);
    case RegionKind::Smpc:
        return smpc ? smpc->ReadRegister(master, address & 0x7FFFF, size) & 0xFFFF : 0;
    case RegionKind::BackupRam:
        return backupRam ? backupRam->Read(0, address & 0x7FFFF, size) : 0;
    case RegionKind::WorkRamLow:
        return ReadBlock(workRamLow, address & 0xFFFFF, size);
    case RegionKind::Minit:
        return ReadBlock(minit, address & 0xF, size);
    case RegionKind::Sinit:
        return ReadBlock(sinit, address & 0xF, size);
    case RegionKind::ABusCs1:
        return cartridgeRam ? cartridgeRam->Read(0, address, size) : 0;
    case RegionKind::ABusSpare:
        return ReadWorkRamHigh(address & 0xFFFFF, size);
    case RegionKind::WorkRamHigh:
        return ReadWorkRamHigh(address & 0xFFFFFF, size);
    case RegionKind::Vdp2AndScu:
        return scu && IsScuRegisterAddress(address) ? scu->ReadRegister(master, address & 0x1FFFF, size) : 0;
    case RegionKind::ABusCs0:
    case RegionKind::ABusDummy:
        return 0;
    // The CD block, SCSP, VDP1 and VDP2 pages read 0 until their devices exist.
    default:
        if (IsCacheRam(address)) return ReadSized(cacheRam->data, kCacheRamSize, address & 0xFFFFFF, size);
        return 0;
    }
}

void SystemBus::Write(uint32_t address, uint32_t value, int size) {
    value = TruncateToSize(value, size);
    switch (RegionKindOf(address)) {
    case RegionKind::Bios:  // read-only on the bus
        return;
    case RegionKind::Smpc:
        if (smpc) smpc->WriteRegister(master, address & 0x7FFFF, value, size);
        return;
    case RegionKind::BackupRam:
        if (backupRam) backupRam->Write(0, address & 0x7FFFF, value, size);
        return;
    case RegionKind::WorkRamLow:
        if (workRamLow)
            WriteCodeRam(workRamLow->data, workRamLow->size, address & 0xFFFFF, value, size, gBlockLookupLowRam);
        return;
    case RegionKind::Minit:
        WriteInputCaptureWord(minit, slave, address, value, size);
        return;
    case RegionKind::Sinit:
        WriteInputCaptureWord(sinit, master, address, value, size);
        return;
    case RegionKind::ABusCs1:
        if (cartridgeRam) cartridgeRam->Write(0, address & 0x1FFFFFF, value, size);
        return;
    case RegionKind::WorkRamHigh:
        WriteWorkRamHigh(address & 0xFFFFFF, value, size);
        return;
    case RegionKind::Vdp2AndScu:
        if (scu && IsScuRegisterAddress(address)) scu->WriteRegister(master, address & 0x1FFFF, value, size);
        return;
    case RegionKind::ABusCs0:
    case RegionKind::ABusDummy:
    case RegionKind::ABusSpare:
        return;
    // The CD block, SCSP, VDP1 and VDP2 pages drop writes until their devices exist.
    default:
        if (IsCacheRam(address))
            WriteCodeRam(cacheRam->data, kCacheRamSize, address & 0xFFFFFF, value, size, gBlockLookupCacheRam);
        return;
    }
}

uint16_t SystemBus::FetchWord(uint32_t address) {
    // Every page fetches what a word read of it gives; only the memories are ever run.
    return uint16_t(Read(address, kSizeWord));
}

// A write on the MINIT page signals the slave's timer, one on SINIT the master's, then the
// value is kept as the word of the page.
void SystemBus::WriteInputCaptureWord(MemoryBlock* word, Sh2Processor* signalled, uint32_t address,
                                      uint32_t value, int size) {
    if (signalled) {
        signalled->frt->FTCSR |= Sh2FreeRunningTimer::kIcf;
        signalled->frt->InputCapture();
    }
    if (word) WriteSized(word->data, word->size, address & 0xF, value, size);
}
