#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "bus/memory_block.h"
#include "bus/signal.h"
#include "sh2/dma_controller.h"
#include "sh2/division_unit.h"
#include "sh2/free_running_timer.h"
#include "sh2/interrupt_controller.h"
#include "sh2/interrupt_queue.h"
#include "sh2/opcode_table.h"
#include "sh2/sh2_registers.h"
#include "sh2/watchdog.h"

class SystemBus;
class Sh2Recompiler;
struct DecodedRunCache;

// One SH-2 CPU of the console, master or slave. It is the one place where every data access
// of the CPU is routed: the interpreter's handlers, the memory routines of generated code,
// interrupt entry and its own DMA controller all read and write through Read and Write. It
// owns the on-chip modules and the 4 KB block that backs the rest of the on-chip register
// area (0xFFFFF000-0xFFFFFFFF). It is its CPU's register file (the Sh2Registers that
// generated code works on and the interpreter steps) and holds its one list of pending
// interrupt requests, so either engine can run it.
//
// Routing of Read and Write, tested in this order:
//   1. work RAM high pages: straight to the bus's work RAM high (a write clears the block
//      lookups of the bytes written)
//   2. every address whose top byte is not 0xFF: SystemBus::Read / SystemBus::Write
//   3. 0xFF000000 up, by the low 16 bits (so the windows repeat in every 64 KB page):
//      0xFE10-0xFE19 free-running timer, 0xFE71-0xFE72 and 0xFF80-0xFFB0 DMA controller,
//      0xFF00-0xFF3F division unit; the module gets the whole address
//   4. the watchdog by the whole address: writes of 0xFFFFFE80 and 0xFFFFFE82, reads of
//      0xFFFFFE80, 0xFFFFFE81 and 0xFFFFFE83
//   5. 0xFFFFF000-0xFFFFFFFF: the on-chip block at address & 0xFFF, big-endian; SSR
//      (offset 0xE04) always reads 0x84
//   6. any other address from 0xFF000000 up: writes ignored, reads 0
// Instruction fetch does not come here: the interpreter fetches through the bus's fetch
// window of PC's page (SystemBus::FetchWindowAt), or SystemBus::FetchWord where the page has
// none, and the recompiler through its word-read routine.
//
// On-chip registers kept in the block that modules read (word access):
//   0xFFFFFE60 IPRB   bits 11-8 free-running timer level
//   0xFFFFFE66 VCRC   bits 14-8 input-capture vector, bits 6-0 compare-match vector
//   0xFFFFFE68 VCRD   bits 14-8 timer-overflow vector
//   0xFFFFFEE2 IPRA   bits 15-12 division-unit level, bits 11-8 DMA controller level
// Which engine runs a CPU. Both work on the same registers and the same pending list; they
// differ where each engine has its own rule: the recompiled engine's power-on leaves SR 0
// where the interpreter's sets T and S, and a request is sorted in at once for generated
// code (whose pending field mirrors the list) or merged in for the interpreter's test.
enum class Sh2Engine : uint8_t { Interpreter, Recompiler };

inline constexpr uint32_t kDefaultSlaveStack = 0x06001000;

class Sh2Processor : public Sh2Registers {
public:
    static constexpr uint32_t kOnChipSize = 0x1000;

    // `bus` must outlive the processor. The on-chip block starts zeroed except the serial
    // interface registers, which hold their reset values. The recompiled engine runs it once a
    // recompiler is attached (Sh2Recompiler::Attach). With `isFastPathOn` false, every step of
    // the interpreter takes its slow path (the differential tests compare the two).
    explicit Sh2Processor(SystemBus* bus, bool isFastPathOn = true);
    virtual ~Sh2Processor();

    Sh2Processor(const Sh2Processor&) = delete;
    Sh2Processor& operator=(const Sh2Processor&) = delete;

    // A data access of size 0 byte, 1 word or 2 long; the result is zero-extended.
    uint32_t Read(uint32_t address, int size);
    // The value is truncated to the size.
    void Write(uint32_t address, uint32_t value, int size);
    // A big-endian store into the on-chip block at `offset` (0-0xFFF).
    void WriteOnChip(uint32_t offset, uint32_t value, int size);

