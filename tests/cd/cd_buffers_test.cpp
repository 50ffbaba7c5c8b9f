#include "cd_rig.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Sector(uint8_t fill, size_t size = 2048) { return std::vector<uint8_t>(size, fill); }

// A raw Mode 2 sector whose subheader names `fileNumber`.
std::vector<uint8_t> RawSector(uint8_t fileNumber, uint8_t fill) {
    std::vector<uint8_t> raw(kRawSectorSize);
    const std::vector<uint8_t> data = Sector(fill);
    raw_sector::WriteMode2Form1Sector(raw.data(), 0, {fileNumber, 0, 0x08, 0}, data.data());
    return raw;
}

struct CdBuffers : ::testing::Test {
    void SetUp() override { rig.InsertDisc(); }
    void Deliver(uint32_t filter, uint32_t fad, const std::vector<uint8_t>& data) {
        rig.block.DeliverSector(filter, fad, data.data(), data.size());
    }
    CdRig rig;
};

TEST_F(CdBuffers, FalseConnectionsRouteRejectedSectors) {
    rig.Command(0x4000, 150, 0x0000, 100);      // filter 0: FAD 150-249
    rig.Command(0x4603, 0x0001, 0x0000);        // filter 0: true 0, false 1
    struct Case {
        uint32_t fad, partition;
    };
    for (const Case& c : {Case{150, 0}, Case{249, 0}, Case{300, 1}, Case{149, 1}}) {
        Deliver(0, c.fad, Sector(uint8_t(c.fad)));
        EXPECT_EQ(rig.SectorsIn(c.partition), 1u) << c.fad;
        rig.Command(0x4800, 0, uint16_t(c.partition << 8));  // empty that partition again
        rig.Command(0x4000, 150, 0x0000, 100);
        rig.Command(0x4603, 0x0001, 0x0000);
    }
    // A chain that loops (filter 1 rejects back to itself) ends after 24 filters.
    rig.Command(0x4000, 0, 0x0100, 1);          // filter 1: FAD 0 only
    rig.Command(0x4602, 0x0001, 0x0100);        // filter 1: false 1
    Deliver(1, 500, Sector(9));
    EXPECT_EQ(rig.block.BufferedBytes(), 0);
}

TEST_F(CdBuffers, ConnectionsPastTheArraysDropSectors) {
    rig.Command(0x4601, 0x1800, 0x0000);  // filter 0: true connection 24
    Deliver(0, 150, Sector(1));
    rig.Command(0x4603, 0xFF30, 0x0100);  // filter 1: true none, false 48
    Deliver(1, 150, Sector(1));
    Deliver(24, 150, Sector(1));
    Deliver(0xFF, 150, Sector(1));
    EXPECT_EQ(rig.block.BufferedBytes(), 0);
    // Filter and partition numbers of 24 or more change nothing and read as none.
    rig.Command(0x4400, 0, 0x1800);
    rig.Command(0x4800, 0, 0xFF00);
    EXPECT_EQ(rig.Command(0x4700, 0, 0x1800), (Reply{0x2100, 0xFFFF, 0, 0}));
    rig.Command(0x5100, 0, 0x1800);
    EXPECT_EQ(rig.Registers().cr4, 0);
}

TEST_F(CdBuffers, SubheaderFileNumberSelectsRawSectors) {
    rig.block.isRawMode = true;
    rig.Command(0x4401, 0, 0x0000);          // filter 0: file-number test
    rig.Command(0x4200, 0, 0x0003, 0);       // file number 3
    rig.Command(0x4603, 0x0001, 0x0000);     // true 0, false 1
    Deliver(0, 150, RawSector(2, 0xAA));
    Deliver(0, 151, RawSector(3, 0xBB));
    EXPECT_EQ(rig.SectorsIn(0), 1u);
    EXPECT_EQ(rig.SectorsIn(1), 1u);
    // Raw sectors give their user data after the subheader.
    EXPECT_EQ(rig.ByteOf(0, 0), 0xBBu);
    EXPECT_EQ(rig.ByteOf(1, 2047), 0xAAu);
}

