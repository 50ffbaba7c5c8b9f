#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "bus/system_bus.h"
#include "sh2/disassembler.h"
#include "sh2/sh2_processor.h"
#include "sh2_encoder.h"
#include "tests/xorshift.h"

namespace {

constexpr uint32_t kCode = 0x06001000;
constexpr uint32_t kVectorBase = 0x06000000;
constexpr uint32_t kHandler = 0x06000800;
constexpr uint32_t kStack = 0x06004000;
constexpr uint8_t kVector = 0x40;

// A master and a slave on one bus, with code in work RAM high and a vector table at
// kVectorBase whose entry kVector points at kHandler (a run of NOPs).
class InterpreterTest : public ::testing::Test {
protected:
    InterpreterTest() {
        ConnectInputCaptureLines(*bus, master.get(), slave.get());
        for (Sh2Processor* cpu : {master.get(), slave.get()}) {
            cpu->PC = kCode;
            cpu->SR = 0;
            cpu->VBR = kVectorBase;
            cpu->R[15] = kStack;
        }
        bus->WriteWorkRamHigh((kVectorBase + kVector * 4) & 0xFFFFF, kHandler, kSizeLong);
        Code(kHandler, {enc::Nop(), enc::Nop(), enc::Nop(), enc::Nop()});
    }

