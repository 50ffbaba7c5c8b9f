// The frame loop: everything in a frame is advanced from the count of master instructions.
#include "machine/saturn_machine.h"
#include "machine/timing/timing.h"
#include "vdp1/vdp1_renderer.h"
#include "vdp2/vdp2_listener.h"

#include <algorithm>

namespace {

// A DMA level's enable bit (bit 8 of its enable register).
constexpr uint32_t kDmaLevelEnable = 1u << 8;

// Whether the level-2 DMA counts blocks or steps now (its start delay runs) or a delivery may
// arm it (the level is enabled): then no batch or rounds may count past its ticks.
bool IsLevel2Armable(const Scu& scu) { return scu.level2StartDelay != -1 || (scu.dma[2].enable & kDmaLevelEnable); }

}  // namespace

// The chips that the schedule's events reach.
struct SaturnMachine::ScheduleChips {
    Vdp2& video;
    Scu& scu;
    Smpc& smpc;
    Scsp& scsp;
    SoundCpu& sound;

    uint32_t& Hcnt() { return video.HCNT; }
    uint32_t& Vcnt() { return video.VCNT; }
    uint32_t& Tvstat() { return video.TVSTAT; }
    uint32_t T0C() const { return scu.T0C; }
    uint32_t T1S() const { return scu.T1S; }
    uint32_t T1MD() const { return scu.T1MD; }
    uint32_t IMS() const { return scu.IMS; }
    uint32_t InterruptStatus() const { return scu.InterruptStatus(); }
    void Request(int source) { scu.RequestInterrupt(source); }
    void Mark(int source) { scu.MarkRequest(source); }
    void ProcessIntback() { smpc.ProcessPendingIntback(); }
    void StepScsp() { scsp.Tick(); }
    bool IsSoundCpuOn() const { return sound.Enabled != 0; }
    // The 68000's slice; its result is not used. The sound CPU glue gave its core the memory
    // map when power-on built it.
    void RunSoundCpu(uint32_t cycles) { sound.Run(int32_t(cycles)); }
    void StepSoundCpu() { sound.Step(); }
    bool IsLevel2Delayed() const { return scu.level2StartDelay != -1; }
    void TickLevel2Delay() { scu.TickLevel2Delay(); }
};

[[gnu::always_inline]] inline SaturnMachine::ScheduleChips SaturnMachine::Chips() {
    return {*vdp2, *scu, *smpc, *scsp, *soundCpu};
}


void SaturnMachine::Retime(int32_t width, int32_t height) {
    const FrameTiming timing = ComputeFrameTiming(clockHz, speedFactor, width, height);
    schedule.Retime(timing, width, height);
    if (vdp2) vdp2->hcntScale = timing.hcntScale;
}

void SaturnMachine::ApplyClock() {
    Retime(schedule.displayWidth, schedule.displayHeight);
    schedule.stepsLeft = schedule.frameBudget;
    if (vdp1) vdp1->Reset();
    if (vdp2) vdp2->Reset();
    if (scu) scu->Reset();
}

// The order in which the frame change renews the bounds and so goes on with held work: the
// words DMA moves through the sound chip, the SCU (DSP steps, DMA bytes), the master's and the slave's DMA controllers, the SCSP, the CD
// block, the VDP1 (a held plot, before its swap shows it), and the SMPC last: a command it
// held may change the clock, which resets chips.
void SaturnMachine::ListFrameBounds() {
    frameBounds = FrameBounds{};
    // First, so that a DMA held for the sound chip's words finds them renewed when it goes on.
    if (bus) frameBounds.Add(bus->soundDmaWords);
    if (scu) scu->ListFrameBounds(frameBounds);
    if (master) master->dmac->ListFrameBounds(frameBounds);
    if (slave) slave->dmac->ListFrameBounds(frameBounds);
    if (scsp) scsp->ListFrameBounds(frameBounds);
    if (cdBlock) cdBlock->ListFrameBounds(frameBounds);
    if (vdp1) vdp1->ListFrameBounds(frameBounds);
    if (smpc) smpc->ListFrameBounds(frameBounds);
}