TEST_F(CdBuffers, SubheaderConditionsAreStoredAndReported) {
    rig.Command(0x4205, 0x1122, 0x0233, 0x4455);
    EXPECT_EQ(rig.Command(0x4300, 0, 0x0200), (Reply{0x2105, 0x1122, 0x0033, 0x4455}));
    rig.Command(0x44FF, 0, 0x0200);
    EXPECT_EQ(rig.Command(0x4500, 0, 0x0200).cr1, 0x217F);  // seven bits of mode
}

TEST_F(CdBuffers, SetFilterModeOpensTheRange) {
    rig.Command(0x4000, 150, 0x0000, 100);
    rig.Command(0x4400, 0, 0x0000);
    EXPECT_EQ(rig.block.filters[0].FadStart, 0u);
    EXPECT_EQ(rig.block.filters[0].FadEnd, 0xFFFFFFFFu);
}

TEST_F(CdBuffers, PutSectorDataTakesItsBudget) {
    rig.Command(0x6400, 0, 0x0200, 1);  // one sector through filter 2
    for (int i = 0; i < 513; ++i) rig.block.WriteRegister(kCdDataPort, 0x01020304u + i, 2);
    EXPECT_EQ(rig.block.BufferedBytes(), 2048);
    EXPECT_EQ(rig.block.transferCounter, 2048);
    EXPECT_EQ(rig.ByteOf(2, 0), 0x01u);
    EXPECT_EQ(rig.ByteOf(2, 3), 0x04u);
    EXPECT_EQ(rig.FadOf(2, 0), 0u);
}

// A get shares the sectors it takes with the FIFO: a put that goes on filling a sector the
// FIFO holds leaves the FIFO's bytes as they were taken.
TEST_F(CdBuffers, PutsLeaveTheBytesOfAGetAlone) {
    rig.Command(0x6400, 0, 0x0200, 1);
    rig.block.WriteRegister(kCdDataPort, 0x01020304u, 2);
    rig.Command(0x6100, 0, 0x0200, 1);
    rig.Command(0x6400, 0, 0x0200, 1);
    rig.block.WriteRegister(kCdDataPort, 0x05060708u, 2);
    EXPECT_EQ(rig.block.EntryCount(2), 8u);
    EXPECT_EQ(rig.block.fifo.Size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rig.block.ReadRegister(kCdDataPort + i, 0), i + 1);  // the FIFO window
}

TEST_F(CdBuffers, GetCommandsFillTheFifo) {
    Deliver(0, 150, Sector(1));
    Deliver(0, 151, Sector(2));
    // An empty partition: data mode 4 and nothing else; the next command still runs.
    rig.ClearHirq();
    rig.Command(0x6100, 0, 0x0500, 1);
    EXPECT_EQ(rig.block.dataMode, kCdDataGet);
    EXPECT_EQ(rig.Hirq() & HirqMask(kHirqCmok), 0);
    rig.Command(0x6100, 0, 0x0000, 1);
    rig.Command(0x6100, 1, 0x0000, 1);  // the second get replaces the first one's bytes
    EXPECT_EQ(rig.block.fifo.Size(), 2048u);
    EXPECT_EQ(rig.ReadFifo(4), (std::vector<uint8_t>{2, 2, 2, 2}));
    EXPECT_EQ(rig.SectorsIn(0), 2u);
    // 0xFFFF takes the rest; get-and-delete removes.
    rig.Command(0x6300, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.block.fifo.Size(), 4096u);
    EXPECT_EQ(rig.SectorsIn(0), 0u);
    EXPECT_EQ(rig.block.dataMode, kCdDataGetDelete);
}

