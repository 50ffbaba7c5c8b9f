#include "sh2/free_running_timer.h"

#include <initializer_list>

#include "tests/sh2/sh2_rig.h"

namespace {

constexpr uint8_t kLevel = 9;
constexpr uint8_t kCompareVector = 0x61;
constexpr uint8_t kCaptureVector = 0x62;
constexpr uint8_t kOverflowVector = 0x63;

// Both CPUs with their timer vectors and level in their on-chip registers.
class FreeRunningTimerTest : public Sh2Rig {
protected:
    FreeRunningTimerTest() {
        for (Sh2Processor* cpu : {&master, &slave}) {
            cpu->Write(0xFFFFFE60, kLevel << 8, kSizeWord);                           // IPRB
            cpu->Write(0xFFFFFE66, kCaptureVector << 8 | kCompareVector, kSizeWord);  // VCRC
            cpu->Write(0xFFFFFE68, kOverflowVector << 8, kSizeWord);                  // VCRD
        }
    }

    Sh2FreeRunningTimer& frt = *master.frt;
};

TEST_F(FreeRunningTimerTest, AdvanceStepsBySixOncePerDividerReached) {
    struct Case { const char* name; uint8_t cks; std::initializer_list<uint32_t> advances; uint32_t frc; } cases[] = {
        {"CKS 0, 7 instructions", 0, {7}, 0},
        {"CKS 0, 7 then 1", 0, {7, 1}, 6},
        {"CKS 0, one block of 500", 0, {500}, 6},
        {"CKS 0, the rest is dropped", 0, {500, 7}, 6},
        {"CKS 1, 31", 1, {31}, 0},
        {"CKS 1, 32", 1, {16, 16}, 6},
        {"CKS 2, 128 twice", 2, {128, 128}, 12},
        {"CKS 3, a frame of blocks", 3, {179160, 179160, 179160}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frt.FRC = 0;
        frt.accumulated = 0;
        master.Write(0xFFFFFE16, c.cks, kSizeByte);
        for (uint32_t elapsed : c.advances) frt.Advance(elapsed);
        EXPECT_EQ(frt.FRC, c.frc);
    }
    // CKS 3's divider is the largest 32-bit count: summing past it must not wrap.
    frt.accumulated = 0xFFFFFFF0;
    frt.Advance(0x20);
    EXPECT_EQ(frt.FRC, 6u);
    EXPECT_EQ(slave.frt->FRC, 0u);
}

TEST_F(FreeRunningTimerTest, OverflowAndCompareEvents) {
    struct Case {
        const char* name; uint8_t tier; uint8_t ftcsr; uint32_t frc; uint16_t ocra; uint16_t ocrb;
        uint32_t frcAfter; uint8_t ftcsrAfter; Requests queued;
    } cases[] = {
        {"overflow", 0x00, 0x00, 0xFFFE, 0xFFFF, 0xFFFF, 0, 0x02, {}},
        {"overflow with OVIE", 0x02, 0x00, 0xFFFE, 0xFFFF, 0xFFFF, 0, 0x02, {{kOverflowVector, kLevel}}},
        {"compare A", 0x00, 0x00, 6, 12, 0xFFFF, 12, 0x08, {}},
        {"compare A with OCIAE", 0x08, 0x00, 6, 12, 0xFFFF, 12, 0x08, {{kCompareVector, kLevel}}},
        {"compare A clears with CCLRA", 0x00, 0x01, 6, 12, 0xFFFF, 0, 0x09, {}},
        {"compare A jumped over", 0x08, 0x00, 6, 13, 0xFFFF, 12, 0x00, {}},
        {"compare B with OCIBE", 0x04, 0x00, 6, 0xFFFF, 12, 12, 0x04, {{kCompareVector, kLevel}}},
        {"both compares", 0x00, 0x00, 6, 12, 12, 12, 0x0C, {}},
        {"overflow then compare at 0", 0x00, 0x00, 0xFFFE, 0, 0xFFFF, 0, 0x0A, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        master.pendingList.Clear();
        frt.TIER = c.tier;
        frt.FTCSR = c.ftcsr;
        frt.FRC = c.frc;
        frt.OCRA = c.ocra;
        frt.OCRB = c.ocrb;
        frt.Advance(8);
        EXPECT_EQ(frt.FRC, c.frcAfter);
        EXPECT_EQ(frt.FTCSR, c.ftcsrAfter);
        EXPECT_EQ(ListOf(master.pendingList), c.queued);
    }
}

// QuietSteps counts the steps Advance makes before the first that sets a flag (an overflow or
// a compare landed on); each case is also stepped through to that one.
TEST_F(FreeRunningTimerTest, QuietStepsEndAtTheFirstStepThatSetsAFlag) {
    struct Case { const char* name; uint32_t frc; uint16_t ocra; uint16_t ocrb; uint32_t quiet; } cases[] = {
        {"up to the overflow", 0, 0xFFFF, 0xFFFF, 10922},
        {"compare A at 0xFFFF landed on", 3, 0xFFFF, 0xFFFF, 10921},
        {"compare A at the next step", 6, 12, 0xFFFF, 0},
        {"compare A jumped over", 6, 13, 0xFFFF, 10921},
        {"compare B first", 0, 0x60, 0x30, 7},
        {"compare A first", 0, 0x30, 0x60, 7},
        {"a compare at the counter comes after the overflow", 0x60, 0x60, 0x60, 10906},
        {"the next step overflows", 0xFFFA, 0xFFFF, 0xFFFF, 0},
        {"the counter past its 16 bits", 0x10000, 0xFFFF, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frt.TIER = 0;
        frt.FTCSR = 0;
        frt.FRC = c.frc;
        frt.OCRA = c.ocra;
        frt.OCRB = c.ocrb;
        frt.accumulated = 0;
        EXPECT_EQ(frt.QuietSteps(), c.quiet);
        for (uint32_t step = 0; step < c.quiet; ++step) frt.Advance(frt.divider);
        EXPECT_EQ(frt.FTCSR, 0);
        EXPECT_EQ(frt.FRC, c.frc + 6 * c.quiet);
        frt.Advance(frt.divider);
        EXPECT_NE(frt.FTCSR, 0);
    }
}

// A chain's grant names the timer's next step, and its deadline is the chain's event, or,
// where the grant is short (a compare close ahead), the first count at which a step past it
// may come, each step lying at least the divider past the one before; a block end that steps
// whatever its length (a smaller divider selected past the count) grants no chain at all.
TEST_F(FreeRunningTimerTest, GrantNamesTheNextStepAndEndsWhereTheGrantMayRunOut) {
    struct Case {
        const char* name; uint8_t cks; uint32_t accumulated; uint16_t ocra; uint32_t event;
        uint32_t next; uint32_t deadline;
    } cases[] = {
        {"a long grant", 0, 3, 0xFFFF, 1000, 105, 1000},
        {"the event before the step", 1, 0, 0xFFFF, 120, 132, 120},
        {"the step at the event", 0, 0, 0xFFFF, 108, 108, 108},
        {"one quiet step before compare A", 0, 3, 12, 1000, 105, 113},
        {"a step already due", 0, 40, 0xFFFF, 1000, kSh2NoTimerStep, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frt.FRC = 0;
        frt.OCRA = c.ocra;
        master.Write(0xFFFFFE16, c.cks, kSizeByte);
        frt.accumulated = c.accumulated;
        master.chain.timerCycles = 100;
        master.chain.eventDeadline = c.event;
        EXPECT_EQ(frt.Grant(100), c.deadline);
        EXPECT_EQ(master.chain.timerNext, c.next);
        EXPECT_EQ(master.chain.timerGrantedSteps, frt.QuietSteps());
        EXPECT_EQ(master.chain.timerDivider, frt.divider);
    }
}

// The steps a chain counts against its grant reach the counter before anything looks at it:
// from the same start, counted at two block ends and then settled by an access, the timer is
// where Advance leaves it at those block ends and the access sees that.
TEST_F(FreeRunningTimerTest, CountedStepsAreSettledBeforeEveryAccess) {
    struct Case { const char* name; bool isWrite; uint32_t address; uint32_t value; uint32_t read; uint32_t frc; } cases[] = {
        {"FRC high read", false, 0xFFFFFE12, 0, 0x01, 0x10C},
        {"FRC low read", false, 0xFFFFFE13, 0, 0x0C, 0x10C},
        {"FRC low write", true, 0xFFFFFE13, 0x40, 0, 0x140},
        {"FRC high write", true, 0xFFFFFE12, 0x02, 0, 0x20C},
        {"TCR write", true, 0xFFFFFE16, 0x01, 0, 0x10C},
    };
    Sh2FreeRunningTimer& reference = *slave.frt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Sh2FreeRunningTimer* timer : {&frt, &reference}) {
            timer->Write(0xFFFFFE16, 0, kSizeByte);
            timer->FRC = 0x100;
            timer->accumulated = 3;
        }
        master.chain.timerCycles = 0;
        master.chain.eventDeadline = 1000;
        ASSERT_EQ(frt.Grant(0), 1000u);
        ASSERT_EQ(master.chain.timerNext, 5u);
        // Steps at the block ends at 5 and 13, as a chain's blocks count them.
        ASSERT_TRUE(frt.CountGrantedStep(5));
        ASSERT_TRUE(frt.CountGrantedStep(13));
        reference.Advance(5);
        reference.Advance(8);
        if (c.isWrite) {
            frt.Write(c.address, c.value, kSizeByte);
            reference.Write(c.address, c.value, kSizeByte);
        } else {
            EXPECT_EQ(frt.Read(c.address, kSizeByte), c.read);
        }
        EXPECT_EQ(frt.FRC, c.frc);
        EXPECT_EQ(frt.FRC, reference.FRC);
        EXPECT_EQ(frt.accumulated, reference.accumulated);
        EXPECT_EQ(master.chain.timerStepsMade, 0u);
        // The next block end, 7 instructions on, counts from the last step.
        frt.AdvanceTo(20);
        reference.Advance(7);
        EXPECT_EQ(frt.FRC, reference.FRC);
        EXPECT_EQ(frt.accumulated, reference.accumulated);
    }
    // The grant used up, no step is counted.
    master.chain.timerGrantedSteps = 0;
    EXPECT_FALSE(frt.CountGrantedStep(30));
    EXPECT_EQ(master.chain.timerStepsMade, 0u);
}

TEST_F(FreeRunningTimerTest, RegistersByByte) {
    struct Case { uint32_t address; uint8_t value; uint8_t readBack; } cases[] = {
        {0xFFFFFE10, 0x8E, 0x8E}, {0xFFFFFE11, 0x0F, 0x0F}, {0xFFFFFE12, 0x12, 0x12},
        {0xFFFFFE13, 0x34, 0x34}, {0xFFFFFE16, 0x02, 0x02}, {0xFFFFFE17, 0xF1, 0xF1},
        {0xFFFFFE14, 0x56, 0x56}, {0xFFFFFE15, 0x78, 0x78}, {0xFFFFFE18, 0x9A, 0x9A},
        {0xFFFFFE19, 0xBC, 0xBC},
    };
    for (const Case& c : cases) {
        master.Write(c.address, c.value, kSizeByte);
        EXPECT_EQ(master.Read(c.address, kSizeByte), c.readBack) << std::hex << c.address;
    }
    EXPECT_EQ(frt.FRC, 0x1234u);
    EXPECT_EQ(frt.ICR, 0x9ABC);
    EXPECT_EQ(frt.divider, 128u);
    EXPECT_EQ(frt.OCRA, 0xFFFF);  // TOCR 0xF1 selects OCRB
    EXPECT_EQ(frt.OCRB, 0x5678);

    master.Write(0xFFFFFE17, 0xE0, kSizeByte);
    master.Write(0xFFFFFE14, 0x00, kSizeByte);
    master.Write(0xFFFFFE15, 0x0C, kSizeByte);
    EXPECT_EQ(frt.OCRA, 0x000C);
    EXPECT_EQ(master.Read(0xFFFFFE15, kSizeByte), 0x0Cu);
    EXPECT_EQ(frt.OCRB, 0x5678);
}

TEST_F(FreeRunningTimerTest, MinitAndSinitWritesSignalTheOtherCpu) {
    struct Case {
        const char* name; uint32_t address; bool isCaptureEnabled;
        Sh2Processor* signalled; Requests master; Requests slave;
    } cases[] = {
        {"SINIT with ICIE", 0x01800000, true, &master, {{kCaptureVector, kLevel}}, {}},
        {"SINIT mirror", 0x21800000, true, &master, {{kCaptureVector, kLevel}}, {}},
        {"SINIT without ICIE", 0x01800000, false, &master, {}, {}},
        {"MINIT with ICIE", 0x01000000, true, &slave, {}, {{kCaptureVector, kLevel}}},
        {"MINIT without ICIE", 0x01000000, false, &slave, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        masterRequests().clear();
        slaveRequests().clear();
        for (Sh2Processor* cpu : {&master, &slave}) {
            cpu->frt->FTCSR = 0;
            cpu->frt->TIER = c.isCaptureEnabled ? Sh2FreeRunningTimer::kIcie : 0;
        }
        bus->Write(c.address, 0xFFFF, kSizeWord);
        EXPECT_EQ(c.signalled->frt->FTCSR, Sh2FreeRunningTimer::kIcf);
        Sh2Processor* other = c.signalled == &master ? &slave : &master;
        EXPECT_EQ(other->frt->FTCSR, 0);
        EXPECT_EQ(masterRequests(), c.master);
        EXPECT_EQ(slaveRequests(), c.slave);
    }
    // The page next to MINIT is plain A-bus space.
    slave.frt->FTCSR = 0;
    bus->Write(0x01010000, 0xFFFF, kSizeWord);
    EXPECT_EQ(slave.frt->FTCSR, 0);
}

TEST_F(FreeRunningTimerTest, InterpretedTickCountsOncePerDividerAndUsesTheOwnQueue) {
    frt.Tick();
    EXPECT_EQ(frt.FRC, 0u);
    frt.Tick();
    EXPECT_EQ(frt.FRC, 1u);

    frt.TIER = Sh2FreeRunningTimer::kOvie | Sh2FreeRunningTimer::kOcibe | Sh2FreeRunningTimer::kOciae;
    frt.FRC = 0xFFFF;
    frt.OCRA = 0;
    frt.OCRB = 0;
    frt.Tick();
    frt.Tick();
    EXPECT_EQ(frt.FRC, 0u);
    EXPECT_EQ(frt.FTCSR, Sh2FreeRunningTimer::kOvf | Sh2FreeRunningTimer::kOcfa | Sh2FreeRunningTimer::kOcfb);
    // Compare A never interrupts here; the requests go in by the interpreter's rule, so the
    // pending field of generated code stays 0.
    EXPECT_EQ(ListOf(master.pendingList), (Requests{{kOverflowVector, kLevel}, {kCompareVector, kLevel}}));
    EXPECT_EQ(master.pending, 0u);
}

}  // namespace
