#include "machine/smpc/smpc.h"

#include "machine/timing/timing.h"

#include "bus/trace.h"
#include "sh2/sh2_processor.h"

#include <iterator>

namespace {

constexpr uint32_t kPadSelectBits = 0x60;  // TH (bit 6) and TR (bit 5) of a port data register

// The program counter named in trace texts.
uint32_t TracedProgramCounter(const Sh2Processor* cpu) { return cpu ? cpu->PC : 0; }

// The trace text of each command that has one (the SSHON and SSHOFF texts name the PC).
constexpr const char* kCommandTraces[0x1B] = {
    nullptr, nullptr,
    "SMPC : Recieved Slave SH-2 On (PC=%08X)\r\n",
    "SMPC : Recieved Slave SH-2 Off(PC=%08X)\r\n",
    nullptr, nullptr,
    "SMPC : Recieved Sound On\r\n",
    "SMPC : Recieved Sound Off\r\n",
    "SMPC : Recieved CD On\r\n",
    "SMPC : Recieved CD Off\r\n",
    nullptr, nullptr, nullptr, nullptr,
    "SMPC : Recieved Mode change to 352\r\n",
    "SMPC : Recieved Mode change to 320\r\n",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "SMPC : Recieved Set Time\r\n",
    "SMPC : Recieved Set Memoey\r\n",
    "SMPC : Recieved NMIREQ \r\n",
    "SMPC : Recieved Reset Enable \r\n",
    "SMPC : Recieved Reset Disable \r\n",
};

}  // namespace

std::tm SmpcHost::LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

Smpc::Smpc(SmpcHost& host, std::string batteryFilePath)
    : batteryFilePath(std::move(batteryFilePath)), host(host) {
    commands.resume.Connect<&Smpc::RunHeldCommand>(*this);
    Reset();
    areaCode = 1;
    batteryReloadPending = false;
    commandPending = false;
    pad2Present = false;
    LoadBatteryMemory();
    intbackScheduled = -1;
}

Smpc::~Smpc() { FlushBatteryMemory(); }

void Smpc::Reset() {
    for (uint8_t& value : registers) value = 0xFF;
    registers[kOreg31] = 0xF0;
    logEnabled = false;
    timeSetFlag = false;
    intbackState = 0;
    intbackSteps.clear();
    continueBit = 0;
    commands.DropHeld();
}

void Smpc::WriteRegister(Sh2Processor* cpu, uint32_t offset, uint32_t value, int size) {
    if (offset >= kRegisterCount) return;
    tracedCpu = cpu;
    registers[offset] = uint8_t(value);
    if (offset == kComreg) commandPending = true;
    if (size == 2) Trace("SMPC : Write LONG ");

    if (offset == kIreg0 && intbackState == 1) {
        StepIntback();
        return;
    }
    if (!commandPending) return;
    commandPending = false;
    if (registers[kComreg] == kIntback) {
        // INTBACK runs later, from the frame loop, in place of a command held past the bound.
        commands.DropHeld();
        intbackScheduled = 3;
        host.ClearSmpcInterruptStatus();
    } else if (!commands.TrySpend(1)) {
        commands.Hold();
        registers[kSf] = 1;
    } else {
        ExecuteCommand();
    }
}

void Smpc::RunHeldCommand() {
    commands.Take(1);
    ExecuteCommand();
}

uint8_t Smpc::ReadRegister(Sh2Processor*, uint32_t offset, int) {
    if (offset >= kRegisterCount) return 0;
    if (offset == kPdr1 || offset == kPdr2) MergeDirectPadBits(offset);
    return registers[offset];
}

void Smpc::MergeDirectPadBits(uint32_t offset) {
    uint8_t pad[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    host.ReadPadData(pad[0], pad[1], pad[2], pad[3]);
    const uint8_t first = offset == kPdr1 ? pad[0] : pad[2];
    const uint8_t second = offset == kPdr1 ? pad[1] : pad[3];
    // TH and TR select which four buttons appear in bits 3-0. The bits are ORed into the
    // stored value, so a released button sticks until the program writes the register.
    uint8_t& stored = registers[offset];
    switch (stored & kPadSelectBits) {
        case 0x60: stored |= 0x14 | (second & 0x08); break;  // L
        case 0x20: stored |= 0x10 | (first >> 4); break;     // Right, Left, Down, Up
        case 0x40: stored |= 0x10 | (first & 0x0F); break;   // Start, A, C, B
        default: stored |= 0x10 | (second >> 4); break;      // R, X, Y, Z
    }
}

void Smpc::ExecuteCommand() {
    const uint8_t command = registers[kComreg];
    registers[kSf] = 0;
    registers[kOreg31] = command;
    if (logEnabled && command < std::size(kCommandTraces) && kCommandTraces[command])
        Trace(kCommandTraces[command], TracedProgramCounter(tracedCpu));
    switch (command) {
        case 0x02: host.StartSlave(); break;  // SSHON
        case 0x03: host.StopSlave(); break;   // SSHOFF
        case 0x06: host.SoundOn(); break;     // SNDON
        case 0x07: host.SoundOff(); break;    // SNDOFF
        case 0x0E:                            // CKCHG352
            Trace("Clck Chg!");
            ChangeClock(kMasterClock352);
            break;
        case 0x0F: ChangeClock(kMasterClock320); break;  // CKCHG320
        case 0x16: timeSetFlag = true; break;      // SETTIME: the time itself is not kept
        case 0x17: SaveBatteryMemory(); break;     // SETSMEM
        default: break;  // the others only report themselves
    }
}

void Smpc::ChangeClock(int32_t clockHz) {
    host.ClearPendingInterrupts();
    host.StopSlave();
    host.ChangeMasterClock(clockHz);
    host.RequestMasterInterrupt(11, 31);  // NMI
}