TEST_F(CdBuffers, DeleteSectorDataCutsAtTheEnd) {
    for (uint32_t fad = 150; fad < 153; ++fad) Deliver(0, fad, Sector(uint8_t(fad)));
    rig.block.sectorFlag = true;
    rig.Command(0x6200, 1, 0x0000, 9);  // sectors 1 and 2 go
    EXPECT_EQ(rig.SectorsIn(0), 1u);
    EXPECT_TRUE(rig.block.sectorFlag);
    rig.Command(0x6200, 0, 0x0000, 0xFFFF);
    EXPECT_FALSE(rig.block.sectorFlag);  // nothing left anywhere
}

TEST_F(CdBuffers, BufferSizeSectorNumberAndActualSize) {
    for (uint32_t fad = 150; fad < 160; ++fad) Deliver(0, fad, Sector(0));
    EXPECT_EQ(rig.Command(0x5000), (Reply{0x2100, 190, 0x1800, 200}));
    EXPECT_EQ(rig.Command(0x5100, 0, 0x0000).cr4, 10);
    EXPECT_EQ(rig.block.status, kCdStatusPaused);  // the low four bits of 0x21
    rig.Command(0x5200, 0, 0x0000, 2);
    EXPECT_EQ(rig.Command(0x5300), (Reply{0x0100, 0x0800, 0, 0}));
    EXPECT_EQ(rig.Command(0x5400, 0, 0x0000), (Reply{0x0100, 150, 0, 0}));
    EXPECT_EQ(rig.Command(0x5400, 0, 0x0300), (Reply{0x0100, 0, 0, 0}));  // empty: FAD 0
}

// A sector of the count is a run of sectors with one FAD: put sectors (FAD 0 each) make one
// run, however many, and a start inside a run counts from there.
TEST_F(CdBuffers, ActualSizeCountsRunsOfOneFad) {
    Deliver(0, 150, Sector(0));
    Deliver(0, 151, Sector(0));
    rig.Command(0x6400, 0, 0x0000, 3);
    for (int i = 0; i < 2 * 512 + 3; ++i) rig.block.WriteRegister(kCdDataPort, 0, 2);  // 2 sectors and 12 bytes
    struct Case {
        uint16_t start, count;
        int32_t words;
    };
    for (const Case& c : {Case{0, 1, 1024}, Case{0, 2, 2048}, Case{0, 3, 4102}, Case{0, 0xFFFF, 4102},
                          Case{1, 1, 1024}, Case{3, 1, 1030}, Case{4, 1, 6}, Case{9, 5, 0}}) {
        rig.Command(0x5200, c.start, 0x0000, c.count);
        EXPECT_EQ(rig.block.actualSize, c.words) << c.start << " " << c.count;
    }
}

TEST_F(CdBuffers, ResetSelector) {
    rig.Command(0x4603, 0x0503, 0x0100);  // filter 1: true 5, false 3
    rig.Command(0x4401, 0, 0x0100);
    Deliver(1, 150, Sector(0));
    rig.Command(0x48FC);
    EXPECT_TRUE(rig.block.scdqState);
    EXPECT_EQ(rig.block.BufferedBytes(), 0);
    {
            EXPECT_EQ(rig.block.filters[1].TrueConnection, 1);
        EXPECT_EQ(rig.block.filters[1].FalseConnection, 0xFF);
        EXPECT_EQ(rig.block.filters[1].Mode, 1);  // the mode stays
    }
    rig.Command(0x4804);
    EXPECT_FALSE(rig.block.scdqState);
    rig.Command(0x4800, 0, 0x0100);  // one filter fully
    EXPECT_EQ(rig.block.filters[1].Mode, 0);
}

