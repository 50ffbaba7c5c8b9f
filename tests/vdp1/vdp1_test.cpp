// The VDP1 as the bus sees it: word-only register writes, the plot inside a PTMR write by its
// own walker, VRAM and frame memory with their change map, reads of every size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus/access_size.h"
#include "vdp1/vdp1.h"
#include "vdp1/vdp1_renderer.h"

namespace {

// What the VDP1's own walker saw at each plot's end interrupt.
struct PlotEnds {
    explicit PlotEnds(Vdp1& vdp1) : vdp1(vdp1) {
        vdp1.drawEnded.Connect([](void* ends) { static_cast<PlotEnds*>(ends)->Note(); }, this);
    }
    void Note() { ptmrAtEnd.push_back(vdp1.PTMR); }

    Vdp1& vdp1;
    std::vector<int> ptmrAtEnd;
};

TEST(Vdp1Registers, OnlyWordWritesStoreAndReachTheWalker) {
    Vdp1 vdp1;
    PlotEnds ends(vdp1);
    vdp1.WriteRegister(0x04, 1, kSizeByte);
    vdp1.WriteRegister(0x06, 0x1234, kSizeLong);
    EXPECT_TRUE(ends.ptmrAtEnd.empty());
    EXPECT_EQ(vdp1.EWDR, 0);

    // A plot request walks the table (VRAM all 0xFF at reset: two skipped entries' end bit)
    // inside the write, with PTMR 1 until the walk is over; no front end needs to be there.
    vdp1.WriteRegister(0x04, 1, kSizeWord);
    EXPECT_EQ(ends.ptmrAtEnd, std::vector<int>{1});
    EXPECT_EQ(vdp1.ReadRegister(0x04, kSizeWord), 0u);
    EXPECT_EQ(vdp1.EDSR, 2);

    // PTMR 2 starts drawing at each frame change, with no plot now.
    vdp1.WriteRegister(0x04, 2, kSizeWord);
    EXPECT_EQ(vdp1.PTMR, 2);
    EXPECT_TRUE(vdp1.Renderer().isAutomaticDrawing);
    EXPECT_EQ(ends.ptmrAtEnd.size(), 1u);
    // ... and the frame change swaps and plots again.
    EXPECT_TRUE(vdp1.ChangeFrame());
    EXPECT_EQ(ends.ptmrAtEnd, (std::vector<int>{1, 2}));

    // A change of TVMR bits 2-0 is a TV mode change: mode 1 draws 8-bit pixels.
    vdp1.WriteRegister(0x00, 0x8, kSizeWord);
    EXPECT_TRUE(vdp1.Renderer().isSixteenBitPixel);
    vdp1.WriteRegister(0x00, 0x9, kSizeWord);
    EXPECT_FALSE(vdp1.Renderer().isSixteenBitPixel);
}

TEST(Vdp1Registers, ReadsBySizeAndOffset) {
    Vdp1 vdp1;
    const uint32_t offsets[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x10, 0x12, 0x14, 0x16};
    for (uint32_t offset : offsets) vdp1.WriteRegister(offset, 0xA500 | offset, kSizeWord);
    vdp1.WriteRegister(0x04, 0xA504, kSizeWord);
    for (uint32_t offset : offsets) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(vdp1.ReadRegister(offset, kSizeWord), 0xA500 | offset);
        EXPECT_EQ(vdp1.ReadRegister(offset, kSizeLong), 0xA500 | offset);  // never two registers
        EXPECT_EQ(vdp1.ReadRegister(offset, kSizeByte), 0xA5u);
    }
    EXPECT_EQ(vdp1.ReadRegister(0x01, kSizeByte), 0u);
    EXPECT_EQ(vdp1.ReadRegister(0x0E, kSizeWord), 0u);
    EXPECT_EQ(vdp1.ReadRegister(0x18, kSizeWord), 0u);
    EXPECT_EQ(vdp1.ReadRegister(0x00, 3), 0u);
}

TEST(Vdp1Memory, VramStartsAllOnesAndMarksEveryWrittenByte) {
    Vdp1 vdp1;
    EXPECT_EQ(vdp1.ReadVram(0x1234, kSizeWord), 0xFFFFu);
    for (uint32_t i = 0; i < Vdp1::kVramSize; ++i) vdp1.ChangeMap()[i] = Vdp1::kConverted;
    vdp1.WriteVram(0x100, 0x11223344, kSizeLong);
    vdp1.WriteVram(0x200, 0x5566, kSizeWord);
    vdp1.WriteVram(0x301, 0x77, kSizeByte);
    EXPECT_EQ(vdp1.ReadVram(0x100, kSizeLong), 0x11223344u);
    EXPECT_EQ(vdp1.ReadVram(0x102, kSizeWord), 0x3344u);
    EXPECT_EQ(vdp1.ReadVram(0x201, kSizeByte), 0x66u);
    EXPECT_EQ(vdp1.ReadVram(0x300, kSizeWord), 0xFF77u);
    const uint8_t* map = vdp1.ChangeMap();
    for (uint32_t a : {0x100u, 0x101u, 0x102u, 0x103u, 0x200u, 0x201u, 0x301u}) EXPECT_EQ(map[a], Vdp1::kWritten) << a;
    for (uint32_t a : {0xFFu, 0x104u, 0x202u, 0x300u}) EXPECT_EQ(map[a], Vdp1::kConverted) << a;

    // An access at the last bytes wraps to the first.
    vdp1.WriteVram(0x7FFFE, 0xAABBCCDD, kSizeLong);
    EXPECT_EQ(vdp1.ReadVram(0x0, kSizeWord), 0xCCDDu);
    EXPECT_EQ(vdp1.ReadVram(0x7FFFE, kSizeLong), 0xAABBCCDDu);
    EXPECT_EQ(map[0], Vdp1::kWritten);
}