void SaturnMachine::StartFrame() {
    // The recompiler's own bound on translation, not a device's: renewed with its frames.
    recompiler->budget.StartFrame();
    master->cycles = master->chain.blockStart = schedule.advancedCycles = 0;
    master->frt->RestartCount();
    slave->cycles = 0;
    ScheduleChips chips = Chips();
    schedule.StartFrame(kRecompiledTiming, chips);
}

// A line end the chain ran past before its last block began was due at an earlier block end,
// so it is made before this block is counted.
[[gnu::always_inline]] inline void SaturnMachine::EndLinePassedInChain() {
    ScheduleChips chips = Chips();
    schedule.EndLinePassedInChain(master->chain.blockStart - schedule.advancedCycles, chips);
}

// The frame loop's work after the master's blocks up to its count: the slave's catch-up, the
// master's timer and everything timed by the master's instructions.
[[gnu::always_inline]] inline void SaturnMachine::CountMasterBlocks() {
    const uint32_t elapsed = master->cycles - schedule.advancedCycles;
    const uint32_t lastBlock = master->cycles - master->chain.blockStart;
    master->chain.blockStart = schedule.advancedCycles = master->cycles;
    masterInstructions += elapsed;
    if (slaveEnabled) RunSlaveBlocksBy(false);
    master->frt->AdvanceTo(master->cycles);
    ScheduleChips chips = Chips();
    schedule.AdvanceBlock(elapsed, lastBlock, chips);
}

int SaturnMachine::RunFrame() {
    if (!blockRunner) return -1;
    StartFrame();
    // Where the slave's catch-up inside a chain found the code store full.
    recompiler->EmptyStoreWhereDue();
    while (master->cycles < uint32_t(schedule.frameBudget)) {
        // Rounds only while something runs between the master's blocks (else they chain).
        const bool hasRounds = switches.isBatchingRounds && (slaveEnabled || soundCpu->Enabled);
        const QuietRoundsEnd end = hasRounds ? RunQuietRounds() : QuietRoundsEnd::None;
        if (end == QuietRoundsEnd::RoundsDone) continue;
        if (end == QuietRoundsEnd::None) {
            master->chain.deadline = ChainDeadline();
            schedule.StartCounting();
            master->chain.eventsInChain = switches.isCountingInChain;
            isCountedInChain = false;
            blockRunner(master.get());
            master->frt->EndChain();
            master->chain.eventsInChain = 0;
            master->chain.eventDeadline = 0;
            // The chain's exit counted everything up to its last block's end (OnChainDeadline)
            // and found that the blocks must return.
            if (isCountedInChain && master->cycles == schedule.advancedCycles) continue;
            EndLinePassedInChain();
        }
        CountMasterBlocks();
    }
    EndFrame();
    return 0;
}

// HCNT moves on after each block by the block's instructions. Blocks chained on to the one
// the loop ran start later than it, and the HCNT they read is the one the loop would have
// given them had each returned: counted up to the start of the running block. Quiet rounds
// (RunQuietRounds) move HCNT on once for them all, so the reads of both CPUs in them see it
// counted up to the start of the round's master block, as the slave, which runs after that
// block but before the loop moves HCNT on, always does.
uint32_t SaturnMachine::HcntLead() const {
    if (runMode != 1 || !schedule.inDisplay || !master) return 0;
    return master->chain.blockStart - schedule.advancedCycles;
}

// A chain may run on past a line end (ChainDeadline): a block that starts at or past it sees
// the line ended, as it would had each block returned, so a read or store of the VDP2's
// registers ends the line first (FrameSchedule::EndLineReachedInChain). The frame loop, which
// moves HCNT on by the whole chain's instructions afterwards, then finds no line end left to
// make.
uint32_t SaturnMachine::ReadVdp2Registers(uint32_t offset, int size) {
    const uint32_t lead = HcntLead();
    if (lead == 0) return vdp2->ReadRegisterWindow(offset, size);
    ScheduleChips chips = Chips();
    schedule.EndLineReachedInChain(lead, chips);
    vdp2->HCNT += lead;
    const uint32_t value = vdp2->ReadRegisterWindow(offset, size);
    vdp2->HCNT -= lead;
    return value;
}

