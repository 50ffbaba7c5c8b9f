#include "bus/system_bus.h"

#include <algorithm>
#include <array>
#include <iterator>

RegionKind gRegionKinds[kRegionPageCount];

void BuildRegionKinds() {
    for (uint32_t page = 0; page < uint32_t(kRegionPageCount); ++page)
        gRegionKinds[page] = RegionKindOfPage(page << 16);
}

namespace {

// Cache RAM is not a page kind of its own: it sits in the unmapped part of the map.
bool IsCacheRam(uint32_t address) {
    return (address >> 24) == 0xC0 && (address & 0xFFFFFF) < SystemBus::kCacheRamSize;
}

uint32_t ReadBlock(const MemoryBlock* block, uint32_t offset, int size) {
    return block ? ReadSized(block->data, block->size, offset, size) : 0;
}

// Whether the `units` units of `unitBytes` bytes of one side of a DMA lie on any page of the
// sound chip, at any of its mirrors.
bool TouchesSound(SystemBus::DmaSpan span, uint32_t units, uint32_t unitBytes) {
    const int64_t last = span.step * (int64_t(units) - 1);
    const int64_t low = std::max<int64_t>(0, int64_t(span.address) + std::min<int64_t>(0, last));
    const int64_t high = std::min<int64_t>(0xFFFFFFFF, int64_t(span.address) + std::max<int64_t>(0, last) + unitBytes - 1);
    for (int64_t page = low >> 16; page <= high >> 16; ++page)
        if (gRegionKinds[page] == RegionKind::Scsp) return true;
    return false;
}

}  // namespace

uint32_t SystemBus::TakeSoundDmaBytes(DmaSpan source, DmaSpan destination, uint32_t bytes, uint32_t unitBytes) {
    const uint32_t units = (bytes + unitBytes - 1) / unitBytes;
    if (units == 0 || (!TouchesSound(source, units, unitBytes) && !TouchesSound(destination, units, unitBytes)))
        return bytes;
    const uint32_t unitWords = std::max(1u, unitBytes / 2);
    const uint32_t granted = soundDmaWords.Take(std::min(units, soundDmaWords.Left() / unitWords) * unitWords) / unitWords;
    return std::min(bytes, granted * unitBytes);
}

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
    for (int port = 0; port < int(BusPort::Count); ++port)
        devices[port].offsetMask = kBusPorts[port].offsetMask;
}

SystemBus::~SystemBus() = default;

void SystemBus::Attach(BusPort port, BusDevice device) { devices[int(port)].device = device; }

void SystemBus::StoreBiosByte(uint32_t offset, uint8_t byte) {
    if (offset < kBiosSize) bios[offset] = byte;
}

// The port of each device page kind: the first row of kBusPorts with that kind. The bus serves
// the other kinds itself, so their entries (the VDP2's registers) are never used.
constexpr auto kPortOfKind = [] {
    std::array<BusPort, size_t(RegionKind::WorkRamHigh) + 1> ports{};
    ports.fill(BusPort::Vdp2Registers);
    for (size_t row = std::size(kBusPorts); row-- > 0;) ports[size_t(kBusPorts[row].pages)] = kBusPorts[row].port;
    return ports;
}();

// The port of a device page. The VDP2 and SCU pages share a kind: the SCU's page is its own.
BusPort SystemBus::PortOf(RegionKind kind, uint32_t address) {
    if (kind == RegionKind::Vdp2AndScu && IsScuRegisterAddress(address)) return BusPort::Scu;
    return kPortOfKind[size_t(kind)];
}

// Per page kind, whether a store there can move the schedule: the memories the bus holds or is
// given cannot, MINIT, SINIT and the A-bus space with nothing behind it can, a device page as
// its port's row says. The VDP2 and SCU pages and the unmapped kind (cache RAM lies in it) are
// decided by address.
constexpr auto kMovesScheduleOfKind = [] {
    std::array<bool, size_t(RegionKind::WorkRamHigh) + 1> moves{};
    moves.fill(true);
    for (RegionKind memory : {RegionKind::Bios, RegionKind::WorkRamLow, RegionKind::WorkRamHigh, RegionKind::ABusSpare})
        moves[size_t(memory)] = false;
    for (const BusPortRow& row : kBusPorts) moves[size_t(row.pages)] = row.movesSchedule;
    return moves;
}();

bool SystemBus::MovesSchedule(RegionKind kind, uint32_t address) {
    if (kind == RegionKind::Unmapped) return !IsCacheRam(address);
    if (kind == RegionKind::Vdp2AndScu) return kBusPorts[size_t(PortOf(kind, address))].movesSchedule;
    return kMovesScheduleOfKind[size_t(kind)];
}

bool SystemBus::StoreMovesSchedule(uint32_t address) { return MovesSchedule(RegionKindOf(address), address); }

