#pragma once

#include "machine/scu/scu.h"
#include "machine/timing/timing.h"
#include "vdp2/vdp2.h"

#include <algorithm>
#include <concepts>
#include <cstdint>

// The frame's timed events and their countdowns, counted in master instructions: the line end
// (against HCNT), H-blank with Timer 0's line count, Timer 1 with its prescaler, V-Blank-In
// and -Out, the SCSP's steps, the 68000's share and the level-2 DMA delay's ticks, and the
// frame's end. Each way of running asks it how far the next event is, has it count runs of
// instructions with nothing due, and has it make what is due; each event's effect is written
// once here. It reaches the chips through a sink (ScheduleSink): the machine's reaches the
// VDP2, the SCU, the SMPC and the sound chips; a test's records.

// How an engine keeps the frame's timing where the two differ on purpose. A program sees each
// engine's rule alike on every run and with every speed switch, not alike on both engines.
struct EngineTiming {
    // Timer 0: the frame's H-blank count is compared with T0C after its increment, so a T0C of
    // 0 never matches at an H-blank, and the match is requested before H-Blank-In; else it is
    // compared before its increment and requested after.
    bool isTimer0ComparedAfterCount;
    // Timer 1 counts its prescaler's run-outs, the prescaler running whether or not Timer 1 is
    // armed; else it counts master instructions while armed and disarms at its request.
    bool isTimer1Prescaled;
    // The SCSP's steps: this many instructions before the first, kept across frames or given
    // afresh at each frame's start, then one every `scspPeriod`.
    int32_t scspFirstStep;
    int32_t scspPeriod;
    bool isScspCountdownKept;
    // The 68000 and the level-2 DMA delay: one step and one tick every `soundPeriod` steps,
    // the first at step `soundFirstStep` + 1; 0: a slice of half of each block's instructions
    // and one tick per block.
    int32_t soundPeriod;
    int32_t soundFirstStep;
    // Each H-blank turns the odd/even field over; else the odd-field bit set at the frame's
    // start stays.
    bool isFieldToggled;
    // The frame's start puts HCNT and VCNT at 0 and starts the display period; else the last
    // frame's end did, and the first frame after power-on counts no lines.
    bool isFrameStartInDisplay;
    // The SMPC's pending INTBACK is run at the line end that reaches it as well as at
    // V-Blank-In; else at V-Blank-In only.
    bool isIntbackAtLineEnd;
    // The slave takes interrupts at its interrupt tests as the master does; else its steps
    // make none and requests wait in its list.
    bool doesSlaveTakeInterrupts;
};

// The recompiled frame counts master instructions per block.
inline constexpr EngineTiming kRecompiledTiming = {
    .isTimer0ComparedAfterCount = true,
    .isTimer1Prescaled = false,
    .scspFirstStep = 0,  // at the end of the first block after power-on
    .scspPeriod = 1600,
    .isScspCountdownKept = true,
    .soundPeriod = 0,
    .soundFirstStep = 0,
    .isFieldToggled = false,
    .isFrameStartInDisplay = true,
    .isIntbackAtLineEnd = true,
    .doesSlaveTakeInterrupts = true,
};
// The interpreted frame counts steps (a step: one instruction of each running CPU).
inline constexpr EngineTiming kInterpretedTiming = {
    .isTimer0ComparedAfterCount = false,
    .isTimer1Prescaled = true,
    .scspFirstStep = 1600,
    .scspPeriod = 649,
    .isScspCountdownKept = false,
    .soundPeriod = 4,
    .soundFirstStep = 2,
    .isFieldToggled = true,
    .isFrameStartInDisplay = false,
    .isIntbackAtLineEnd = false,
    .doesSlaveTakeInterrupts = false,
};