// A store into HCNT is one the loop then moves on by the whole chain's instructions.
void SaturnMachine::WriteVdp2Registers(uint32_t offset, uint32_t value, int size) {
    schedule.Changed(FrameSchedule::kLinePosition);  // HCNT may change
    const uint32_t lead = HcntLead();
    ScheduleChips chips = Chips();
    if (lead != 0) schedule.EndLineReachedInChain(lead, chips);
    vdp2->HCNT += lead;
    vdp2->WriteRegisterWindow(offset, value, size);
    vdp2->HCNT -= lead;
}

// The slave catches up with the master; its timer is not advanced here. With `isDirect` the blocks the lookups hold are entered here rather than through the block
// runner (which is RunBlock then). Nothing happens between the slave's blocks, so they chain
// on up to the master's count; the first returns, as one block most often catches up (and a
// block that returns at deadline 0 asks no deadlineReached line).
inline void SaturnMachine::RunSlaveBlocksBy(bool isDirect) {
    Sh2Processor& cpu = *slave;
    const uint32_t start = cpu.cycles;
    const uint32_t target = master->cycles;
    if (cpu.cycles < target) {
        cpu.chain.deadline = 0;
        RunBlockBy(cpu, isDirect);
    }
    while (cpu.cycles < target) {
        cpu.chain.deadline = switches.isChainingBlocks ? target : 0;
        RunBlockBy(cpu, isDirect);
    }
    slaveInstructions += cpu.cycles - start;
}

inline void SaturnMachine::RunBlockBy(Sh2Processor& cpu, bool isDirect) {
    if (!isDirect || !recompiler->RunFiledBlock(cpu)) blockRunner(&cpu);
    cpu.LandHeldStart();
}

// The master's instructions from its count now to the first count at which the frame loop's
// work after a block does more than count (a line end, H-blank, V-Blank-In, Timer 1 request,
// SCSP step or the frame's end); 0 or less when that is due after the next block.
int64_t SaturnMachine::InstructionsToEvent() {
    ScheduleChips chips = Chips();
    return schedule.InstructionsToEvent(master->cycles, false, chips);
}

// While the slave or the 68000 runs, the master's blocks cannot chain on (ChainDeadline), but
// until the next event the frame loop's work after a block only counts. Those rounds (the
// master's block, the slave's catch-up, the master's timer, the 68000's slice) run here in a
// row, with the timer advanced after each and the rest counted once at the end. HCNT is read
// as it would be after each round: counted up to the running master block's start
// (HcntLead). A round whose master block reaches the event, or stores into what the rounds
// were counted from (FrameSchedule::Changed), is left to the loop from its slave's catch-up on
// (BlockLeft), and so is one the slave cuts (whose catch-up is then done). The 68000 reaches
// only the sound memory and the SCSP, but a round it cuts ends the rounds once counted
// (RoundsDone). The level-2 DMA, which counts blocks and is armed by deliveries, runs no
// rounds here. Called only while batching rounds with the slave or the 68000 running.
SaturnMachine::QuietRoundsEnd SaturnMachine::RunQuietRounds() {
    if (IsLevel2Armable(*scu)) return QuietRoundsEnd::None;
    const int64_t room = InstructionsToEvent();
    if (room <= 0) return QuietRoundsEnd::None;
    const uint32_t end = master->cycles + uint32_t(room);
    schedule.StartCounting();
    master->chain.deadline = 0;
    if (slaveEnabled) return soundCpu->Enabled ? RunQuietRoundsOf<true, true>(end) : RunQuietRoundsOf<true, false>(end);
    return RunQuietRoundsOf<false, true>(end);
}

