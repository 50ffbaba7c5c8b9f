#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sh2/sh2_registers.h"

class Sh2Processor;

// The on-chip 16-bit free-running timer of one SH-2: the counter FRC, two compare registers,
// an input-capture flag and three interrupt sources. It has no clock of its own: the frame
// loop advances the master's timer by the instructions of each master block (AdvanceTo), the
// interpreter ticks it every fourth instruction (Tick). Writes to the MINIT and SINIT pages
// set the input-capture flag of the slave's and of the master's timer.
//
// Registers, byte-wide, by the low byte of the address (the size is not looked at):
//   0xFE10 TIER   reset 0x01   bit 7 ICIE, bit 3 OCIAE, bit 2 OCIBE, bit 1 OVIE
//   0xFE11 FTCSR  reset 0x00   bit 7 ICF, bit 3 OCFA, bit 2 OCFB, bit 1 OVF, bit 0 CCLRA;
//                              a write replaces all bits, so a flag is cleared by writing 0
//   0xFE12 FRC high byte, 0xFE13 FRC low byte            reset 0x0000
//   0xFE14 high byte, 0xFE15 low byte of OCRA, or of OCRB while TOCR.OCRS is set; 0xFFFF each
//   0xFE16 TCR    reset 0x00   bits 1-0 CKS: 8, 32 or 128 instructions per step; 3 never steps
//   0xFE17 TOCR   reset 0xE0   bit 4 OCRS
//   0xFE18 ICR high byte, 0xFE19 ICR low byte: plain storage, a capture does not load it
// The vectors and the level come from the CPU's own registers at each interrupt: level IPRB
// bits 11-8 for all three; compare A and B: VCRC bits 6-0; capture: VCRC bits 14-8;
// overflow: VCRD bits 14-8.
//
// The recompiled clock's steps have this one owner. At a chain's start the timer grants the
// chain the steps that raise nothing and set no flag (Grant); the chain's blocks count the
// steps they reach against the grant in the CPU's Sh2ChainShare, and SettleSteps takes the
// counted steps in before anything reads or writes the timer. Every block end outside a chain
// advances it through AdvanceTo.
class Sh2FreeRunningTimer {
public:
    static constexpr uint8_t kIcie = 0x80, kOciae = 0x08, kOcibe = 0x04, kOvie = 0x02;  // TIER
    static constexpr uint8_t kIcf = 0x80, kOcfa = 0x08, kOcfb = 0x04, kOvf = 0x02, kCclra = 0x01;  // FTCSR
    static constexpr uint8_t kOcrs = 0x10;  // TOCR

    // `chain` is the share of `cpu`'s register file that the chains count the steps in.
    Sh2FreeRunningTimer(Sh2Processor* cpu, Sh2ChainShare& chain) : cpu(cpu), chain(chain) {}

    // Both settle the counter first.
    uint32_t Read(uint32_t address, int size);
    void Write(uint32_t address, uint32_t value, int size);

    // The steps counted against the grant taken in: FRC moved on by 6 for each, and the rest of
    // the count dropped, as Advance makes each. The count stays at the last one's, the
    // divider before the next (chain.timerCycles).
    void SettleSteps() {
        if (chain.timerStepsMade == 0) return;
        FRC += 6 * chain.timerStepsMade;
        accumulated = 0;
        chain.timerGrantedSteps -= chain.timerStepsMade;
        chain.timerStepsMade = 0;
        chain.timerCycles = chain.timerNext - chain.timerDivider;
    }
    // A chain's end: its steps taken in, and none counted until the next grant.
    void EndChain() {
        SettleSteps();
        chain.timerNext = kSh2NoTimerStep;
    }
    // The master block that ended at `cycles` counted (Advance, from the count the timer was
    // advanced to); true when a step raised an interrupt.
    bool AdvanceTo(uint32_t cycles) {
        SettleSteps();
        const bool isInterrupting = Advance(cycles - chain.timerCycles);
        chain.timerCycles = cycles;
        return isInterrupting;
    }
    // The block ends of a run in which no chain counts against a grant (the frame loop's
    // rounds), each as AdvanceTo, with the count kept here, in a register through the run's
    // calls, rather than in the share; End hands it back. Nothing else may advance the timer
    // until then.
    class BlockEnds {
    public:
        explicit BlockEnds(Sh2FreeRunningTimer& timer) : timer(timer), cycles(timer.chain.timerCycles) {
            timer.SettleSteps();
        }
        bool AdvanceTo(uint32_t count) {
            const bool isInterrupting = timer.Advance(count - cycles);
            cycles = count;
            return isInterrupting;
        }
        void End() { timer.chain.timerCycles = cycles; }

