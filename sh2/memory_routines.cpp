#include "sh2/memory_routines.h"

#include "bus/system_bus.h"
#include "sh2/block_cache.h"
#include "sh2/sh2_processor.h"
#include "sh2/work_ram_high.h"

namespace {

// Work RAM high is where the console's programs keep most code and data, so its reads skip
// the address decoder. An access at its last bytes stays inside it.
template <int Size>
uint32_t Read(uint32_t address, Sh2Registers* cpu) {
    Sh2Processor& processor = *static_cast<Sh2Processor*>(cpu);
    if ((address & 0xFFF00000) == 0x06000000)
        return ReadSized(processor.bus->WorkRamHigh(), SystemBus::kWorkRamHighSize,
                         address & 0xFFFFF, Size);
    return processor.Read(address, Size);
}

// A store that can move the frame's schedule (the slave or the sound CPU switched on, a
// timer, a DMA: SystemBus::StoreMovesSchedule) changes what the frame loop must see after
// this block, so the processor's Write ends the running chain: the block returns at its exit
// instead of chaining on. Stores into work RAM high, the most frequent by far, are made in
// place here, as the processor makes them, and the store map's marks of their bytes follow
// their entries, so that generated code stores there in place again
// (Sh2Recompiler::RemarkStores).
template <int Size>
void Write(uint32_t address, uint32_t value, Sh2Registers* cpu) {
    Sh2Processor& processor = *static_cast<Sh2Processor*>(cpu);
    if (IsWorkRamHighInPlaceAddress(address, Size)) {
        WriteWorkRamHighInPlace(*processor.bus, address & 0xFFFFFF, value, Size);
        if (processor.recompiler) processor.recompiler->RemarkStores(address & 0xFFFFFF, AccessByteCount(Size));
        return;
    }
    processor.Write(address, TruncateToSize(value, Size), Size);
}

}  // namespace

uint32_t Sh2ReadLong(uint32_t address, Sh2Registers* cpu) noexcept { return Read<kSizeLong>(address, cpu); }
uint32_t Sh2ReadWord(uint32_t address, Sh2Registers* cpu) noexcept { return Read<kSizeWord>(address, cpu); }
uint32_t Sh2ReadByte(uint32_t address, Sh2Registers* cpu) noexcept { return Read<kSizeByte>(address, cpu); }
void Sh2WriteLong(uint32_t address, uint32_t value, Sh2Registers* cpu) noexcept {
    Write<kSizeLong>(address, value, cpu);
}
void Sh2WriteWord(uint32_t address, uint32_t value, Sh2Registers* cpu) noexcept {
    Write<kSizeWord>(address, value, cpu);
}
void Sh2WriteByte(uint32_t address, uint32_t value, Sh2Registers* cpu) noexcept {
    Write<kSizeByte>(address, value, cpu);
}
