#include "sh2/dma_controller.h"

#include "bus/system_bus.h"
#include "bus/trace.h"
#include "sh2/sh2_processor.h"

#include <algorithm>

namespace {

constexpr uint32_t kIpra = 0xFFFFFEE2;

uint32_t TransferUnit(uint32_t chcr) { return (chcr >> 10) & 3; }
uint32_t SourceMode(uint32_t chcr) { return (chcr >> 12) & 3; }
uint32_t DestinationMode(uint32_t chcr) { return (chcr >> 14) & 3; }

// The address step of a step mode: 0 and 3 fixed, 1 up and 2 down by the unit.
uint32_t AddressStep(uint32_t mode, uint32_t unitBytes) {
    return mode == 1 ? unitBytes : mode == 2 ? 0u - unitBytes : 0;
}

}  // namespace

uint32_t* Sh2DmaController::RegisterAt(uint32_t offset) {
    switch (offset) {
    case 0xF80: return &channel[0].SAR;
    case 0xF84: return &channel[0].DAR;
    case 0xF88: return &channel[0].TCR;
    case 0xF8C: return &channel[0].CHCR;
    case 0xFA0: return &channel[0].VCRDMA;
    case 0xF90: return &channel[1].SAR;
    case 0xF94: return &channel[1].DAR;
    case 0xF98: return &channel[1].TCR;
    case 0xF9C: return &channel[1].CHCR;
    case 0xFA8: return &channel[1].VCRDMA;
    case 0xFB0: return &DMAOR;
    default: return nullptr;
    }
}

void Sh2DmaController::Write(uint32_t address, uint32_t value, int) {
    const uint32_t offset = address & 0xFFF;
    if (offset == 0xE71 || offset == 0xE72) {
        channel[offset - 0xE71].DRCR = uint8_t(value);
    } else if (uint32_t* reg = RegisterAt(offset)) {
        const bool isCount = reg == &channel[0].TCR || reg == &channel[1].TCR;
        *reg = isCount ? value & kCountMask : value;
    }
    // Any write retries both channels.
    if (channel[0].CHCR & kDe) RunChannel0();
    if (channel[1].CHCR & kDe) RunChannel1();
}

uint32_t Sh2DmaController::Read(uint32_t address, int) {
    const uint32_t offset = address & 0xFFF;
    if (offset == 0xE71 || offset == 0xE72) return channel[offset - 0xE71].DRCR;
    const uint32_t* reg = RegisterAt(offset);
    return reg ? *reg : 0;
}

bool Sh2DmaController::IsReady(const Sh2DmaChannel& c) const {
    return !(c.CHCR & kTe) && (DMAOR & kDme) && (c.CHCR & kDe) && !(DMAOR & kNmif) && !(DMAOR & kAe);
}

int Sh2DmaController::RunChannel(int index) {
    Sh2DmaChannel& c = channel[index];
    if (c.isRunning || !IsReady(c)) return 0;
    c.isRunning = true;

    // The 16-byte unit moves as four longs that step one by one.
    const uint32_t unit = TransferUnit(c.CHCR);
    const int size = unit == 3 ? kSizeLong : int(unit);
    const uint32_t movesPerUnit = unit == 3 ? 4 : 1;
    const uint32_t moveBytes = AccessByteCount(size);
    const uint32_t sourceStep = AddressStep(SourceMode(c.CHCR), moveBytes);
    const uint32_t destinationStep = AddressStep(DestinationMode(c.CHCR), moveBytes);

    // The transfer works on copies, so registers written by the transfer itself cannot
    // prolong it; the count never exceeds the register's 24 bits. A 16-byte unit counts 4,
    // and the count stops at 0 rather than passing it. The frame's bound moves whole units;
    // the rest waits, in the registers, for the frame change.
    uint32_t source = c.SAR;
    uint32_t destination = c.DAR;
    const uint32_t count = c.TCR & kCountMask;
    const uint32_t countPerUnit = unit == 3 ? 4 : 1;
    const uint32_t units = (count + countPerUnit - 1) / countPerUnit;
    const uint32_t unitBytes = movesPerUnit * moveBytes;
    const uint32_t unitsMoved =
        bytes.Take(cpu->bus->TakeSoundDmaBytes({source, int64_t(int32_t(sourceStep)) * movesPerUnit},
                                               {destination, int64_t(int32_t(destinationStep)) * movesPerUnit},
                                               std::min(units, bytes.Left() / unitBytes) * unitBytes, unitBytes)) /
        unitBytes;
    for (uint32_t move = 0; move < unitsMoved * movesPerUnit; ++move) {
        cpu->Write(destination, cpu->Read(source, size), size);
        destination += destinationStep;
        source += sourceStep;
    }
    c.SAR = source;
    c.DAR = destination;
    if (unitsMoved < units) {
        c.TCR = count - unitsMoved * countPerUnit;
        c.isHeld = true;
        c.isRunning = false;
        bytes.Hold();
        return 1;
    }
    c.TCR = 0;
    c.isHeld = false;

    if (c.CHCR & kIe) {
        Trace(index == 0 ? "CHCR0 int" : "CHCR1 int");
        cpu->moduleInterrupt(uint8_t(c.VCRDMA), uint8_t((cpu->Read(kIpra, kSizeWord) >> 8) & 0xF));
        // Only channel 0 clears its interrupt enable at the end.
        if (index == 0) c.CHCR &= ~kIe;
    }
    c.CHCR = (c.CHCR | kTe) & ~kDe;
    c.isRunning = false;
    return 1;
}

void Sh2DmaController::ResumeHeld() {
    for (int index = 0; index < 2; ++index)
        if (channel[index].isHeld) RunChannel(index);
}
