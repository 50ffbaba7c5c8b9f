/*
 * Checks the free Sh2Read and Sh2Write routines, which take the processor as an argument, and the
 * two ways a processor is started. Master and slave share one bus and one recompiler, so a store
 * has to clear the shared lookup while each CPU's on-chip area stays its own. Tests set registers
 * through a reference into the processor, then read results from bus memory, on-chip data or that
 * same reference.
 */
#include <gtest/gtest.h>

#include <memory>

#include "bus/system_bus.h"
#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/memory_routines.h"
#include "sh2/sh2_processor.h"
#include "sh2/sh2_registers.h"

namespace {

// A non-null marker for filling the lookup; it is compared but never dereferenced, so it needs no
// block behind it.
CompiledBlock* const kBlock = reinterpret_cast<CompiledBlock*>(uintptr_t(0x1000));

// Both CPUs on one recompiler.
class RegisterFileTest : public ::testing::Test {
protected:
    RegisterFileTest() {
        ConnectInputCaptureLines(*bus, master.get(), slave.get());
        jit.Attach(*master);
        jit.Attach(*slave);
    }

    // Must stay ahead of both processors: members are built in declaration order, and each
    // processor is given this bus's pointer.
    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    std::unique_ptr<Sh2Processor> master = std::make_unique<Sh2Processor>(bus.get());
    std::unique_ptr<Sh2Processor> slave = std::make_unique<Sh2Processor>(bus.get());
    Sh2Recompiler jit;
    Sh2Registers& masterRegisters = *master;
    Sh2Registers& slaveRegisters = *slave;
};

TEST_F(RegisterFileTest, ReadsTakeTheWorkRamShortcutOnlyInsideIt) {
    WriteBigEndian32(bus->WorkRamHigh(), 0xDEADBEEF);
    // 0xFFFFC is the last long of the 1 MB RAM. The read at 0x060FFFFE therefore finds only 03 and
    // 04, and zeros fill the rest.
    WriteBigEndian32(bus->WorkRamHigh() + 0xFFFFC, 0x01020304);
    EXPECT_EQ(Sh2ReadLong(0x06000000, master.get()), 0xDEADBEEFu);
    EXPECT_EQ(Sh2ReadWord(0x06000002, master.get()), 0xBEEFu);
    EXPECT_EQ(Sh2ReadByte(0x06000001, master.get()), 0xADu);
    EXPECT_EQ(Sh2ReadLong(0x060FFFFE, master.get()), 0x03040000u);  // cut at the end, never past it
    EXPECT_EQ(Sh2ReadLong(0x06100000, master.get()), 0u);           // not work RAM: the bus reads nothing there
    EXPECT_EQ(Sh2ReadLong(0x26000000, master.get()), 0xDEADBEEFu);  // the mirror, through the processor
    EXPECT_EQ(Sh2ReadWord(0xFFFFFE04, master.get()), 0x0084u);      // the on-chip area of the CPU given
}

TEST_F(RegisterFileTest, WritesGoThroughTheCurrentProcessorAndClearLookups) {
    // One entry per byte address: the long clears 0x100 to 0x103 and the word 0x104 and 0x105.
    for (uint32_t i = 0x100; i < 0x106; ++i) jit.highRamLookup[i] = kBlock;
    Sh2WriteLong(0x06000100, 0x11223344, master.get());
    Sh2WriteWord(0x06000104, 0xAABBCCDD, master.get());
    EXPECT_EQ(ReadBigEndian32(bus->WorkRamHigh() + 0x100), 0x11223344u);
    EXPECT_EQ(ReadBigEndian16(bus->WorkRamHigh() + 0x104), 0xCCDDu);
    for (uint32_t i = 0x100; i < 0x106; ++i) EXPECT_EQ(jit.highRamLookup[i], nullptr) << i;

    Sh2WriteByte(0xFFFFF010, 0x1234, master.get());
    EXPECT_EQ(master->onChip->data[0x010], 0x34);
    EXPECT_EQ(Sh2ReadByte(0xFFFFF010, slave.get()), 0u);  // the slave has its own on-chip block
}

TEST_F(RegisterFileTest, PowerOnResetLoadsPcAndStackFromTheVectors) {
    const uint8_t vectors[] = {0x06, 0x00, 0x40, 0x00, 0x06, 0x00, 0x20, 0x00};
    for (uint32_t i = 0; i < sizeof vectors; ++i) bus->StoreBiosByte(i, vectors[i]);
    masterRegisters.R[3] = 7;
    masterRegisters.SR = 0xF0;
    masterRegisters.cycles = 99;
    masterRegisters.pending = 0x40;
    // With this engine chosen the reset is expected to leave SR at 0, while the processor test
    // that leaves the engine alone expects 0x0F.
    master->engine = Sh2Engine::Recompiler;
    master->PowerOnReset();
    EXPECT_EQ(masterRegisters.PC, 0x06004000u);
    EXPECT_EQ(masterRegisters.R[15], 0x06002000u);
    EXPECT_EQ(masterRegisters.R[3], 0u);
    EXPECT_EQ(masterRegisters.SR, 0u);
    EXPECT_EQ(masterRegisters.cycles, 0u);
    EXPECT_EQ(masterRegisters.pending, 0u);
}

TEST_F(RegisterFileTest, StartSlaveBeginsLevelWithTheMaster) {
    // The slave's entry point is the long at offset 0x250 from the address passed to StartSlave;
    // VBR becomes that address plus 0x400.
    WriteBigEndian32(bus->WorkRamHigh() + 0x250, 0x06008000);
    slave->slaveInitialStack = 0x06002000;
    slaveRegisters.pending = 0x70;
    slaveRegisters.MACL = 5;
    slave->StartSlave(0x06000000, 12345);
    EXPECT_EQ(slaveRegisters.PC, 0x06008000u);
    EXPECT_EQ(slaveRegisters.VBR, 0x06000400u);
    EXPECT_EQ(slaveRegisters.R[15], 0x06002000u);
    EXPECT_EQ(slaveRegisters.cycles, 12345u);
    EXPECT_EQ(slaveRegisters.pending, 0u);
    EXPECT_EQ(slaveRegisters.MACL, 0u);
}

}  // namespace
