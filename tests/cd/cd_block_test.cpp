#include "cd_rig.h"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kHirqAfterConstruction = 0xFFF7;

// A drive of three tracks: data at 150, audio at 1,000 and 2,000, lead-out 3,000.
std::unique_ptr<MemoryDrive> ThreeTrackDrive() {
    auto drive = std::make_unique<MemoryDrive>();
    drive->toc = {CdTocEntry::Of(kCtrlAdrData, 150), CdTocEntry::Of(kCtrlAdrAudio, 1000),
                  CdTocEntry::Of(kCtrlAdrAudio, 2000)};
    drive->leadOut = CdTocEntry::Of(kCtrlAdrAudio, 3000);
    return drive;
}

TEST(CdBlockRegisters, ConstructionShowsTheSignatureAndKeepsIt) {
    CdRig rig;
    EXPECT_EQ(rig.Registers(), (Reply{0x0043, 0x4442, 0x4C4F, 0x434B}));
    // BFUL follows the clear buffer-full state, DCHG and SCDQ their set states.
    EXPECT_EQ(rig.Hirq(), kHirqAfterConstruction);
    EXPECT_EQ(rig.Hirq(), kHirqAfterConstruction);
    rig.block.ReportStatus();
    EXPECT_EQ(rig.Registers(), (Reply{0x0043, 0x4442, 0x4C4F, 0x434B}));
    EXPECT_EQ(rig.block.status, kCdStatusNoDisc);
    EXPECT_TRUE(rig.block.IsReady());
}

TEST(CdBlockRegisters, AccessSizesAndAliases) {
    CdRig rig;
    rig.block.WriteRegister(kCdHirqMask, 0x12345678, 2);  // only the low 16 bits are stored
    struct Case {
        uint32_t offset;
        int size;
        uint32_t expected;
    };
    const Case cases[] = {
        {kCdHirq, 0, 0xFF},          // a byte read gives the high byte
        {kCdHirq + 1, 0, 0},         // not a register
        {kCdHirq + 2, 1, 0xFFF7},    // the read alias
        {kCdHirqMask, 1, 0x5678},
        {kCdHirqMask + 2, 2, 0x5678},
        {kCdCr2, 0, 0x44},
        {kCdCr3 + 2, 1, 0x4C4F},
        {0x90010, 1, 0},             // a hole in the map
        {kCdInformationPort, 0, 0xFFFFFFFF},  // no information mode, every size
        {kCdInformationPort, 1, 0xFFFFFFFF},
        {kCdDataPort, 2, 0},         // no data mode
    };
    for (const Case& c : cases) EXPECT_EQ(rig.block.ReadRegister(c.offset, c.size), c.expected) << std::hex << c.offset;
}

TEST(CdBlockRegisters, HirqWritesAndStates) {
    CdRig rig;
    rig.block.WriteRegister(kCdHirq, 0xFFFE, 1);
    EXPECT_EQ(rig.Hirq(), 0xFFF6);  // CMOK cleared
    // Bits 5 and 10 come back while DCHG and SCDQ hold; bit 3 stays clear without BFUL.
    rig.block.WriteRegister(kCdHirq, 0, 1);
    EXPECT_EQ(rig.Hirq(), HirqMask(kHirqDchg) | HirqMask(kHirqScdq));
    rig.block.bfulState = true;
    rig.block.dchgState = false;
    EXPECT_EQ(rig.Hirq(), HirqMask(kHirqBful) | HirqMask(kHirqScdq));
}

TEST(CdBlockRegisters, RaisedBitsReachTheScuOnlyThroughTheMask) {
    CdRig rig;
    rig.block.WriteRegister(kCdHirqMask, ~HirqMask(kHirqCsct), 1);
    rig.ClearHirq();
    rig.block.ReportSector();  // CSCT and SCDQ
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqCsct));
    EXPECT_EQ(rig.host.statusBits.load(), 1u << (16 + kHirqScdq));
    rig.block.RaiseHirq(kHirqPend);
    EXPECT_EQ(rig.host.statusBits.load(), 1u << (16 + kHirqScdq) | 1u << (16 + kHirqPend));
}