// What the schedule reaches in the chips: the VDP2's line counters (HCNT, VCNT, TVSTAT), the
// SCU's timer registers, mask and requests, the SMPC's pending INTBACK, the SCSP's step, the
// 68000 and the level-2 DMA delay.
template <typename Sink>
concept ScheduleSink = requires(Sink& sink, int source, uint32_t count) {
    { sink.Hcnt() } -> std::same_as<uint32_t&>;
    { sink.Vcnt() } -> std::same_as<uint32_t&>;
    { sink.Tvstat() } -> std::same_as<uint32_t&>;
    { sink.T0C() } -> std::convertible_to<uint32_t>;
    { sink.T1S() } -> std::convertible_to<uint32_t>;
    { sink.T1MD() } -> std::convertible_to<uint32_t>;
    { sink.IMS() } -> std::convertible_to<uint32_t>;
    { sink.InterruptStatus() } -> std::convertible_to<uint32_t>;
    sink.Request(source);  // raises an SCU source
    sink.Mark(source);     // sets a masked source's status bit
    sink.ProcessIntback();
    sink.StepScsp();
    { sink.IsSoundCpuOn() } -> std::convertible_to<bool>;
    sink.RunSoundCpu(count);  // a slice of this many 68000 cycles
    sink.StepSoundCpu();
    { sink.IsLevel2Delayed() } -> std::convertible_to<bool>;
    sink.TickLevel2Delay();
};

class FrameSchedule {
public:
    static constexpr uint32_t kIntbackLine = 100;  // VCNT at the 50th line end
    // T1MD: bit 8 enables Timer 1, bit 0 makes it count from the Timer 0 line.
    static constexpr uint32_t kTimer1Enable = 1u << 8;
    static constexpr uint32_t kTimer1OnTimer0Line = 1u << 0;

    // What may have moved the schedule since the running batch, round or chain was counted
    // (Changed): kCounts, what the counts were taken from; kLinePosition as well, a store into
    // the VDP2's registers, which has made the line end a chain ran past (EndLineReachedInChain)
    // and may have moved HCNT, so the chain's count does not make that line end again.
    enum Moved : uint32_t { kNothing = 0, kCounts = 1, kLinePosition = 2 };

    // The timing of a clock, a speed factor and a display size; a V-blank countdown pending
    // for the old timing is dropped.
    void Retime(const FrameTiming& timing, int32_t width, int32_t height);

    // Told by whatever may move the schedule (a store through a bus port that moves it, MINIT or
    // SINIT, the slave or the sound CPU switched, a clock change, a loud SCSP step in a batch): the running batch, round or chain
    // stops counting ahead and is counted afresh.
    void Changed(Moved what = kCounts) { moved |= what; }
    // Clears what Changed told, at the start of a batch, round or chain.
    void StartCounting() { moved = kNothing; }
    bool IsMoved() const { return moved != kNothing; }
    bool IsLinePositionMoved() const { return (moved & kLinePosition) != 0; }

    // The frame's start: the countdowns each engine starts afresh, and the display period
    // where it begins with the frame.
    template <ScheduleSink Sink>
    void StartFrame(const EngineTiming& timing, Sink& sink);
    // The frame's end: the line counters and the H-blank count back to the frame's start, and
    // Timer 0's match at a T0C of 0.
    template <ScheduleSink Sink>
    void EndFrame(Sink& sink);
    // After the frame's end and its retiming: the next display period and V-Blank-Out.
    template <ScheduleSink Sink>
    void StartDisplayPeriod(Sink& sink);

    // --- The recompiled frame, in master instructions from `cycles`, the master's count.

    // The next H-blank and SCSP step apart from the nearest of the rest (a line end, V-Blank-In,
    // Timer 1, the frame's end), in instructions from `cycles`. With `passesLineEnd` the line
    // end is left out (but for the one that runs the SMPC's INTBACK, or one already due): then
    // the next H-blank, of this line or the next, bounds the room.
    struct EventsAhead {
        int64_t hblank;
        int64_t scspStep;
        int64_t other;
    };
    template <ScheduleSink Sink>
    EventsAhead NextEvents(uint32_t cycles, bool passesLineEnd, Sink& sink) const;
    // The instructions from `cycles` to the first count at which the work after a block does
    // more than count; 0 or less when that is due after the next block.
    template <ScheduleSink Sink>
    int64_t InstructionsToEvent(uint32_t cycles, bool passesLineEnd, Sink& sink) const {
        const EventsAhead ahead = NextEvents(cycles, passesLineEnd, sink);
        return std::min({ahead.hblank, ahead.scspStep, ahead.other});
    }

