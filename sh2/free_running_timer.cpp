/*
 * Serves the timer's byte registers, makes the count steps of both engines and raises the
 * interrupts. Register reads and writes first take in the steps that chains have counted, so they
 * work on the current FRC. Advance, in the header, calls Step, which hands overflow and compare
 * matches to event methods that use the CPU's timerInterrupt line; Tick does the same work inline
 * and files its requests with the interrupt controller. Vectors and level are read afresh for each
 * request.
 */
#include "sh2/free_running_timer.h"

#include "bus/system_bus.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"

namespace {

constexpr uint32_t kIprb = 0xFFFFFE60;
constexpr uint32_t kVcrc = 0xFFFFFE66;
constexpr uint32_t kVcrd = 0xFFFFFE68;

// Instructions per count step by CKS; with 3 no step ever comes in practice.
constexpr uint32_t kDividers[4] = {8, 32, 128, 0xFFFFFFFF};

}  // namespace

uint8_t Sh2FreeRunningTimer::Level() { return uint8_t((cpu->Read(kIprb, kSizeWord) >> 8) & 0xF); }
uint8_t Sh2FreeRunningTimer::CompareVector() { return uint8_t(cpu->Read(kVcrc, kSizeWord) & 0x7F); }
uint8_t Sh2FreeRunningTimer::CaptureVector() { return uint8_t((cpu->Read(kVcrc, kSizeWord) >> 8) & 0x7F); }
uint8_t Sh2FreeRunningTimer::OverflowVector() { return uint8_t((cpu->Read(kVcrd, kSizeWord) >> 8) & 0x7F); }

uint32_t Sh2FreeRunningTimer::Read(uint32_t address, int) {
    SettleSteps();
    switch (address & 0xFF) {
    case 0x10: return TIER;
    case 0x11: return FTCSR;
    case 0x12: return (FRC >> 8) & 0xFF;
    case 0x13: return FRC & 0xFF;
    case 0x14: return SelectedCompare() >> 8;
    case 0x15: return SelectedCompare() & 0xFF;
    case 0x16: return TCR;
    case 0x17: return TOCR;
    case 0x18: return ICR >> 8;
    case 0x19: return ICR & 0xFF;
    default: return 0;
    }
}

void Sh2FreeRunningTimer::Write(uint32_t address, uint32_t value, int) {
    SettleSteps();
    switch (address & 0xFF) {
    case 0x10: TIER = uint8_t(value); break;
    case 0x11: FTCSR = uint8_t(value); break;
    case 0x12: FRC = (value << 8) | (FRC & 0xFF); break;
    case 0x13: FRC = (FRC & 0xFF00) | (value & 0xFF); break;
    case 0x14: SelectedCompare() = uint16_t((value << 8) | (SelectedCompare() & 0xFF)); break;
    case 0x15: SelectedCompare() = uint16_t((SelectedCompare() & 0xFF00) | (value & 0xFF)); break;
    case 0x16:
        TCR = uint8_t(value);
        // The count so far is kept: with 20 accumulated under a divider of 32, a switch to 8 makes
        // the next Advance or Tick step.
        divider = kDividers[value & 3];
        break;
    case 0x17: TOCR = uint8_t(value); break;
    case 0x18: ICR = uint16_t((value << 8) | (ICR & 0xFF)); break;
    case 0x19: ICR = uint16_t((ICR & 0xFF00) | (value & 0xFF)); break;
    default: break;
    }
}

// Advance's count step.
bool Sh2FreeRunningTimer::Step() {
    accumulated = 0;
    FRC += 6;
    bool isInterrupting = false;
    // From 0xFFFC the step gives 0x10002; Overflow then puts FRC at 0, dropping the 2, and the
    // compares below test that 0.
    if (FRC & 0x10000) {
        isInterrupting = TIER & kOvie;
        Overflow();
    }
    if (FRC == OCRA) {
        isInterrupting |= bool(TIER & kOciae);
        CompareMatchA();
    }
    // Tested after A's match, which with CCLRA set has put FRC back to 0: a nonzero OCRB equal to
    // OCRA then does not match on this step.
    if (FRC == OCRB) {
        isInterrupting |= bool(TIER & kOcibe);
        CompareMatchB();
    }
    return isInterrupting;
}

void Sh2FreeRunningTimer::Overflow() {
    FRC = 0;
    FTCSR |= kOvf;
    if (TIER & kOvie) cpu->timerInterrupt(OverflowVector(), Level());
}

void Sh2FreeRunningTimer::CompareMatchA() {
    FTCSR |= kOcfa;
    if (TIER & kOciae) cpu->timerInterrupt(CompareVector(), Level());
    if (FTCSR & kCclra) FRC = 0;
}

void Sh2FreeRunningTimer::CompareMatchB() {
    FTCSR |= kOcfb;
    if (TIER & kOcibe) cpu->timerInterrupt(CompareVector(), Level());
}

void Sh2FreeRunningTimer::InputCapture() {
    if (!(FTCSR & kIcf) || !(TIER & kIcie)) return;
    const uint8_t vector = CaptureVector();
    const uint8_t level = Level();
    cpu->captureInterrupt(vector, level);
}

void Sh2FreeRunningTimer::SignalInputCapture() {
    FTCSR |= kIcf;
    InputCapture();
}

void Sh2FreeRunningTimer::Tick() {
    // With a divider of 8 every second call steps. From a multiple of 4 the sum peaks at
    // 0xFFFFFFFC, below the divider of CKS 3, and wraps to 0, so no step comes.
    accumulated += 4;
    if (accumulated < divider) return;
    accumulated = 0;
    // Counting by one lands on each value in turn, so no compare value is jumped over as in Step.
    FRC += 1;
    if (FRC & 0x10000) {
        FRC = 0;
        FTCSR |= kOvf;
        if (TIER & kOvie) cpu->intc->Request(OverflowVector(), Level());
    }
    if (FRC == OCRA) {
        FTCSR |= kOcfa;
        if (FTCSR & kCclra) FRC = 0;
    }
    if (FRC == OCRB) {
        FTCSR |= kOcfb;
        if (TIER & kOcibe) cpu->intc->Request(CompareVector(), Level());
    }
}
