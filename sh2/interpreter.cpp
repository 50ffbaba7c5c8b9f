// The interpreter's step: one instruction per call on the registers held in Sh2Processor,
// through its decode table.
#include <algorithm>

#include "bus/system_bus.h"
#include "bus/trace.h"
#include "sh2/disassembler.h"
#include "sh2/interpreter_handlers.h"
#include "sh2/interpreter_operands.h"
#include "sh2/sh2_processor.h"

using namespace sh2_interpreter;


namespace {

// The interpreter tests before it fetches, so acceptance pushes PC. A sleeping CPU sits on its
// SLEEP, and returns to the instruction after it like the recompiled engine does.
bool TestForInterrupt(Sh2Processor* cpu) {
    if (cpu->sleeping) cpu->PC += 2;
    const bool isTaken = cpu->intc->Check();
    if (!cpu->sleeping) return isTaken;
    if (isTaken) cpu->sleeping = 0;
    else cpu->PC -= 2;
    return isTaken;
}

char FlagLetter(const Sh2Processor* cpu, uint32_t bit, char letter) {
    return (cpu->SR & bit) ? letter : char(letter - 'A' + 'a');
}

// Steps a fast path may run while nothing stops it: far more than a frame's.
constexpr int64_t kLongestFastRun = 0x40000000;

// Ticks of the timer's interpreted clock: 4 instructions each, one count step per divider.
constexpr int64_t TicksPerCount(const Sh2FreeRunningTimer& timer) { return (int64_t(timer.divider) + 3) / 4; }
int64_t TicksToNextCount(const Sh2FreeRunningTimer& timer) {
    return std::max<int64_t>(1, (int64_t(timer.divider) - timer.accumulated + 3) / 4);
}

// Whether the tick that would make the next count step takes the divider's count past 32 bits
// instead (with CKS 3 after some 2^32 instructions), where Tick wraps it and makes no step.
bool WrapsBeforeTheNextCount(const Sh2FreeRunningTimer& timer) {
    return uint64_t(timer.accumulated) + 4 * uint64_t(TicksToNextCount(timer)) > 0xFFFFFFFF;
}

// Count steps from FRC up to and with the first that overflows or meets a compare value; a
// count past 16 bits, or a wrap before the next step, gets 1, so that its tick is Tick's own.
int64_t CountsToTimerEvent(const Sh2FreeRunningTimer& timer) {
    const uint32_t count = timer.FRC;
    if (count > 0xFFFF || WrapsBeforeTheNextCount(timer)) return 1;
    int64_t steps = 0x10000 - count;
    if (timer.OCRA > count) steps = std::min<int64_t>(steps, timer.OCRA - count);
    if (timer.OCRB > count) steps = std::min<int64_t>(steps, timer.OCRB - count);
    return steps;
}

// Leaves the timer as `ticks` calls of Tick would: the count steps that meet no event are
// made in bulk, the others by Tick itself (all of them with the fast path off).
void AdvanceTimerTicks(Sh2FreeRunningTimer& timer, int64_t ticks) {
    if (!timer.cpu->IsFastPathOn()) {
        for (; ticks > 0; --ticks) timer.Tick();
        return;
    }
    while (ticks > 0) {
        const int64_t toCount = TicksToNextCount(timer);
        if (ticks < toCount) {
            timer.accumulated += uint32_t(4 * ticks);
            return;
        }
        const int64_t quietCounts = CountsToTimerEvent(timer) - 1;
        if (quietCounts == 0) {
            timer.accumulated += uint32_t(4 * (toCount - 1));
            ticks -= toCount;
            timer.Tick();
            continue;
        }
        ticks -= toCount;
        const int64_t more = std::min(ticks / TicksPerCount(timer), quietCounts - 1);
        timer.FRC += uint32_t(1 + more);
        timer.accumulated = 0;
        ticks -= more * TicksPerCount(timer);
    }
}

}  // namespace