template <bool kWithSlave, bool kWithSound>
SaturnMachine::QuietRoundsEnd SaturnMachine::RunQuietRoundsOf(uint32_t end) {
    Sh2Processor& cpu = *master;
    const bool isDirect = blockRunner == &::RunBlock;
    const uint32_t start = schedule.advancedCycles;  // the master's count, its blockStart too
    const int32_t vblankBefore = schedule.vblankCountdown;
    uint32_t blockStart = start;
    QuietRoundsEnd reached = QuietRoundsEnd::RoundsDone;
    const bool isApart = kWithSlave && !kWithSound && RunMasterApart(end);
    if (isApart) {
        // Left to the loop: the last block, and the slave's catch-up with them all.
        blockStart = cpu.chain.blockStart;
        reached = QuietRoundsEnd::BlockLeft;
    }
    Sh2FreeRunningTimer::BlockEnds timer(*cpu.frt);
    while (!isApart) {
        blockStart = cpu.chain.blockStart = cpu.cycles;
        RunBlockBy(cpu, isDirect);
        if (cpu.cycles >= end || schedule.IsMoved()) {
            reached = QuietRoundsEnd::BlockLeft;
            break;
        }
        if constexpr (kWithSlave) {
            RunSlaveBlocksBy(isDirect);
            if (schedule.IsMoved()) {
                reached = QuietRoundsEnd::BlockLeft;  // the loop's catch-up finds the slave level
                break;
            }
        }
        timer.AdvanceTo(cpu.cycles);
        if constexpr (kWithSound) soundCpu->Run(int32_t((cpu.cycles - blockStart) >> 1));
        if (schedule.IsMoved()) break;
    }
    timer.End();
    const uint32_t counted = reached == QuietRoundsEnd::RoundsDone ? cpu.cycles : blockStart;
    cpu.chain.blockStart = schedule.advancedCycles = counted;
    masterInstructions += counted - start;
    ScheduleChips chips = Chips();
    schedule.CountInstructions(counted - start, vblankBefore, chips);
    return reached;
}

// The fixed loop `cpu` is in (also in its BRA's delay slot, the target being the loop's
// start), kept in `finder`; null when none.
const Sh2FixedLoop* SaturnMachine::FixedLoopOf(Sh2FixedLoopFinder& finder, const Sh2Processor& cpu) {
    if (cpu.delayCount == 0) return finder.Find(*bus, cpu.PC);
    const Sh2FixedLoop* loop = finder.Find(*bus, cpu.delayTarget);
    const bool isInSlot = loop != nullptr && cpu.delayTarget == loop->start && cpu.PC == loop->BranchAddress() + 2;
    return isInSlot ? loop : nullptr;
}

// Whether both CPUs are in fixed loops (Sh2FixedLoop) that stay apart: neither stores into what
// the other loads or stores or into either loop's code, every access in plain work RAM high,
// and neither CPU about to take an interrupt (nothing pending above its mask where the slave
// takes interrupts, as both CPUs' blocks do; the interpreter's slave takes none, the ticks of
// its timer, counted after its steps, reach it alone, and its master's plain runs stop before
// an interrupt). Then neither can see how far the other has run, so up to the next event each
// may run its whole stretch alone and leave what their turns would: the registers, memory,
// counts and timers.
bool SaturnMachine::AreLoopsApart(const EngineTiming& timing) {
    const Sh2Processor& first = *master;
    const Sh2Processor& second = *slave;
    if (timing.doesSlaveTakeInterrupts &&
        (first.pending > (first.SR & 0xFF) || second.pending > (second.SR & 0xFF)))
        return false;
    const Sh2FixedLoop* firstLoop = FixedLoopOf(masterLoops, first);
    if (firstLoop == nullptr) return false;
    const Sh2FixedLoop* secondLoop = FixedLoopOf(slaveLoops, second);
    if (secondLoop == nullptr) return false;
    Sh2LoopFootprint& firstFootprint = footprints[0];
    Sh2LoopFootprint& secondFootprint = footprints[1];
    if (!firstFootprint.Take(*firstLoop, first) || !secondFootprint.Take(*secondLoop, second)) return false;
    // Most often the loops and their addresses are the ones found apart the time before.
    if (firstFootprint == apartFootprints[0] && secondFootprint == apartFootprints[1]) return true;
    if (!AreApart(firstFootprint, secondFootprint)) return false;
    apartFootprints[0] = firstFootprint;
    apartFootprints[1] = secondFootprint;
    return true;
}

