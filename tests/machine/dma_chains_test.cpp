// Awaited DMA chains past the frame's bound, run by a program of our own
// (tests/machine/dma_chains.s) loaded at 0x06004000, on both engines.

#include "tests/machine/machine_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kProgramAddress = 0x06004000;
constexpr uint32_t kRecord = 0x060F0000;
constexpr uint32_t kTransfers = 18;

class DmaChainsTest : public MachineTest {};

// Each transfer is started once the one before has ended (DSTA or TE polled), 5 MB of them on
// the SCU and 5 MB on the master's DMA channel 0, so the chains go on over the frame changes
// and every transfer arrives whole, its first and last long as the program tagged them.
TEST_F(DmaChainsTest, AwaitedChainsPastTheFramesBoundArriveWholeOverTheFramesTheyNeed) {
    for (int runMode : {1, 0}) {
        SCOPED_TRACE(runMode == 1 ? "recompiler" : "interpreter");
        WriteBios(BiosImage::Spinning());
        SaturnMachine& built = PoweredOn(runMode);
        std::string error;
        ASSERT_TRUE(built.LoadProgramFile(kProgramAddress, MACHINE_PROGRAM_DIR "/dma_chains.bin", true, &error)) << error;
        int frames = 0;
        while (ReadLong(kRecord + 8) != 1 && frames < 60) {
            ASSERT_EQ(runMode == 1 ? built.RunFrame() : built.RunFrameInterpreted(), 0);
            ++frames;
        }
        EXPECT_EQ(ReadLong(kRecord + 8), 1u) << "the chains ended";
        EXPECT_EQ(ReadLong(kRecord + 4), kTransfers);
        EXPECT_EQ(ReadLong(kRecord), kTransfers) << "transfers that arrived whole";
        // 5 MB a chain at 256 KiB a frame on the SCU's bound.
        EXPECT_GE(frames, 20);
        machine.reset();
    }
}

}  // namespace
