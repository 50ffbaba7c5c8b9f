/*
 * Checks how SystemBus turns a 32-bit address into an access to plain memory, to an attached
 * device or to nothing. The fixture fills memories with known byte patterns and links the
 * recompiler's lookup tables to the bus, so a test can tell which memory answered and whether a
 * store dropped compiled code. Other tests build their own bus and attach recording or file-backed
 * devices to its ports. Reads that reach nothing give 0, and stores that reach nothing leave the
 * memories as they were.
 */
#include "bus/system_bus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/memory/backup_ram.h"
#include "sh2/block_cache.h"

namespace {

// A stand-in for a compiled block: the lookups only ever hold and clear the pointer.
CompiledBlock* const kBlock = reinterpret_cast<CompiledBlock*>(uintptr_t(0x1000));

// A bus with low work RAM, MINIT and SINIT connected but no device attached. The bus is given
// pointers to these blocks, so a test can take a memory away by setting its pointer to null.
class SystemBusTest : public ::testing::Test {
protected:
    SystemBusTest() {
        bus->codeLookups = jit.Lookups();
        bus->workRamLow = &workRamLow;
        bus->minit = &minit;
        // MINIT and SINIT get no pattern below: tests count on both words starting at 0.
        bus->sinit = &sinit;
        // Distinct patterns, so a read shows which memory answered.
        for (uint32_t i = 0; i < SystemBus::kBiosSize; ++i) bus->StoreBiosByte(i, uint8_t(0x10 + i));
        // The cast wraps the pattern every 256 bytes: offset 0x10 holds 0x70, and the last offset,
        // 0xFFFFF, holds 0x15F cut to 0x5F.
        for (uint32_t i = 0; i < SystemBus::kWorkRamHighSize; ++i) bus->WorkRamHigh()[i] = uint8_t(0x60 + i);
        for (uint32_t i = 0; i < workRamLow.size; ++i) workRamLow.data[i] = uint8_t(0x20 + i);
        for (uint32_t i = 0; i < SystemBus::kCacheRamSize; ++i) bus->CacheRam()[i] = uint8_t(0xC0 + i);
    }

    // Every byte of every memory the bus can write, to show that a write changed nothing.
    std::vector<uint8_t> Snapshot() {
        std::vector<uint8_t> all(bus->Bios(), bus->Bios() + SystemBus::kBiosSize);
        all.insert(all.end(), bus->WorkRamHigh(), bus->WorkRamHigh() + SystemBus::kWorkRamHighSize);
        all.insert(all.end(), workRamLow.data, workRamLow.data + workRamLow.size);
        all.insert(all.end(), bus->CacheRam(), bus->CacheRam() + SystemBus::kCacheRamSize);
        all.insert(all.end(), minit.data, minit.data + minit.size);
        all.insert(all.end(), sinit.data, sinit.data + sinit.size);
        return all;
    }