// Rounds with the CPUs apart: the master's blocks chain on up to the next event as they do
// while the slave is off (the chain's blocks count the timer's granted steps, and one that raises an
// interrupt returns early), leaving its last block, and the slave's catch-up with all of them,
// to the loop. False, with nothing run, when the CPUs are not apart.
bool SaturnMachine::RunMasterApart(uint32_t end) {
    if (!switches.isRunningApart || !switches.isChainingBlocks || !AreLoopsApart(kRecompiledTiming)) return false;
    ++stretchesApart;
    Sh2Processor& cpu = *master;
    cpu.chain.eventDeadline = end;
    cpu.chain.deadline = cpu.frt->Grant(cpu.cycles);
    cpu.chain.blockStart = cpu.cycles;
    blockRunner(&cpu);
    cpu.frt->EndChain();
    cpu.chain.eventDeadline = 0;
    cpu.chain.deadline = 0;
    return true;
}

// Quiet steps with the CPUs apart: the master's plain steps, up to `count`, then as many of the
// slave's (those its plain run leaves one at a time). A plain run starts in no delay slot, so
// a CPU in its loop's runs the slot as a step of its own first (the master's takes no
// interrupt there; the slave's never do). Returns the pairs run; -1, with nothing run, when
// the CPUs are not apart.
int32_t SaturnMachine::RunStepsApart(int32_t count) {
    if (!switches.isRunningApart || !AreLoopsApart(kInterpretedTiming)) return -1;
    ++stretchesApart;
    int64_t steps = 0;
    if (master->delayCount != 0) {
        master->StepMaster();
        steps = 1;
    }
    steps += master->RunPlainSteps(count - steps);
    int64_t done = 0;
    if (slave->delayCount != 0 && steps > 0) {
        slave->StepSlave();
        done = 1;
    }
    const bool isTicking = slave->frt->FTCSR != 0;
    const int64_t plain = slave->RunPlainSteps(steps - done);
    if (isTicking) slave->CountTowardsTimerTicks(uint64_t(plain));
    for (done += plain; done < steps; ++done) slave->StepSlave();
    return int32_t(steps);
}

// The master's count up to which its blocks may chain on: the first count at which anything
// the frame loop does after a block (a line end, H-blank, V-Blank-In, Timer 1, a timer count
// step, an SCSP step, the frame's end) would happen, so that every such event comes at the end
// of the same block as when each block returns. Only while nothing runs between the master's
// blocks: no slave, no sound CPU, no level-2 DMA counting blocks. 0 when a block must return.
// The first of those events other than the timer's step is kept in the master's eventDeadline
// for the chain's blocks, which count the steps the timer grants the chain below it (Grant); it
// stays 0 when the blocks return, as the loop leaves it after each chain.
uint32_t SaturnMachine::ChainDeadline() {
    if (!switches.isChainingBlocks || slaveEnabled || soundCpu->Enabled || scu->level2StartDelay != -1) return 0;
    const uint32_t cycles = master->cycles;
    ScheduleChips chips = Chips();
    const bool mayMakeQuietEvents = switches.isMakingQuietStepsInChain;
    const int64_t room = schedule.PlanChain(cycles, mayMakeQuietEvents, mayMakeQuietEvents && scsp->IsTickQuietToMain(), chips);
    if (room <= 0) return 0;
    master->chain.eventDeadline = cycles + uint32_t(room);
    return master->frt->Grant(cycles);
}