TEST(CdBlockRegisters, FifoWindowPeeksWithoutRemoving) {
    CdRig rig;
    rig.block.fifo.Append(std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(rig.block.ReadRegister(kCdDataPort + 1, 0), 0x22u);
    EXPECT_EQ(rig.block.ReadRegister(kCdDataPort + 4, 0), 0x55u);
    EXPECT_EQ(rig.block.ReadRegister(kCdDataPort + 5, 0), 0u);  // past the FIFO
    EXPECT_EQ(rig.block.fifo.Size(), 5u);
    EXPECT_EQ(rig.block.transferCounter, 2);
    // The data port takes four bytes from the front; what is short of four comes as zeros.
    rig.block.dataMode = kCdDataGet;
    EXPECT_EQ(rig.block.ReadRegister(kCdDataPort, 1), 0x11223344u);
    EXPECT_EQ(rig.block.ReadRegister(kCdDataPort, 2), 0x55000000u);
    EXPECT_EQ(rig.block.ReadRegister(kCdDataPort, 2), 0u);
    EXPECT_EQ(rig.block.transferCounter, 10);
}

TEST(CdBlockRegisters, StatusReportShowsStatusAndPosition) {
    CdRig rig(ThreeTrackDrive());
    rig.InsertDisc();
    rig.block.ReportStatus();
    // 0x21 after the disc was accepted: periodic bit plus code 1; track 1 at FAD 150.
    EXPECT_EQ(rig.Registers(), (Reply{0x2100, 0x4101, 0x0100, 0x0096}));
    rig.block.status = kCdStatusNoDisc;
    rig.block.ReportStatus();
    EXPECT_EQ(rig.Registers().cr1, 0x2600);
    // Skipped while a command is being entered and while a play is in progress.
    rig.block.status = kCdStatusPaused;
    rig.block.WriteRegister(kCdCr1, 0x1234, 1);
    rig.block.ReportStatus();
    EXPECT_EQ(rig.block.CR1, 0x1234);
    rig.block.isCommandEntry = false;
    rig.block.isPlayInProgress = true;
    rig.block.ReportStatus();
    EXPECT_EQ(rig.block.CR1, 0x1234);
}

TEST(CdBlockToc, GetTocServesTheWholeImageOnce) {
    CdRig rig(ThreeTrackDrive());
    rig.InsertDisc();
    rig.block.status = kCdStatusNoDisc;
    EXPECT_EQ(rig.Command(0x0200), (Reply{0x2600, 0x00CC, 0, 0}));
    EXPECT_EQ(rig.block.status, kCdStatusPaused);
    const std::vector<uint32_t> words = rig.InformationWords(204);
    EXPECT_EQ(rig.block.ReadRegister(kCdInformationPort, 1), 0xFFFFFFFFu);
    EXPECT_EQ(words[0], 0x4100u);  // track 1: CTRL/ADR, FAD 0x000096
    EXPECT_EQ(words[1], 0x0096u);
    EXPECT_EQ(words[2], 0x0100u);  // track 2 at 1,000 = 0x0003E8
    EXPECT_EQ(words[3], 0x03E8u);
    EXPECT_EQ(words[6], 0xFFFFu);  // track 4 does not exist
    EXPECT_EQ(words[198], 0x4101u);  // first track: track 1's CTRL/ADR, 1
    EXPECT_EQ(words[199], 0u);
    EXPECT_EQ(words[200], 0x0103u);  // last track: three tracks counted
    EXPECT_EQ(words[202], 0x0100u);  // lead-out at 3,000 = 0x000BB8
    EXPECT_EQ(words[203], 0x0BB8u);
}

TEST(CdBlockToc, TrackOfFadAndSeekTrack) {
    CdRig rig(ThreeTrackDrive());
    rig.InsertDisc();
    struct FadCase {
        uint32_t fad;
        int32_t track;
    };
    for (const FadCase& c : {FadCase{0, 0}, FadCase{149, 0}, FadCase{150, 1}, FadCase{999, 1},
                             FadCase{1000, 2}, FadCase{2999, 3}, FadCase{0xFFFFFF, 3}})
        EXPECT_EQ(rig.block.TrackOfFad(c.fad), c.track) << c.fad;
    struct SeekCase {
        int32_t track, positionTrack;
        uint32_t fad;
    };
    // Past the last track is taken as the one before the last; track 0 as track 1.
    for (const SeekCase& c : {SeekCase{2, 2, 1000}, SeekCase{5, 2, 1000}, SeekCase{0, 1, 150},
                              SeekCase{3, 3, 2000}}) {
        EXPECT_EQ(rig.block.SeekTrack(c.track), 1);
        EXPECT_EQ(rig.block.positionTrack, c.positionTrack) << c.track;
        EXPECT_EQ(rig.block.positionFad, c.fad) << c.track;
        EXPECT_EQ(rig.block.positionIndex, 1);
    }
    EXPECT_EQ(rig.block.TrackStartFad(0), 3000u);
    EXPECT_EQ(rig.block.TrackStartFad(4), 3000u);
}

TEST(CdBlockToc, OneTrackDiscAndEmptyToc) {
    CdRig rig;  // one data track at 150
    rig.InsertDisc();
    EXPECT_EQ(rig.block.TrackOfFad(100000), 1);
    EXPECT_EQ(rig.block.SeekTrack(7), 1);  // N - 1 would be no track
    EXPECT_EQ(rig.block.positionTrack, 1);
    auto empty = std::make_unique<MemoryDrive>();
    empty->toc.clear();
    CdRig bare(std::move(empty));
    bare.InsertDisc();
    bare.block.positionTrack = 9;
    EXPECT_EQ(bare.block.SeekTrack(1), 0);
    EXPECT_EQ(bare.block.positionTrack, 9);
}

TEST(CdBlockDisc, InsertionWaitsForTheFirstCommandAndRemovalReportsDchg) {
    CdRig rig;
    EXPECT_FALSE(rig.block.OnDiscInserted());  // CR1 still holds the signature
    rig.InsertDisc();
    EXPECT_EQ(rig.block.status, kCdStatusDiscAccepted);
    EXPECT_FALSE(rig.block.dchgState);
    EXPECT_EQ(rig.Hirq() & HirqMask(kHirqDchg), 0);
    // GetHardwareInfo's reply, with the accepted disc's status.
    EXPECT_EQ(rig.Registers(), (Reply{0x2100, 0x0001, 0, 0x0400}));

    rig.drive->isPresent = false;
    rig.Command(0x0100);
    EXPECT_EQ(rig.block.status, kCdStatusNoDisc);
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqDchg));
    EXPECT_EQ(rig.block.positionFad, 0xFFFFFFFFu);
    EXPECT_EQ(rig.block.positionTrack, 0xFFFF);
}

}  // namespace
