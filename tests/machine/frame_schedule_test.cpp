// The frame schedule without CPUs: for random event settings and random splits of a run of
// instructions into blocks or batches, each bulk way of counting (the recompiled rounds and
// chains, the interpreted batches) leaves the same schedule and chip registers and makes the
// same events at the same counts as going block by block or step by step.
#include "machine/frame_schedule.h"
#include "tests/xorshift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Chip registers as plain fields, and a log of every event the schedule makes through them.
struct RecordingChips {
    uint32_t hcnt = 0;
    uint32_t vcnt = 0;
    uint32_t tvstat = 0;
    uint32_t t0c = 0;
    uint32_t t1s = 0;
    uint32_t t1md = 0;
    uint32_t ims = 0;
    uint32_t ist = 0;
    bool isSoundCpuOn = false;
    // Where the run is, told by the test before each call of the schedule; -1: the events are
    // placed by the line position they are made at.
    int64_t position = -1;
    // The SCSP's steps are made where a batch finds them due, so only their number is kept.
    bool isScspStepPlaced = true;
    int scspSteps = 0;
    std::vector<std::string> log;

    uint32_t& Hcnt() { return hcnt; }
    uint32_t& Vcnt() { return vcnt; }
    uint32_t& Tvstat() { return tvstat; }
    uint32_t T0C() const { return t0c; }
    uint32_t T1S() const { return t1s; }
    uint32_t T1MD() const { return t1md; }
    uint32_t IMS() const { return ims; }
    uint32_t InterruptStatus() const { return ist; }
    // A masked request only sets its status bit, as a mark does; one already set changes
    // nothing.
    void Request(int source) {
        if (ims & (1u << source)) Mark(source);
        else Note("request ", source);
        ist |= 1u << source;
    }
    void Mark(int source) {
        if (!(ist & (1u << source))) Note("status ", source);
        ist |= 1u << source;
    }
    void ProcessIntback() { Note("intback", -1); }
    void StepScsp() {
        ++scspSteps;
        if (isScspStepPlaced) Note("scsp", -1);
    }
    bool IsSoundCpuOn() const { return isSoundCpuOn; }
    void RunSoundCpu(uint32_t cycles) { Note("68000 slice " + std::to_string(cycles), -1); }
    void StepSoundCpu() { Note("68000 step", -1); }
    bool IsLevel2Delayed() const { return false; }
    void TickLevel2Delay() {}

    void Note(const std::string& what, int source) {
        const std::string at = position >= 0 ? std::to_string(position)
                                             : std::to_string(vcnt) + ":" + std::to_string(hcnt);
        log.push_back(what + (source >= 0 ? std::to_string(source) : "") + " at " + at);
    }
};
static_assert(ScheduleSink<RecordingChips>);

// The schedule's state and the chips' registers. In the recompiled frame a disarmed Timer 1's
// count is never read (arming sets it), so `isTimer1CountKeptDisarmed` says whether it counts.
std::string StateText(const FrameSchedule& schedule, const RecordingChips& chips, bool isTimer1CountKeptDisarmed) {
    const bool isTimer1CountSeen = schedule.timer1Armed || isTimer1CountKeptDisarmed;
    std::string text;
    for (int64_t value :
         {int64_t(schedule.inDisplay), int64_t(schedule.fieldFlag), int64_t(schedule.lineCount),
          int64_t(schedule.vblankCountdown), int64_t(schedule.timer1Armed),
          int64_t(isTimer1CountSeen ? schedule.timer1Count : 0),
          int64_t(schedule.timer1Prescale), int64_t(schedule.scspCountdown), int64_t(schedule.soundCountdown),
          int64_t(schedule.stepsLeft), int64_t(schedule.advancedCycles), int64_t(chips.hcnt), int64_t(chips.vcnt),
          int64_t(chips.tvstat), int64_t(chips.ist), int64_t(chips.scspSteps)})
        text += std::to_string(value) + " ";
    return text;
}

