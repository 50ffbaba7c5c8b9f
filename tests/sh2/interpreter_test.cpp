#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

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
    EXPECT_TRUE(master->intc->pending.IsEmpty());

    // A request at or below the mask waits in the list.
    master->intc->Request(kVector, 10);
    master->StepMaster();
    EXPECT_EQ(master->R[15], kStack - 8);
    EXPECT_EQ(master->intc->pending.Count(), 1u);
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
        EXPECT_TRUE(master->intc->pending.IsEmpty());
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

}  // namespace