    // Power-on: R0-R14, GBR, VBR, MACH, MACL, PR = 0, SR = 0x0F (0 on the recompiled
    // engine), PC and R15 from the vectors at 0 and 4; the count and the pending field 0, the
    // interpreter's state cleared, the slave mark cleared, the pending list emptied.
    void PowerOnReset();
    // The slave's start: VBR = 0x06000400, PC from the master's VBR + 0x250, R15 =
    // slaveInitialStack, the other registers 0, the slave mark set, the list emptied.
    void ResetSlave(uint32_t masterVbr);
    // The slave's start at SSHON: ResetSlave, with the count level with the master's in the
    // current frame. Asked by a store of the slave itself, the start is held until that store's
    // step (interpreter) or block (recompiler) has ended and lands there (LandHeldStart), so no
    // rest of the code that asked runs on the started registers or moves PC off the entry.
    void StartSlave(uint32_t masterVbr, uint32_t masterCycles);
    // Makes the start StartSlave held, if any: the slave's slow step does it before its
    // instruction, and the frame loop after each of the slave's blocks.
    void LandHeldStart() {
        if (__builtin_expect(heldStart.isHeld, 0)) LandStart();
    }
    // Starts a program loaded into memory: SR = 0x0F, PC = address, the list emptied, the
    // CPU no longer asleep; every other register keeps its value.
    void ResetToAddress(uint32_t address);

    // A request (vector, level) by the rule of the engine that runs this CPU: the recompiled
    // engine's QueueInterrupt, or the interpreter's Sh2InterruptController::Request.
    void RequestInterrupt(uint8_t vector, uint8_t level);
    // The recompiled engine's rule: appends, merges neighbours, sorts and updates the pending
    // field (the first request's level times 16, 0 while the list is empty).
    void QueueInterrupt(uint8_t vector, uint8_t level);
    // Empties the list (and the pending field that mirrors it).
    void ClearPendingInterrupts();

    // The interpreter (interpreter.cpp): one instruction of the master, which tests for
    // interrupts first, or of the slave, which takes none. A step runs the instruction alone
    // while the event countdown lasts, and takes the slow path (the interrupt test and its
    // hold-off, the timer's event, a stop) when it runs out (see interpreter.cpp).
    void StepMaster();
    void StepSlave();
    // Runs up to `count` steps, each what StepMaster's (or, while the timer's status flags are
    // all clear, StepSlave's) fast path would do, for as long as each is a plain one: its
    // word inside the fetch window, an instruction with no delay slot that touches registers,
    // work RAM high in place or reads the window's memory (see interpreter_plain_steps.cpp).
    // Returns the steps run; the step after them is left to StepMaster or StepSlave.
    int64_t RunPlainSteps(int64_t count);
    // Up to `count` pairs of steps, this CPU's (the slave's, StepSlave's) and then `second`'s
    // (the master's), each plain, as RunPlainSteps. Returns the pairs run;
    // `isFirstAhead` tells whether this CPU has also run its step of the next pair.
    int64_t RunPlainStepPairs(Sh2Processor& second, int64_t count, bool& isFirstAhead);
    // `count` steps of the master, as many calls of StepMaster would run, in plain runs where
    // they can be.
    void RunMasterSteps(uint64_t count);
    // The timer's ticks of `steps` steps of StepSlave's whose ticks were not counted (its
    // flags set, they were run by RunPlainSteps): as many calls of CountTowardsTimerTick.
    void CountTowardsTimerTicks(uint64_t steps);
    // Cuts the countdown short, so that the next step takes the slow path: called by whatever
    // makes that step's checks matter (a request, a new interrupt mask, a timer write, a stop).
    void EndFastRun() {
        stepBase = StepIndex();
        eventCountdown = 0;
    }
    // A delayed branch to `target`: the next step runs the slot, then moves PC there. A fast
    // step finds the slot by its fetch, which fails at the mark this leaves (fetchLimit 0).
    void StartDelaySlot(uint32_t target) {
        delayTarget = target;
        delayCount = 1;
        fetchLimit = 0;
    }
    // The handler of the slot's mark, the word past the 65,536 (kSh2DelaySlotMark).
    static void RunMarkedDelaySlot(Sh2Processor* cpu, uint32_t);
    // The next step runs with no interrupt test.
    void HoldOffInterrupts() {
        holdOff = 1;
        holdOffStep = StepIndex() + 1;
    }
    // Brings the timer up to date with the steps run (between steps): the interpreted master's,
    // whose fast path leaves it behind, and the steps a recompiled chain counted against its
    // grant (Sh2FreeRunningTimer::SettleSteps). The program's own accesses to the timer catch
    // it up, so only a look from outside, at the end of a frame or in a test, needs this.
    void SettleTimer();
    // A request was queued: the master tests at its next step, whatever it refused before.
    void OnInterruptRequested() {
        refusedMask = kNoRefusal;
        EndFastRun();
    }
    // Traces the address, word and mnemonic text of the instruction at `address`.
    void TraceInstruction(uint32_t address);