    // The next events of a chain of the master's blocks as master counts: the next H-blank and
    // SCSP step, each at most the nearest of the rest, and that one; whether the chain may make
    // the H-blanks and the SCSP steps itself (MakeQuietEventsInChain), and the H-blank count
    // whose next H-blank matches Timer 0. Only a store, which ends the chain, changes those.
    struct ChainEvents {
        uint32_t hblank = 0;
        uint32_t scspStep = 0;
        uint32_t other = 0;
        bool isHBlankQuiet = false;
        bool isScspStepQuiet = false;
        uint32_t lineBeforeTimer0 = 0;
    };
    // Plans a chain from `cycles`: the room to its first event (0 or less: the blocks return),
    // with chainEvents set when there is room.
    template <ScheduleSink Sink>
    int64_t PlanChain(uint32_t cycles, bool mayMakeQuietEvents, bool isScspStepQuiet, Sink& sink);
    // At a chain's block end at `cycles`, `lead` instructions past the count the schedule has
    // been advanced to: makes the due H-blank whose request the SCU masks and that matches no
    // Timer 0 (with the line end passed before it) and the due SCSP step that cannot raise the
    // Sound-Request line (`isScspStepDue`, checked by the caller), leaving the instructions for
    // AdvanceBlock to count once. False, with nothing made, when any due event is not quiet.
    // On success the chain's next event is NextChainEvent().
    template <ScheduleSink Sink>
    bool MakeQuietEventsInChain(uint32_t cycles, uint32_t lead, bool isScspStepDue, Sink& sink);
    // Whether an event of the chain that is never made in place is due at `cycles`.
    bool IsChainEventDue(uint32_t cycles) const { return cycles >= chainEvents.other; }
    // Whether the chain's SCSP step is due at `cycles`.
    bool IsChainScspStepDue(uint32_t cycles) const { return cycles >= chainEvents.scspStep; }
    uint32_t NextChainEvent() const { return std::min({chainEvents.hblank, chainEvents.scspStep, chainEvents.other}); }

    // A line end a chain ran past before a block at `lead` instructions past the counted one
    // began: a block that starts at or past it sees the line ended, as it would had each block
    // returned.
    template <ScheduleSink Sink>
    void EndLineReachedInChain(uint32_t lead, Sink& sink) {
        if (sink.Hcnt() + lead >= cyclesPerLine) EndLine(kRecompiledTiming, sink);
    }
    // After a block of a chain whose last block began `lead` instructions past the counted
    // count: the line end it ran past before that block, unless a store into the VDP2's
    // registers, which ends the chain, made it.
    template <ScheduleSink Sink>
    void EndLinePassedInChain(uint32_t lead, Sink& sink) {
        if (lead != 0 && inDisplay && !IsLinePositionMoved()) EndLineReachedInChain(lead, sink);
    }

    // The work after `elapsed` master instructions of which the last block ran `lastBlock`:
    // the display period's lines, H-blank, timers and V-blank, the level-2 DMA delay, the
    // 68000's slice and the SCSP's step.
    template <ScheduleSink Sink>
    void AdvanceBlock(uint32_t elapsed, uint32_t lastBlock, Sink& sink);
    // `instructions` quiet master instructions counted at once (rounds that reach no event). A
    // clock change in the block that cut them restarted the V-blank countdown (-1) from
    // `vblankBefore`, which then has lost them.
    template <ScheduleSink Sink>
    void CountInstructions(uint32_t instructions, int32_t vblankBefore, Sink& sink);

    // --- The interpreted frame, in steps.

    // The steps from now on whose counting does nothing but count; 0 when the next one does
    // more. With `passesLineEvents` the line ends and H-blanks that QuietLineSteps lets
    // through, and with `passesScspSteps` the SCSP's steps, are left to the batch to make.
    template <ScheduleSink Sink>
    int64_t QuietSteps(int64_t frameLeft, bool passesLineEvents, bool passesScspSteps, bool isLevel2Armable,
                       Sink& sink) const;
    // The steps before the next one whose line timing a batch cannot make itself.
    template <ScheduleSink Sink>
    int64_t QuietLineSteps(bool passesLineEvents, Sink& sink) const;
    // The line ends and H-blanks that `steps` more steps from HCNT's count pass, each made with
    // HCNT at its step, and HCNT moved on by them.
    template <ScheduleSink Sink>
    void MakeLineEvents(uint32_t steps, Sink& sink);
    // The SCSP's countdown moved on by `steps` steps, with the chip's steps among them made.
    template <ScheduleSink Sink>
    void CountScspSteps(int32_t steps, Sink& sink);
    // The counting of `steps` quiet steps at once (HCNT and the SCSP's countdown have been moved
    // on in the batch, and the sound countdown too when `isSoundCounted`). A clock change in
    // the step that cut the batch has ended the line counting (V-blank countdown -1).
    void CountSteps(int32_t steps, bool isCountingLines, int32_t timer1Reload, bool isSoundCounted);
    // One step's counting after its instructions: the sound countdown (the level-2 DMA delay
    // and the 68000), then FinishLineStep.
    template <ScheduleSink Sink>
    void FinishStep(Sink& sink);
    // The SCSP countdown and the line timing of one step.
    template <ScheduleSink Sink>
    void FinishLineStep(Sink& sink);
    // The 68000's step of a batch's step at its countdown: true when it stepped.
    bool CountSoundStep() {
        if (soundCountdown > 0) {
            --soundCountdown;
            return false;
        }
        soundCountdown = kInterpretedTiming.soundPeriod - 1;
        return true;
    }

