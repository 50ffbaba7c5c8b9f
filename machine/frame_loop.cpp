// The frame loop: everything in a frame is advanced from the count of master instructions.
#include "machine/saturn_machine.h"
#include "machine/timing/timing.h"
#include "vdp1/vdp1_renderer.h"
#include "vdp2/vdp2_listener.h"

#include <algorithm>

namespace {

constexpr uint32_t kIntbackLine = 100;       // VCNT at the 50th line end
constexpr int32_t kScspStepInterval = 1600;  // master instructions per SCSP timer step
// The interpreted frame's counters: the level-2 DMA delay and the 68000 every 4th step, the
// SCSP first at step 1,601 and then every 649th.
constexpr int32_t kInterpretedSoundStart = 2;
constexpr int32_t kInterpretedSoundReload = 3;
constexpr int32_t kInterpretedScspStart = 1600;
constexpr int32_t kInterpretedScspReload = 648;
// T1MD: bit 8 enables Timer 1, bit 0 makes it count from the Timer 0 line.
constexpr uint32_t kTimer1Enable = 1u << 8;
constexpr uint32_t kTimer1OnTimer0Line = 1u << 0;
// A DMA level's enable bit (bit 8 of its enable register).
constexpr uint32_t kDmaLevelEnable = 1u << 8;

// Counters that may run past the 32-bit range wrap, as the hardware's registers do.
int32_t WrappingSubtract(int32_t value, uint32_t amount) { return int32_t(uint32_t(value) - amount); }

// A countdown that goes back to `reload` at the step that finds it at 0 and otherwise counts
// down by one (from a negative value it wraps round to 0), moved on by `steps` steps at once.
// Returns the number of steps that found it at 0.
uint64_t CountDownBy(int32_t& value, uint64_t steps, int32_t reload) {
    const uint64_t beforeFirst = uint32_t(value);
    if (steps <= beforeFirst) {
        value = int32_t(uint32_t(value) - uint32_t(steps));
        return 0;
    }
    const uint64_t period = uint64_t(uint32_t(reload)) + 1;
    const uint64_t afterFirst = steps - 1 - beforeFirst;
    value = int32_t(uint32_t(reload) - uint32_t(afterFirst % period));
    return 1 + afterFirst / period;
}

}  // namespace

void SaturnMachine::Retime(int32_t width, int32_t height) {
    displayWidth = width;
    displayHeight = height;
    const FrameTiming timing = ComputeFrameTiming(clockHz, speedFactor, width, height);
    cyclesPerFrame = timing.cyclesPerFrame;
    frameBudget = timing.frameBudget;
    vblankCycles = timing.vblankCycles;
    cyclesPerLine = timing.cyclesPerLine;
    hblankStart = timing.hblankStart;
    if (vdp2) vdp2->hcntScale = timing.hcntScale;
    vblankCountdown = -1;
}

void SaturnMachine::ApplyClock() {
    cyclesPerFrame = clockHz / kFramesPerSecond;
    frameBudget = stepsLeft = ScaleBySpeed(cyclesPerFrame, speedFactor);
    Retime(displayWidth, displayHeight);
    if (vdp1) vdp1->Reset();
    if (vdp2) vdp2->Reset();
    if (scu) scu->Reset();
}

void SaturnMachine::StartFrame() {
    runFlag = true;
    scu->StartFrame();
    master->cycles = master->chain.blockStart = advancedCycles = 0;
    master->frt->RestartCount();
    slave->cycles = 0;
    vdp2->HCNT = 0;
    vdp2->VCNT = 0;
    inDisplay = true;
    vdp2->TVSTAT |= Vdp2::kOddField;
}

// A line end the chain ran past before its last block began was due at an earlier block end,
// so it is made before this block is counted (unless a store into the VDP2's registers, which
// ends the chain, made it).
[[gnu::always_inline]] inline void SaturnMachine::EndLinePassedInChain() {
    const uint32_t lead = master->chain.blockStart - advancedCycles;
    if (lead != 0 && inDisplay && !isVdp2Stored) EndLineReachedInChain(lead);
}

// The frame loop's work after the master's blocks up to its count: the slave's catch-up, the
// master's timer and everything timed by the master's instructions.
[[gnu::always_inline]] inline void SaturnMachine::CountMasterBlocks() {
    const uint32_t elapsed = master->cycles - advancedCycles;
    const uint32_t lastBlock = master->cycles - master->chain.blockStart;
    master->chain.blockStart = advancedCycles = master->cycles;
    masterInstructions += elapsed;
    if (slaveEnabled) RunSlaveBlocksBy(false);
    master->frt->AdvanceTo(master->cycles);
    AdvanceBlock(elapsed, lastBlock);
}