    // The requests waiting for this CPU's interrupt test, kept by its engine's rule (the
    // register file's `pending` field mirrors it for generated code).
    PendingInterruptList pendingList;
    Sh2Engine engine = Sh2Engine::Interpreter;
    bool IsFastPathOn() const { return isFastPathOn; }
    // The R15 that a slave start loads. The CD reader thread writes it (SetSlaveInitialStack),
    // the main thread reads it at the next slave start.
    std::atomic<uint32_t> slaveInitialStack{kDefaultSlaveStack};
    // Sets slaveInitialStack to the big-endian long at `bytes` (offset 0xEC of a disc's boot
    // header), or to 0x06001000 when that long is 0.
    void SetSlaveInitialStack(const uint8_t* bytes);
    // Where the on-chip modules' interrupt requests (vector, level) go, connected at power-on;
    // an unconnected line drops them:
    //   moduleInterrupt   the DMA controller's and the division unit's (the machine sends both
    //                     CPUs' to the master)
    //   captureInterrupt  the timer's input capture (this CPU)
    //   timerInterrupt    the timer's overflow and compares on the recompiled clock (this
    //                     CPU, by the recompiled engine's rule)
    Signal<uint8_t, uint8_t> moduleInterrupt;
    Signal<uint8_t, uint8_t> captureInterrupt;
    Signal<uint8_t, uint8_t> timerInterrupt;
    // Raised by a recompiled block whose exit finds cycles at or past the deadline but below
    // a non-zero chain.eventDeadline, where the exit does not move the deadline on itself (a
    // timer step the grant covers; see templates.S), before it returns: a receiver that moved the
    // deadline on sets the flag, and the block runs on.
    Signal<bool&> deadlineReached;
    // Raised by the recompiler when it meets an invalid word in this CPU's code (the machine
    // stops the slave at once).
    Signal<> invalidWordMet;
    // Raised by the debug translator's blocks after each instruction of this CPU (the machine's
    // debugger hook).
    Signal<Sh2Processor&> debuggerStep;

    std::string name;  // "Master" or "Slave"
    bool isSlave = false;
    SystemBus* bus;
    Sh2Recompiler* recompiler = nullptr;  // the recompiler that runs this CPU, once attached
    // The on-chip modules, built with the processor.
    std::unique_ptr<Sh2DmaController> dmac;
    std::unique_ptr<Sh2InterruptController> intc;  // the interpreter's interrupt test
    std::unique_ptr<Sh2FreeRunningTimer> frt;
    std::unique_ptr<Sh2DivisionUnit> divu;
    std::unique_ptr<Sh2Watchdog> wdt;
    std::unique_ptr<MemoryBlock> onChip;

    // Set while a store of this CPU is in a device of the bus, with whatever the store sets off
    // there (an SCU DMA among them): a start it asks of this CPU is then held.
    bool isStoringOnBus = false;
    // A start asked by this CPU's own store, not yet made.
    struct HeldStart {
        bool isHeld = false;
        uint32_t masterVbr = 0;
        uint32_t masterCycles = 0;
    };
    HeldStart heldStart;