    // --- The events' effects, one definition each.

    // HCNT keeps what it ran past the line's end.
    template <ScheduleSink Sink>
    void EndLine(const EngineTiming& timing, Sink& sink);
    // True when a Timer 0 match at it armed Timer 1 afresh.
    template <ScheduleSink Sink>
    bool MakeHBlank(const EngineTiming& timing, Sink& sink);
    // An H-blank whose request the SCU masks and that matches no Timer 0.
    template <ScheduleSink Sink>
    void MakeQuietHBlank(Sink& sink) {
        ++lineCount;
        sink.Tvstat() |= Vdp2::kHBlank;
        sink.Mark(kScuHBlankIn);
    }
    // True when it armed Timer 1 afresh.
    template <ScheduleSink Sink>
    bool OnTimer0Match(Sink& sink);
    // Timer 1's request, and its count back at T1S; without the prescaler it disarms.
    template <ScheduleSink Sink>
    void MakeTimer1Request(const EngineTiming& timing, Sink& sink) {
        sink.Request(kScuTimer1);
        if (!timing.isTimer1Prescaled) timer1Armed = false;
        timer1Count = int32_t(sink.T1S());
    }
    // The end of the display period: no line, H-blank or timer event follows in this frame.
    template <ScheduleSink Sink>
    void EnterVBlank(Sink& sink);

    // The frame's timing.
    int32_t frameBudget = 0;  // master instructions (or steps) per frame
    uint32_t vblankCycles = 0;
    uint32_t cyclesPerLine = 0;
    uint32_t hblankStart = 0;
    int32_t displayWidth = 320;  // the VDP2 size of the last retiming
    int32_t displayHeight = 224;

    // The running frame.
    bool inDisplay = false;        // from the frame start until V-Blank-In
    bool fieldFlag = false;        // the odd/even toggle (isFieldToggled)
    int32_t lineCount = 0;         // H-blanks of the frame, compared with SCU T0C
    int32_t vblankCountdown = -1;  // instructions left until V-Blank-In; -1 none pending
    bool timer1Armed = false;
    int32_t timer1Count = 0;
    int32_t timer1Prescale = 381;  // the prescaler (isTimer1Prescaled); -1 disarmed
    int32_t timer1PrescaleReload = 4;
    // Instructions (or steps) to the next SCSP step; the one kept across frames starts at
    // power-on.
    int32_t scspCountdown = kRecompiledTiming.scspFirstStep;
    int32_t soundCountdown = 0;    // steps to the next 68000 step (soundPeriod)
    int32_t stepsLeft = 0;         // countdown of the interpreted frame
    uint32_t advancedCycles = 0;   // the master's count the frame has been advanced to
    ChainEvents chainEvents;

private:
    template <ScheduleSink Sink>
    void AdvanceDisplayPeriod(uint32_t elapsed, uint32_t lastBlock, Sink& sink);
    template <ScheduleSink Sink>
    void AdvanceLineByInstruction(Sink& sink);

    uint32_t moved = kNothing;
};

// Counters that may run past the 32-bit range wrap, as the hardware's registers do.
inline int32_t WrappingSubtract(int32_t value, uint32_t amount) { return int32_t(uint32_t(value) - amount); }