    void Code(uint32_t address, std::initializer_list<uint16_t> words) {
        for (uint16_t word : words) {
            bus->WriteWorkRamHigh(address & 0xFFFFF, word, kSizeWord);
            address += 2;
        }
    }
    uint32_t Long(uint32_t address) { return bus->ReadWorkRamHigh(address & 0xFFFFF, kSizeLong); }
    void StepMaster(int count) {
        for (int i = 0; i < count; ++i) master->StepMaster();
    }

    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    std::unique_ptr<Sh2Processor> master = std::make_unique<Sh2Processor>(bus.get());
    std::unique_ptr<Sh2Processor> slave = std::make_unique<Sh2Processor>(bus.get());
};

TEST_F(InterpreterTest, DelaySlotRunsBeforeTheTargetWithNoInterruptBetween) {
    Code(kCode, {enc::Bra(0x10), enc::AddImmediate(1, 1), enc::AddImmediate(10, 1)});
    master->R[1] = 0;
    master->StepMaster();  // BRA
    master->intc->Request(kVector, 5);
    master->StepMaster();  // the slot; the request waits
    EXPECT_EQ(master->R[1], 1u);
    EXPECT_EQ(master->PC, kCode + 4 + 0x20);
    EXPECT_EQ(master->R[15], kStack);
    master->StepMaster();  // taken before the instruction at the target
    EXPECT_EQ(master->R[15], kStack - 8);
    EXPECT_EQ(Long(kStack - 8), kCode + 4 + 0x20);  // the interpreter pushes PC itself
    EXPECT_EQ(master->PC, kHandler + 2);
}

TEST_F(InterpreterTest, AcceptancePushesSrAndPcAndRaisesTheMask) {
    Code(kCode, {enc::Nop(), enc::Nop()});
    master->SR = 0x31;  // mask 3, T set
    master->intc->Request(kVector, 10);
    master->StepMaster();
    EXPECT_EQ(Long(kStack - 4), 0x31u);
    EXPECT_EQ(Long(kStack - 8), kCode);
    EXPECT_EQ(master->SR, 0xA1u);
    EXPECT_EQ(master->PC, kHandler + 2);
    EXPECT_TRUE(master->pendingList.IsEmpty());

    // A request at or below the mask waits in the list.
    master->intc->Request(kVector, 10);
    master->StepMaster();
    EXPECT_EQ(master->R[15], kStack - 8);
    EXPECT_EQ(master->pendingList.Count(), 1u);
}

// The NMI (level 31) is never masked: it is taken under mask 15, running or asleep, and sets
// the mask to 15.
TEST_F(InterpreterTest, TheNmiIsTakenUnderTheHighestMask) {
    struct Case {
        const char* what;
        uint16_t code;
        uint32_t sr;
        uint32_t returnAddress;
    } cases[] = {
        {"running", enc::Nop(), 0xF0, kCode},
        {"asleep", enc::Sleep(), 0xF3, kCode + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Code(kCode, {c.code, enc::Nop()});
        master->PC = kCode;
        master->SR = c.sr;
        master->R[15] = kStack;
        master->StepMaster();
        master->intc->Request(kVector, 31);
        master->PC = kCode;
        master->StepMaster();
        EXPECT_EQ(Long(kStack - 8), c.returnAddress);
        EXPECT_EQ(Long(kStack - 4), c.sr);
        EXPECT_EQ(InterruptMask(master->SR), 15u);
        EXPECT_EQ(master->PC, kHandler + 2);
        EXPECT_TRUE(master->pendingList.IsEmpty());
    }
}

TEST_F(InterpreterTest, LoweringTheMaskWithLdcTakesTheRequestOneInstructionLater) {
    Code(kCode, {enc::LdcSr(0), enc::AddImmediate(1, 2), enc::AddImmediate(1, 2)});
    master->SR = 0xF0;
    master->R[0] = 0;
    master->R[2] = 0;
    master->intc->Request(kVector, 7);
    master->StepMaster();  // LDC R0, SR: mask 0
    master->StepMaster();  // no test before this one
    EXPECT_EQ(master->R[2], 1u);
    EXPECT_EQ(master->R[15], kStack);
    master->StepMaster();
    EXPECT_EQ(master->R[15], kStack - 8);
    EXPECT_EQ(Long(kStack - 8), kCode + 4);
    EXPECT_EQ(master->R[2], 1u);
}

TEST_F(InterpreterTest, EverySystemRegisterTransferHoldsOffTheNextTest) {
    const uint16_t base[] = {0x400E, 0x401E, 0x402E, 0x4007, 0x4017, 0x4027, 0x400A, 0x401A,
                             0x402A, 0x4006, 0x4016, 0x4026, 0x0002, 0x0012, 0x0022, 0x4003,
                             0x4013, 0x4023, 0x000A, 0x001A, 0x002A, 0x4002, 0x4012, 0x4022};
    for (uint16_t word : base) {
        const uint16_t withR4 = uint16_t(word | 4 << 8);
        master->PC = kCode;
        master->R[4] = 0x06002000;
        master->holdOff = 0;
        Code(kCode, {withR4});
        master->StepMaster();
        EXPECT_EQ(master->holdOff, 1) << std::hex << withR4;
    }
}

TEST_F(InterpreterTest, SleepRepeatsUntilAnInterruptThenReturnsAfterIt) {
    Code(kCode, {enc::Sleep(), enc::Nop()});
    StepMaster(5);
    EXPECT_EQ(master->PC, kCode);
    EXPECT_EQ(master->sleeping, 1u);
    master->intc->Request(kVector, 1);
    master->StepMaster();
    EXPECT_EQ(Long(kStack - 8), kCode + 2);
    EXPECT_EQ(master->PC, kHandler + 2);
    EXPECT_EQ(master->sleeping, 0u);

    // Refused while sleeping, PC stays on SLEEP.
    master->PC = kCode;
    master->R[15] = kStack;
    master->SR = 0xF0;
    master->intc->Request(kVector, 2);
    StepMaster(3);
    EXPECT_EQ(master->PC, kCode);
    EXPECT_EQ(master->R[15], kStack);
}

// Only a CPU that is still on its SLEEP returns past it: once PC has left the SLEEP (a SLEEP
// in a delay slot, or a restart at another address), an interrupt returns to PC itself.
TEST_F(InterpreterTest, AnInterruptAfterPcLeftTheSleepReturnsToPc) {
    Code(kCode, {enc::Bra(0x10), enc::Sleep()});
    Code(kCode + 4 + 0x20, {enc::Nop()});
    StepMaster(2);  // BRA, then SLEEP in its slot
    EXPECT_EQ(master->PC, kCode + 4 + 0x20);
    master->intc->Request(kVector, 5);
    master->StepMaster();
    EXPECT_EQ(Long(kStack - 8), kCode + 4 + 0x20);

    Code(kCode, {enc::Sleep()});
    master->PC = kCode;
    master->R[15] = kStack;
    master->SR = 0;
    master->StepMaster();  // asleep
    master->ResetToAddress(kCode + 0x100);
    master->intc->Request(kVector, 5);
    master->StepMaster();
    EXPECT_EQ(Long(kStack - 8), kCode + 0x100);
}

TEST_F(InterpreterTest, InvalidWordStopsTheCpuWhereItIs) {
    Code(kCode, {0xFFFF, enc::Nop()});
    master->StepMaster();
    EXPECT_EQ(master->stopped, 1u);
    EXPECT_EQ(master->PC, kCode);
    StepMaster(2);  // the master keeps running the same word
    EXPECT_EQ(master->PC, kCode);

    slave->StepSlave();
    EXPECT_EQ(slave->stopped, 1u);
    Code(kCode, {enc::AddImmediate(1, 3)});
    slave->R[3] = 0;
    slave->StepSlave();  // stopped: nothing runs until a reset
    EXPECT_EQ(slave->R[3], 0u);
    EXPECT_EQ(slave->PC, kCode);
}

TEST_F(InterpreterTest, TheSlaveTakesNoInterrupts) {
    Code(kCode, {enc::Nop(), enc::Nop()});
    slave->intc->Request(kVector, 15);
    slave->StepSlave();
    slave->StepSlave();
    EXPECT_EQ(slave->PC, kCode + 4);
    EXPECT_EQ(slave->R[15], kStack);
}

TEST_F(InterpreterTest, TimerTicksEveryFourthInstructionOnTheSlaveOnlyWithAFlagSet) {
    Code(kCode, {enc::Nop(), enc::Nop(), enc::Nop(), enc::Nop(), enc::Nop(), enc::Nop(),
                 enc::Nop(), enc::Nop(), enc::Nop(), enc::Nop()});
    StepMaster(7);
    master->SettleTimer();  // the fast steps leave the master's timer behind
    EXPECT_EQ(master->frt->FRC, 0u);  // one tick of 4 instructions; a count needs 8
    master->StepMaster();
    master->SettleTimer();
    EXPECT_EQ(master->frt->FRC, 1u);

    for (int i = 0; i < 8; ++i) slave->StepSlave();
    EXPECT_EQ(slave->frt->FRC, 0u);
    slave->frt->FTCSR = Sh2FreeRunningTimer::kOcfa;
    slave->PC = kCode;
    for (int i = 0; i < 8; ++i) slave->StepSlave();
    EXPECT_EQ(slave->frt->FRC, 1u);
}

TEST_F(InterpreterTest, RteRestoresPcAndMaskedSrBeforeItsSlot) {
    Code(kCode, {enc::Rte(), enc::Movt(5)});
    bus->WriteWorkRamHigh((kStack - 8) & 0xFFFFF, 0x06000200, kSizeLong);
    bus->WriteWorkRamHigh((kStack - 4) & 0xFFFFF, 0xFFFFFFFF, kSizeLong);
    master->R[15] = kStack - 8;
    StepMaster(2);
    EXPECT_EQ(master->SR, 0x3F3u);
    EXPECT_EQ(master->R[5], 1u);  // the slot sees the restored T
    EXPECT_EQ(master->R[15], kStack);
    EXPECT_EQ(master->PC, 0x06000200u);
}

TEST_F(InterpreterTest, MacWithSaturationKeepsMachAndMacLKeepsAnExact7FFF) {
    bus->WriteWorkRamHigh(0x2000, 0x0001, kSizeWord);
    bus->WriteWorkRamHigh(0x2004, 0x00000001, kSizeLong);
    bus->WriteWorkRamHigh(0x2008, 0x00000001, kSizeLong);
    Code(kCode, {enc::MacW(1, 2), enc::MacL(3, 4)});
    master->SR = 0x2;  // S
    master->R[1] = master->R[2] = 0x06002000;
    master->R[3] = 0x06002004;
    master->R[4] = 0x06002008;
    master->MACH = 0x12340000;
    master->MACL = 0x7FFFFFFF;
    master->StepMaster();
    EXPECT_EQ(master->MACL, 0x7FFFFFFFu);
    EXPECT_EQ(master->MACH, 0x12340000u);
    EXPECT_EQ(master->R[1], 0x06002002u);
    EXPECT_EQ(master->R[2], 0x06002002u);

    master->MACH = 0x00007FFF;
    master->MACL = 0xFFFFFFFE;
    master->StepMaster();
    EXPECT_EQ(master->MACH, 0x00007FFFu);
    EXPECT_EQ(master->MACL, 0xFFFFFFFFu);
}

// The operand and target rules that the recompiler's templates must match.
TEST_F(InterpreterTest, ImmediatesAndBranchTargetsOfSingleInstructions) {
    struct Case {
        const char* name;
        uint32_t address;
        std::initializer_list<uint16_t> code;
        uint32_t sr, r0;  // before
        int steps;
        uint32_t pc, t;   // after
        int n;            // a register to check afterwards, with its value
        uint32_t value;
    } cases[] = {
        {"BT back onto itself", 0x06000100, {enc::Bt(0xFE)}, 1, 0, 1, 0x06000100, 1, 0, 0},
        {"BF not taken", 0x06000100, {enc::Bf(0xFE)}, 1, 0, 1, 0x06000102, 1, 0, 0},
        {"BRA 0x800 goes back 4 KB", 0x06001000, {enc::Bra(0x800), enc::Nop()}, 0, 0, 2, 0x06000004, 0, 0, 0},
        {"CMP/EQ sign-extends", kCode, {enc::CmpEqImmediate(0xFF)}, 0, 0xFFFFFFFF, 1, kCode + 2, 1, 0, 0xFFFFFFFF},
        {"TST zero-extends", kCode, {enc::TstImmediate(0xFF)}, 0, 0xFFFFFF00, 1, kCode + 2, 1, 0, 0xFFFFFF00},
        {"MOV sign-extends", kCode, {enc::MovImmediate(0x80, 3)}, 0, 0, 1, kCode + 2, 0, 3, 0xFFFFFF80},
        {"AND zero-extends", kCode, {enc::AndImmediate(0x80)}, 0, 0xFFFFFFFF, 1, kCode + 2, 0, 0, 0x80},
        {"ADD sign-extends", kCode, {enc::AddImmediate(0xFF, 0)}, 0, 5, 1, kCode + 2, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code(c.address, c.code);
        master->PC = c.address;
        master->SR = c.sr;
        master->R[0] = c.r0;
        StepMaster(c.steps);
        EXPECT_EQ(master->PC, c.pc);
        EXPECT_EQ(master->SR & kSrT, c.t);
        EXPECT_EQ(master->R[c.n], c.value);
    }

    // TRAPA #0x20 through VBR 0x06000000: the stacked return address is the TRAPA's + 2.
    bus->WriteWorkRamHigh(0x80, 0x06004000, kSizeLong);
    Code(kCode, {enc::Trapa(0x20)});
    master->PC = kCode;
    master->SR = 0x31;
    master->R[15] = kStack;
    master->StepMaster();
    EXPECT_EQ(master->PC, 0x06004000u);
    EXPECT_EQ(master->R[15], kStack - 8);
    EXPECT_EQ(Long(kStack - 8), kCode + 2);
    EXPECT_EQ(Long(kStack - 4), 0x31u);
}

TEST_F(InterpreterTest, TheDecodeTableFormatsInstructions) {
    char text[512];
    sh2_format_instruction_string(master.get(), 0x8BFE, text, sizeof text, 0x06000010);
    EXPECT_STREQ(text, "BF 06000010");
    sh2_format_instruction_string(master.get(), 0x0000, text, sizeof text, 0);
    EXPECT_STREQ(text, "UNIMPLEMENTED/INVALID");
    master->TraceInstruction(kCode);  // reads through the bus and traces nowhere
}

// Whatever the emulated code does, the host survives: random words with random registers,
// run on both CPUs (under the sanitizers in the debug build).
TEST_F(InterpreterTest, RandomCodeNeverHarmsTheHost) {
    XorShift32 next{0x12345678};
    for (uint32_t offset = 0; offset < 0x10000; offset += 4) {
        bus->WriteWorkRamHigh(offset, next(), kSizeLong);
    }
    for (Sh2Processor* cpu : {master.get(), slave.get()}) {
        for (int round = 0; round < 20; ++round) {
            for (uint32_t& r : cpu->R) r = (next() & 1) ? 0x06000000 | (next() & 0xFFFFF) : next();
            cpu->SR = next() & 0x3F3;
            cpu->GBR = next();
            cpu->VBR = 0x06000000 | (next() & 0xFFFF);
            cpu->PC = 0x06000000 | (next() & 0xFFFE);
            cpu->stopped = 0;
            cpu->delayCount = 0;
            if (cpu == master.get()) master->intc->Request(uint8_t(next()), uint8_t(next() & 31));
            for (int step = 0; step < 2000; ++step) {
                if (cpu == master.get()) master->StepMaster();
                else slave->StepSlave();
            }
        }
    }
    SUCCEED();
}

// The step's fast path changes nothing a program sees: programs run on both CPUs with it on
// and off and pass through the same states at every step. The timer's compare B and overflow
// interrupt the master (level 8, through VBR to an ISR that counts in R9 and returns); R10
// points at the timer's registers. With a seed, requests come between the steps.
struct FastPathRun {
    std::vector<uint16_t> program;  // at kProgram, then a BRA back to its start
    uint32_t count = 0xFFC0;        // FRC at the start
    uint16_t compareB = 0x20;
    uint32_t seed = 0;
    uint32_t accumulated = 0;  // the divider's count at the start
    uint8_t clock = 0;         // TCR
};

constexpr uint32_t kProgram = 0x06002000;

// A CPU with the run's program (at `start`) and timer set up, on a bus of its own or on
// `shared`'s. R13 points into the program at kProgram, its own or the other CPU's.
struct FastPathRig {
    FastPathRig(const FastPathRun& run, bool isFast, FastPathRig* shared = nullptr, uint32_t start = kProgram)
        : bus(shared ? nullptr : std::make_unique<SystemBus>()), on(shared ? shared->on : bus.get()),
          cpu(std::make_unique<Sh2Processor>(on, isFast)) {
        constexpr uint32_t kVectors = 0x06000000, kIsr = 0x06001000;
        std::vector<uint16_t> program = run.program;
        program.push_back(enc::Bra(int(0x1000 - program.size() - 2) & 0xFFF));
        program.push_back(enc::Nop());
        for (size_t i = 0; i < program.size(); ++i) Code(start + 2 * uint32_t(i), program[i]);
        for (uint32_t vector = 0x40; vector < 0x48; ++vector) on->WriteWorkRamHigh((kVectors + vector * 4) & 0xFFFFF, kIsr, kSizeLong);
        Code(kIsr, enc::AddImmediate(1, 9));
        Code(kIsr + 2, enc::Rte());
        Code(kIsr + 4, enc::Nop());
        cpu->PC = start;
        cpu->SR = 0;
        cpu->VBR = kVectors;
        cpu->R[10] = 0xFFFFFE10;
        cpu->R[12] = 0x06003000;           // data
        cpu->R[13] = kProgram + 0x10;       // the program itself
        cpu->R[14] = 0x79017801;           // ADD #1, R9 and ADD #1, R8, to store over it
        cpu->R[15] = 0x06004000;
        cpu->WriteOnChip(0xE60, 0x0800, kSizeWord);  // IPRB: the timer at level 8
        cpu->WriteOnChip(0xE66, 0x0041, kSizeWord);  // VCRC: compare vector 0x41
        cpu->WriteOnChip(0xE68, 0x4200, kSizeWord);  // VCRD: overflow vector 0x42
        cpu->frt->TIER = Sh2FreeRunningTimer::kOcibe | Sh2FreeRunningTimer::kOvie;
        cpu->frt->OCRB = run.compareB;
        cpu->frt->FRC = run.count;
        cpu->frt->Write(0xFFFFFE16, run.clock, kSizeByte);
        cpu->frt->accumulated = run.accumulated;
    }
    void Code(uint32_t address, uint16_t word) { on->WriteWorkRamHigh(address & 0xFFFFF, word, kSizeWord); }
    void Step(bool isMaster) const {
        if (isMaster) cpu->StepMaster();
        else cpu->StepSlave();
    }
    void Record(std::vector<uint32_t>& states) const {
        states.insert(states.end(), std::begin(cpu->R), std::end(cpu->R));
        states.insert(states.end(), {cpu->PC, cpu->SR, cpu->MACL, uint32_t(cpu->delayCount), cpu->sleeping});
        for (PendingInterrupt p : cpu->pendingList.Entries()) states.push_back(p.bits);
    }
    void RecordEnd(std::vector<uint32_t>& states) const {
        cpu->SettleTimer();
        states.insert(states.end(), {cpu->frt->FRC, cpu->frt->FTCSR, cpu->frt->accumulated, uint32_t(cpu->frtCountdown)});
        const uint8_t* ram = on->WorkRamHigh();
        states.insert(states.end(), ram + 0x2000, ram + 0x4000);
    }

    std::unique_ptr<SystemBus> bus;
    SystemBus* on;
    std::unique_ptr<Sh2Processor> cpu;
};

std::vector<uint32_t> RunAndRecord(const FastPathRun& run, bool isMaster, bool isFast) {
    FastPathRig rig(run, isFast);
    Sh2Processor* cpu = rig.cpu.get();
    XorShift32 next{run.seed | 1};
    std::vector<uint32_t> states;
    for (int step = 0; step < 6000; ++step) {
        if (run.seed && next() % 64 == 0) cpu->intc->Request(uint8_t(0x40 + next() % 4), uint8_t(1 + next() % 15));
        if (run.seed && !isMaster && next() % 500 == 0) cpu->frt->FTCSR = uint8_t(next() % 2);  // its timer on or off
        rig.Step(isMaster);
        rig.Record(states);
    }
    rig.RecordEnd(states);
    return states;
}

// The same program in runs of a few steps each, one step at a time or in plain runs (the
// slave's only while its timer's flags are clear, as its callers do), with requests and a
// word of the program rewritten from outside (another CPU, a DMA) between the runs.
std::vector<uint32_t> RunInRuns(const FastPathRun& run, bool isMaster, bool isPlain) {
    FastPathRig rig(run, true);
    Sh2Processor* cpu = rig.cpu.get();
    XorShift32 next{run.seed | 1};
    std::vector<uint32_t> states;
    for (int round = 0; round < 400; ++round) {
        if (next() % 4 == 0) cpu->intc->Request(uint8_t(0x40 + next() % 4), uint8_t(1 + next() % 15));
        if (!isMaster && next() % 32 == 0) cpu->frt->FTCSR = uint8_t(next() % 2);
        if (next() % 8 == 0) rig.Code(kProgram + 2 * (next() % uint32_t(run.program.size())), next() % 2 ? enc::Nop() : enc::Add(3, 4));
        for (int64_t left = 1 + next() % 40; left > 0;) {
            if (isPlain && (isMaster || cpu->frt->FTCSR == 0)) left -= cpu->RunPlainSteps(left);
            if (left == 0) break;
            rig.Step(isMaster);
            --left;
        }
        rig.Record(states);
    }
    rig.RecordEnd(states);
    return states;
}

void ExpectSame(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& actual) {
    const auto [atExpected, atActual] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    EXPECT_TRUE(atExpected == expected.end() && atActual == actual.end())
        << "first difference at value " << (atExpected - expected.begin()) << " of " << expected.size();
}

void ExpectAlikeWithTheFastPathOnAndOff(const FastPathRun& run) {
    for (bool isMaster : {true, false}) {
        SCOPED_TRACE(isMaster ? "master" : "slave");
        ExpectSame(RunAndRecord(run, isMaster, false), RunAndRecord(run, isMaster, true));
    }
}

// A random mix of delayed branches, hold-offs, mask changes, a SLEEP now and then, and reads
// and writes of the timer.
// With `withMoves`, also loads and stores of data (R12), stores over the program itself (R13
// points into it, R14 holds two instructions), PC-relative loads, and branches with a load in
// their slot.
FastPathRun RandomRun(uint32_t seed, bool withMoves = false) {
    constexpr int kWritten[] = {1, 2, 3, 6};  // FTCSR, FRC high and low, TCR
    XorShift32 next{seed};
    FastPathRun run;
    run.seed = seed;
    run.compareB = uint16_t(next() % 0x40);
    run.count = 0xFFC0 + next() % 0x40;
    const int length = 40 + int(next() % 40);
    while (int(run.program.size()) < length) {
        std::vector<uint16_t>& program = run.program;
        const int m = 1 + int(next() % 7), n = 1 + int(next() % 7);
        const int room = length - int(program.size());
        switch (next() % (withMoves ? 22 : 16)) {
        case 0: program.push_back(enc::Add(m, n)); break;
        case 1: program.push_back(enc::TwoRegisters(0x200A, m, n)); break;  // XOR
        case 2: program.push_back(enc::OneRegister(0x4001, n)); break;      // SHLR
        case 3: program.push_back(enc::Dt(n)); break;
        case 4: program.push_back(enc::MovImmediate(int(next() % 0x100), 0)); break;
        case 5: program.push_back(room > 4 ? enc::Bf(int(next() % 3)) : enc::Nop()); break;
        case 6: program.push_back(room > 4 ? enc::BtS(int(next() % 3)) : enc::Nop()); break;
        case 7:
            if (room < 5) break;
            program.push_back(enc::Bra(int(next() % 3)));
            program.push_back(next() % 2 ? enc::Add(m, n) : enc::StcSr(n));  // a hold-off in the slot
            break;
        case 8:  // a new mask, 0-7, through R11
            program.push_back(enc::MovImmediate(int(next() % 0x80), 11));
            program.push_back(enc::LdcSr(11));
            break;
        case 9: program.push_back(enc::OneRegister(0x001A, n)); break;  // STS MACL, Rn
        case 10: program.push_back(enc::StcSr(n)); break;
        case 11: program.push_back(uint16_t(0x80A0 | kWritten[next() % 4])); break;  // MOV.B R0, @(disp, R10)
        case 12: program.push_back(uint16_t(0x84A0 | (next() % 2 ? 3 : 1))); break;  // MOV.B @(disp, R10), R0
        case 13: program.push_back(next() % 8 == 0 ? enc::Sleep() : enc::Nop()); break;
        case 14:  // FRC's low byte a count or two short of compare B
            program.push_back(enc::MovImmediate(run.compareB - 1 - int(next() % 2), 0));
            program.push_back(0x80A3);  // MOV.B R0, @(3, R10)
            break;
        case 16: program.push_back(uint16_t(0x1C00 | m << 4 | next() % 16)); break;        // MOV.L Rm, @(disp, R12)
        case 17: program.push_back(uint16_t(0x50C0 | n << 8 | next() % 16)); break;         // MOV.L @(disp, R12), Rn
        case 18: program.push_back(uint16_t(0x1DE0 | next() % 12)); break;                  // MOV.L R14, @(disp, R13)
        case 19: program.push_back(uint16_t(0xD000 | n << 8 | next() % 16)); break;         // MOV.L @(disp, PC), Rn
        case 20: program.push_back(next() % 2 ? uint16_t(0x2C04 | m << 4) : uint16_t(0x60C5 | n << 8)); break;  // MOV.B Rm, @-R12 / MOV.W @R12+, Rn
        case 21:
            if (room < 5) break;
            program.push_back(next() % 2 ? enc::Bra(int(next() % 3)) : enc::BtS(int(next() % 3)));
            program.push_back(uint16_t(0x5000 | n << 8 | 0xC0 | next() % 16));  // MOV.L @(disp, R12), Rn in the slot
            break;
        default: program.push_back(enc::CmpEq(m, n)); break;
        }
    }
    return run;
}

TEST(InterpreterFastPathTest, RandomProgramsRunAlikeWithTheFastPathOnAndOff) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ExpectAlikeWithTheFastPathOnAndOff(RandomRun(seed));
    }
}

// Plain runs (RunPlainSteps) leave every CPU as the steps one at a time would, with code
// rewritten under them by the program and from outside.
TEST(InterpreterFastPathTest, PlainRunsRunAlikeWithStepsOneAtATime) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const FastPathRun run = RandomRun(seed, true);
        for (bool isMaster : {true, false}) {
            SCOPED_TRACE(isMaster ? "master" : "slave");
            ExpectSame(RunInRuns(run, isMaster, false), RunInRuns(run, isMaster, true));
        }
    }
}