    // The interpreter's state.
    uint32_t delayTarget = 0;  // branch target waiting for its delay slot
    int32_t delayCount = 0;    // 1 while the next instruction is a delayed branch's slot
    uint32_t stopped = 0;      // 1 after an invalid instruction word
    uint32_t sleeping = 0;     // 1 while PC is on the SLEEP just run (interrupts return past it)
    int32_t holdOff = 0;       // instructions for which the interrupt test is skipped
    // Instructions until the next interpreted timer tick. The master's fast steps do not
    // count it down, nor tick its timer: SettleTimer does that for them.
    static constexpr int32_t kTimerTickInterval = 4;
    int32_t frtCountdown = kTimerTickInterval;
    bool timerLags = false;  // the master's step armed the countdown, so its timer may lag
    // Steps the fast path may still run; the step that takes it below 0 runs the slow path.
    int32_t eventCountdown = 0;
    // Steps are numbered from the last reset: StepIndex() is the number of the step running,
    // or of the last one between steps.
    uint64_t stepBase = 0;
    uint64_t timerSteps = 0;      // the master's timer has been ticked up to this step
    uint64_t timerEventStep = 0;  // the step whose tick brings its next event
    uint64_t holdOffStep = 0;     // the step that holdOff holds off
    // The interrupt mask under which the master's test last refused the first request, while
    // no request came since: the same test under the same mask is refused again, so the fast
    // path may run on. kNoRefusal when the next test may take one.
    static constexpr uint32_t kNoRefusal = 0xFFFFFFFF;
    uint32_t refusedMask = kNoRefusal;
    // The PCs the debugger hook saw before the current one, oldest first, at most
    // kSh2PcHistoryLength (sh2/debugger.h); the hook prints them when a break begins.
    std::deque<uint32_t> pcHistory;
    std::unique_ptr<Sh2OpcodeEntry[]> decode;  // the interpreter's record of each word
    // The plain runs' decoded instructions (sh2/decoded_runs.h), made at the first plain run.
    std::unique_ptr<DecodedRunCache> decodedRuns;

private:
    const bool isFastPathOn;
    enum class OnChipModule { None, Timer, Dma, Division };
    static OnChipModule ModuleAt(uint32_t address);
    void ClearInterpreterState();
    void LandStart();
    void StepMasterSlow();
    void StepSlaveSlow();
    void ExecuteInstruction();
    void ExecuteOnSlowPath();
    void RunDelaySlot();
    uint32_t FetchStep();
    uint32_t FetchOffTheWindow();
    void CountTowardsTimerTick();
    uint64_t StepIndex() const { return stepBase - uint64_t(int64_t(eventCountdown)); }
    void ArmCountdown(int64_t run);
    void SettleTimerTo(uint64_t step);
    void SettleTimerBeforeAccess();
    void SettleTimerAfterWrite();
    void FindTimerEvent();
    bool IsInterruptTestDue() const;
    bool IsPlainAccess(uint32_t address, int size, bool isStore) const;
    struct PlainRun;
    template <bool kPair>
    static int64_t RunPlainStepsOf(Sh2Processor* first, Sh2Processor* second, int64_t count, bool* isFirstAhead);
    uint32_t FetchInstruction();
    uint32_t FetchThroughBus();

    // The bus's fetch window of the page PC was last fetched from (SystemBus::FetchWindowAt):
    // a fetch at PC reads it in place while PC - fetchBase < fetchLimit, the window's length
    // less 1, so that both bytes of the word lie inside.
    const uint8_t* fetchHost = nullptr;
    uint32_t fetchBase = 0;
    uint32_t fetchLimit = 0;
    uint32_t windowLimit = 0;  // the window's own limit, while a slot's mark zeroes fetchLimit
};

// The fast path of the interpreter's step, inline where the frame loop calls it.

// A fetch reads the window of the page PC is in; on leaving it the bus gives the next one.
inline uint32_t Sh2Processor::FetchInstruction() {
    const uint32_t offset = PC - fetchBase;
    if (__builtin_expect(offset < fetchLimit, 1)) return ReadBigEndian16(fetchHost + offset);
    return FetchThroughBus();
}

// The fast step's fetch gives the slot's mark in place of the slot's word.
inline uint32_t Sh2Processor::FetchStep() {
    const uint32_t offset = PC - fetchBase;
    if (__builtin_expect(offset < fetchLimit, 1)) return ReadBigEndian16(fetchHost + offset);
    return FetchOffTheWindow();
}

inline void Sh2Processor::ExecuteInstruction() {
    const uint32_t op = FetchStep();
    gSh2HandlerOf[op](this, op);
}

// The interpreted clock of the free-running timer: one tick every fourth instruction.
inline void Sh2Processor::CountTowardsTimerTick() {
    if (--frtCountdown > 0) return;
    frt->Tick();
    frtCountdown = kTimerTickInterval;
}

inline void Sh2Processor::StepMaster() {
    if (__builtin_expect(--eventCountdown < 0, 0)) StepMasterSlow();
    else ExecuteInstruction();
}

// The slave takes no interrupts here, and its timer runs only while a status flag is set.
inline void Sh2Processor::StepSlave() {
    if (__builtin_expect(--eventCountdown < 0, 0)) {
        StepSlaveSlow();
        return;
    }
    ExecuteInstruction();
    if (frt->FTCSR != 0) CountTowardsTimerTick();
}

// Wires the MINIT and SINIT pages of `bus` to the timers' input capture: a MINIT write
// signals the slave's timer, a SINIT write the master's. Either processor may be null (a
// rig with one CPU); its page then signals nothing.
void ConnectInputCaptureLines(SystemBus& bus, Sh2Processor* master, Sh2Processor* slave);