TEST_F(CdBuffers, CopyAndMoveOfferSectorsToAFilter) {
    Deliver(0, 150, Sector(7));
    Deliver(0, 151, Sector(8));
    rig.Command(0x4601, 0x0400, 0x0300);  // filter 3 into partition 4
    rig.Command(0x6503, 1, 0x0000, 1);    // copy sector 1 of partition 0
    EXPECT_EQ(rig.SectorsIn(0), 2u);
    EXPECT_EQ(rig.SectorsIn(4), 1u);
    rig.Command(0x6603, 0, 0x0000, 5);    // move more than there is: the two held go
    EXPECT_EQ(rig.SectorsIn(0), 0u);
    ASSERT_EQ(rig.SectorsIn(4), 3u);
    EXPECT_EQ(rig.ByteOf(4, 0), 8u);
    EXPECT_EQ(rig.ByteOf(4, 2048), 7u);
    EXPECT_EQ(rig.ByteOf(4, 2 * 2048), 8u);
    // A copied sector carries its own FAD, wherever the copy starts.
    EXPECT_EQ(rig.FadOf(4, 0), 151u);
    EXPECT_EQ(rig.FadOf(4, 1), 150u);
    EXPECT_EQ(rig.FadOf(4, 2), 151u);
}

// The buffers have 200 sector places, all partitions together: a copy or a move offers only
// the sectors its source holds; a copy ends at the first one no place is left for, while a
// move's sectors take the places they leave, so it moves them all.
TEST_F(CdBuffers, CopiesAndMovesDeliverOnlyWhatTheSourceHolds) {
    struct Case {
        const char* name;
        uint32_t held;  // sectors in partition 0 before the command
        uint16_t start, count;
        bool isMove;
        uint32_t copied, left;  // sectors in partition 4 and partition 0 after it
        uint8_t firstLeft;      // the fill of partition 0's first sector then
    };
    const Case cases[] = {
        {"copy of 0xFFFF from an empty partition", 0, 0, 0xFFFF, false, 0, 0, 0},
        {"move of 0xFFFF from an empty partition", 0, 0, 0xFFFF, true, 0, 0, 0},
        {"copy of 0xFFFF from three sectors", 3, 0, 0xFFFF, false, 3, 3, 0},
        {"move of 0xFFFF from the second of three", 3, 1, 0xFFFF, true, 2, 1, 0},
        {"copy from past the end", 3, 5, 0xFFFF, false, 0, 3, 0},
        {"copy of no sectors", 3, 0, 0, false, 0, 3, 0},
        {"copy of 0xFFFF from 150: 50 places left", 150, 0, 0xFFFF, false, 50, 150, 0},
        {"move of 0xFFFF from 150: all move", 150, 0, 0xFFFF, true, 150, 0, 0},
        {"move of 60 from the 10th of 200", 200, 10, 60, true, 60, 140, 0},
        {"copy of 60 from 200: no place", 200, 10, 60, false, 0, 200, 0},
    };
    for (const Case& c : cases) {
        rig.Command(0x48FF);  // every partition emptied, every filter to its own partition
        for (uint32_t i = 0; i < c.held; ++i) Deliver(0, 150 + i, Sector(uint8_t(i)));
        rig.Command(0x4601, 0x0400, 0x0300);  // filter 3 into partition 4
        rig.Command(uint16_t(c.isMove ? 0x6603 : 0x6503), c.start, 0x0000, c.count);
        EXPECT_EQ(rig.SectorsIn(4), c.copied) << c.name;
        EXPECT_EQ(rig.SectorsIn(0), c.left) << c.name;
        EXPECT_EQ(rig.block.SectorsHeld(), c.copied + c.left) << c.name;
        EXPECT_EQ(rig.block.BufferedBytes(), int32_t(2048 * (c.copied + c.left))) << c.name;
        if (c.copied > 0) {
            EXPECT_EQ(rig.ByteOf(4, 0), c.start) << c.name;
        }
        if (c.left > 0) {
            EXPECT_EQ(rig.ByteOf(0, 0), c.firstLeft) << c.name;
        }
    }
}