// A countdown that goes back to `reload` at the step that finds it at 0 and otherwise counts
// down by one (from a negative value it wraps round to 0), moved on by `steps` steps at once.
// Returns the number of steps that found it at 0.
uint64_t CountDownBy(int32_t& value, uint64_t steps, int32_t reload);

template <ScheduleSink Sink>
void FrameSchedule::StartFrame(const EngineTiming& timing, Sink& sink) {
    if (!timing.isScspCountdownKept) scspCountdown = timing.scspFirstStep;
    if (timing.soundPeriod != 0) soundCountdown = timing.soundFirstStep;
    if (timing.isFrameStartInDisplay) {
        sink.Hcnt() = 0;
        sink.Vcnt() = 0;
        inDisplay = true;
    }
    if (!timing.isFieldToggled) sink.Tvstat() |= Vdp2::kOddField;
}

template <ScheduleSink Sink>
void FrameSchedule::EndFrame(Sink& sink) {
    sink.Tvstat() &= ~(Vdp2::kHBlank | Vdp2::kVBlank);
    sink.Vcnt() = 0;
    sink.Hcnt() = 0;
    lineCount = 0;
    if (sink.T0C() == 0) OnTimer0Match(sink);
}

template <ScheduleSink Sink>
void FrameSchedule::StartDisplayPeriod(Sink& sink) {
    fieldFlag = false;
    vblankCountdown = int32_t(vblankCycles);
    sink.Request(kScuVBlankOut);
    inDisplay = true;
}

template <ScheduleSink Sink>
[[gnu::always_inline]] inline FrameSchedule::EventsAhead FrameSchedule::NextEvents(uint32_t cycles,
                                                                                   bool passesLineEnd,
                                                                                   Sink& sink) const {
    EventsAhead ahead;
    ahead.other = int64_t(frameBudget) - cycles;
    ahead.hblank = ahead.other;
    ahead.scspStep = scspCountdown;
    if (inDisplay) {
        const uint32_t count = sink.Hcnt();
        const int64_t toLineEnd = int64_t(cyclesPerLine) - count;
        const bool isHBlank = sink.Tvstat() & Vdp2::kHBlank;
        if (!passesLineEnd || sink.Vcnt() + 2 == kIntbackLine || toLineEnd <= 0)
            ahead.other = std::min<int64_t>(ahead.other, toLineEnd);
        else if (isHBlank)
            ahead.hblank = toLineEnd + hblankStart;
        if (!isHBlank) ahead.hblank = int64_t(hblankStart) - count;
        ahead.other = std::min<int64_t>(ahead.other, vblankCountdown);
        if (timer1Armed) ahead.other = std::min<int64_t>(ahead.other, timer1Count);
    }
    return ahead;
}

template <ScheduleSink Sink>
[[gnu::always_inline]] inline int64_t FrameSchedule::PlanChain(uint32_t cycles, bool mayMakeQuietEvents,
                                                               bool isScspStepQuiet, Sink& sink) {
    const EventsAhead ahead = NextEvents(cycles, true, sink);
    const int64_t room = std::min({ahead.hblank, ahead.scspStep, ahead.other});
    if (room <= 0) return room;
    // Each is at most the frame's end, so the counts stay in 32 bits.
    chainEvents.hblank = cycles + uint32_t(std::min(ahead.hblank, ahead.other));
    chainEvents.scspStep = cycles + uint32_t(std::min(ahead.scspStep, ahead.other));
    chainEvents.other = cycles + uint32_t(ahead.other);
    chainEvents.isHBlankQuiet = mayMakeQuietEvents && (sink.IMS() & (1u << kScuHBlankIn));
    chainEvents.isScspStepQuiet = mayMakeQuietEvents && isScspStepQuiet;
    chainEvents.lineBeforeTimer0 = sink.T0C() - 1;
    return room;
}