uint32_t Below(XorShift32& random, uint32_t bound) { return random() % bound; }

// A schedule in the middle of a display period, with random timing, registers and
// countdowns: lines of 40 to 700 instructions, V-blank up to 8 lines away, Timer 0 on one of
// the next lines, Timer 1 armed or not, the H-blank, Timer 0, Timer 1 and V-blank requests each
// masked or not.
struct Setting {
    FrameSchedule schedule;
    RecordingChips chips;
};

Setting RandomSetting(XorShift32& random) {
    Setting setting;
    FrameSchedule& schedule = setting.schedule;
    RecordingChips& chips = setting.chips;
    FrameTiming timing;
    timing.cyclesPerLine = 40 + Below(random, 660);
    timing.hblankStart = 1 + Below(random, timing.cyclesPerLine - 1);
    timing.vblankCycles = Below(random, 8 * timing.cyclesPerLine);
    timing.frameBudget = int32_t(timing.vblankCycles + Below(random, 4 * timing.cyclesPerLine) + 1);
    timing.cyclesPerFrame = timing.frameBudget;
    schedule.Retime(timing, 320, 224);
    schedule.inDisplay = true;
    schedule.vblankCountdown = int32_t(timing.vblankCycles);
    chips.hcnt = Below(random, timing.cyclesPerLine);
    chips.vcnt = 2 * Below(random, 60);
    if (chips.hcnt >= timing.hblankStart && Below(random, 4) != 0) chips.tvstat |= Vdp2::kHBlank;
    schedule.lineCount = int32_t(chips.vcnt / 2 + ((chips.tvstat & Vdp2::kHBlank) ? 1 : 0));
    chips.t0c = uint32_t(schedule.lineCount) + Below(random, 6);
    if (Below(random, 8) == 0) chips.t0c = 0;
    chips.t1s = Below(random, 3 * timing.cyclesPerLine);
    const uint32_t modes[] = {0, FrameSchedule::kTimer1Enable, FrameSchedule::kTimer1Enable | FrameSchedule::kTimer1OnTimer0Line};
    chips.t1md = modes[Below(random, 3)];
    for (int source : {kScuVBlankIn, kScuHBlankIn, kScuTimer0, kScuTimer1})
        if (Below(random, 3) != 0) chips.ims |= 1u << source;
    if (Below(random, 2) != 0) chips.ist |= 1u << kScuTimer1;
    schedule.timer1Armed = Below(random, 2) != 0;
    schedule.timer1Count = int32_t(Below(random, 2 * timing.cyclesPerLine));
    schedule.timer1PrescaleReload = int32_t(Below(random, 6));
    schedule.timer1Prescale = int32_t(Below(random, 6)) - 1;
    schedule.scspCountdown = int32_t(Below(random, 1700));
    schedule.soundCountdown = int32_t(Below(random, 4));
    schedule.stepsLeft = schedule.frameBudget;
    return setting;
}

// Splits `total` into runs of 1 to `longest` instructions.
std::vector<uint32_t> RandomSplit(XorShift32& random, uint32_t total, uint32_t longest) {
    std::vector<uint32_t> runs;
    for (uint32_t left = total; left > 0;) {
        const uint32_t run = std::min(left, 1 + Below(random, longest));
        runs.push_back(run);
        left -= run;
    }
    return runs;
}

// The recompiled frame's work after each block, as when every block returns to the loop.
void CountBlockByBlock(Setting& setting, const std::vector<uint32_t>& blocks) {
    FrameSchedule& schedule = setting.schedule;
    uint32_t cycles = schedule.advancedCycles;
    for (uint32_t block : blocks) {
        cycles += block;
        setting.chips.position = cycles;
        const uint32_t elapsed = cycles - schedule.advancedCycles;
        schedule.advancedCycles = cycles;
        schedule.AdvanceBlock(elapsed, block, setting.chips);
    }
}

