/*
 * Drives the division unit through its memory-mapped registers, as a program would, and then
 * through its static divide functions. A division starts at the write of the dividend (DVDNT for
 * 32/32, DVDNTL for 64/32), so the control register, the divisor and, for 64/32, the high half
 * have to be written before it. Quotient and remainder are read back from the dividend registers.
 * Failed divisions are checked for the saturated or kept result, the overflow flag and the
 * interrupt, which arrives at the master whichever CPU divided.
 */
#include "sh2/division_unit.h"

#include "tests/sh2/sh2_rig.h"

namespace {

constexpr uint32_t kDvsr = 0xFFFFFF00, kDvdnt = 0xFFFFFF04, kDvcr = 0xFFFFFF08, kVcrDiv = 0xFFFFFF0C;
constexpr uint32_t kDvdnth = 0xFFFFFF10, kDvdntl = 0xFFFFFF14;
// The largest and smallest quotients, which a failed division leaves when the overflow interrupt
// is off.
constexpr int32_t kMax = 0x7FFFFFFF;
constexpr int32_t kMin = int32_t(0x80000000);

class DivisionUnitTest : public Sh2Rig {
protected:
    DivisionUnitTest() { master.Write(0xFFFFFEE2, 0xB600, kSizeWord); }  // IPRA: DIVU level 11

