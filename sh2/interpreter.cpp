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

bool gInterpreterFastPath = true;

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

// Count steps from FRC up to and with the first that overflows or meets a compare value;
// a count past 16 bits gets 1, so that its step runs as Tick runs it.
int64_t CountsToTimerEvent(const Sh2FreeRunningTimer& timer) {
    const uint32_t count = timer.FRC;
    if (count > 0xFFFF) return 1;
    int64_t steps = 0x10000 - count;
    if (timer.OCRA > count) steps = std::min<int64_t>(steps, timer.OCRA - count);
    if (timer.OCRB > count) steps = std::min<int64_t>(steps, timer.OCRB - count);
    return steps;
}

// Leaves the timer as `ticks` calls of Tick would: the count steps that meet no event are
// made in bulk, the others by Tick itself.
void AdvanceTimerTicks(Sh2FreeRunningTimer& timer, int64_t ticks) {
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
// and every one of them makes the step take the slow path: a delayed branch's slot (the branch
// ends the fast run), a hold-off (the instruction before it ends the run), an interrupt
// request the master has not refused under its present mask (a request ends the run; the mask
// changes only by LDC to SR, which holds off, by RTE, which has a slot, and by acceptance,
// which is on the slow path), or the timer's tick after the instruction (the run is armed to
// end before it). A SLEEP needs no slow step of its own: the fast path runs the SLEEP again,
// which leaves PC and the sleeping mark as they were.
// The master's timer is not ticked by its fast steps: the slow path, and a program's access to
// a timer register, catch it up on the steps since (SettleTimerSteps), and the countdown is
// armed to end at the step whose tick brings the timer's next event.
bool Sh2Processor::IsInterruptTestDue() const {
    return !intc->pending.IsEmpty() && InterruptMask(SR) != refusedMask;
}

// The CPU sleeps only while PC stays on the SLEEP that set the flag: any other instruction,
// and a branch that leaves a SLEEP in its delay slot, ends the sleep. A branch in a slot
// starts its own slot, and PC goes to the later target after that.
void Sh2Processor::ExecuteWithChecks() {
    const uint32_t op = FetchInstruction();
    sleeping = 0;
    if (delayCount == 0) {
        handlers[handlerNumber[op]](this, op);
        return;
    }
    const uint32_t target = delayTarget;
    delayCount = 0;
    handlers[handlerNumber[op]](this, op);
    if (delayCount == 0) {
        PC = target;
        sleeping = 0;
    }
}

uint32_t Sh2Processor::FetchThroughBus() {
    const SystemBus::FetchWindow window = bus->FetchWindowAt(PC);
    fetchHost = window.host;
    fetchBase = window.base;
    fetchLimit = window.length > 0 ? window.length - 1 : 0;
    const uint32_t offset = PC - fetchBase;
    if (offset < fetchLimit) return ReadBigEndian16(fetchHost + offset);
    return bus->FetchWord(PC);
}

// The timer's ticks of `steps` steps of the master not yet counted. fastRun less
// eventCountdown is the count of steps begun and not yet counted.
void Sh2Processor::SettleTimerSteps(int32_t steps) {
    if (steps <= 0) return;
    fastRun -= steps;
    if (steps < frtCountdown) {
        frtCountdown -= steps;
        return;
    }
    const int32_t afterFirstTick = steps - frtCountdown;
    frtCountdown = kTimerTickInterval - afterFirstTick % kTimerTickInterval;
    AdvanceTimerTicks(*frt, 1 + afterFirstTick / kTimerTickInterval);
}

void Sh2Processor::SettleTimer() {
    if (timerLags) SettleTimerSteps(fastRun - eventCountdown);
}

// A read sees the ticks of the steps before this one. A write comes before this step's own
// tick, which runs at once after it (nothing later in the step looks at the timer or the
// requests), and the next step arms the countdown afresh.
void Sh2Processor::SettleTimerBeforeAccess() {
    if (timerLags) SettleTimerSteps(fastRun - eventCountdown - 1);
}
void Sh2Processor::SettleTimerAfterWrite() {
    if (!timerLags) return;
    SettleTimerSteps(fastRun - eventCountdown);
    EndFastRun();
}

// Instructions from the next one to the one whose tick makes the timer's next count step that
// overflows or meets a compare value.
int64_t Sh2Processor::InstructionsToTimerEvent() const {
    const int64_t ticks = TicksToNextCount(*frt) + (CountsToTimerEvent(*frt) - 1) * TicksPerCount(*frt);
    return frtCountdown + kTimerTickInterval * (ticks - 1);
}

void Sh2Processor::StepMasterSlow() {
    SettleTimerSteps(fastRun - eventCountdown - 1);
    if (holdOff > 0) {
        --holdOff;
    } else if (delayCount == 0 && IsInterruptTestDue()) {
        refusedMask = TestForInterrupt(this) ? kNoRefusal : InterruptMask(SR);
    }
    ExecuteWithChecks();
    SettleTimerSteps(fastRun - eventCountdown);
    const bool isSlowNext = !gInterpreterFastPath || delayCount != 0 || holdOff > 0 || IsInterruptTestDue();
    const int64_t run = isSlowNext ? 0 : std::min(InstructionsToTimerEvent() - 1, kLongestFastRun);
    fastRun = eventCountdown = int32_t(run);
    timerLags = true;
}

void Sh2Processor::StepSlaveSlow() {
    if (!stopped) {
        ExecuteWithChecks();
        if (frt->FTCSR != 0) CountTowardsTimerTick();
    }
    const bool isSlowNext = !gInterpreterFastPath || delayCount != 0 || stopped;
    fastRun = eventCountdown = isSlowNext ? 0 : int32_t(kLongestFastRun);
    timerLags = false;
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