// The loop's count after a chain whose last block began at `blockStart` and ended at `cycles`.
void CountChain(Setting& setting, uint32_t blockStart, uint32_t cycles) {
    FrameSchedule& schedule = setting.schedule;
    setting.chips.position = cycles;
    schedule.EndLinePassedInChain(blockStart - schedule.advancedCycles, setting.chips);
    const uint32_t elapsed = cycles - schedule.advancedCycles;
    schedule.advancedCycles = cycles;
    schedule.AdvanceBlock(elapsed, cycles - blockStart, setting.chips);
}

// Rounds up to the next event counted at once, the block that reaches it counted on its own.
void CountInRounds(Setting& setting, const std::vector<uint32_t>& blocks) {
    FrameSchedule& schedule = setting.schedule;
    RecordingChips& chips = setting.chips;
    uint32_t cycles = schedule.advancedCycles;
    for (size_t next = 0; next < blocks.size();) {
        chips.position = cycles;
        const int64_t room = schedule.InstructionsToEvent(cycles, false, chips);
        if (room <= 0) {
            cycles += blocks[next++];
            CountChain(setting, cycles - blocks[next - 1], cycles);
            continue;
        }
        const uint32_t start = cycles;
        const int32_t vblankBefore = schedule.vblankCountdown;
        uint32_t blockStart = cycles;
        while (next < blocks.size() && cycles < start + uint32_t(room)) {
            blockStart = cycles;
            cycles += blocks[next++];
        }
        const bool isEventReached = cycles >= start + uint32_t(room);
        const uint32_t counted = isEventReached ? blockStart : cycles;
        schedule.CountInstructions(counted - start, vblankBefore, chips);
        schedule.advancedCycles = counted;
        if (isEventReached) CountChain(setting, blockStart, cycles);
    }
}

// Chains: up to the next event, where the quiet H-blanks and SCSP steps are made in place and
// any other event has the chain counted and planned afresh. The last block ends the run as the
// frame's end does: the chain returns there and is counted.
void CountInChains(Setting& setting, const std::vector<uint32_t>& blocks, bool isScspStepQuiet) {
    FrameSchedule& schedule = setting.schedule;
    RecordingChips& chips = setting.chips;
    uint32_t cycles = schedule.advancedCycles;
    uint32_t blockStart = cycles;
    const auto plan = [&] {
        chips.position = cycles;
        const int64_t room = schedule.PlanChain(cycles, true, isScspStepQuiet, chips);
        return room > 0 ? int64_t(cycles) + room : -1;  // -1: the blocks return
    };
    int64_t deadline = plan();
    for (size_t index = 0; index + 1 < blocks.size(); ++index) {
        blockStart = cycles;
        cycles += blocks[index];
        if (deadline >= 0 && cycles < deadline) continue;
        chips.position = cycles;
        const uint32_t lead = cycles - schedule.advancedCycles;
        if (deadline >= 0 && schedule.MakeQuietEventsInChain(cycles, lead, schedule.IsChainScspStepDue(cycles), chips)) {
            deadline = schedule.NextChainEvent();
            continue;
        }
        CountChain(setting, blockStart, cycles);
        deadline = plan();
    }
    blockStart = cycles;
    cycles += blocks.back();
    CountChain(setting, blockStart, cycles);
}

// The interpreted frame's counting of each step after it.
void CountStepByStep(Setting& setting, uint32_t steps) {
    for (uint32_t step = 0; step < steps; ++step) setting.schedule.FinishStep(setting.chips);
}

