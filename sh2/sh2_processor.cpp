/*
 * Carries one CPU's data accesses to work RAM high, the bus, an on-chip module or the backing
 * block, and puts the CPU into its reset and start states. A store that can move the schedule
 * zeroes chain.deadline on its way out, and a timer access settles the timer first. A bus store
 * raises isStoringOnBus, which makes StartSlave park the start in heldStart instead of resetting
 * registers still in use; LandStart makes it later. The resets fetch their vectors through the
 * same Read.
 */
#include "sh2/sh2_processor.h"

#include "bus/system_bus.h"
#include "bus/trace.h"
#include "sh2/block_cache.h"
#include "sh2/decoded_runs.h"
#include "sh2/work_ram_high.h"

#include <cstring>
#include <utility>

void Sh2Processor::SetSlaveInitialStack(const uint8_t* bytes) {
    const uint32_t stack = ReadBigEndian32(bytes);
    slaveInitialStack.store(stack ? stack : kDefaultSlaveStack);
}

namespace {

constexpr uint32_t kOnChipBase = 0xFFFFF000;
constexpr uint32_t kSerialStatusOffset = 0xE04;  // SSR
constexpr uint8_t kSerialStatusValue = 0x84;

// Reset values of the serial interface, offsets 0xE00-0xE05: SMR, BRR, SCR, TDR, SSR, RDR.
constexpr uint8_t kSerialResetValues[] = {0x00, 0xFF, 0x00, 0xFF, 0x84, 0x00};

}  // namespace

void ConnectInputCaptureLines(SystemBus& bus, Sh2Processor* master, Sh2Processor* slave) {
    // A null processor disconnects its line, so a connection made by an earlier call does not
    // linger.
    if (slave) bus.minitWritten.Connect<&Sh2FreeRunningTimer::SignalInputCapture>(*slave->frt);
    else bus.minitWritten.Disconnect();
    if (master) bus.sinitWritten.Connect<&Sh2FreeRunningTimer::SignalInputCapture>(*master->frt);
    else bus.sinitWritten.Disconnect();
}

Sh2Processor::Sh2Processor(SystemBus* bus, bool isFastPathOn)
    : Sh2Registers{},
      bus(bus),
      dmac(std::make_unique<Sh2DmaController>(this)),
      intc(std::make_unique<Sh2InterruptController>(bus, this)),
      frt(std::make_unique<Sh2FreeRunningTimer>(this, chain)),
      divu(std::make_unique<Sh2DivisionUnit>(this)),
      wdt(std::make_unique<Sh2Watchdog>(this)),
      onChip(std::make_unique<MemoryBlock>(kOnChipSize)),
      decode(std::make_unique<Sh2OpcodeEntry[]>(0x10000)),
      isFastPathOn(isFastPathOn) {
    BuildSh2DecodeTable(decode.get());
    BuildSh2HandlerTable();
    for (uint32_t i = 0; i < sizeof kSerialResetValues; ++i) onChip->data[0xE00 + i] = kSerialResetValues[i];
}

Sh2Processor::~Sh2Processor() {
    // Left to the language, members go in reverse order of declaration, the on-chip block before
    // the modules. Resetting them here keeps the block until the modules are gone.
    dmac.reset();
    intc.reset();
    frt.reset();
    divu.reset();
    wdt.reset();
    onChip.reset();
}

// The module windows repeat in every 64 KB page from 0xFF000000.
Sh2Processor::OnChipModule Sh2Processor::ModuleAt(uint32_t address) {
    // 0xFF12FE11 and 0xFFFFFE11 both reduce to 0xFE11 and reach the timer; 0xFFFFFE80 matches no
    // window, which leaves it to the callers' watchdog test.
    const uint32_t low = address & 0xFFFF;
    if (low >= 0xFE10 && low <= 0xFE19) return OnChipModule::Timer;
    if (low == 0xFE71 || low == 0xFE72 || (low >= 0xFF80 && low <= 0xFFB0)) return OnChipModule::Dma;
    if (low >= 0xFF00 && low <= 0xFF3F) return OnChipModule::Division;
    return OnChipModule::None;
}

uint32_t Sh2Processor::Read(uint32_t address, int size) {
    if (RegionKindOf(address) == RegionKind::WorkRamHigh) {
        const uint32_t offset = address & 0xFFFFFF;
        if (IsWorkRamHighInPlace(offset, size)) return ReadWorkRamHighInPlace(bus->WorkRamHigh() + offset, size);
        return bus->ReadWorkRamHigh(offset, size);
    }
    if ((address >> 24) != 0xFF) return bus->Read(address, size);
    switch (ModuleAt(address)) {
    // The timer may lag behind the steps already run, so it catches up before its registers are
    // read.
    case OnChipModule::Timer: SettleTimerBeforeAccess(); return frt->Read(address, size);
    case OnChipModule::Dma: return dmac->Read(address, size);
    case OnChipModule::Division: return divu->Read(address, size);
    case OnChipModule::None: break;
    }
    // WTCNT and RSTCSR read at 0xFE81 and 0xFE83; 0xFE82 reads the on-chip block.
    if (address == 0xFFFFFE80 || address == 0xFFFFFE81 || address == 0xFFFFFE83) return wdt->Read(address);
    if (address >= kOnChipBase) {
        const uint32_t offset = address & 0xFFF;
        // A write to this offset still lands in the block, but a read starting here does not show
        // it.
        if (offset == kSerialStatusOffset) return kSerialStatusValue;
        return ReadSized(onChip->data, kOnChipSize, offset, size);
    }
    return 0;
}