template <ScheduleSink Sink>
bool FrameSchedule::MakeQuietEventsInChain(uint32_t cycles, uint32_t lead, bool isScspStepDue, Sink& sink) {
    ChainEvents& events = chainEvents;
    if (cycles >= events.other) return false;
    if (isScspStepDue && !events.isScspStepQuiet) return false;
    if (cycles >= events.hblank) {
        uint32_t count = sink.Hcnt() + lead;
        const bool isLineEnd = count >= cyclesPerLine;
        if (isLineEnd) count -= cyclesPerLine;
        if (count >= cyclesPerLine) return false;  // a block longer than a line
        const bool entersHBlank = count >= hblankStart && (isLineEnd || !(sink.Tvstat() & Vdp2::kHBlank));
        if (entersHBlank && (!events.isHBlankQuiet || uint32_t(lineCount) == events.lineBeforeTimer0)) return false;
        if (isLineEnd) EndLine(kRecompiledTiming, sink);
        // The next H-blank: this line's, or past the next line end when that one may be passed.
        uint32_t next = hblankStart - count;
        if (entersHBlank) MakeQuietHBlank(sink);
        if (count >= hblankStart) {
            const uint32_t toLineEnd = cyclesPerLine - count;
            if (sink.Vcnt() + 2 == kIntbackLine) events.other = std::min(events.other, cycles + toLineEnd);
            next = toLineEnd + hblankStart;
        }
        events.hblank = std::min(cycles + next, events.other);
    }
    if (isScspStepDue) {
        sink.StepScsp();
        // So that AdvanceBlock's count of the chain's instructions leaves the countdown where
        // the step left it.
        scspCountdown = int32_t(uint32_t(kRecompiledTiming.scspPeriod) + lead);
        events.scspStep = std::min(cycles + uint32_t(kRecompiledTiming.scspPeriod), events.other);
    }
    return true;
}

template <ScheduleSink Sink>
[[gnu::always_inline]] inline void FrameSchedule::AdvanceBlock(uint32_t elapsed, uint32_t lastBlock, Sink& sink) {
    if (inDisplay) AdvanceDisplayPeriod(elapsed, lastBlock, sink);
    if (sink.IsLevel2Delayed()) sink.TickLevel2Delay();
    if (sink.IsSoundCpuOn()) sink.RunSoundCpu(elapsed >> 1);
    scspCountdown = WrappingSubtract(scspCountdown, elapsed);
    if (scspCountdown <= 0) {
        sink.StepScsp();
        scspCountdown = kRecompiledTiming.scspPeriod;  // the overshoot is dropped
    }
}

// At most one line ends per block, so a block longer than a line leaves HCNT past the line for
// the next block. Timer 1, armed again by Timer 0's match at this block's end, counts this
// block's instructions from there.
template <ScheduleSink Sink>
[[gnu::always_inline]] inline void FrameSchedule::AdvanceDisplayPeriod(uint32_t elapsed, uint32_t lastBlock,
                                                                       Sink& sink) {
    uint32_t& count = sink.Hcnt();
    count += elapsed;
    vblankCountdown = WrappingSubtract(vblankCountdown, elapsed);
    if (count >= cyclesPerLine) EndLine(kRecompiledTiming, sink);
    uint32_t timer1Elapsed = elapsed;
    if (!(sink.Tvstat() & Vdp2::kHBlank) && count >= hblankStart && MakeHBlank(kRecompiledTiming, sink))
        timer1Elapsed = lastBlock;
    if (timer1Armed) {
        timer1Count = WrappingSubtract(timer1Count, timer1Elapsed);
        if (timer1Count <= 0) MakeTimer1Request(kRecompiledTiming, sink);
    }
    if (vblankCountdown <= 0) EnterVBlank(sink);
}

template <ScheduleSink Sink>
void FrameSchedule::CountInstructions(uint32_t instructions, int32_t vblankBefore, Sink& sink) {
    if (inDisplay) {
        sink.Hcnt() += instructions;
        if (vblankCountdown == vblankBefore) vblankCountdown = WrappingSubtract(vblankCountdown, instructions);
        if (timer1Armed) timer1Count = WrappingSubtract(timer1Count, instructions);
    }
    scspCountdown = WrappingSubtract(scspCountdown, instructions);
}