// A slave and a master on one bus, each with a program of its own, both storing over the
// master's program and into the same data, their steps in turn (the slave's first) or in
// plain runs of pairs, which may end between a pair's two steps, as the frame loop's batches
// take them.
std::vector<uint32_t> RunPairInRuns(uint32_t seed, bool isPlain) {
    FastPathRig master(RandomRun(seed, true), true);
    FastPathRig slave(RandomRun(seed + 100, true), true, &master, kProgram + 0x400);
    XorShift32 next{seed};
    std::vector<uint32_t> states;
    for (int round = 0; round < 400; ++round) {
        if (next() % 4 == 0) master.cpu->intc->Request(uint8_t(0x40 + next() % 4), uint8_t(1 + next() % 15));
        if (next() % 32 == 0) slave.cpu->frt->FTCSR = uint8_t(next() % 2);
        for (int64_t left = 1 + next() % 40; left > 0;) {
            bool isSlaveAhead = false;
            if (isPlain) left -= slave.cpu->RunPlainStepPairs(*master.cpu, left, isSlaveAhead);
            if (left == 0) break;
            if (!isSlaveAhead) slave.cpu->StepSlave();
            master.cpu->StepMaster();
            --left;
        }
        master.Record(states);
        slave.Record(states);
    }
    master.RecordEnd(states);
    slave.RecordEnd(states);
    return states;
}