// A master block's exit inside the frame loop's chain found its deadline reached below the
// loop's next event, with the timer's step due at its end and past the timer's grant (the
// chain's blocks count the granted ones, templates.S): the timer steps here, as the loop
// would after this block, and the chain runs on to the next deadline, unless the step raised
// an interrupt, which returns to the loop.
//
// A deadline reached at the loop's next event, in a chain the loop runs (RunFrame), is met
// here as the loop would meet it after a return: the loop's work after the block (a line end,
// an H-blank, an SCSP step, ... with the timer's step when it is due too), then its next
// deadline. Between a return and the next block the loop does nothing else while the master
// runs alone (its next round starts with ChainDeadline), and the next block is the one the
// chain's way on enters, whose interrupt test takes any interrupt the work raised; so the
// chain runs on wherever the loop would have run the next block with a deadline. At the
// frame's end, and where ChainDeadline says the blocks must return, the block returns with
// everything counted.
void SaturnMachine::OnChainDeadline(bool& isMovedOn) {
    Sh2Processor& cpu = *master;
    const uint32_t cycles = cpu.cycles;
    if (cpu.chain.deadline == 0) return;
    if (cycles >= cpu.chain.eventDeadline) {
        if (!cpu.chain.eventsInChain || cycles >= uint32_t(schedule.frameBudget)) return;
        if (!MakeQuietStepsInChain(cycles)) {
            EndLinePassedInChain();
            CountMasterBlocks();
            isCountedInChain = true;
            cpu.chain.deadline = ChainDeadline();
        }
        isMovedOn = cpu.chain.deadline > cycles;
        return;
    }
    if (cpu.frt->AdvanceTo(cycles)) return;
    cpu.chain.deadline = cpu.frt->Grant(cycles);
    isMovedOn = cpu.chain.deadline > cycles;
}

// The most frequent events of a chain, an H-blank whose request the SCU masks and that does
// not match Timer 0 (with the line end the chain ran past before it) and an SCSP step that
// cannot raise the Sound-Request line, made at a block's end without counting the chain's
// instructions: the frame loop's work there that does more than count is just these, and a
// step of the timer that only counts, counted as the chain's blocks count it;
// its counts of instructions (HCNT, the V-blank, Timer 1 and SCSP countdowns, the timer's)
// only add up, so they are left for the loop to count once. The SCSP countdown that starts
// again here is set so that the loop's count of the chain's instructions leaves it where the
// step left it. Then the deadline moves on to the next event. False, with nothing made, for
// any other block end.
bool SaturnMachine::MakeQuietStepsInChain(uint32_t cycles) {
    if (schedule.IsChainEventDue(cycles)) return false;
    Sh2Processor& cpu = *master;
    Sh2FreeRunningTimer& timer = *cpu.frt;
    const bool isTimerStepDue = timer.IsStepDueAt(cycles);
    if (isTimerStepDue && cpu.chain.timerGrantedSteps == 0) return false;
    ScheduleChips chips = Chips();
    const bool isScspStepDue = schedule.IsChainScspStepDue(cycles);
    if (!schedule.MakeQuietEventsInChain(cycles, cycles - schedule.advancedCycles, isScspStepDue, chips)) return false;
    if (isTimerStepDue) timer.CountGrantedStep(cycles);
    const uint32_t event = schedule.NextChainEvent();
    cpu.chain.eventDeadline = event;
    cpu.chain.deadline = timer.DeadlineBefore(event);
    return true;
}

void SaturnMachine::EndFrame() {
    Vdp2& video = *vdp2;
    ScheduleChips chips = Chips();
    schedule.EndFrame(chips);
    // Either dimension: a new height alone (320 x 224 to 320 x 240) moves V-blank.
    if (video.height != schedule.displayHeight || video.width != schedule.displayWidth) Retime(video.width, video.height);
    ApplyPostedGameSettings();
    schedule.StartDisplayPeriod(chips);
    if (cdBlock) cdBlock->ReportStatus();
    video.UpdateLineWindows();
    FlushBackupFiles();
    // The one place every device's frame bounds are renewed, in ListFrameBounds's order.
    frameBounds.RenewAll();
    isSpriteFrameChanged = vdp1 && vdp1->ChangeFrame();
}