    Sh2Recompiler jit;
    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    MemoryBlock workRamLow{0x100000};
    // One 32-bit word answers for the whole 64 KB window 0x01000000 to 0x0100FFFF, so addresses in
    // it wrap.
    MemoryBlock minit{4};
    MemoryBlock sinit{4};
};

TEST(RegionKinds, DecodeEveryAreaAndItsMirrors) {
    SystemBus bus;
    // Many rows sit on both sides of a border, so a limit moved by one shows up: 0x0007FFFF is
    // still BIOS and 0x00080000 is not. MINIT and SINIT are 64 KB holes in the A-bus area, which
    // is why 0x01010000 and 0x01810000 decode as ABusCs0 again.
    struct Case { uint32_t address; RegionKind kind; } cases[] = {
        {0x00000000, RegionKind::Bios},          {0x0007FFFF, RegionKind::Bios},
        {0x00080000, RegionKind::Unmapped},      {0x000FFFFF, RegionKind::Unmapped},
        {0x00100000, RegionKind::Smpc},          {0x0017FFFF, RegionKind::Smpc},
        {0x00180000, RegionKind::BackupRam},     {0x001FFFFF, RegionKind::BackupRam},
        {0x00200000, RegionKind::WorkRamLow},    {0x002FFFFF, RegionKind::WorkRamLow},
        {0x00300000, RegionKind::Unmapped},      {0x00FFFFFF, RegionKind::Unmapped},
        {0x01000000, RegionKind::Minit},         {0x0100FFFF, RegionKind::Minit},
        {0x01010000, RegionKind::ABusCs0},       {0x017F0000, RegionKind::ABusCs0},
        {0x01800000, RegionKind::Sinit},         {0x01810000, RegionKind::ABusCs0},
        {0x02000000, RegionKind::ABusCs0},       {0x03FFFFFF, RegionKind::ABusCs0},
        {0x04000000, RegionKind::ABusCs1},       {0x04FFFFFF, RegionKind::ABusCs1},
        {0x05000000, RegionKind::ABusDummy},     {0x057FFFFF, RegionKind::ABusDummy},
        {0x05800000, RegionKind::CdBlock},       {0x05900000, RegionKind::ABusSpare},
        {0x05A00000, RegionKind::Scsp},          {0x05BFFFFF, RegionKind::Scsp},
        {0x05C00000, RegionKind::Vdp1Memory},    {0x05D00000, RegionKind::Vdp1Registers},
        {0x05E00000, RegionKind::Vdp2Vram},      {0x05F00000, RegionKind::Vdp2AndScu},
        {0x05FFFFFF, RegionKind::Vdp2AndScu},    {0x06000000, RegionKind::WorkRamHigh},
        {0x060FFFFF, RegionKind::WorkRamHigh},   {0x06100000, RegionKind::Unmapped},
        {0x07FFFFFF, RegionKind::Unmapped},
        // Bit 27 only matters for MINIT, SINIT and work RAM high.
        {0x08000000, RegionKind::Bios},          {0x09000000, RegionKind::ABusCs0},
        {0x09800000, RegionKind::ABusCs0},       {0x0E000000, RegionKind::Unmapped},
        {0x0D000000, RegionKind::ABusDummy},     {0x0DC00000, RegionKind::Vdp1Memory},
        // The cache-through mirror decodes like the cached area.
        {0x20000000, RegionKind::Bios},          {0x21000000, RegionKind::Minit},
        {0x25C00000, RegionKind::Vdp1Memory},    {0x26000000, RegionKind::WorkRamHigh},
        {0x36000000, RegionKind::WorkRamHigh},   {0x3FFFFFFF, RegionKind::Unmapped},
        // Nothing decodes from 0x40000000 up, not even the work RAM high pattern.
        {0x40000000, RegionKind::Unmapped},      {0x46000000, RegionKind::Unmapped},
        {0xC0000000, RegionKind::Unmapped},      {0xFFFFFFFF, RegionKind::Unmapped},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(RegionKindOf(c.address)), int(c.kind)) << std::hex << c.address;
}

TEST_F(SystemBusTest, ReadsComeFromTheMemoryOfThePage) {
    // Expected values follow from the fixture's patterns: 0x00200010 is offset 0x10 of low work
    // RAM, so its bytes start at 0x20 + 0x10 = 0x30 and read big-endian as 0x30313233. The spare
    // page at 0x05900010 gives the bytes of high work RAM. Cache RAM does not wrap: 0xC0008000
    // reads 0.
    struct Case { uint32_t address; int size; uint32_t expected; } cases[] = {
        {0x00000000, kSizeLong, 0x10111213}, {0x20000000, kSizeLong, 0x10111213},
        {0x08000000, kSizeLong, 0x10111213}, {0x00000001, kSizeWord, 0x1112},
        {0x00000003, kSizeByte, 0x13},       {0x00080000, kSizeLong, 0},
        {0x00200010, kSizeLong, 0x30313233}, {0x20200010, kSizeWord, 0x3031},
        {0x06000010, kSizeLong, 0x70717273}, {0x26000010, kSizeByte, 0x70},
        {0x05900010, kSizeByte, 0x70},       {0x05900010, kSizeLong, 0x70717273},
        {0xC0000000, kSizeLong, 0xC0C1C2C3}, {0xC0007FFC, kSizeLong, 0xBCBDBEBF},
        {0xC0008000, kSizeLong, 0},          {0x80000000, kSizeLong, 0},
        {0x01000000, kSizeLong, 0},          {0x02000000, kSizeLong, 0},
        {0x05000000, kSizeLong, 0},          {0x05F40000, kSizeLong, 0},
        // Devices that are not there read 0.
        {0x00100000, kSizeByte, 0},          {0x00180001, kSizeByte, 0},
        {0x04FFFFFF, kSizeByte, 0},          {0x05FE00A0, kSizeLong, 0},
        // A size code that names no size reads 0.
        {0x06000010, 3, 0},                  {0x00000000, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bus->Read(c.address, c.size), c.expected) << std::hex << c.address << " size " << c.size;
        // Word rows also go through FetchWord, which has to agree with Read even at the odd
        // address 0x00000001, where the word starts at that byte and is not rounded down.
        if (c.size == kSizeWord) {
            EXPECT_EQ(bus->FetchWord(c.address), c.expected) << "fetch " << std::hex << c.address;
        }
    }
}

// A fetch window reads as FetchWord does at every word of its page, stores included; pages
// that are not plain memory have none.
TEST_F(SystemBusTest, FetchWindowsReadWhatFetchWordReads) {
    struct Case { uint32_t address; uint32_t length; } cases[] = {
        {0x00000100, 0x10000}, {0x20070002, 0x10000}, {0x08010000, 0x10000},
        {0x002F0000, 0x10000}, {0x060A1234, 0x10000}, {0x260F0000, 0x10000},
        {0x05930000, 0x10000}, {0xC0001000, 0x8000},  {0xC0008000, 0},
        {0x00080000, 0},       {0x00100000, 0},       {0x05C00000, 0},
        {0x06100000, 0},       {0x01000000, 0},       {0x80000000, 0},
    };
    // Both stores land inside windows checked below, at offsets 0x1234 and 0x1002, so the
    // comparison covers stored bytes as well as the fixture's pattern.
    bus->Write(0x060A1234, 0xABCD, kSizeWord);
    bus->Write(0xC0001002, 0x1357, kSizeWord);
    for (const Case& c : cases) {
        const SystemBus::FetchWindow window = bus->FetchWindowAt(c.address);
        ASSERT_EQ(window.length, c.length) << std::hex << c.address;
        if (c.length == 0) continue;
        // Lengths are powers of two, so the mask rounds down to the window's start: 0x060A1234 &
        // ~0xFFFF is 0x060A0000. Mirror bits stay in the base, as 0x20070002 gives 0x20070000.
        EXPECT_EQ(window.base, c.address & ~(c.length - 1)) << std::hex << c.address;
        for (uint32_t offset = 0; offset < window.length; offset += 2) {
            const uint32_t address = window.base + offset;
            ASSERT_EQ(ReadBigEndian16(window.host + offset), bus->FetchWord(address)) << std::hex << address;
        }
    }
    bus->workRamLow = nullptr;
    EXPECT_EQ(bus->FetchWindowAt(0x00200000).length, 0u);
}

TEST_F(SystemBusTest, WritesStoreBigEndianIntoRam) {
    // Smaller stores take the low end of value, so 0xAABBCCDD as a word is 0xCCDD. bytes may run
    // past the stored size to show that the neighbour keeps its pattern: after that word at 0x21
    // comes 0x60 + 0x23 = 0x83. 0x0180FFF0 wraps to offset 0 of the four-byte SINIT word.
    struct Case {
        uint32_t address; uint32_t value; int size;
        uint8_t* memory; uint32_t offset; std::vector<uint8_t> bytes;
    } cases[] = {
        {0x06000010, 0x11223344, kSizeLong, bus->WorkRamHigh(), 0x10, {0x11, 0x22, 0x33, 0x44}},
        {0x26000021, 0xAABBCCDD, kSizeWord, bus->WorkRamHigh(), 0x21, {0xCC, 0xDD, 0x83}},
        {0x16000030, 0x1234, kSizeByte, bus->WorkRamHigh(), 0x30, {0x34, 0x91}},
        {0x00200100, 0xCAFEF00D, kSizeLong, workRamLow.data, 0x100, {0xCA, 0xFE, 0xF0, 0x0D}},
        {0x202FFFFF, 0x99, kSizeByte, workRamLow.data, 0xFFFFF, {0x99}},
        {0xC0007FFE, 0xBEEF, kSizeWord, bus->CacheRam(), 0x7FFE, {0xBE, 0xEF}},
        {0x01000002, 0x5A5A, kSizeWord, minit.data, 2, {0x5A, 0x5A}},
        {0x0180FFF0, 0x01020304, kSizeLong, sinit.data, 0, {0x01, 0x02, 0x03, 0x04}},
    };
    for (const Case& c : cases) {
        bus->Write(c.address, c.value, c.size);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(c.memory[c.offset + i], c.bytes[i]) << std::hex << c.address << " byte " << i;
    }
}

TEST_F(SystemBusTest, WritesOutsideRamAreDropped) {
    // 0x05900010 reads high work RAM but must not store to it. The pattern byte there is 0x70, so
    // a stray 0xFF would show.
    const uint32_t addresses[] = {
        0x00000000, 0x00001000, 0x20000000, 0x08000010,  // the BIOS is read-only
        0x05900010, 0x00080000, 0x01010000, 0x02000000, 0x05000000, 0x06100000,
        0xC0008000, 0xC1000000, 0x40000000, 0x00100000, 0x05F00000, 0x05FE00A0,
    };
    const std::vector<uint8_t> before = Snapshot();
    for (uint32_t address : addresses)
        for (int size : {kSizeByte, kSizeWord, kSizeLong}) bus->Write(address, 0xFFFFFFFF, size);
    // This address is writable with a real size, so here it is the size code alone that stops the
    // store.
    for (int size : {3, -1}) bus->Write(0x06000000, 0xFFFFFFFF, size);
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(SystemBusTest, AccessesAtTheEndOfAMemoryStayInside) {
    // A long at the last bytes of each memory reads its bytes and zeros for the rest.
    struct Case { uint32_t address; uint32_t expected; } reads[] = {
        {0x0007FFFE, 0x0E0F0000}, {0x060FFFFF, 0x5F000000}, {0x002FFFFD, 0x1D1E1F00},
        {0xC0007FFF, 0xBF000000}, {0x0100000E, 0}, {0x0107FFFF, 0},
    };
    // 0x0007FFFE is two bytes from the end of the BIOS, whose last bytes are 0x0E and 0x0F; the
    // missing two become the low zeros of 0x0E0F0000.
    for (const Case& c : reads) EXPECT_EQ(bus->Read(c.address, kSizeLong), c.expected) << std::hex << c.address;

    // Writes keep the bytes that fit and touch nothing beyond.
    jit.highRamLookup[0xFFFFF] = kBlock;
    jit.cacheRamLookup[0x7FFF] = kBlock;
    bus->Write(0x060FFFFF, 0xA1A2A3A4, kSizeLong);
    bus->Write(0xC0007FFF, 0xB1B2B3B4, kSizeLong);
    bus->Write(0x002FFFFE, 0xC1C2C3C4, kSizeLong);
    bus->Write(0x0100000F, 0xD1D2D3D4, kSizeLong);
    EXPECT_EQ(bus->WorkRamHigh()[0xFFFFF], 0xA1);
    EXPECT_EQ(bus->CacheRam()[0x7FFF], 0xB1);
    EXPECT_EQ(workRamLow.data[0xFFFFE], 0xC1);
    EXPECT_EQ(workRamLow.data[0xFFFFF], 0xC2);
    EXPECT_EQ(jit.highRamLookup[0xFFFFF], nullptr);
    EXPECT_EQ(jit.cacheRamLookup[0x7FFF], nullptr);

    // A BIOS file longer than the image is cut.
    bus->StoreBiosByte(SystemBus::kBiosSize, 0x77);
    // The last byte keeps its pattern, 0x10 + 0xFF = 0x10F cut to 0x0F, so the byte stored past
    // the end did not replace it.
    EXPECT_EQ(bus->Read(0x0007FFFF, kSizeByte), 0x0Fu);
}

TEST_F(SystemBusTest, RamWritesThatChangeBytesClearTheirLookups) {
    // first and count give the entries that a changing store has to clear. A count of 0 marks
    // memories the store cannot change, so their entries have to stay.
    struct Case {
        const char* name; uint32_t address; int size;
        CompiledBlock** lookup; uint32_t first; uint32_t count;
    } cases[] = {
        {"high long", 0x06000010, kSizeLong, jit.highRamLookup.get(), 0x10, 4},
        {"high word", 0x26000010, kSizeWord, jit.highRamLookup.get(), 0x10, 2},
        {"high byte", 0x06000013, kSizeByte, jit.highRamLookup.get(), 0x13, 1},
        {"low long", 0x00200010, kSizeLong, jit.lowRamLookup.get(), 0x10, 4},
        {"cache word", 0xC0000010, kSizeWord, jit.cacheRamLookup.get(), 0x10, 2},
        {"spare page", 0x05900010, kSizeLong, jit.highRamLookup.get(), 0x10, 0},
        {"bios", 0x00000010, kSizeLong, jit.biosLookup.get(), 0x10, 0},
    };
    // The second store of each value leaves the bytes as they were: it clears nothing. A
    // store that changes one of its bytes clears the entries of all of them.
    for (const Case& c : cases) {
        // For the long at 0x06000010 the first value replaces 0x70717273 and clears entries 0x10
        // to 0x13, the second finds the same bytes and clears none, and the third changes just the
        // byte at 0x13 yet clears all four.
        for (const uint32_t value : {0x5A5A5A5Au, 0x5A5A5A5Au, 0x5A5A5A00u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", value " << std::hex << value);
            // Has to be read before the store. It is worked out from the bus because rows share
            // bytes: the first row leaves 0x5A5A5A00 at 0x10, so the word row's first store of
            // 0x5A5A changes nothing.
            const bool isChange = bus->Read(c.address, c.size) != TruncateToSize(value, c.size);
            // Four entries on either side of 0x10 to 0x13 are filled too, so clearing too much is
            // caught.
            for (uint32_t i = 0x0C; i < 0x18; ++i) c.lookup[i] = kBlock;
            bus->Write(c.address, value, c.size);
            for (uint32_t i = 0x0C; i < 0x18; ++i) {
                const bool isCleared = isChange && i >= c.first && i < c.first + c.count;
                EXPECT_EQ(c.lookup[i], isCleared ? nullptr : kBlock) << "entry " << std::hex << i;
                c.lookup[i] = nullptr;
            }
        }
    }
}

TEST_F(SystemBusTest, AbsentMemoriesReadZeroAndDropWrites) {
    // The blocks still live in the fixture; null in the bus is what marks a memory as absent, so
    // the accesses below must not go through the pointer.
    bus->workRamLow = nullptr;
    bus->minit = nullptr;
    bus->Write(0x00200000, 0x12345678, kSizeLong);
    bus->Write(0x01000000, 0x12345678, kSizeLong);
    EXPECT_EQ(bus->Read(0x00200000, kSizeLong), 0u);
    EXPECT_EQ(bus->FetchWord(0x00200000), 0u);
    EXPECT_EQ(bus->Read(0x01000000, kSizeLong), 0u);
}

// A device that records the last access it was given.
struct RecordingDevice {
    // Gives all 32 bits whatever the size, which lets a test see that the bus hands a device's
    // answer on uncut.
    uint32_t Read(uint32_t offset, int size) {
        last = {offset, 0, size, true};
        return 0xA5A5A5A5;
    }
    void Write(uint32_t offset, uint32_t value, int size) { last = {offset, value, size, true}; }
    struct Access {
        uint32_t offset = 0;
        uint32_t value = 0;
        int size = -1;
        bool isSeen = false;
    } last;
};

// Offsets count from the start of a port's window: 0x25890018 less the mirror bit and 0x05800000
// is 0x90018. The cartridge differs, as it gets the address with just the mirror bit dropped.
// 0x05FE00A0 goes to the SCU at 0xA0, while 0x05F80000 and 0x05FF0000 on either side go to the
// VDP2 registers port.
TEST(SystemBusPorts, EachDeviceWindowGetsItsOffsets) {
    struct Case { BusPort port; uint32_t address; uint32_t offset; } cases[] = {
        {BusPort::Smpc, 0x0017FFFF, 0x7FFFF},          {BusPort::Smpc, 0x20100003, 0x3},
        {BusPort::BackupRam, 0x00180101, 0x101},       {BusPort::Cartridge, 0x24FFFFFF, 0x04FFFFFF},
        {BusPort::CdBlock, 0x25890018, 0x90018},       {BusPort::Scsp, 0x05B00400, 0x100400},
        {BusPort::Vdp1Memory, 0x05C80000, 0x80000},    {BusPort::Vdp1Registers, 0x05D00004, 0x4},
        {BusPort::Vdp2Vram, 0x05E7FFFE, 0x7FFFE},      {BusPort::Vdp2Registers, 0x05F80000, 0x80000},
        {BusPort::Vdp2Registers, 0x05FF0000, 0xF0000}, {BusPort::Scu, 0x25FE00A0, 0xA0},
    };
    for (const Case& c : cases) {
        SystemBus bus;
        RecordingDevice device;
        bus.Attach(c.port, BusDeviceOf<&RecordingDevice::Read, &RecordingDevice::Write>(device));
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(bus.Read(c.address, kSizeWord), 0xA5A5A5A5u);
        EXPECT_EQ(device.last.offset, c.offset);
        EXPECT_EQ(device.last.size, kSizeWord);
        // The value is cut to the size before the device sees it.
        bus.Write(c.address, 0x12345678, kSizeByte);
        EXPECT_EQ(device.last.offset, c.offset);
        EXPECT_EQ(device.last.value, 0x78u);
        // Detached, the window reads 0 and drops writes.
        bus.Detach(c.port);
        // Wipes the record of the accesses above; otherwise isSeen would still be true from them.
        device.last = {};
        EXPECT_EQ(bus.Read(c.address, kSizeLong), 0u);
        bus.Write(c.address, 1, kSizeLong);
        EXPECT_FALSE(device.last.isSeen);
    }
}

TEST(SystemBusPorts, InputCapturePagesRaiseTheirLinesBeforeKeepingTheWord) {
    SystemBus bus;
    MemoryBlock minit{4}, sinit{4};
    bus.minit = &minit;
    bus.sinit = &sinit;
    struct Line {
        MemoryBlock* word;
        int raised = 0;
        uint32_t wordWhenRaised = 0;
        void Raise() {
            ++raised;
            wordWhenRaised = ReadBigEndian32(word->data);
        }
    } minitLine{&minit}, sinitLine{&sinit};
    bus.minitWritten.Connect<&Line::Raise>(minitLine);
    bus.sinitWritten.Connect<&Line::Raise>(sinitLine);
    bus.Write(0x21000000, 0x11111111, kSizeLong);
    bus.Write(0x01800000, 0x22222222, kSizeLong);
    // When this store signals, the word still holds 0x22222222 from the store before; a listener
    // called after the store would see 0x33333333.
    bus.Write(0x01800000, 0x33333333, kSizeLong);
    EXPECT_EQ(minitLine.raised, 1);
    EXPECT_EQ(minitLine.wordWhenRaised, 0u);
    EXPECT_EQ(sinitLine.raised, 2);
    EXPECT_EQ(sinitLine.wordWhenRaised, 0x22222222u);
    EXPECT_EQ(ReadBigEndian32(sinit.data), 0x33333333u);
}

TEST(SystemBusFiles, BackupRamPagesReachTheirFiles) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() /
        ("vestrel-bus-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    {
        auto bus = std::make_unique<SystemBus>();
        BackupRam backup((folder / "BKRAM1.BIN").string());
        CartridgeRam cartridge((folder / "BKRAM2.BIN").string());
        bus->Attach(BusPort::BackupRam, BusDeviceOf<&BackupRam::Read, &BackupRam::Write>(backup));
        bus->Attach(BusPort::Cartridge, BusDeviceOf<&CartridgeRam::Read, &CartridgeRam::Write>(cartridge));
        EXPECT_EQ(bus->Read(0x00180001, kSizeByte), uint32_t('B'));
        EXPECT_EQ(bus->Read(0x24FFFFFF, kSizeLong), CartridgeRam::kCartridgeId);
        // Both stores use offset 0x101 with different values, so the reads that follow would show
        // it if the two windows shared one memory.
        bus->Write(0x00180101, 0x5A, kSizeByte);
        bus->Write(0x04000101, 0xA5, kSizeByte);
        EXPECT_EQ(bus->Read(0x00180101, kSizeByte), 0x5Au);
        EXPECT_EQ(bus->Read(0x04000101, kSizeByte), 0xA5u);
        EXPECT_EQ(bus->Read(0x04100000, kSizeByte), 0u);
    }
    // The inner block has ended, so the file-backed objects are destroyed before their folder
    // goes.
    fs::remove_all(folder);
}

}  // namespace