// The fast path runs an instruction alone. That is the whole step unless one of these holds,
// and each makes the step take the slow path: an interrupt request the master has not refused
// under its present mask (a request ends the run; the mask changes only by LDC to SR and RTE,
// which end it, and by acceptance, which is on the slow path), the master's timer event (the
// run is armed to end at the step whose tick brings it), or a stopped slave. A delayed
// branch's slot runs on the fast path too, from the handler of the mark its fetch finds. A
// hold-off needs no slow step: it names the step it holds off, and a slow step tests only when
// it is not that one. Nor does a SLEEP: the fast path runs the SLEEP again, which leaves PC and
// the sleeping mark as they were.
//
// The master's timer is not ticked by the fast steps: its ticks are counted up to a step
// (SettleTimerTo) at the step of its next event, before a program's access to one of its
// registers, and when someone outside looks (SettleTimer).
bool Sh2Processor::IsInterruptTestDue() const {
    return !pendingList.IsEmpty() && (!isFastPathOn || InterruptMask(SR) != refusedMask);
}

// The CPU sleeps only while PC stays on the SLEEP that set the flag: any other instruction,
// and a branch that leaves a SLEEP in its delay slot, ends the sleep.
void Sh2Processor::ExecuteOnSlowPath() {
    const uint32_t op = FetchInstruction();
    sleeping = 0;
    gSh2HandlerOf[op](this, op);
}

// The slot of a delayed branch, then PC to the target; a branch in a slot starts its own
// slot, and PC goes to the later target after that.
void Sh2Processor::RunDelaySlot() {
    fetchLimit = windowLimit;
    const uint32_t target = delayTarget;
    delayCount = 0;
    ExecuteOnSlowPath();
    if (delayCount != 0) return;
    PC = target;
    sleeping = 0;
}

void Sh2Processor::RunMarkedDelaySlot(Sh2Processor* cpu, uint32_t) { cpu->RunDelaySlot(); }

// Off the window, or at a slot's mark: the slot then runs from its handler, which fetches
// the slot's word through the window again.
uint32_t Sh2Processor::FetchOffTheWindow() {
    if (delayCount != 0) return kSh2DelaySlotMark;
    return FetchThroughBus();
}

uint32_t Sh2Processor::FetchThroughBus() {
    const SystemBus::FetchWindow window = bus->FetchWindowAt(PC);
    fetchHost = window.host;
    fetchBase = window.base;
    fetchLimit = windowLimit = window.length > 0 ? window.length - 1 : 0;
    const uint32_t offset = PC - fetchBase;
    if (offset < fetchLimit) return ReadBigEndian16(fetchHost + offset);
    return bus->FetchWord(PC);
}

// The timer's ticks up to and with step `step`.
void Sh2Processor::SettleTimerTo(uint64_t step) {
    if (step <= timerSteps) return;
    const uint64_t steps = step - timerSteps;
    timerSteps = step;
    CountTowardsTimerTicks(steps);
}

// As `steps` calls of CountTowardsTimerTick.
void Sh2Processor::CountTowardsTimerTicks(uint64_t steps) {
    if (steps < uint64_t(frtCountdown)) {
        frtCountdown -= int32_t(steps);
        return;
    }
    const uint64_t afterFirstTick = steps - uint64_t(frtCountdown);
    frtCountdown = kTimerTickInterval - int32_t(afterFirstTick % kTimerTickInterval);
    AdvanceTimerTicks(*frt, int64_t(1 + afterFirstTick / kTimerTickInterval));
}

// The step whose tick brings the timer's next event: a count step that overflows or meets a
// compare value. The timer has been counted up to the present step.
void Sh2Processor::FindTimerEvent() {
    const int64_t ticks = TicksToNextCount(*frt) + (CountsToTimerEvent(*frt) - 1) * TicksPerCount(*frt);
    timerEventStep = timerSteps + uint64_t(frtCountdown + kTimerTickInterval * (ticks - 1));
}

void Sh2Processor::SettleTimer() {
    frt->SettleSteps();
    if (timerLags) SettleTimerTo(StepIndex());
}