uint32_t SystemBus::ReadDevice(BusPort port, uint32_t address, int size) {
    const AttachedDevice& attached = devices[int(port)];
    if (!attached.device.read) return 0;
    return attached.device.read(attached.device.device, address & attached.offsetMask, size);
}

void SystemBus::WriteDevice(BusPort port, uint32_t address, uint32_t value, int size) {
    const AttachedDevice& attached = devices[int(port)];
    if (attached.device.write)
        attached.device.write(attached.device.device, address & attached.offsetMask, value, size);
}

uint32_t SystemBus::Read(uint32_t address, int size) {
    const RegionKind kind = RegionKindOf(address);
    switch (kind) {
    case RegionKind::Bios:
        return ReadSized(bios.get(), kBiosSize, address & 0xFFFFFF, size);
    case RegionKind::WorkRamLow:
        return ReadBlock(workRamLow, address & 0xFFFFF, size);
    case RegionKind::Minit:
        return ReadBlock(minit, address & 0xF, size);
    case RegionKind::Sinit:
        return ReadBlock(sinit, address & 0xF, size);
    case RegionKind::ABusSpare:
        return ReadWorkRamHigh(address & 0xFFFFF, size);
    case RegionKind::WorkRamHigh:
        return ReadWorkRamHigh(address & 0xFFFFFF, size);
    case RegionKind::ABusCs0:
    case RegionKind::ABusDummy:
        return 0;
    case RegionKind::Unmapped:
        if (IsCacheRam(address)) return ReadSized(cacheRam->data, kCacheRamSize, address & 0xFFFFFF, size);
        return 0;
    default:
        return ReadDevice(PortOf(kind, address), address, size);
    }
}

void SystemBus::Write(uint32_t address, uint32_t value, int size) {
    value = TruncateToSize(value, size);
    const RegionKind kind = RegionKindOf(address);
    if (MovesSchedule(kind, address)) scheduleMayMove();
    switch (kind) {
    case RegionKind::Bios:  // read-only on the bus
        return;
    case RegionKind::WorkRamLow:
        if (workRamLow)
            StoreCode(workRamLow->data, workRamLow->size, address & 0xFFFFF, value, size, codeLookups.workRamLow);
        return;
    case RegionKind::Minit:
        WriteInputCaptureWord(minit, minitWritten, address, value, size);
        return;
    case RegionKind::Sinit:
        WriteInputCaptureWord(sinit, sinitWritten, address, value, size);
        return;
    case RegionKind::WorkRamHigh:
        WriteWorkRamHigh(address & 0xFFFFFF, value, size);
        return;
    case RegionKind::ABusCs0:
    case RegionKind::ABusDummy:
    case RegionKind::ABusSpare:
        return;
    case RegionKind::Unmapped:
        if (IsCacheRam(address))
            StoreCode(cacheRam->data, kCacheRamSize, address & 0xFFFFFF, value, size, codeLookups.cacheRam);
        return;
    default:
        WriteDevice(PortOf(kind, address), address, value, size);
        return;
    }
}

uint16_t SystemBus::FetchWord(uint32_t address) {
    // Every page fetches what a word read of it gives; only the memories are ever run.
    return uint16_t(Read(address, kSizeWord));
}

// The 64 KB page of the address in whichever memory holds it, as Read decodes it.
SystemBus::FetchWindow SystemBus::FetchWindowAt(uint32_t address) {
    constexpr uint32_t kPage = 0x10000;
    const uint32_t base = address & ~(kPage - 1);
    const auto inside = [&](const uint8_t* memory, uint32_t length, uint32_t offset) {
        return offset <= length && length - offset >= kPage ? FetchWindow{memory + offset, base, kPage}
                                                            : FetchWindow{};
    };
    switch (RegionKindOf(address)) {
    case RegionKind::Bios:
        return inside(bios.get(), kBiosSize, base & 0xFFFFFF);
    case RegionKind::WorkRamLow:
        return workRamLow ? inside(workRamLow->data, workRamLow->size, base & 0xFFFFF) : FetchWindow{};
    case RegionKind::ABusSpare:
        return inside(data, kWorkRamHighSize, base & 0xFFFFF);
    case RegionKind::WorkRamHigh:
        return inside(data, kWorkRamHighSize, base & 0xFFFFFF);
    case RegionKind::Unmapped:
        if (!IsCacheRam(address)) return FetchWindow{};
        return {cacheRam->data, address & 0xFF000000, kCacheRamSize};
    default:
        return FetchWindow{};
    }
}

// A write on the MINIT page signals the slave's timer, one on SINIT the master's, then the
// value is kept as the word of the page.
void SystemBus::WriteInputCaptureWord(MemoryBlock* word, const Signal<>& written, uint32_t address,
                                      uint32_t value, int size) {
    written();
    if (word) WriteSized(word->data, word->size, address & 0xF, value, size);
}