int SaturnMachine::RunFrame() {
    if (!blockRunner) return -1;
    StartFrame();
    while (master->cycles < uint32_t(frameBudget)) {
        // Rounds only while something runs between the master's blocks (else they chain).
        const bool hasRounds = switches.isBatchingRounds && (slaveEnabled || soundCpu->Enabled);
        const QuietRoundsEnd end = hasRounds ? RunQuietRounds() : QuietRoundsEnd::None;
        if (end == QuietRoundsEnd::RoundsDone) continue;
        if (end == QuietRoundsEnd::None) {
            master->chain.deadline = ChainDeadline();
            isVdp2Stored = false;
            master->chain.eventsInChain = switches.isCountingInChain;
            isCountedInChain = false;
            blockRunner(master.get());
            master->frt->SettleSteps();
            master->chain.eventsInChain = 0;
            master->chain.eventDeadline = 0;
            // The chain's exit counted everything up to its last block's end (OnChainDeadline)
            // and found that the blocks must return.
            if (isCountedInChain && master->cycles == advancedCycles) continue;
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
    if (runMode != 1 || !inDisplay || !master) return 0;
    return master->chain.blockStart - advancedCycles;
}

// A chain may run on past a line end (ChainDeadline): a block that starts at or past it sees
// the line ended, as it would had each block returned, so a read or store of the VDP2's
// registers ends the line first. The frame loop, which moves HCNT on by the whole chain's
// instructions afterwards, then finds no line end left to make.
void SaturnMachine::EndLineReachedInChain(uint32_t lead) {
    if (vdp2->HCNT + lead >= cyclesPerLine) EndLine();
}

uint32_t SaturnMachine::ReadVdp2Registers(uint32_t offset, int size) {
    const uint32_t lead = HcntLead();
    if (lead == 0) return vdp2->ReadRegisterWindow(offset, size);
    EndLineReachedInChain(lead);
    vdp2->HCNT += lead;
    const uint32_t value = vdp2->ReadRegisterWindow(offset, size);
    vdp2->HCNT -= lead;
    return value;
}

// A store into HCNT is one the loop then moves on by the whole chain's instructions.
void SaturnMachine::WriteVdp2Registers(uint32_t offset, uint32_t value, int size) {
    isVdp2Stored = true;
    const uint32_t lead = HcntLead();
    if (lead != 0) EndLineReachedInChain(lead);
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
}

// The events of InstructionsToEvent (below), in instructions from the master's count: the next
// H-blank and SCSP step apart from the nearest of the rest (a room of the frame's length or
// more where there is no such H-blank).
[[gnu::always_inline]] inline SaturnMachine::EventsAhead SaturnMachine::NextEvents(bool passesLineEnd) const {
    EventsAhead ahead;
    ahead.other = int64_t(frameBudget) - master->cycles;
    ahead.hblank = ahead.other;
    ahead.scspStep = scspCountdown;
    if (inDisplay) {
        const Vdp2& video = *vdp2;
        const int64_t toLineEnd = int64_t(cyclesPerLine) - video.HCNT;
        const bool isHBlank = video.TVSTAT & Vdp2::kHBlank;
        if (!passesLineEnd || video.VCNT + 2 == kIntbackLine || toLineEnd <= 0) ahead.other = std::min<int64_t>(ahead.other, toLineEnd);
        else if (isHBlank) ahead.hblank = toLineEnd + hblankStart;
        if (!isHBlank) ahead.hblank = int64_t(hblankStart) - video.HCNT;
        ahead.other = std::min<int64_t>(ahead.other, vblankCountdown);
        if (timer1Armed) ahead.other = std::min<int64_t>(ahead.other, timer1Count);
    }
    return ahead;
}

// The master's instructions from its count now to the first count at which the frame loop's
// work after a block does more than count (a line end, H-blank, V-Blank-In, Timer 1 request,
// SCSP step or the frame's end); 0 or less when that is due after the next block.
//
// With `passesLineEnd` the line end is left out (but for the one that runs the SMPC's INTBACK,
// or one already due): then the next H-blank, of this line or the next, bounds the room. A line
// end changes only what the VDP2's registers read (HCNT, VCNT, TVSTAT's H-blank bit), so a
// chain may run past it while those reads and stores make it first (EndLineReachedInChain),
// and after the chain the frame loop makes it before counting the last block when that block
// started past it (it was due at an earlier block end), else at that block's end as always.
int64_t SaturnMachine::InstructionsToEvent(bool passesLineEnd) const {
    const EventsAhead ahead = NextEvents(passesLineEnd);
    return std::min({ahead.hblank, ahead.scspStep, ahead.other});
}

// While the slave or the 68000 runs, the master's blocks cannot chain on (ChainDeadline), but
// until the next event the frame loop's work after a block only counts. Those rounds (the
// master's block, the slave's catch-up, the master's timer, the 68000's slice) run here in a
// row, with the timer advanced after each and the rest counted once at the end. HCNT is read
// as it would be after each round: counted up to the running master block's start
// (HcntLead). A round whose master block reaches the event, or stores into what the rounds
// were counted from (isBatchCut), is left to the loop from its slave's catch-up on
// (BlockLeft), and so is one the slave cuts (whose catch-up is then done). The 68000 reaches
// only the sound memory and the SCSP, but a round it cuts ends the rounds once counted
// (RoundsDone). The level-2 DMA, which counts blocks and is armed by deliveries, runs no
// rounds here. Called only while batching rounds with the slave or the 68000 running.
SaturnMachine::QuietRoundsEnd SaturnMachine::RunQuietRounds() {
    if (scu->level2StartDelay != -1 || (scu->dma[2].enable & kDmaLevelEnable)) return QuietRoundsEnd::None;
    const int64_t room = InstructionsToEvent();
    if (room <= 0) return QuietRoundsEnd::None;
    const uint32_t end = master->cycles + uint32_t(room);
    isBatchCut = false;
    master->chain.deadline = 0;
    if (slaveEnabled) return soundCpu->Enabled ? RunQuietRoundsOf<true, true>(end) : RunQuietRoundsOf<true, false>(end);
    return RunQuietRoundsOf<false, true>(end);
}

template <bool kWithSlave, bool kWithSound>
SaturnMachine::QuietRoundsEnd SaturnMachine::RunQuietRoundsOf(uint32_t end) {
    Sh2Processor& cpu = *master;
    const bool isDirect = blockRunner == &::RunBlock;
    const uint32_t start = advancedCycles;  // the master's count, its blockStart too
    const int32_t vblankBefore = vblankCountdown;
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
        if (cpu.cycles >= end || isBatchCut) {
            reached = QuietRoundsEnd::BlockLeft;
            break;
        }
        if constexpr (kWithSlave) {
            RunSlaveBlocksBy(isDirect);
            if (isBatchCut) {
                reached = QuietRoundsEnd::BlockLeft;  // the loop's catch-up finds the slave level
                break;
            }
        }
        timer.AdvanceTo(cpu.cycles);
        if constexpr (kWithSound) RunSoundCpuSlice((cpu.cycles - blockStart) >> 1);
        if (isBatchCut) break;
    }
    timer.End();
    const uint32_t counted = reached == QuietRoundsEnd::RoundsDone ? cpu.cycles : blockStart;
    cpu.chain.blockStart = advancedCycles = counted;
    CountQuietRounds(counted - start, vblankBefore);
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
// and neither CPU about to take an interrupt (nothing pending above its mask; the
// interpreter's slave takes none, and the ticks of its timer, counted after its steps, reach
// it alone). Then neither can see how far the other has run, so up to the next event each may
// run its whole stretch alone and leave what their turns would: the registers, memory, counts
// and timers.
bool SaturnMachine::AreLoopsApart(bool isInterpreted) {
    const Sh2Processor& first = *master;
    const Sh2Processor& second = *slave;
    if (!isInterpreted && (first.pending > (first.SR & 0xFF) || second.pending > (second.SR & 0xFF))) return false;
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
// while the slave is off (the chain's exits make the timer's steps, and one that raises an
// interrupt returns early), leaving its last block, and the slave's catch-up with all of them,
// to the loop. False, with nothing run, when the CPUs are not apart.
bool SaturnMachine::RunMasterApart(uint32_t end) {
    if (!switches.isRunningApart || !switches.isChainingBlocks || !AreLoopsApart(false)) return false;
    ++stretchesApart;
    Sh2Processor& cpu = *master;
    cpu.chain.eventDeadline = end;
    cpu.chain.deadline = cpu.frt->Grant(cpu.cycles);
    cpu.chain.blockStart = cpu.cycles;
    blockRunner(&cpu);
    cpu.frt->SettleSteps();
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
    if (!switches.isRunningApart || !AreLoopsApart(true)) return -1;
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

// The counting of quiet rounds of `instructions` master instructions at once. A clock change
// in the block that cut them restarted the V-blank countdown (-1), which then has lost them.
void SaturnMachine::CountQuietRounds(uint32_t instructions, int32_t vblankBefore) {
    masterInstructions += instructions;
    if (inDisplay) {
        vdp2->HCNT += instructions;
        if (vblankCountdown == vblankBefore) vblankCountdown = WrappingSubtract(vblankCountdown, instructions);
        if (timer1Armed) timer1Count = WrappingSubtract(timer1Count, instructions);
    }
    scspCountdown = WrappingSubtract(scspCountdown, instructions);
}

// The master's count up to which its blocks may chain on: the first count at which anything
// the frame loop does after a block (a line end, H-blank, V-Blank-In, Timer 1, a timer count
// step, an SCSP step, the frame's end) would happen, so that every such event comes at the end
// of the same block as when each block returns. Only while nothing runs between the master's
// blocks: no slave, no sound CPU, no level-2 DMA counting blocks. 0 when a block must return.
// The first of those events other than the timer's step is kept in the master's eventDeadline
// for the chain's exits, which count the steps the timer grants the chain below it (Grant); it
// stays 0 when the blocks return, as the loop leaves it after each chain.
uint32_t SaturnMachine::ChainDeadline() {
    if (!switches.isChainingBlocks || slaveEnabled || soundCpu->Enabled || scu->level2StartDelay != -1) return 0;
    const uint32_t cycles = master->cycles;
    const EventsAhead ahead = NextEvents(true);
    const int64_t room = std::min({ahead.hblank, ahead.scspStep, ahead.other});
    if (room <= 0) return 0;
    // Each is at most the frame's end, so the counts stay in 32 bits.
    chainEvents.hblank = cycles + uint32_t(std::min(ahead.hblank, ahead.other));
    chainEvents.scspStep = cycles + uint32_t(std::min(ahead.scspStep, ahead.other));
    chainEvents.other = cycles + uint32_t(ahead.other);
    chainEvents.isHBlankQuiet = switches.isMakingQuietStepsInChain && (scu->IMS & (1u << kScuHBlankIn));
    chainEvents.isScspStepQuiet = switches.isMakingQuietStepsInChain && scsp->IsTickQuietToMain();
    chainEvents.lineBeforeTimer0 = scu->T0C - 1;
    master->chain.eventDeadline = cycles + uint32_t(room);
    return master->frt->Grant(cycles);
}

// A master block's exit inside the frame loop's chain found its deadline, the timer's count
// step, reached below the loop's next event, and the step is one the timer's grant does not
// cover (the exits count the ones it does, templates.S): the timer steps here, as the loop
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
        if (!cpu.chain.eventsInChain || cycles >= uint32_t(frameBudget)) return;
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
// step of the timer that its grant covers, counted as the chain's exits count it;
// its counts of instructions (HCNT, the V-blank, Timer 1 and SCSP countdowns, the timer's)
// only add up, so they are left for the loop to count once. The SCSP countdown that starts
// again here is set so that the loop's count of the chain's instructions leaves it where the
// step left it. Then the deadline moves on to the next event. False, with nothing made, for
// any other block end.
bool SaturnMachine::MakeQuietStepsInChain(uint32_t cycles) {
    ChainEvents& events = chainEvents;
    if (cycles >= events.other) return false;
    Sh2Processor& cpu = *master;
    Sh2FreeRunningTimer& timer = *cpu.frt;
    const bool isTimerStepDue = timer.IsStepDueAt(cycles);
    if (isTimerStepDue && cpu.chain.timerGrantedSteps == 0) return false;
    const uint32_t lead = cycles - advancedCycles;
    const bool isScspStepDue = cycles >= events.scspStep;
    if (isScspStepDue && !events.isScspStepQuiet) return false;
    Vdp2& video = *vdp2;
    if (cycles >= events.hblank) {
        uint32_t count = video.HCNT + lead;
        const bool isLineEnd = count >= cyclesPerLine;
        if (isLineEnd) count -= cyclesPerLine;
        if (count >= cyclesPerLine) return false;  // a block longer than a line
        const bool entersHBlank = count >= hblankStart && (isLineEnd || !(video.TVSTAT & Vdp2::kHBlank));
        if (entersHBlank && (!events.isHBlankQuiet || uint32_t(lineCount) == events.lineBeforeTimer0)) return false;
        if (isLineEnd) EndLine();
        // The next H-blank: this line's, or past the next line end when that one may be passed.
        uint32_t next = hblankStart - count;
        if (entersHBlank) {
            // EnterHBlank, with the request masked.
            ++lineCount;
            video.TVSTAT |= Vdp2::kHBlank;
            scu->MarkRequest(kScuHBlankIn);
        }
        if (count >= hblankStart) {
            const uint32_t toLineEnd = cyclesPerLine - count;
            if (video.VCNT + 2 == kIntbackLine) events.other = std::min(events.other, cycles + toLineEnd);
            next = toLineEnd + hblankStart;
        }
        events.hblank = std::min(cycles + next, events.other);
    }
    if (isTimerStepDue) timer.CountGrantedStep(cycles);
    if (isScspStepDue) {
        scsp->Tick();
        scspCountdown = int32_t(uint32_t(kScspStepInterval) + lead);
        events.scspStep = std::min(cycles + uint32_t(kScspStepInterval), events.other);
    }
    const uint32_t event = std::min({events.hblank, events.scspStep, events.other});
    cpu.chain.eventDeadline = event;
    cpu.chain.deadline = timer.NextStepOr(event);
    return true;
}

void SaturnMachine::AdvanceBlock(uint32_t elapsed, uint32_t lastBlock) {
    if (inDisplay) AdvanceDisplayPeriod(elapsed, lastBlock);
    if (scu->level2StartDelay != -1) scu->TickLevel2Delay();
    if (soundCpu->Enabled) RunSoundCpuSlice(elapsed >> 1);
    scspCountdown = WrappingSubtract(scspCountdown, elapsed);
    if (scspCountdown <= 0) {
        scsp->Tick();
        scspCountdown = kScspStepInterval;  // the overshoot is dropped
    }
}

// Lines, H-blank and the timers of the display period, after `elapsed` instructions of which
// the last block ran `lastBlock` (all of them when the blocks return; a chain's blocks are
// counted at once). At most one line ends per block, so a block longer than a line leaves
// HCNT past the line for the next block. Timer 1, armed again by Timer 0's match at this
// block's end, counts this block's instructions from there.
void SaturnMachine::AdvanceDisplayPeriod(uint32_t elapsed, uint32_t lastBlock) {
    Vdp2& video = *vdp2;
    video.HCNT += elapsed;
    vblankCountdown = WrappingSubtract(vblankCountdown, elapsed);
    if (video.HCNT >= cyclesPerLine) EndLine();
    uint32_t timer1Elapsed = elapsed;
    if (!(video.TVSTAT & Vdp2::kHBlank) && video.HCNT >= hblankStart) {
        // The count is compared after its increment, so a T0C of 0 never matches here.
        ++lineCount;
        if (uint32_t(lineCount) == scu->T0C && OnTimer0Match()) timer1Elapsed = lastBlock;
        EnterHBlank();
    }
    if (timer1Armed) {
        timer1Count = WrappingSubtract(timer1Count, timer1Elapsed);
        if (timer1Count <= 0) {
            scu->RequestInterrupt(kScuTimer1);
            timer1Armed = false;
            timer1Count = int32_t(scu->T1S);
        }
    }
    if (vblankCountdown <= 0) EnterVBlank();
}

// HCNT keeps what it ran past the line's end.
void SaturnMachine::EndLine() {
    PassLineEnd();
    if (vdp2->VCNT == kIntbackLine) smpc->ProcessPendingIntback();
}

// What a line end changes in the VDP2's counters, on both engines: the H-blank bit off, HCNT
// back by a line, the next line.
void SaturnMachine::PassLineEnd() {
    Vdp2& video = *vdp2;
    video.TVSTAT &= ~Vdp2::kHBlank;
    video.HCNT -= cyclesPerLine;
    video.VCNT += 2;
}

// The 68000's slice of the block, half the master's instructions; its result is not used.
// The sound CPU glue gave its core the memory map when power-on built it.
void SaturnMachine::RunSoundCpuSlice(uint32_t cycles) {
    soundCpu->Run(int32_t(cycles));
}

// True when it armed Timer 1 afresh.
bool SaturnMachine::OnTimer0Match() {
    scu->RequestInterrupt(kScuTimer0);
    const uint32_t mode = scu->T1MD;
    if (!(mode & kTimer1Enable)) return false;
    if (mode & kTimer1OnTimer0Line) {
        timer1Armed = true;
        timer1Prescale = timer1PrescaleReload;
        timer1Count = int32_t(scu->T1S);
        return true;
    }
    timer1Armed = false;
    timer1Prescale = -1;
    return false;
}

void SaturnMachine::EnterHBlank() {
    vdp2->TVSTAT |= Vdp2::kHBlank;
    scu->RequestInterrupt(kScuHBlankIn);
}

// The end of the display period: no line, H-blank or timer event follows in this frame.
void SaturnMachine::EnterVBlank() {
    vdp2->TVSTAT |= Vdp2::kVBlank;
    vblankCountdown = -1;
    scu->RequestInterrupt(kScuVBlankIn);
    inDisplay = false;
    smpc->ProcessPendingIntback();
}

void SaturnMachine::EndFrame() {
    Vdp2& video = *vdp2;
    video.TVSTAT &= ~(Vdp2::kHBlank | Vdp2::kVBlank);
    video.VCNT = 0;
    video.HCNT = 0;
    lineCount = 0;
    if (scu->T0C == 0) OnTimer0Match();
    // Either dimension: a new height alone (320 x 224 to 320 x 240) moves V-blank.
    if (video.height != displayHeight || video.width != displayWidth) Retime(video.width, video.height);
    ApplyPostedGameSettings();
    fieldFlag = false;
    vblankCountdown = int32_t(vblankCycles);
    scu->RequestInterrupt(kScuVBlankOut);
    inDisplay = true;
    if (cdBlock) cdBlock->ReportStatus();
    video.UpdateLineWindows();
    FlushBackupFiles();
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
    Retime(displayWidth, displayHeight);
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

// The interpreted frame's own countdowns: the level-2 DMA delay and the 68000, the SCSP.
struct SaturnMachine::InterpretedCountdowns {
    int32_t sound = kInterpretedSoundStart;
    int32_t scsp = kInterpretedScspStart;
};

// The interpreted frame runs its steps in batches: from the countdowns it finds how many steps
// from now only count (no sound step, H-blank, V-blank or Timer 1 request that does
// something), runs that many instructions in a row, and then counts them all at once. A line
// end, which only moves the VDP2's counters on, is made inside the batch at its step, and so
// are an H-blank whose requests are masked and the SCSP's steps while nothing outside the chip
// can see them. A step that changes what the batch was counted from (a write to the SCU or the
// VDP2 registers, the slave or the sound CPU switched, a clock change) ends it: that step's
// own counting is done as any event step's, and the next batch is counted afresh.
int SaturnMachine::RunFrameInterpreted() {
    runFlag = true;
    scu->StartFrame();
    stepsLeft = frameBudget - 1;
    InterpretedCountdowns countdowns;
    for (int32_t step = 0; step < frameBudget;) {
        const bool isSoundInBatch = soundCpu->Enabled != 0;
        // With the 68000 every step of a batch is one of its own, which a line end or an SCSP
        // step would hardly slow; without it the batch runs plain runs, which they need not cut.
        const bool passesScspSteps = !isSoundInBatch && scsp->IsTickQuietToMain();
        const int64_t quiet =
            QuietInterpretedSteps(countdowns, int64_t(frameBudget) - step, !isSoundInBatch, passesScspSteps);
        if (quiet > 0) {
            isBatchCut = false;
            const bool isCountingLines = vblankCountdown >= 0;
            const int32_t timer1Reload = int32_t(scu->T1S);
            const int32_t done =
                RunQuietSteps(int32_t(quiet), isCountingLines, isSoundInBatch, passesScspSteps, countdowns);
            CountQuietSteps(countdowns, done, isCountingLines, timer1Reload, isSoundInBatch);
            step += done;
            if (done == quiet) continue;
            if (isSoundStepDone) {
                // The step's 68000 step cut the batch: the rest of its counting.
                FinishLineStep(countdowns);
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
        FinishInterpretedStep(countdowns);
        ++step;
    }
    masterInstructions += uint64_t(std::max(frameBudget, 0));
    master->SettleTimer();
    EndFrame();
    return 0;
}

// The steps from now on whose counting does nothing but count; 0 when the next one does more.
// Timer 1's prescaler runs out every few steps, but while its request is masked and already
// pending a request changes nothing, so only a count that reaches 0 with the request open ends
// the quiet steps. With `passesLineEvents` the line ends and H-blanks that QuietLineSteps
// lets through, and with `passesScspSteps` the SCSP's steps, which then reach nothing but the
// chip (Scsp::IsTickQuietToMain) while the 68000 is off, are made inside the batch.
int64_t SaturnMachine::QuietInterpretedSteps(const InterpretedCountdowns& countdowns, int64_t frameLeft,
                                             bool passesLineEvents, bool passesScspSteps) const {
    if (!switches.isBatchingSteps) return 0;
    int64_t quiet = frameLeft;
    if (!passesScspSteps) quiet = std::min<int64_t>(quiet, uint32_t(countdowns.scsp));
    // A delivery arms the level-2 delay while level 2 is enabled. The 68000's steps run inside
    // the batch.
    if (scu->level2StartDelay != -1 || (scu->dma[2].enable & kDmaLevelEnable))
        quiet = std::min<int64_t>(quiet, uint32_t(countdowns.sound));
    if (vblankCountdown >= 0) {
        quiet = std::min<int64_t>(quiet, QuietLineSteps(passesLineEvents));
        quiet = std::min<int64_t>(quiet, vblankCountdown);
        const uint32_t timer1Bit = 1u << kScuTimer1;
        const bool isTimer1Idle = (scu->IMS & timer1Bit) && (scu->InterruptStatus() & timer1Bit);
        if (!isTimer1Idle) {
            const int64_t period = int64_t(uint32_t(timer1PrescaleReload)) + 1;
            quiet = std::min<int64_t>(quiet, uint32_t(timer1Prescale) + int64_t(uint32_t(timer1Count)) * period);
        }
    }
    return quiet;
}

// The steps before the next one whose line timing the batch cannot make itself. A line end
// changes only what HCNT, VCNT and TVSTAT's H-blank bit read, and an H-blank whose requests
// are masked (H-blank-In, and Timer 0 at the H-blank whose count meets T0C, or a match
// that arms or disarms no Timer 1) only what the VDP2's and the SCU's registers read; the
// batch's steps read those as they come, so the batch makes them at their steps
// (MakeLineEvents). Only with `passesLineEvents` (else the next line end or H-blank bounds
// the batch), and while each line end and H-blank comes alone in its step.
int64_t SaturnMachine::QuietLineSteps(bool passesLineEvents) const {
    const uint32_t count = vdp2->HCNT;
    const uint32_t next = count + 1;
    const int64_t toLineEnd = uint32_t(cyclesPerLine - next);
    const int64_t toHBlank = uint32_t(hblankStart - next);
    if (!passesLineEvents || count >= cyclesPerLine || hblankStart == 0 || hblankStart >= cyclesPerLine)
        return std::min(toLineEnd, toHBlank);
    const int64_t toFirstHBlank = count < hblankStart ? toHBlank : toLineEnd + hblankStart;
    if (!(scu->IMS & (1u << kScuHBlankIn))) return toFirstHBlank;
    const bool isMatchQuiet = (scu->IMS & (1u << kScuTimer0)) && !(scu->T1MD & kTimer1Enable);
    const uint32_t lines = uint32_t(lineCount);
    if (isMatchQuiet || scu->T0C < lines) return INT64_MAX;
    return toFirstHBlank + int64_t(scu->T0C - lines) * cyclesPerLine;
}

// The line ends and H-blanks that `steps` more steps from HCNT's count pass, each made with
// HCNT at its step, and HCNT moved on by them. Only the ones QuietLineSteps lets a batch make
// are reached.
void SaturnMachine::MakeLineEvents(uint32_t steps) {
    Vdp2& video = *vdp2;
    while (steps > 0) {
        const uint32_t count = video.HCNT;
        const uint32_t toEvent = count < hblankStart ? hblankStart - count : cyclesPerLine - count;
        if (steps < toEvent) {
            video.HCNT = count + steps;
            return;
        }
        steps -= toEvent;
        video.HCNT = count + toEvent;
        if (video.HCNT == hblankStart) MakeInterpretedHBlank();
        else PassLineEnd();
    }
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
int32_t SaturnMachine::RunQuietStepsOf(int32_t count, bool isCountingLines, bool passesScspSteps,
                                       InterpretedCountdowns& countdowns) {
    int32_t& sound = countdowns.sound;
    Sh2Processor& first = *master;
    Sh2Processor* second = kWithSlave ? slave.get() : nullptr;
    // HCNT moves on after each step or run of steps, before any step that may read it, with
    // the line ends and H-blanks the batch passes (QuietLineSteps) made as they are reached.
    uint32_t& hcnt = vdp2->HCNT;
    const uint32_t lineStep = isCountingLines ? 1 : 0;
    const bool mayPassLineEvents = isCountingLines && hcnt < cyclesPerLine;
    const auto nextLineEvent = [&] { return hcnt < hblankStart ? hblankStart : cyclesPerLine; };
    uint32_t lineEvent = nextLineEvent();  // HCNT's count at the next line end or H-blank
    const auto countLines = [&](int32_t steps) {
        if (!kWithSound && mayPassLineEvents && hcnt + uint32_t(steps) >= lineEvent) {
            MakeLineEvents(uint32_t(steps));
            lineEvent = nextLineEvent();
        } else {
            hcnt += lineStep * uint32_t(steps);
        }
    };
    int32_t done = 0;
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
                stepsLeft -= apart;
                done += apart;
                if (done == count) break;
            }
        }
        if constexpr (!kWithSound) {
            int32_t plain = 0;
            if constexpr (!kWithSlave) plain = int32_t(first.RunPlainSteps(count - done));
            else plain = int32_t(second->RunPlainStepPairs(first, count - done, isSlaveAhead));
            countLines(plain);
            stepsLeft -= plain;
            done += plain;
            if (done == count) break;
        }
        if (!kWithSound && passesScspSteps) {
            CountScspSteps(countdowns.scsp, done - scspCounted);
            scspCounted = done;
        }
        if (kWithSlave && !isSlaveAhead) second->StepSlave();
        first.StepMaster();
        if (!kWithSound && passesScspSteps && !scsp->IsTickQuietToMain()) isBatchCut = true;
        if (isBatchCut) break;
        if constexpr (kWithSound) {
            if (sound <= 0) {
                soundCpu->Step();
                sound = kInterpretedSoundReload;
                if (isBatchCut) {
                    isSoundStepDone = true;
                    break;
                }
            } else {
                --sound;
            }
        }
        countLines(1);
        --stepsLeft;
        ++done;
    }
    CountScspSteps(countdowns.scsp, done - scspCounted);
    if constexpr (kWithSlave) slaveInstructions += uint64_t(done) + (done < count ? 1 : 0);
    return done;
}

int32_t SaturnMachine::RunQuietSteps(int32_t count, bool isCountingLines, bool withSound, bool passesScspSteps,
                                     InterpretedCountdowns& countdowns) {
    isSoundStepDone = false;
    if (slaveEnabled) {
        return withSound ? RunQuietStepsOf<true, true>(count, isCountingLines, passesScspSteps, countdowns)
                         : RunQuietStepsOf<true, false>(count, isCountingLines, passesScspSteps, countdowns);
    }
    return withSound ? RunQuietStepsOf<false, true>(count, isCountingLines, passesScspSteps, countdowns)
                     : RunQuietStepsOf<false, false>(count, isCountingLines, passesScspSteps, countdowns);
}

// The SCSP's countdown moved on by `steps` steps, with the chip's steps among them made.
void SaturnMachine::CountScspSteps(int32_t& countdown, int32_t steps) {
    for (uint64_t chipSteps = CountDownBy(countdown, uint64_t(steps), kInterpretedScspReload); chipSteps > 0; --chipSteps)
        scsp->Tick();
}

// The counting of `steps` quiet steps at once (HCNT and the SCSP's countdown have been moved
// on in the batch, and the sound countdown too when the 68000's steps ran in it). A clock
// change in the step that cut the batch has ended the line counting (V-blank countdown -1).
void SaturnMachine::CountQuietSteps(InterpretedCountdowns& countdowns, int32_t steps, bool isCountingLines,
                                    int32_t timer1Reload, bool isSoundCounted) {
    if (!isSoundCounted) CountDownBy(countdowns.sound, uint64_t(steps), kInterpretedSoundReload);
    if (!isCountingLines) return;
    if (vblankCountdown >= 0) vblankCountdown -= steps;
    const uint64_t prescalerRunOuts = CountDownBy(timer1Prescale, uint64_t(steps), timer1PrescaleReload);
    CountDownBy(timer1Count, prescalerRunOuts, timer1Reload);
}

// One step's counting after its instructions: the sound countdown (the level-2 DMA delay and
// the 68000), then the SCSP countdown and the line timing.
void SaturnMachine::FinishInterpretedStep(InterpretedCountdowns& countdowns) {
    if (countdowns.sound <= 0) {
        if (scu->level2StartDelay != -1) scu->TickLevel2Delay();
        if (soundCpu->Enabled) soundCpu->Step();
        countdowns.sound = kInterpretedSoundReload;
    } else {
        --countdowns.sound;
    }
    FinishLineStep(countdowns);
}

void SaturnMachine::FinishLineStep(InterpretedCountdowns& countdowns) {
    if (countdowns.scsp <= 0) {
        scsp->Tick();
        countdowns.scsp = kInterpretedScspReload;
    } else {
        --countdowns.scsp;
    }
    if (vblankCountdown >= 0) {
        // Most instructions only count: no line end, H-blank, V-blank or Timer 1 step.
        Vdp2& video = *vdp2;
        const uint32_t count = video.HCNT + 1;
        if (count != cyclesPerLine && count != hblankStart && vblankCountdown != 0 && timer1Prescale != 0) {
            video.HCNT = count;
            timer1Prescale = WrappingSubtract(timer1Prescale, 1);
            --vblankCountdown;
        } else {
            AdvanceLineByInstruction();
        }
    }
    --stepsLeft;
}

// An H-blank of the interpreted frame, which also turns the odd/even field over.
void SaturnMachine::MakeInterpretedHBlank() {
    EnterHBlank();
    // Here the count is compared before its increment, so a T0C of 0 matches the first
    // H-blank of the frame.
    if (uint32_t(lineCount++) == scu->T0C) OnTimer0Match();
    fieldFlag = !fieldFlag;
    if (fieldFlag) vdp2->TVSTAT &= ~Vdp2::kOddField;
    else vdp2->TVSTAT |= Vdp2::kOddField;
}

// The interpreted frame's line timing, one instruction at a time.
void SaturnMachine::AdvanceLineByInstruction() {
    Vdp2& video = *vdp2;
    video.HCNT += 1;
    if (video.HCNT == cyclesPerLine) PassLineEnd();
    if (video.HCNT == hblankStart) MakeInterpretedHBlank();
    if (vblankCountdown == 0) EnterVBlank();
    // Timer 1 counts by its prescaler whether or not it is armed; a disarmed prescaler (-1)
    // counts down from there.
    if (timer1Prescale != 0) {
        timer1Prescale = WrappingSubtract(timer1Prescale, 1);
    } else {
        const int32_t before = timer1Count;
        timer1Count = WrappingSubtract(timer1Count, 1);
        if (before == 0) {
            scu->RequestInterrupt(kScuTimer1);
            timer1Count = int32_t(scu->T1S);
        }
        timer1Prescale = timer1PrescaleReload;
    }
    vblankCountdown = WrappingSubtract(vblankCountdown, 1);
}