// A read sees the ticks of the steps before this one. A write comes before this step's own
// tick, which runs at once after it (nothing later in the step looks at the timer or the
// requests); the write may bring the next event nearer, so the next step arms afresh.
void Sh2Processor::SettleTimerBeforeAccess() {
    if (timerLags) SettleTimerTo(StepIndex() - 1);
}
void Sh2Processor::SettleTimerAfterWrite() {
    if (!timerLags) return;
    SettleTimerTo(StepIndex());
    FindTimerEvent();
    EndFastRun();
}

void Sh2Processor::ArmCountdown(int64_t run) {
    const uint64_t step = StepIndex();
    eventCountdown = int32_t(std::clamp<int64_t>(run, 0, kLongestFastRun));
    stepBase = step + uint64_t(eventCountdown);
}

void Sh2Processor::StepMasterSlow() {
    const uint64_t step = StepIndex();
    if (delayCount != 0) {
        holdOff = 0;  // a slot has no interrupt test to hold off
        RunDelaySlot();
    } else {
        // A hold-off left by a step that ran fast holds off nothing any more.
        const bool isHeldOff = holdOff > 0 && holdOffStep == step;
        holdOff = 0;
        if (!isHeldOff && IsInterruptTestDue())
            refusedMask = TestForInterrupt(this) ? kNoRefusal : InterruptMask(SR);
        ExecuteOnSlowPath();
    }
    if (!isFastPathOn || step >= timerEventStep) {
        SettleTimerTo(step);
        FindTimerEvent();
    }
    timerLags = true;
    const bool isSlowNext = !isFastPathOn || delayCount != 0 || IsInterruptTestDue();
    ArmCountdown(isSlowNext ? 0 : int64_t(timerEventStep - step) - 1);
}

void Sh2Processor::StepSlaveSlow() {
    LandHeldStart();
    if (!stopped) {
        if (delayCount != 0) RunDelaySlot();
        else ExecuteOnSlowPath();
        if (frt->FTCSR != 0) CountTowardsTimerTick();
    }
    timerLags = false;
    const bool isSlowNext = !isFastPathOn || delayCount != 0 || stopped || heldStart.isHeld;
    ArmCountdown(isSlowNext ? 0 : kLongestFastRun);
}

void Sh2Processor::TraceInstruction(uint32_t address) {
    const uint32_t word = bus->Read(address, kSizeWord);
    char text[512];
    sh2_format_instruction_string(this, word, text, sizeof text, address);
    Trace("%08X %04X: %s\r\n", address, word, text);
}

namespace sh2_handler {

// A word without an instruction stops the CPU where it is: the slave's step does nothing
// more until its next reset, the master's runs the same word again.
void InvalidOpcode(Sh2Processor* cpu, uint32_t op) {
    const uint32_t* r = cpu->R;
    Trace("Invalid opcode (%04X)!\n", op);
    Trace("R00..: %08X R01..: %08X R02..: %08X R03..: %08X\r\n", r[0], r[1], r[2], r[3]);
    Trace("R04..: %08X R05..: %08X R06..: %08X R07..: %08X\r\n", r[4], r[5], r[6], r[7]);
    Trace("R08..: %08X R09..: %08X R10..: %08X R11..: %08X\r\n", r[8], r[9], r[10], r[11]);
    Trace("R12..: %08X R13..: %08X R14..: %08X R15..: %08X\r\n", r[12], r[13], r[14], r[15]);
    Trace("MACH.: %08X MACL.: %08X GBR..: %08X VBR..: %08X\r\n", cpu->MACH, cpu->MACL, cpu->GBR,
          cpu->VBR);
    Trace("PC...: %08X PR...: %08X SR...: %08X FLAG.: %c%c%c%c\r\n", cpu->PC, cpu->PR, cpu->SR,
          FlagLetter(cpu, kSrM, 'M'), FlagLetter(cpu, kSrQ, 'Q'), FlagLetter(cpu, kSrS, 'S'),
          FlagLetter(cpu, kSrT, 'T'));
    cpu->stopped = 1;
    cpu->EndFastRun();
}

}  // namespace sh2_handler