// Timer 1's prescaler runs out every few steps, but while its request is masked and already
// pending a request changes nothing, so only a count that reaches 0 with the request open ends
// the quiet steps. A delivery arms the level-2 delay while level 2 is enabled
// (`isLevel2Armable`), so then the sound countdown bounds them too.
template <ScheduleSink Sink>
int64_t FrameSchedule::QuietSteps(int64_t frameLeft, bool passesLineEvents, bool passesScspSteps,
                                  bool isLevel2Armable, Sink& sink) const {
    int64_t quiet = frameLeft;
    if (!passesScspSteps) quiet = std::min<int64_t>(quiet, uint32_t(scspCountdown));
    if (isLevel2Armable) quiet = std::min<int64_t>(quiet, uint32_t(soundCountdown));
    if (vblankCountdown >= 0) {
        quiet = std::min<int64_t>(quiet, QuietLineSteps(passesLineEvents, sink));
        quiet = std::min<int64_t>(quiet, vblankCountdown);
        const uint32_t timer1Bit = 1u << kScuTimer1;
        const bool isTimer1Idle = (sink.IMS() & timer1Bit) && (sink.InterruptStatus() & timer1Bit);
        if (!isTimer1Idle) {
            const int64_t period = int64_t(uint32_t(timer1PrescaleReload)) + 1;
            quiet = std::min<int64_t>(quiet, uint32_t(timer1Prescale) + int64_t(uint32_t(timer1Count)) * period);
        }
    }
    return quiet;
}

// A line end changes only what HCNT, VCNT and TVSTAT's H-blank bit read, and an H-blank whose
// requests are masked (H-blank-In, and Timer 0 at the H-blank whose count meets T0C, or a
// match that arms or disarms no Timer 1) only what the VDP2's and the SCU's registers read;
// the batch's steps read those as they come, so the batch makes them at their steps
// (MakeLineEvents). Only with `passesLineEvents` (else the next line end or H-blank bounds the
// batch), and while each line end and H-blank comes alone in its step.
template <ScheduleSink Sink>
int64_t FrameSchedule::QuietLineSteps(bool passesLineEvents, Sink& sink) const {
    const uint32_t count = sink.Hcnt();
    const uint32_t next = count + 1;
    const int64_t toLineEnd = uint32_t(cyclesPerLine - next);
    const int64_t toHBlank = uint32_t(hblankStart - next);
    if (!passesLineEvents || count >= cyclesPerLine || hblankStart == 0 || hblankStart >= cyclesPerLine)
        return std::min(toLineEnd, toHBlank);
    const int64_t toFirstHBlank = count < hblankStart ? toHBlank : toLineEnd + hblankStart;
    const uint32_t mask = sink.IMS();
    if (!(mask & (1u << kScuHBlankIn))) return toFirstHBlank;
    const bool isMatchQuiet = (mask & (1u << kScuTimer0)) && !(sink.T1MD() & kTimer1Enable);
    const uint32_t lines = uint32_t(lineCount);
    const uint32_t compare = sink.T0C();
    if (isMatchQuiet || compare < lines) return INT64_MAX;
    return toFirstHBlank + int64_t(compare - lines) * cyclesPerLine;
}

template <ScheduleSink Sink>
void FrameSchedule::MakeLineEvents(uint32_t steps, Sink& sink) {
    uint32_t& hcnt = sink.Hcnt();
    while (steps > 0) {
        const uint32_t count = hcnt;
        const uint32_t toEvent = count < hblankStart ? hblankStart - count : cyclesPerLine - count;
        if (steps < toEvent) {
            hcnt = count + steps;
            return;
        }
        steps -= toEvent;
        hcnt = count + toEvent;
        if (hcnt == hblankStart) MakeHBlank(kInterpretedTiming, sink);
        else EndLine(kInterpretedTiming, sink);
    }
}

template <ScheduleSink Sink>
void FrameSchedule::CountScspSteps(int32_t steps, Sink& sink) {
    for (uint64_t chipSteps = CountDownBy(scspCountdown, uint64_t(steps), kInterpretedTiming.scspPeriod - 1);
         chipSteps > 0; --chipSteps)
        sink.StepScsp();
}

inline void FrameSchedule::CountSteps(int32_t steps, bool isCountingLines, int32_t timer1Reload, bool isSoundCounted) {
    if (!isSoundCounted) CountDownBy(soundCountdown, uint64_t(steps), kInterpretedTiming.soundPeriod - 1);
    if (!isCountingLines) return;
    if (vblankCountdown >= 0) vblankCountdown -= steps;
    const uint64_t prescalerRunOuts = CountDownBy(timer1Prescale, uint64_t(steps), timer1PrescaleReload);
    CountDownBy(timer1Count, prescalerRunOuts, timer1Reload);
}