TEST(Vdp1Memory, ResetRefillsVramAndClearsFrameMemoryAndRegisters) {
    Vdp1 vdp1;
    vdp1.WriteVram(0x10, 0, kSizeLong);
    vdp1.WriteFrameMemory(0x10, 0x12345678, kSizeLong);
    vdp1.WriteRegister(0x06, 7, kSizeWord);
    EXPECT_EQ(vdp1.ReadFrameMemory(0x10, kSizeLong), 0x12345678u);
    vdp1.ChangeMap()[5] = Vdp1::kConverted;
    vdp1.Reset();
    EXPECT_EQ(vdp1.ReadVram(0x10, kSizeLong), 0xFFFFFFFFu);
    EXPECT_EQ(vdp1.ReadFrameMemory(0x10, kSizeLong), 0u);
    EXPECT_EQ(vdp1.EWDR, 0);
    EXPECT_EQ(vdp1.ChangeMap()[5], Vdp1::kWritten);
}

TEST(Vdp1Memory, BusWindowsChooseByAddress) {
    Vdp1 vdp1;
    vdp1.WriteMemoryWindow(0x00010, 0xAB, kSizeByte);    // VRAM
    vdp1.WriteMemoryWindow(0x80010, 0xCD, kSizeByte);    // frame memory
    vdp1.WriteMemoryWindow(0xC0006, 0x1234, kSizeWord);  // register area: dropped
    vdp1.WriteRegisterWindow(0x06, 0x4321, kSizeWord);
    EXPECT_EQ(vdp1.ReadMemoryWindow(0x00010, kSizeByte), 0xABu);
    EXPECT_EQ(vdp1.ReadMemoryWindow(0x80010, kSizeByte), 0xCDu);
    EXPECT_EQ(vdp1.ReadFrameMemory(0x10, kSizeByte), 0xCDu);
    EXPECT_EQ(vdp1.ReadRegisterWindow(0x80006, kSizeWord), 0x4321u);
    EXPECT_EQ(vdp1.EWDR, 0x4321);
}

// Reads of the memory window's register area (bits 16-19 of 0xC-0xF) go to the registers at
// offset & 0x7FFFF, which lies past every register: they read 0 at every size, never the VRAM
// or frame memory bytes at the same inner offset.
TEST(Vdp1Memory, RegisterAreaOfTheMemoryWindowReadsNoMemory) {
    Vdp1 vdp1;
    vdp1.WriteRegister(0x06, 0x4321, kSizeWord);
    vdp1.WriteRegister(0x10, 0x0002, kSizeWord);
    for (uint32_t inner : {0x30006u, 0x40006u, 0x50006u, 0x60010u, 0x70010u}) {
        vdp1.WriteVram(inner, 0xA1B2C3D4, kSizeLong);
        vdp1.WriteFrameMemory(inner, 0x11223344, kSizeLong);
    }
    for (uint32_t offset : {0xC0006u, 0xD0006u, 0xE0010u, 0xF0010u}) {
        for (int size : {kSizeByte, kSizeWord, kSizeLong})
            EXPECT_EQ(vdp1.ReadMemoryWindow(offset, size), 0u) << std::hex << offset << " size " << size;
    }
    EXPECT_EQ(vdp1.ReadMemoryWindow(0xB0006, kSizeWord), 0x1122u) << "the last frame-memory area";
    EXPECT_EQ(vdp1.ReadRegisterWindow(0x06, kSizeWord), 0x4321u);
}

TEST(Vdp1Memory, FetchCommandReadsFifteenWordsAndWraps) {
    Vdp1 vdp1;
    for (uint32_t i = 0; i < 16; ++i) vdp1.WriteVram(0x7FFF0 + 2 * i, 0x100 + i, kSizeWord);
    Vdp1Command command;
    vdp1.FetchCommand(0x7FFF0, command);
    EXPECT_EQ(command.CMDCTRL, 0x100);
    EXPECT_EQ(command.CMDSIZE, 0x105);
    EXPECT_EQ(command.CMDYB, 0x109);  // at VRAM 0x2 after the wrap
    EXPECT_EQ(command.CMDGRDA, 0x10E);
}

}  // namespace
