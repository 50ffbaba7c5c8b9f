#include "machine/smpc/smpc.h"

#include "bus/trace.h"

#include <algorithm>

// INTBACK: a COMREG write of 0x10 only schedules the command; the frame loop runs its first
// step. Each step produces one result (the status with the clock and battery memory, or the
// pads) and raises the SCU's SMPC source. While results remain the exchange stays open with
// SR bit 5 set, and the program asks for the next one by toggling IREG0 bit 7.

namespace {

constexpr uint8_t kBreakBit = 0x40;     // IREG0 bit 6
constexpr uint8_t kContinueBit = 0x80;  // IREG0 bit 7
constexpr uint8_t kMoreResults = 0x20;  // SR bit 5

constexpr uint8_t kStepStatus = 1;
constexpr uint8_t kStepPads = 2;
constexpr uint8_t kStepPadModeOne = 3;
constexpr uint8_t kStepPadModeThree = 4;

uint32_t ContinueBitOf(uint8_t ireg0) { return (ireg0 & kContinueBit) ? 1 : 0; }

uint8_t Bcd(int value) {
    value %= 100;
    return uint8_t(((value / 10) << 4) | (value % 10));
}

}  // namespace

void Smpc::ProcessPendingIntback() {
    if (intbackScheduled == -1) return;
    commandPending = false;
    registers[kSf] = 1;
    StepIntback();
    intbackScheduled = -1;
}

void Smpc::StepIntback() {
    const uint8_t ireg0 = registers[kIreg0];
    if (intbackState == 0) {
        if (ireg0 & kBreakBit) {
            BreakIntback();
            return;
        }
        if (ireg0 == 1) QueueIntbackStep(kStepStatus);
        const uint8_t ireg1 = registers[Ireg(1)];
        if (ireg1 & 0x08) {
            switch ((ireg1 >> 4) & 3) {
                case 0: QueueIntbackStep(kStepPads); break;
                case 1: QueueIntbackStep(kStepPadModeOne); break;
                case 2: break;
                default: QueueIntbackStep(kStepPadModeThree); break;
            }
        }
        RunIntbackStep();
        if (!intbackSteps.empty()) {
            intbackState = 1;
            continueBit = ContinueBitOf(ireg0);
        }
        CloseIntbackWhenDone();
    } else if (intbackState == 1) {
        if (ireg0 & kBreakBit) {
            BreakIntback();
            return;
        }
        if (ContinueBitOf(ireg0) == continueBit) {
            // Bit 7 unchanged closes the exchange; what is left runs first at the next INTBACK.
            intbackState = 0;
        } else {
            continueBit = ContinueBitOf(ireg0);
            if (logEnabled) Trace("Get Continue\r\n");
            RunIntbackStep();
            CloseIntbackWhenDone();
        }
    }
    registers[kSf] = 0;
}

// The steps an exchange closed early leaves run first at the next INTBACK; a step already
// waiting is not queued again, so exchanges closed early again and again do not grow the queue.
void Smpc::QueueIntbackStep(uint8_t step) {
    if (std::find(intbackSteps.begin(), intbackSteps.end(), step) == intbackSteps.end())
        intbackSteps.push_back(step);
}

void Smpc::BreakIntback() {
    if (logEnabled) Trace("Get Break\r\n");
    intbackSteps.clear();
    intbackState = 0;
    registers[kSr] &= ~kMoreResults;
    registers[kSf] = 0;
    registers[kIreg0] = 0;
}

void Smpc::CloseIntbackWhenDone() {
    if (intbackSteps.empty()) {
        intbackState = 0;
        registers[kSr] &= ~kMoreResults;
    } else {
        registers[kSr] |= kMoreResults;
    }
}

void Smpc::RunIntbackStep() {
    if (logEnabled) Trace("Exe Intrupt Back\r\n");
    // A request that queued nothing produces nothing.
    if (intbackSteps.empty()) return;
    const uint8_t step = intbackSteps.front();
    intbackSteps.pop_front();
    switch (step) {
        case kStepStatus: WriteStatusResult(); break;
        case kStepPads:
            WritePadResult();
            registers[kSr] = 0xC0;
            break;
        case kStepPadModeOne: registers[kSr] = 0xC1; break;
        case kStepPadModeThree:
            WritePadResult();
            registers[kSr] = 0xC3;
            break;
        default: break;
    }
}

void Smpc::WriteStatusResult() {
    uint8_t& oreg0 = registers[Oreg(0)];
    oreg0 = timeSetFlag ? (oreg0 | 0xC0) : ((oreg0 & 0x7F) | 0x40);

    const std::tm now = host.LocalTime();
    const int year = now.tm_year + 1900;
    registers[Oreg(1)] = Bcd(year / 100);
    registers[Oreg(2)] = Bcd(year % 100);
    registers[Oreg(3)] = uint8_t(now.tm_mon + 1);  // the month as a plain number
    registers[Oreg(4)] = Bcd(now.tm_mday);
    registers[Oreg(5)] = Bcd(now.tm_hour);
    registers[Oreg(6)] = Bcd(now.tm_min);
    registers[Oreg(7)] = Bcd(now.tm_sec);
    registers[Oreg(8)] = 0;
    registers[Oreg(9)] = uint8_t(areaCode);
    registers[Oreg(10)] = 0x3F;
    registers[Oreg(11)] = 0x42;

    if (batteryReloadPending) LoadBatteryMemory();
    registers[kSr] = 0x40;
    for (int n = 0; n < 4; ++n) registers[Oreg(12 + n)] = batteryBytes[n];
    host.RequestSmpcInterrupt();
}

void Smpc::WritePadResult() {
    registers[Oreg(0)] = 0xF1;
    registers[Oreg(1)] = 0x02;
    uint8_t pad[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    host.ReadPadData(pad[0], pad[1], pad[2], pad[3]);
    registers[Oreg(2)] = pad[0];
    registers[Oreg(3)] = pad[1];
    if (pad2Present) {
        registers[Oreg(4)] = 0xF1;
        registers[Oreg(5)] = 0x02;
        registers[Oreg(6)] = pad[2];
        registers[Oreg(7)] = pad[3];
    } else {
        registers[Oreg(4)] = 0;
        registers[Oreg(5)] = 0;
        registers[Oreg(6)] = 0xFF;
        registers[Oreg(7)] = 0xFF;
    }
    host.RequestSmpcInterrupt();
}