template <ScheduleSink Sink>
void FrameSchedule::FinishStep(Sink& sink) {
    if (CountSoundStep()) {
        if (sink.IsLevel2Delayed()) sink.TickLevel2Delay();
        if (sink.IsSoundCpuOn()) sink.StepSoundCpu();
    }
    FinishLineStep(sink);
}

template <ScheduleSink Sink>
void FrameSchedule::FinishLineStep(Sink& sink) {
    if (scspCountdown <= 0) {
        sink.StepScsp();
        scspCountdown = kInterpretedTiming.scspPeriod - 1;
    } else {
        --scspCountdown;
    }
    if (vblankCountdown >= 0) {
        // Most instructions only count: no line end, H-blank, V-blank or Timer 1 step.
        uint32_t& hcnt = sink.Hcnt();
        const uint32_t count = hcnt + 1;
        if (count != cyclesPerLine && count != hblankStart && vblankCountdown != 0 && timer1Prescale != 0) {
            hcnt = count;
            timer1Prescale = WrappingSubtract(timer1Prescale, 1);
            --vblankCountdown;
        } else {
            AdvanceLineByInstruction(sink);
        }
    }
    --stepsLeft;
}

template <ScheduleSink Sink>
void FrameSchedule::AdvanceLineByInstruction(Sink& sink) {
    uint32_t& hcnt = sink.Hcnt();
    hcnt += 1;
    if (hcnt == cyclesPerLine) EndLine(kInterpretedTiming, sink);
    if (hcnt == hblankStart) MakeHBlank(kInterpretedTiming, sink);
    if (vblankCountdown == 0) EnterVBlank(sink);
    // Timer 1 counts by its prescaler whether or not it is armed; a disarmed prescaler (-1)
    // counts down from there.
    if (timer1Prescale != 0) {
        timer1Prescale = WrappingSubtract(timer1Prescale, 1);
    } else {
        const int32_t before = timer1Count;
        timer1Count = WrappingSubtract(timer1Count, 1);
        if (before == 0) MakeTimer1Request(kInterpretedTiming, sink);
        timer1Prescale = timer1PrescaleReload;
    }
    vblankCountdown = WrappingSubtract(vblankCountdown, 1);
}

// What a line end changes in the VDP2's counters: the H-blank bit off, HCNT back by a line,
// the next line.
template <ScheduleSink Sink>
void FrameSchedule::EndLine(const EngineTiming& timing, Sink& sink) {
    sink.Tvstat() &= ~Vdp2::kHBlank;
    sink.Hcnt() -= cyclesPerLine;
    sink.Vcnt() += 2;
    if (timing.isIntbackAtLineEnd && sink.Vcnt() == kIntbackLine) sink.ProcessIntback();
}

template <ScheduleSink Sink>
bool FrameSchedule::MakeHBlank(const EngineTiming& timing, Sink& sink) {
    bool isTimer1Armed = false;
    if (timing.isTimer0ComparedAfterCount && uint32_t(++lineCount) == sink.T0C()) isTimer1Armed = OnTimer0Match(sink);
    sink.Tvstat() |= Vdp2::kHBlank;
    sink.Request(kScuHBlankIn);
    if (!timing.isTimer0ComparedAfterCount && uint32_t(lineCount++) == sink.T0C()) isTimer1Armed = OnTimer0Match(sink);
    if (timing.isFieldToggled) {
        fieldFlag = !fieldFlag;
        if (fieldFlag) sink.Tvstat() &= ~Vdp2::kOddField;
        else sink.Tvstat() |= Vdp2::kOddField;
    }
    return isTimer1Armed;
}

template <ScheduleSink Sink>
bool FrameSchedule::OnTimer0Match(Sink& sink) {
    sink.Request(kScuTimer0);
    const uint32_t mode = sink.T1MD();
    if (!(mode & kTimer1Enable)) return false;
    if (mode & kTimer1OnTimer0Line) {
        timer1Armed = true;
        timer1Prescale = timer1PrescaleReload;
        timer1Count = int32_t(sink.T1S());
        return true;
    }
    timer1Armed = false;
    timer1Prescale = -1;
    return false;
}

template <ScheduleSink Sink>
void FrameSchedule::EnterVBlank(Sink& sink) {
    sink.Tvstat() |= Vdp2::kVBlank;
    vblankCountdown = -1;
    sink.Request(kScuVBlankIn);
    inDisplay = false;
    sink.ProcessIntback();
}