TEST(InterpreterFastPathTest, PlainRunsOfPairsRunAlikeWithStepsInTurn) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ExpectSame(RunPairInRuns(seed, false), RunPairInRuns(seed, true));
    }
}

// The edges a countdown could get wrong, each run with the fast path on and off.
TEST(InterpreterFastPathTest, TimerEventsComeAtTheirStepWithTheFastPathOnAndOff) {
    const std::vector<uint16_t> nops(60, enc::Nop());
    auto with = [&](std::initializer_list<uint16_t> head) {
        std::vector<uint16_t> program(head);
        program.insert(program.end(), nops.begin(), nops.end());
        return program;
    };
    const struct {
        const char* what;
        FastPathRun run;
    } cases[] = {
        // compare B far off, until a write of FRC brings it two counts near
        {"a write brings the event nearer", {with({enc::MovImmediate(0x3E, 0), 0x80A3}), 0x0010, 0x40}},
        // every step a branch or its slot: the ticks land on both
        {"ticks on a branch and its slot", {{enc::BtS(0xFE), enc::Nop()}, 0xFFF0, 0x08}},
        // a step of the clock to 32 instructions, and back to 8 with a count pending
        {"a new divider", {with({enc::MovImmediate(1, 0), 0x80A6, enc::MovImmediate(0, 0), 0x80A6}), 0xFFFA, 0x03}},
        // interrupts masked, then the mask lowered and held off by the LDC
        {"a lowered mask", {with({enc::MovImmediate(0x70, 1), enc::LdcSr(1), enc::Nop(), enc::MovImmediate(0, 1), enc::LdcSr(1)}), 0xFFF8, 0x02}},
        // the clock stopped (CKS 3) with its divider's count about to pass 32 bits
        {"the divider's count wraps", {nops, 0x0100, 0x00, 0, 0xFFFFF000, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectAlikeWithTheFastPathOnAndOff(c.run);
    }
}

}  // namespace