    private:
        Sh2FreeRunningTimer& timer;
        uint32_t cycles;
    };
    // The count from which the frame's blocks are counted starts again at 0.
    void RestartCount() {
        SettleSteps();
        chain.timerCycles = 0;
    }
    // The grant to a chain from `cycles`, where the timer's count is advanced to, that runs up
    // to chain.eventDeadline: the quiet steps from here (QuietSteps), the divider they come by
    // and the next one's count. Returns the chain's deadline (DeadlineBefore the event); 0,
    // with no step counted, when the next block end steps the timer whatever its length.
    uint32_t Grant(uint32_t cycles) {
        SettleSteps();
        chain.timerGrantedSteps = QuietSteps();
        chain.timerDivider = std::min(divider, kSh2LongestTimerStep);
        const int64_t step = int64_t(cycles) + InstructionsToStep();
        if (step <= int64_t(cycles)) {
            chain.timerNext = kSh2NoTimerStep;
            return 0;
        }
        chain.timerNext = uint32_t(std::min<int64_t>(step, kSh2NoTimerStep));
        return DeadlineBefore(chain.eventDeadline);
    }
    // Whether the block end at `cycles` steps the timer.
    bool IsStepDueAt(uint32_t cycles) {
        SettleSteps();
        return uint64_t(accumulated) + (cycles - chain.timerCycles) >= divider;
    }
    // The step at the block end at `cycles` counted against the grant, as a chain's blocks
    // count it (templates.S, loop_translator.cpp); false, with nothing counted, when the grant
    // is used up.
    bool CountGrantedStep(uint32_t cycles) {
        if (chain.timerGrantedSteps == chain.timerStepsMade) return false;
        ++chain.timerStepsMade;
        chain.timerNext = cycles + chain.timerDivider;
        return true;
    }
    // A chain's deadline below `event`: the first count at which a step past the grant may
    // come, each step lying at least the divider past the one before, or the event when
    // nearer; below it the chain's blocks count every step themselves (summed in 64 bits).
    uint32_t DeadlineBefore(uint32_t event) const {
        const uint64_t stepsLeft = chain.timerGrantedSteps - chain.timerStepsMade;
        return uint32_t(std::min<uint64_t>(chain.timerNext + stepsLeft * chain.timerDivider, event));
    }

    // The recompiled engine's step rule, after every master block (through AdvanceTo). Once
    // the instructions counted reach the divider the counter steps by 6, whatever the number
    // of divider periods the block covered, and the rest of the count is dropped. The
    // compares test equality after the step, so a compare value that a step jumps over
    // matches only when a later step lands on it exactly. Overflow and compare interrupts go
    // to the CPU's timerInterrupt line; true when the step raised one.
    bool Advance(uint32_t elapsed) {
        // Summed in 64 bits: with CKS 3 the divider is the largest 32-bit value.
        if (uint64_t(accumulated) + elapsed < divider) {
            accumulated += elapsed;
            return false;
        }
        return Step();
    }
    // The instructions after which the next Advance steps the counter (0 or less: the next
    // Advance does, after a smaller divider was selected).
    int64_t InstructionsToStep() const { return int64_t(divider) - accumulated; }
    // The count steps from now that Advance makes without raising anything or setting a flag
    // (FRC + 6 stays below bit 16 and equals neither compare), while nothing else changes the
    // counter or the compares; 0 when the counter has left its 16 bits.
    uint32_t QuietSteps() const {
        if (FRC > 0xFFFF) return 0;
        uint32_t steps = (0xFFFF - FRC) / 6;  // up to the last step that stays below bit 16
        for (const uint32_t compare : {uint32_t(OCRA), uint32_t(OCRB)}) {
            if (compare > FRC && (compare - FRC) % 6 == 0) steps = std::min(steps, (compare - FRC) / 6 - 1);
        }
        return steps;
    }
    // Called right after a MINIT or SINIT write set ICF: with ICF and ICIE set, interrupts
    // this timer's CPU through its captureInterrupt line. ICF stays set until the program
    // clears it.
    void InputCapture();
    // The input-capture line (a MINIT or SINIT write): sets ICF, then InputCapture.
    void SignalInputCapture();
    // The three events of Advance.
    void Overflow();
    void CompareMatchA();
    void CompareMatchB();
    // The interpreted engine's clock: 4 instructions per call, one count per divider period.
    // Interrupts go to the CPU's own controller; compare A never interrupts here.
    void Tick();

    Sh2Processor* cpu;
    Sh2ChainShare& chain;
    uint8_t TIER = 0x01;
    uint8_t FTCSR = 0;
    uint32_t FRC = 0;  // 16 bits in normal use
    uint16_t OCRA = 0xFFFF;
    uint16_t OCRB = 0xFFFF;
    uint8_t TCR = 0;
    uint8_t TOCR = 0xE0;
    uint16_t ICR = 0;
    uint32_t divider = 8;      // instructions per count step, from CKS
    uint32_t accumulated = 0;  // instructions counted towards the next step

private:
    bool Step();
    uint16_t& SelectedCompare() { return (TOCR & kOcrs) ? OCRB : OCRA; }
    uint8_t Level();
    uint8_t CompareVector();
    uint8_t CaptureVector();
    uint8_t OverflowVector();
};