// The settings a disc's boot header posted, applied between two frames. A negative VSync
// would make the frame budget negative, which the unsigned budget test never reaches; it
// counts as 0.
void SaturnMachine::ApplyPostedGameSettings() {
    GameSettings record;
    if (!TakePostedGameSettings(record)) return;
    constexpr float kVSyncScale = 0.01f;  // bit pattern 0x3C23D70A
    speedFactor = float(std::max(record.vSync, 0)) * kVSyncScale;
    Retime(schedule.displayWidth, schedule.displayHeight);
    Vdp1Renderer* walker = vdp1 ? &vdp1->Renderer() : nullptr;
    if (walker) walker->SetFrameOptions(record.priorityMode, record.edsrShift);
    if (cdBlock) cdBlock->SetReadWait(record.cdWait, record.oneSectorWait == 1);
    if (walker) {
        walker->SetTextureOptions(record.maxTexCnt, record.bankChck);
        walker->SetSpriteChecks(record.normalSpriteCheck, record.scaleSpriteCheck, record.distSpriteCheck);
    }
    if (vdp2 && vdp2->listener) {
        vdp2->listener->SetFrameWait(record.frameWait);
        vdp2->listener->SetCharPatternCheck(record.charPtnChck);
    }
    scsp->SetStreamMode(record.adxStream);
}

// The interpreted frame runs its steps in batches: from the countdowns it finds how many steps
// from now only count (no sound step, H-blank, V-blank or Timer 1 request that does
// something), runs that many instructions in a row, and then counts them all at once. A line
// end, which only moves the VDP2's counters on, is made inside the batch at its step, and so
// are an H-blank whose requests are masked and the SCSP's steps while nothing outside the chip
// can see them. A step that changes what the batch was counted from (a write to the SCU or the
// VDP2 registers, the slave or the sound CPU switched, a clock change) ends it: that step's
// own counting is done as any event step's, and the next batch is counted afresh.
int SaturnMachine::RunFrameInterpreted() {
    ScheduleChips chips = Chips();
    schedule.StartFrame(kInterpretedTiming, chips);
    // A clock change moves the frame's budget at once.
    schedule.stepsLeft = schedule.frameBudget - 1;
    for (int32_t step = 0; step < schedule.frameBudget;) {
        const bool isSoundInBatch = soundCpu->Enabled != 0;
        // With the 68000 every step of a batch is one of its own, which a line end or an SCSP
        // step would hardly slow; without it the batch runs plain runs, which they need not cut.
        const bool passesScspSteps = !isSoundInBatch && scsp->IsTickQuietToMain();
        const bool isLevel2Armable = IsLevel2Armable(*scu);
        const int64_t quiet = switches.isBatchingSteps
                                  ? schedule.QuietSteps(int64_t(schedule.frameBudget) - step, !isSoundInBatch, passesScspSteps,
                                                        isLevel2Armable, chips)
                                  : 0;
        if (quiet > 0) {
            schedule.StartCounting();
            const bool isCountingLines = schedule.vblankCountdown >= 0;
            const int32_t timer1Reload = int32_t(scu->T1S);
            const QuietStepsEnd end = RunQuietSteps(int32_t(quiet), isCountingLines, isSoundInBatch, passesScspSteps);
            schedule.CountSteps(end.done, isCountingLines, timer1Reload, isSoundInBatch);
            step += end.done;
            if (end.done == quiet) continue;
            if (end.isSoundStepDone) {
                // The step's 68000 step cut the batch: the rest of its counting.
                schedule.FinishLineStep(chips);
                ++step;
                continue;
            }
        } else {
            if (slaveEnabled) {
                slave->StepSlave();
                ++slaveInstructions;
            }
            master->StepMaster();
        }
        schedule.FinishStep(chips);
        ++step;
    }
    masterInstructions += uint64_t(std::max(schedule.frameBudget, 0));
    master->SettleTimer();
    EndFrame();
    return 0;
}