    int32_t Get(uint32_t address) { return int32_t(master.Read(address, kSizeLong)); }
};

// The dividend is sign-extended into DVDNTH, and a failed division leaves it there: -5 / 0 gives
// kMin with remainder -1, and 5 / 0 gives kMax with 0.
TEST_F(DivisionUnitTest, ThirtyTwoByThirtyTwo) {
    struct Case {
        const char* name; int32_t divisor, dividend; uint32_t dvcr;
        int32_t quotient, remainder;
    } cases[] = {
        {"truncates toward zero", 3, -7, 0, -2, -1},
        {"remainder takes the dividend's sign", -3, 7, 0, -2, 1},
        {"exact", 4, 100, 0, 25, 0},
        {"zero divisor, positive", 0, 5, 0, kMax, 0},
        {"zero divisor, negative", 0, -5, 0, kMin, -1},
        {"zero by zero", 0, 0, 0, kMax, 0},
        {"INT_MIN / -1", -1, kMin, 0, kMax, -1},
        {"INT_MIN / 1", 1, kMin, 0, kMin, 0},
        {"with OVFIE a failure keeps the dividend", 0, 5, Sh2DivisionUnit::kOvfie, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each case, since OVFIE decides whether a failure saturates the quotient or
        // keeps the dividend.
        master.Write(kDvcr, c.dvcr, kSizeLong);
        master.Write(kDvsr, uint32_t(c.divisor), kSizeLong);
        // Starts the division, so it comes after the divisor.
        master.Write(kDvdnt, uint32_t(c.dividend), kSizeLong);
        EXPECT_EQ(Get(kDvdnt), c.quotient);
        EXPECT_EQ(Get(kDvdntl), c.quotient);
        EXPECT_EQ(Get(kDvdnth), c.remainder);
        EXPECT_EQ(master.Read(kDvcr, kSizeLong), c.dvcr) << "32/32 sets no flag";
    }
    // Holds for the OVFIE case as well: a failed 32/32 division raises no interrupt.
    EXPECT_TRUE(masterRequests().empty());
}

// On overflow the quotient saturates by its sign and DVDNTH keeps the dividend's high half: -2:0
// is -2^33, so dividing by 1 leaves kMin and -2. Halves of -1 and kMin together make -2^31, which
// fits over 1 but not over -1.
TEST_F(DivisionUnitTest, SixtyFourByThirtyTwo) {
    struct Case {
        const char* name; int32_t divisor, high, low; uint32_t dvcr;
        int32_t quotient, remainder; uint32_t dvcrAfter;
    } cases[] = {
        {"small", 2, 0, 9, 0, 4, 1, 0},
        {"negative dividend", 2, -1, -9, 0, -4, -1, 0},
        {"wide dividend", 0x10000, 0x1234, 0x56789ABC, 0, 0x12345678, 0x9ABC, 0},
        {"quotient 2^32 overflows", 1, 1, 0, 0, kMax, 1, Sh2DivisionUnit::kOvf},
        {"negative overflow", 1, -2, 0, 0, kMin, -2, Sh2DivisionUnit::kOvf},
        {"zero divisor", 0, 0, 5, 0, kMax, 0, Sh2DivisionUnit::kOvf},
        {"INT64_MIN / -1", -1, kMin, 0, 0, kMax, kMin, Sh2DivisionUnit::kOvf},
        {"2^31 / -1", -1, -1, kMin, 0, kMax, -1, Sh2DivisionUnit::kOvf},
        {"-2^31 / 1 fits", 1, -1, kMin, 0, kMin, 0, 0},
        {"an old OVF stays", 2, 0, 9, Sh2DivisionUnit::kOvf, 4, 1, Sh2DivisionUnit::kOvf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets or clears OVF as the case wants it; a division that succeeds does not clear an old
        // one.
        master.Write(kDvcr, c.dvcr, kSizeLong);
        master.Write(kDvsr, uint32_t(c.divisor), kSizeLong);
        master.Write(kDvdnth, uint32_t(c.high), kSizeLong);
        // The low half starts the division, so the high half has to be in place by now.
        master.Write(kDvdntl, uint32_t(c.low), kSizeLong);
        EXPECT_EQ(Get(kDvdntl), c.quotient);
        EXPECT_EQ(Get(kDvdnt), c.quotient);
        EXPECT_EQ(Get(kDvdnth), c.remainder);
        EXPECT_EQ(master.Read(kDvcr, kSizeLong), c.dvcrAfter);
    }
    EXPECT_TRUE(masterRequests().empty());
}

TEST_F(DivisionUnitTest, OverflowInterruptsTheMaster) {
    for (Sh2Processor* cpu : {&master, &slave}) {
        SCOPED_TRACE(cpu == &master ? "master" : "slave");
        masterRequests().clear();
        // Each CPU has its own priority register, and the fixture set up the master's alone.
        cpu->Write(0xFFFFFEE2, 0xB600, kSizeWord);
        // The request carries the low seven bits of this: 0xE5 becomes vector 0x65.
        cpu->Write(kVcrDiv, 0xFFE5, kSizeLong);
        cpu->Write(kDvcr, Sh2DivisionUnit::kOvfie, kSizeLong);
        cpu->Write(kDvsr, 0, kSizeLong);
        cpu->Write(kDvdnth, 0, kSizeLong);
        cpu->Write(kDvdntl, 7, kSizeLong);
        EXPECT_EQ(cpu->Read(kDvcr, kSizeLong), Sh2DivisionUnit::kOvf | Sh2DivisionUnit::kOvfie);
        EXPECT_EQ(masterRequests(), (Requests{{0x65, 11}}));
        EXPECT_EQ(int32_t(cpu->Read(kDvdntl, kSizeLong)), 7) << "the dividend is kept";
    }
    EXPECT_TRUE(slaveRequests().empty());
}

TEST_F(DivisionUnitTest, RegisterWindow) {
    master.Write(kDvdnth, 1, kSizeLong);
    master.Write(kDvsr, 3, kSizeWord);  // the size is not looked at
    // 0x1_0000000A is 3 * 0x55555558 + 2, so the remainder 2 shows at 0x10 and its copy 0x18, the
    // quotient at 0x14 and its copy 0x1C.
    master.Write(kDvdntl, 10, kSizeLong);  // 0x1_0000000A / 3
    struct Case { uint32_t address; uint32_t expected; } cases[] = {
        {0xFFFFFF10, 2}, {0xFFFFFF18, 2}, {0xFFFFFF14, 0x55555558}, {0xFFFFFF1C, 0x55555558},
        {0xFFFFFF20, 0}, {0xFFFFFF3C, 0}, {0xFF12FF00, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(master.Read(c.address, kSizeLong), c.expected) << std::hex << c.address;
    // The read-only copies and the rest of the window take no writes.
    const int32_t remainder = master.divu->DVDNTH;
    master.Write(0xFFFFFF18, 0x5555, kSizeLong);
    master.Write(0xFFFFFF24, 0x5555, kSizeLong);
    EXPECT_EQ(master.divu->DVDNTH, remainder);
    EXPECT_EQ(master.divu->DVSR, 3);
}

// The quotient has to fit 32 signed bits: 2^32 / 2 = 2^31 just fails, (2^32 - 2) / 2 = 2^31 - 1
// just fits, and so does -2^32 / 2 = -2^31.
TEST(DivisionUnit, DivideReportsWhatItCannotDo) {
    struct Case { int64_t dividend; int32_t divisor; bool isDone; } cases[] = {
        {7, 2, true}, {7, 0, false}, {INT32_MIN, -1, false}, {INT32_MIN, 1, true},
        {INT64_MIN, -1, false}, {INT64_MIN, 1, false}, {int64_t(1) << 32, 2, false},
        {(int64_t(1) << 32) - 2, 2, true}, {-(int64_t(1) << 32), 2, true},
    };
    for (const Case& c : cases) {
        // No case that succeeds yields 99, so it marks outputs that were not written.
        int32_t quotient = 99, remainder = 99;
        const bool isDone = Sh2DivisionUnit::Divide64(int32_t(uint64_t(c.dividend) >> 32), int32_t(c.dividend),
                                                      c.divisor, quotient, remainder);
        EXPECT_EQ(isDone, c.isDone) << c.dividend << " / " << c.divisor;
        // The C++ division may run for these cases alone: by zero, or INT64_MIN by -1, it is
        // undefined.
        if (isDone) {
            EXPECT_EQ(quotient, c.dividend / c.divisor);
            EXPECT_EQ(remainder, c.dividend % c.divisor);
        } else {
            EXPECT_EQ(quotient, 99) << "outputs untouched";
        }
    }
    int32_t quotient = 0, remainder = 0;
    EXPECT_FALSE(Sh2DivisionUnit::Divide32(INT32_MIN, -1, quotient, remainder));
    EXPECT_FALSE(Sh2DivisionUnit::Divide32(1, 0, quotient, remainder));
    EXPECT_TRUE(Sh2DivisionUnit::Divide32(-7, 3, quotient, remainder));
    EXPECT_EQ(quotient, -2);
    EXPECT_EQ(remainder, -1);
}

}  // namespace