// A copy of 0xFFFF sectors repeated, a partition into itself, fills the places and then
// changes nothing; a get or a size over 0xFFFF sectors then covers only what is held.
TEST_F(CdBuffers, RepeatedCopiesStopAtTheCapacity) {
    for (uint32_t i = 0; i < 10; ++i) Deliver(0, 150 + i, Sector(uint8_t(i)));
    for (int i = 0; i < 30; ++i) rig.Command(0x6500, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.SectorsIn(0), 200u);
    EXPECT_EQ(rig.block.BufferedBytes(), 409600);
    EXPECT_EQ(rig.Command(0x5000).cr2, 0);  // no free sector
    rig.Command(0x6003);                    // 2,352-byte sectors: still no place
    EXPECT_EQ(rig.Command(0x5000).cr2, 0);
    rig.Command(0x6000);
    // A move of the whole full partition into itself moves every sector to its end: the order
    // stays.
    rig.Command(0x6600, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.SectorsIn(0), 200u);
    EXPECT_EQ(rig.ByteOf(0, 0), 0u);
    EXPECT_EQ(rig.ByteOf(0, 199 * 2048), 9u);
    rig.Command(0x5200, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.Command(0x5300), (Reply{0x2103, 0x2000, 0, 0}));  // 204,800 words
    rig.Command(0x6100, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.block.fifo.Size(), 409600u);
}

// A put of 0xFFFF sectors keeps what finds a place and drops the rest; the transfer count
// says how much was kept, and a place made later takes the put's next sector.
TEST_F(CdBuffers, PutsStopAtTheCapacity) {
    for (uint32_t i = 0; i < 150; ++i) Deliver(0, 150 + i, Sector(0));
    rig.Command(0x6400, 0, 0x0200, 0xFFFF);
    const auto put = [this](int sectors) {
        for (int i = 0; i < sectors * 512; ++i) rig.block.WriteRegister(kCdDataPort, 0x11223344u, 2);
    };
    put(60);
    EXPECT_EQ(rig.SectorsIn(2), 50u);
    EXPECT_EQ(rig.block.SectorsHeld(), 200u);
    EXPECT_EQ(rig.block.BufferedBytes(), 409600);
    rig.Command(0x6200, 0, 0x0000, 1);  // one place made
    put(2);
    EXPECT_EQ(rig.SectorsIn(2), 51u);
    EXPECT_EQ(rig.block.BufferedBytes(), 409600);
    EXPECT_EQ(rig.Command(0x0600), (Reply{0x2100, 51 * 1024, 0, 0}));  // words kept
}

// Sectors go down a chain of false connections that forms a cycle through three filters,
// none accepting: each is dropped after 24 filters, and a copy of 0xFFFF ends.
TEST_F(CdBuffers, FilterCycleDropsCopiedSectors) {
    for (uint32_t i = 0; i < 5; ++i) Deliver(0, 150 + i, Sector(uint8_t(i)));
    for (const uint16_t f : {3, 6, 9}) {
        rig.Command(0x4000, 0, uint16_t(f << 8), 1);                        // FAD 0 only
        rig.Command(0x4602, uint16_t(f == 9 ? 3 : f + 3), uint16_t(f << 8));  // false: the next
    }
    rig.Command(0x6503, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.block.SectorsHeld(), 5u);
    rig.Command(0x6603, 0, 0x0000, 0xFFFF);  // a move drops them as the filters say
    EXPECT_EQ(rig.block.SectorsHeld(), 0u);
}

// A copy never fails here: GetCopyError replies the status with no error and sets CMOK only.
TEST_F(CdBuffers, GetCopyErrorReportsNoError) {
    Deliver(0, 150, Sector(7));
    rig.Command(0x6503, 0, 0x0000, 1);
    rig.ClearHirq();
    EXPECT_EQ(rig.Command(0x6712, 0x3456, 0x789A, 0xBCDE), (Reply{0x2100, 0, 0, 0}));
    EXPECT_EQ(rig.Hirq() & 0x03FF, HirqMask(kHirqCmok));
}

}  // namespace