// Up to `count` steps' instructions, the slave's first when it runs, with the 68000's steps
// after them while it runs, and HCNT and the steps left moved on after each so that the
// programs read them as they would at that step. Returns the steps counted; one fewer than run
// when a step cut the batch: its counting is left to the caller, but for its 68000 step when
// that one cut it (isSoundStepDone). The SCSP's countdown is moved on here: with
// `passesScspSteps` the chip's steps in the batch are made before each step that may read the
// chip (one not plain) and at the end, and a step that lets the chip's steps reach the SCU
// cuts the batch.
template <bool kWithSlave, bool kWithSound>
SaturnMachine::QuietStepsEnd SaturnMachine::RunQuietStepsOf(int32_t count, bool isCountingLines, bool passesScspSteps) {
    FrameSchedule& timing = schedule;
    ScheduleChips chips = Chips();
    Sh2Processor& first = *master;
    Sh2Processor* second = kWithSlave ? slave.get() : nullptr;
    // HCNT moves on after each step or run of steps, before any step that may read it, with
    // the line ends and H-blanks the batch passes (QuietLineSteps) made as they are reached.
    uint32_t& hcnt = vdp2->HCNT;
    const uint32_t cyclesPerLine = timing.cyclesPerLine;
    const uint32_t hblankStart = timing.hblankStart;
    const uint32_t lineStep = isCountingLines ? 1 : 0;
    const bool mayPassLineEvents = isCountingLines && hcnt < cyclesPerLine;
    const auto nextLineEvent = [&] { return hcnt < hblankStart ? hblankStart : cyclesPerLine; };
    uint32_t lineEvent = nextLineEvent();  // HCNT's count at the next line end or H-blank
    const auto countLines = [&](int32_t steps) {
        if (!kWithSound && mayPassLineEvents && hcnt + uint32_t(steps) >= lineEvent) {
            timing.MakeLineEvents(uint32_t(steps), chips);
            lineEvent = nextLineEvent();
        } else {
            hcnt += lineStep * uint32_t(steps);
        }
    };
    QuietStepsEnd end;
    int32_t& done = end.done;
    int32_t scspCounted = 0;
    bool mayRunApart = kWithSlave && !kWithSound;
    while (done < count) {
        // Plain steps read nothing the batch moves on (no device, no timer), so they run in a
        // row, the slave's and the master's in turn (or each CPU's alone while they are apart),
        // and are counted after; a run may end between the two steps of a pair. The 68000
        // steps every few steps, too often for a run to pay, so not while it runs.
        bool isSlaveAhead = false;
        if (mayRunApart) {
            const int32_t apart = RunStepsApart(count - done);
            mayRunApart = apart > 0;
            if (apart > 0) {
                countLines(apart);
                timing.stepsLeft -= apart;
                done += apart;
                if (done == count) break;
            }
        }
        if constexpr (!kWithSound) {
            int32_t plain = 0;
            if constexpr (!kWithSlave) plain = int32_t(first.RunPlainSteps(count - done));
            else plain = int32_t(second->RunPlainStepPairs(first, count - done, isSlaveAhead));
            countLines(plain);
            timing.stepsLeft -= plain;
            done += plain;
            if (done == count) break;
        }
        if (!kWithSound && passesScspSteps) {
            timing.CountScspSteps(done - scspCounted, chips);
            scspCounted = done;
        }
        if (kWithSlave && !isSlaveAhead) second->StepSlave();
        first.StepMaster();
        if (!kWithSound && passesScspSteps && !scsp->IsTickQuietToMain()) timing.Changed();
        if (timing.IsMoved()) break;
        if constexpr (kWithSound) {
            if (timing.CountSoundStep()) {
                soundCpu->Step();
                if (timing.IsMoved()) {
                    end.isSoundStepDone = true;
                    break;
                }
            }
        }
        countLines(1);
        --timing.stepsLeft;
        ++done;
    }
    timing.CountScspSteps(done - scspCounted, chips);
    if constexpr (kWithSlave) slaveInstructions += uint64_t(done) + (done < count ? 1 : 0);
    return end;
}

SaturnMachine::QuietStepsEnd SaturnMachine::RunQuietSteps(int32_t count, bool isCountingLines, bool withSound,
                                                          bool passesScspSteps) {
    if (slaveEnabled) {
        return withSound ? RunQuietStepsOf<true, true>(count, isCountingLines, passesScspSteps)
                         : RunQuietStepsOf<true, false>(count, isCountingLines, passesScspSteps);
    }
    return withSound ? RunQuietStepsOf<false, true>(count, isCountingLines, passesScspSteps)
                     : RunQuietStepsOf<false, false>(count, isCountingLines, passesScspSteps);
}