void Sh2Processor::Write(uint32_t address, uint32_t value, int size) {
    value = TruncateToSize(value, size);
    if (RegionKindOf(address) == RegionKind::WorkRamHigh) {
        const uint32_t offset = address & 0xFFFFFF;
        if (IsWorkRamHighInPlace(offset, size)) WriteWorkRamHighInPlace(*bus, offset, value, size);
        else bus->WriteWorkRamHigh(offset, value, size);
        return;
    }
    // A store that can move the frame's schedule ends the running chain of blocks at its
    // exit (deadline 0), so the frame loop sees what it changed.
    const bool movesSchedule = SystemBus::StoreMovesSchedule(address);
    if (movesSchedule) chain.deadline = 0;
    if ((address >> 24) != 0xFF) {
        // Bus stores can nest when a device's work stores through this CPU again. Restoring the
        // previous value, not false, keeps the flag up until the outermost store has returned.
        const bool wasStoring = std::exchange(isStoringOnBus, true);
        bus->Write(address, value, size);
        isStoringOnBus = wasStoring;
        return;
    }
    if (movesSchedule) bus->scheduleMayMove();
    switch (ModuleAt(address)) {
    case OnChipModule::Timer:
        // Steps already run must be counted under the old register values, so settling comes
        // before the write.
        SettleTimerBeforeAccess();
        frt->Write(address, value, size);
        SettleTimerAfterWrite();
        return;
    case OnChipModule::Dma: dmac->Write(address, value, size); return;
    case OnChipModule::Division: divu->Write(address, value, size); return;
    case OnChipModule::None: break;
    }
    if (address == 0xFFFFFE80 || address == 0xFFFFFE82) {
        wdt->Write(address, value, size);
        return;
    }
    if (address >= kOnChipBase) WriteOnChip(address & 0xFFF, value, size);
}

// Skips the routing of Write: offset 0xE10 changes only the block here, not the timer.
void Sh2Processor::WriteOnChip(uint32_t offset, uint32_t value, int size) {
    WriteSized(onChip->data, kOnChipSize, offset, value, size);
}

void Sh2Processor::ClearInterpreterState() {
    // Must come first: the step numbers zeroed below tell how far the interpreted timer lags.
    SettleTimer();
    timerLags = false;
    delayCount = 0;
    stopped = 0;
    sleeping = 0;
    holdOff = 0;
    frtCountdown = kTimerTickInterval;
    // The next step takes this to -1 and so goes through the slow path, as step 1.
    eventCountdown = 0;
    stepBase = timerSteps = timerEventStep = holdOffStep = 0;
    refusedMask = kNoRefusal;
}

void Sh2Processor::PowerOnReset() {
    // Assigns only the register base. This also zeroes chain.deadline and returns timerNext to
    // kSh2NoTimerStep, while links and borrowed keep their contents.
    static_cast<Sh2Registers&>(*this) = {};
    // T and S set, interrupt mask 0; the recompiled engine starts from a register file of 0.
    SR = engine == Sh2Engine::Recompiler ? 0 : 0x0000000F;
    PC = Read(0x00000000, kSizeLong);
    R[15] = Read(VBR + 4, kSizeLong);
    ClearInterpreterState();
    heldStart = {};
    isSlave = false;
    Trace("SH2 Processor reset.\r\n");
    ClearPendingInterrupts();
}

void Sh2Processor::ResetSlave(uint32_t masterVbr) {
    static_cast<Sh2Registers&>(*this) = {};
    VBR = 0x06000400;
    // A master VBR of 0x06000000 puts the entry vector at 0x06000250.
    PC = Read(masterVbr + 0x250, kSizeLong);
    isSlave = true;
    R[15] = slaveInitialStack.load();
    ClearInterpreterState();
    heldStart = {};
    Trace("Slave SH2 Processor reset PC = %08X\r\n", PC);
    ClearPendingInterrupts();
}

void Sh2Processor::StartSlave(uint32_t masterVbr, uint32_t masterCycles) {
    if (isStoringOnBus) {
        // The slave started itself: its step or block ends first. A chain of blocks returns at
        // the next exit, and the interpreter's next step takes the slow path.
        heldStart = {true, masterVbr, masterCycles};
        chain.deadline = 0;
        EndFastRun();
        return;
    }
    ResetSlave(masterVbr);
    // Follows the reset, which zeroes the count.
    cycles = masterCycles;
}

void Sh2Processor::LandStart() {
    // Copied because ResetSlave clears heldStart, which would leave masterCycles 0 for the line
    // after it.
    const HeldStart start = heldStart;
    ResetSlave(start.masterVbr);
    cycles = start.masterCycles;
}

void Sh2Processor::ResetToAddress(uint32_t address) {
    SR = 0x0000000F;
    PC = address;
    sleeping = 0;  // PC has left any SLEEP, so an interrupt must not return past PC
    ClearPendingInterrupts();
    refusedMask = kNoRefusal;
    // Step numbering runs on here, unlike after a full reset: with stepBase 100 and a countdown of
    // 30, stepBase becomes 70 and the countdown 0, so StepIndex stays 70.
    EndFastRun();
}