// Batches of quiet steps in runs of random length, the line events and the SCSP's steps made
// inside them as their runs reach them, each step that is not quiet counted alone.
void CountInBatches(Setting& setting, uint32_t steps, XorShift32& random, bool passesLineEvents, bool passesScspSteps,
                    bool isLevel2Armable) {
    FrameSchedule& schedule = setting.schedule;
    RecordingChips& chips = setting.chips;
    chips.isScspStepPlaced = !passesScspSteps;
    for (uint32_t step = 0; step < steps;) {
        const int64_t quiet =
            schedule.QuietSteps(steps - step, passesLineEvents, passesScspSteps, isLevel2Armable, chips);
        if (quiet <= 0) {
            schedule.FinishStep(chips);
            ++step;
            continue;
        }
        const bool isCountingLines = schedule.vblankCountdown >= 0;
        const int32_t timer1Reload = int32_t(chips.t1s);
        for (uint32_t run : RandomSplit(random, uint32_t(quiet), 1 + uint32_t(quiet) / 3)) {
            if (isCountingLines) schedule.MakeLineEvents(run, chips);
            if (passesScspSteps) schedule.CountScspSteps(int32_t(run), chips);
            schedule.stepsLeft -= int32_t(run);
        }
        if (!passesScspSteps) schedule.CountScspSteps(int32_t(quiet), chips);
        schedule.CountSteps(int32_t(quiet), isCountingLines, timer1Reload, false);
        step += uint32_t(quiet);
    }
}

constexpr uint32_t kSeeds[] = {1, 7, 42, 99, 2024, 31337, 65521, 0xBEEF, 0xC0FFEE, 0x12345678};
constexpr int kSettingsPerSeed = 60;

TEST(FrameScheduleTest, RecompiledRoundsAndChainsCountAsBlockByBlock) {
    enum class Form { Rounds, Chains, ChainsWithQuietScspSteps };
    for (uint32_t seed : kSeeds) {
        XorShift32 random{seed};
        for (int index = 0; index < kSettingsPerSeed; ++index) {
            const Setting start = RandomSetting(random);
            const uint32_t total = 1 + Below(random, uint32_t(start.schedule.frameBudget) + 2000);
            const std::vector<uint32_t> blocks = RandomSplit(random, total, 1 + Below(random, 120));
            Setting byBlock = start;
            CountBlockByBlock(byBlock, blocks);
            for (Form form : {Form::Rounds, Form::Chains, Form::ChainsWithQuietScspSteps}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", setting " + std::to_string(index) + ", form " +
                             std::to_string(int(form)));
                Setting bulk = start;
                if (form == Form::Rounds) CountInRounds(bulk, blocks);
                else CountInChains(bulk, blocks, form == Form::ChainsWithQuietScspSteps);
                EXPECT_EQ(StateText(bulk.schedule, bulk.chips, false), StateText(byBlock.schedule, byBlock.chips, false));
                ASSERT_EQ(bulk.chips.log, byBlock.chips.log);
            }
        }
    }
}

TEST(FrameScheduleTest, InterpretedBatchesCountAsStepByStep) {
    for (uint32_t seed : kSeeds) {
        XorShift32 random{seed};
        for (int index = 0; index < kSettingsPerSeed; ++index) {
            const Setting start = RandomSetting(random);
            const uint32_t steps = 1 + Below(random, uint32_t(start.schedule.frameBudget) + 2000);
            for (int form = 0; form < 8; ++form) {
                const bool passesLineEvents = form & 1;
                const bool passesScspSteps = form & 2;
                const bool isLevel2Armable = form & 4;
                Setting byStep = start;
                byStep.chips.isScspStepPlaced = !passesScspSteps;
                CountStepByStep(byStep, steps);
                SCOPED_TRACE("seed " + std::to_string(seed) + ", setting " + std::to_string(index) + ", form " +
                             std::to_string(form));
                Setting bulk = start;
                CountInBatches(bulk, steps, random, passesLineEvents, passesScspSteps, isLevel2Armable);
                EXPECT_EQ(StateText(bulk.schedule, bulk.chips, true), StateText(byStep.schedule, byStep.chips, true));
                ASSERT_EQ(bulk.chips.log, byStep.chips.log);
            }
        }
    }
}

}  // namespace
