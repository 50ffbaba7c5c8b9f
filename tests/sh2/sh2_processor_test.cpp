/*
 * Drives one processor through its own Read and Write and through its three resets. The access
 * tests write by address and then look at the memory or module register behind it, so routing,
 * truncation to the access size and the edges of each area are checked apart from the read path.
 * The recompiler is attached because writes to high work RAM must also clear its lookup entries.
 * The reset tests first fill the state with junk and queue an interrupt, so that whatever a reset
 * leaves behind shows.
 */
#include "sh2/sh2_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "bus/system_bus.h"
#include "sh2/block_cache.h"

namespace {

// Only a recognisable non-null value for lookup entries; nothing may run or dereference it.
CompiledBlock* const kBlock = reinterpret_cast<CompiledBlock*>(uintptr_t(0x1000));

class Sh2ProcessorTest : public ::testing::Test {
protected:
    Sh2ProcessorTest() {
        // The bus is handed the fixture's own block, which gives the low work RAM addresses memory
        // the tests can inspect.
        bus->workRamLow = &workRamLow;
        jit.Attach(cpu);
    }

    // Declared before cpu because cpu's initialiser takes the bus pointer.
    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    MemoryBlock workRamLow{0x100000};
    Sh2Processor cpu{bus.get()};
    Sh2Recompiler jit;
};

TEST_F(Sh2ProcessorTest, AccessesReachTheMemoryOfTheirAddress) {
    struct Case { const char* name; uint32_t address; int size; uint8_t* memory; uint32_t offset; } cases[] = {
        {"work RAM high", 0x06000100, kSizeLong, bus->WorkRamHigh(), 0x100},
        {"work RAM high mirror", 0x26000200, kSizeWord, bus->WorkRamHigh(), 0x200},
        {"work RAM low via the bus", 0x00200300, kSizeLong, workRamLow.data, 0x300},
        {"cache RAM via the bus", 0xC0000400, kSizeLong, bus->CacheRam(), 0x400},
        {"on-chip block", 0xFFFFF010, kSizeLong, cpu.onChip->data, 0x010},
        {"on-chip interrupt registers", 0xFFFFFE60, kSizeWord, cpu.onChip->data, 0xE60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.Write(c.address, 0xA1B2C3D4, c.size);
        // A word access keeps the low half of the value, 0xC3D4.
        const uint32_t expected = TruncateToSize(0xA1B2C3D4, c.size);
        EXPECT_EQ(cpu.Read(c.address, c.size), expected);
        // Looks at the memory itself, since a write and a read that went to the same wrong place
        // would still agree with each other.
        EXPECT_EQ(ReadSized(c.memory, 0x100000, c.offset, c.size), expected);
    }
}

TEST_F(Sh2ProcessorTest, OnChipAreaEdges) {
    // SSR comes back as a zero-extended value at any of these sizes: a word gives 0x0084, not the
    // 0x84 in the upper byte that a big-endian pair would give. The long at 0xFFFFFE00 is instead
    // put together from bytes, with BRR's 0xFF second.
    struct Case { const char* name; uint32_t address; int size; uint32_t expected; } cases[] = {
        {"SSR as a word", 0xFFFFFE04, kSizeWord, 0x0084},
        {"SSR as a long", 0xFFFFFE04, kSizeLong, 0x84},
        {"BRR reset value", 0xFFFFFE01, kSizeByte, 0xFF},
        {"serial block as a long", 0xFFFFFE00, kSizeLong, 0x00FF00FF},
        {"outside the on-chip block", 0xFF12F000, kSizeLong, 0},
        {"top byte 0xFE goes to the bus", 0xFE000000, kSizeLong, 0},
        {"size that names no size", 0xFFFFFE01, 3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cpu.Read(c.address, c.size), c.expected) << c.name;

    // SSR keeps reading 0x84 whatever is written.
    cpu.Write(0xFFFFFE04, 0, kSizeByte);
    EXPECT_EQ(cpu.Read(0xFFFFFE04, kSizeByte), 0x84u);
    // A long at the last bytes stays inside the block.
    cpu.Write(0xFFFFFFFE, 0x11223344, kSizeLong);
    EXPECT_EQ(cpu.Read(0xFFFFFFFE, kSizeWord), 0x1122u);
    // The four bytes are the untouched 00, then 11 and 22 from the write, then a zero for the one
    // beyond the end.
    EXPECT_EQ(cpu.Read(0xFFFFFFFD, kSizeLong), 0x00112200u);
    // A write outside the block is dropped, and a byte write keeps only its low byte.
    cpu.Write(0xFF12F000, 0xFFFFFFFF, kSizeLong);
    cpu.Write(0xFFFFF020, 0x1234, kSizeByte);
    EXPECT_EQ(cpu.Read(0xFFFFF020, kSizeWord), 0x3400u);
}

TEST_F(Sh2ProcessorTest, ModuleWindowsRepeatInEveryPageFrom0xFF000000) {
    // reached is the register the write must land in. It is null for the timer, whose TIER is
    // checked after the loop; the varied middle digits show that the low 12 bits pick the
    // register.
    struct Case { const char* name; uint32_t address; uint32_t* reached; } cases[] = {
        {"timer", 0xFF12FE10, nullptr},
        {"DMA SAR0", 0xFFFFFF80, &cpu.dmac->channel[0].SAR},
        {"DMA DMAOR, last of the window", 0xFF00FFB0, &cpu.dmac->DMAOR},
        {"division VCRDIV", 0xFF34FF0C, &cpu.divu->VCRDIV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.Write(c.address, 0x5A, kSizeLong);
        if (c.reached) {
            EXPECT_EQ(*c.reached, 0x5Au);
        }
        EXPECT_EQ(cpu.Read(c.address, kSizeLong), 0x5Au);
    }
    EXPECT_EQ(cpu.frt->TIER, 0x5A);
    // Next to the windows lies the on-chip block.
    for (uint32_t offset : {0xE1Au, 0xE70u, 0xF40u, 0xFB4u}) {
        cpu.Write(0xFFFFF000 + offset, 0xA5, kSizeByte);
        EXPECT_EQ(cpu.onChip->data[offset], 0xA5) << std::hex << offset;
    }
}

TEST_F(Sh2ProcessorTest, WorkRamHighWritesClearOnlyTheLookupsOfTheirBytes) {
    // Each size inside the RAM, and a long at its last two bytes, which keeps to them.
    struct Case { const char* name; uint32_t offset; int size; uint32_t bytes; uint32_t readBack; } cases[] = {
        {"long", 0x100, kSizeLong, 4, 0x01020304},
        {"word", 0x201, kSizeWord, 2, 0x0304},
        {"byte", 0x302, kSizeByte, 1, 0x04},
        {"long at the end", 0xFFFFE, kSizeLong, 2, 0x01020000},
    };
    uint8_t* ram = bus->WorkRamHigh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks four entries before the write and some after it, so clearing too much fails as
        // well as too little. The long at 0x100 marks 0xFC to 0x107 and may clear only 0x100 to
        // 0x103. The cap keeps the last case inside the table.
        const uint32_t first = c.offset - 4;
        const uint32_t end = std::min(c.offset + 8, 0x100000u);
        for (uint32_t i = first; i < end; ++i) jit.highRamLookup[i] = kBlock;
        cpu.Write(0x06000000 + c.offset, 0x01020304, c.size);
        for (uint32_t i = first; i < end; ++i) {
            const bool isCleared = i >= c.offset && i < c.offset + c.bytes;
            EXPECT_EQ(jit.highRamLookup[i], isCleared ? nullptr : kBlock) << std::hex << i;
            // Takes the marker out again, so no fake block pointer stays in the recompiler's
            // table.
            jit.highRamLookup[i] = nullptr;
        }
        // The shift uses the full access size, not the bytes that fit: the long at 0xFFFFE stores
        // 0x01 and 0x02, its top two bytes.
        const uint32_t size = AccessByteCount(c.size);
        for (uint32_t i = 0; i < c.bytes; ++i) EXPECT_EQ(ram[c.offset + i], uint8_t(0x01020304 >> (8 * (size - 1 - i))));
        EXPECT_EQ(ram[c.offset - 1], 0);
        EXPECT_EQ(cpu.Read(0x26000000 + c.offset, c.size), c.readBack);
    }
}

TEST_F(Sh2ProcessorTest, PowerOnResetStartsFromTheBiosVectors) {
    // Big-endian longs: the PC 0x00000200 first, then the stack pointer 0x06004000.
    const uint8_t vectors[] = {0x00, 0x00, 0x02, 0x00, 0x06, 0x00, 0x40, 0x00};
    for (uint32_t i = 0; i < sizeof vectors; ++i) bus->StoreBiosByte(i, vectors[i]);
    for (uint32_t& r : cpu.R) r = 0xDEAD;
    cpu.SR = cpu.GBR = cpu.VBR = cpu.MACH = cpu.MACL = cpu.PR = 0xDEAD;
    cpu.delayCount = 2;
    cpu.stopped = cpu.sleeping = 1;
    cpu.holdOff = 1;
    cpu.frtCountdown = 1;
    cpu.isSlave = true;
    cpu.intc->Request(0x40, 15);

    cpu.PowerOnReset();
    EXPECT_EQ(cpu.SR, 0x0000000Fu);
    EXPECT_EQ(cpu.PC, 0x00000200u);
    EXPECT_EQ(cpu.R[15], 0x06004000u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(cpu.R[i], 0u) << "R" << i;
    EXPECT_EQ(cpu.GBR | cpu.VBR | cpu.MACH | cpu.MACL | cpu.PR, 0u);
    EXPECT_EQ(cpu.delayCount | cpu.holdOff, 0);
    EXPECT_EQ(cpu.stopped | cpu.sleeping, 0u);
    // The countdown restarts at 4, not at 0 like the other fields here.
    EXPECT_EQ(cpu.frtCountdown, 4);
    EXPECT_FALSE(cpu.isSlave);
    EXPECT_TRUE(cpu.pendingList.IsEmpty());
}

TEST_F(Sh2ProcessorTest, ResetSlaveStartsFromTheMasterVectorTable) {
    // The slave's entry point is read from 0x06000250, that is 0x250 above the address given to
    // ResetSlave, whereas VBR ends up 0x400 above it.
    WriteBigEndian32(bus->WorkRamHigh() + 0x250, 0x06003000);
    const uint8_t stack[] = {0x06, 0x00, 0x20, 0x00};
    cpu.SetSlaveInitialStack(stack);
    for (uint32_t& r : cpu.R) r = 0xDEAD;
    cpu.SR = cpu.GBR = cpu.MACH = cpu.MACL = cpu.PR = 0xDEAD;
    cpu.intc->Request(0x40, 15);

    cpu.ResetSlave(0x06000000);
    EXPECT_EQ(cpu.VBR, 0x06000400u);
    EXPECT_EQ(cpu.PC, 0x06003000u);
    EXPECT_EQ(cpu.R[15], 0x06002000u);
    EXPECT_EQ(cpu.SR | cpu.GBR | cpu.MACH | cpu.MACL | cpu.PR | cpu.R[0] | cpu.R[14], 0u);
    EXPECT_TRUE(cpu.isSlave);
    EXPECT_TRUE(cpu.pendingList.IsEmpty());

    // A stack of zero counts as none given, and the default takes its place.
    const uint8_t zero[] = {0, 0, 0, 0};
    cpu.SetSlaveInitialStack(zero);
    EXPECT_EQ(cpu.slaveInitialStack.load(), kDefaultSlaveStack);
}

TEST_F(Sh2ProcessorTest, ResetToAddressKeepsTheOtherRegisters) {
    cpu.R[3] = 0x33;
    cpu.VBR = 0x06000000;
    // SR is the exception among the registers set here: it is reset to 0x0F while R3 and VBR
    // survive.
    cpu.SR = 0xF0;
    cpu.intc->Request(0x40, 15);
    cpu.ResetToAddress(0x06004000);
    EXPECT_EQ(cpu.PC, 0x06004000u);
    EXPECT_EQ(cpu.SR, 0x0000000Fu);
    EXPECT_EQ(cpu.R[3], 0x33u);
    EXPECT_EQ(cpu.VBR, 0x06000000u);
    EXPECT_TRUE(cpu.pendingList.IsEmpty());
}

}  // namespace
