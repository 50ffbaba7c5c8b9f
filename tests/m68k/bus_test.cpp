/*
 * Checks how the CPU object finds the memory behind an address, then its context copies and cycle
 * counts. Fetches, reads and writes go through separate region lists, and data accesses have a
 * list per operand size. The tests reach them both through the CPU's own members and through the
 * M68kCore bus helpers, which differ in how wide an unmapped result is. TestMachine supplies the
 * lists, the memory and a log of the accesses that reach its handler region around 0x8000.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "m68k/bus.h"
#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

namespace {

class BusTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the exact deviceLog counts below see only
    // that test's accesses.
    TestMachine machine;
};

TEST_F(BusTest, ContextSizeIsTheRecordsSize) {
    EXPECT_EQ(machine.cpu.GetContextSize(), sizeof(M68kContext));
}

TEST_F(BusTest, SettersInstallTheListAsGivenWhateverTheMode) {
    // Holds nothing but the end marker. The getter must return this very pointer, so the array has
    // to outlive any word read made through it.
    M68kDataRegion other[] = {{kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr}};
    machine.cpu.SetReadWordRegions(machine.readRegions[1].data(), 1);
    EXPECT_EQ(machine.cpu.GetReadWordRegions(), machine.readRegions[1].data());
    machine.cpu.SetReadWordRegions(other, 0);
    EXPECT_EQ(machine.cpu.GetReadWordRegions(), other);
    EXPECT_EQ(machine.cpu.GetFetchRegions(), machine.programRegions.data());
    EXPECT_EQ(machine.cpu.GetWriteLongRegions(), machine.writeRegions[2].data());
}

TEST_F(BusTest, ProgramRegionsTranslateThroughTheFirstThatHoldsTheAddress) {
    uint8_t other[16] = {};
    uintptr_t otherHost = reinterpret_cast<uintptr_t>(other);
    // The host address is the 68000 address plus the third field, so 0x100 maps to other[0]
    // through the first region. The second region also covers 0x100 but would give otherHost +
    // 0x100, which shows that list order decides. Most of these results lie outside the 16-byte
    // array, so they are compared and never dereferenced.
    machine.programRegions = {{0x100, 0x100, intptr_t(otherHost - 0x100)},
                              {0x100, 0x1FF, intptr_t(otherHost)},
                              {0x200, 0xFFFF, 0},
                              {kM68kRegionListEnd, kM68kRegionListEnd, 0}};
    machine.InstallLists();
    EXPECT_EQ(machine.cpu.TranslateFetchAddress(0x100), other);          // the one-address region
    // Last + 1 belongs to the next region.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(machine.cpu.TranslateFetchAddress(0x101)), otherHost + 0x101);
    EXPECT_EQ(machine.cpu.TranslateFetchAddress(0xFF), nullptr);         // below every region
    EXPECT_EQ(machine.cpu.TranslateFetchAddress(0x10000), nullptr);
}

TEST_F(BusTest, DirectRegionsHoldHostOrderWords) {
    machine.cpu.WriteLong(0x100, 0x12345678);
    EXPECT_EQ(machine.Word(0x100), 0x1234u);
    EXPECT_EQ(machine.Word(0x102), 0x5678u);
    EXPECT_EQ(machine.cpu.ReadByte(0x100), 0x12u);
    EXPECT_EQ(machine.cpu.ReadByte(0x101), 0x34u);
    EXPECT_EQ(machine.cpu.ReadByte(0x103), 0x78u);
    EXPECT_EQ(machine.cpu.ReadWord(0x102), 0x5678u);
    EXPECT_EQ(machine.cpu.ReadLong(0x100), 0x12345678u);
    // 0xAB replaces the low byte of the word 0x5678, giving 0x56AB, and the next write replaces
    // only the high word.
    machine.cpu.WriteByte(0x103, 0xAB);
    machine.cpu.WriteWord(0x100, 0xCDEF);
    EXPECT_EQ(machine.cpu.ReadLong(0x100), 0xCDEF56ABu);
}

TEST_F(BusTest, UnmappedAddressesReadAllOnesAndDropWrites) {
    // Addresses are never folded to 24 bits: 0x01000000 is outside the 64 KB map.
    for (uint32_t address : {0x10000u, 0x01000000u, 0xFFFFFFFEu}) {
        // The CPU's members return 32 one bits for every size, while the unsigned byte and word
        // helpers below give ones only as wide as the operand.
        EXPECT_EQ(machine.cpu.ReadByte(address), 0xFFFFFFFFu);
        EXPECT_EQ(machine.cpu.ReadWord(address), 0xFFFFFFFFu);
        EXPECT_EQ(machine.cpu.ReadLong(address), 0xFFFFFFFFu);
        EXPECT_EQ(M68kCore::BusReadByte(machine.cpu, address), 0xFFu);
        EXPECT_EQ(M68kCore::BusReadWord(machine.cpu, address), 0xFFFFu);
        EXPECT_EQ(M68kCore::BusReadLong(machine.cpu, address), 0xFFFFFFFFu);
        EXPECT_EQ(M68kCore::BusReadWordSigned(machine.cpu, address), 0xFFFFFFFFu);
        machine.cpu.WriteLong(address, 0);
        M68kCore::BusWriteByte(machine.cpu, address, 0);
    }
    EXPECT_EQ(machine.Word(0), 0u);
}

TEST_F(BusTest, SignedWordReadsExtendBit15FromEitherKindOfRegion) {
    machine.SetWord(0x200, 0x8000);
    machine.SetWord(0x202, 0x7FFF);
    EXPECT_EQ(M68kCore::BusReadWordSigned(machine.cpu, 0x200), 0xFFFF8000u);
    EXPECT_EQ(M68kCore::BusReadWordSigned(machine.cpu, 0x202), 0x00007FFFu);
    // The signed read must drop 0x1234 and extend bit 15 of the low word, whereas the unsigned
    // read hands back all 32 bits.
    machine.onDeviceRead = [](const TestMachine::DeviceAccess&) { return 0x12348000u; };
    EXPECT_EQ(M68kCore::BusReadWordSigned(machine.cpu, 0x8000), 0xFFFF8000u);
    EXPECT_EQ(M68kCore::BusReadWord(machine.cpu, 0x8000), 0x12348000u);  // a handler's result is passed on
}

TEST_F(BusTest, HandlerRegionsComeFirstAndSeeTheAddressAndDataUnchanged) {
    // Returning the address plus one exposes what the handler was given: an address aligned down
    // to 0x8002 would read back as 0x8003, and a region-relative one as 4.
    machine.onDeviceRead = [](const TestMachine::DeviceAccess& access) { return access.address + 1; };
    EXPECT_EQ(machine.cpu.ReadLong(0x8003), 0x8004u);  // odd, not aligned, not made relative
    machine.cpu.WriteByte(0x8001, 0x12345678);         // the bits above the byte are passed on
    ASSERT_EQ(machine.deviceLog.size(), 2u);
    EXPECT_EQ(machine.deviceLog[1].size, 1);
    EXPECT_EQ(machine.deviceLog[1].address, 0x8001u);
    EXPECT_EQ(machine.deviceLog[1].data, 0x12345678u);
    EXPECT_EQ(machine.Word(0x8000), 0u);  // the direct region behind it is not touched
}

TEST_F(BusTest, ALongIsOneAccessOfTheLongList) {
    M68kCore::BusReadLong(machine.cpu, 0x8000);
    M68kCore::BusWriteLong(machine.cpu, 0x8010, 0xA1B2C3D4);
    // Splitting each long into two words would log four accesses.
    ASSERT_EQ(machine.deviceLog.size(), 2u);
    EXPECT_EQ(machine.deviceLog[0].size, 4);
    EXPECT_EQ(machine.deviceLog[1].size, 4);
    EXPECT_EQ(machine.deviceLog[1].data, 0xA1B2C3D4u);
}

TEST_F(BusTest, ContextCopiesRoundTrip) {
    machine.SetState(0x2000, 0x2715);
    M68kContext taken = machine.Context();
    machine.cpu.SetContext(&taken);
    M68kContext again = machine.Context();
    // Compares the whole record bytewise, so a field lost or altered by SetContext shows up.
    EXPECT_EQ(std::memcmp(&taken, &again, sizeof taken), 0);
    EXPECT_EQ(machine.cpu.GetFetchRegions(), machine.programRegions.data());
}

TEST_F(BusTest, CycleOperationsBetweenSlices) {
    machine.Update([](M68kContext& context) {
        context.CyclesRequested = 100;
        context.CyclesRemaining = -8;
    });
    // Elapsed time is requested minus remaining, and an overrun leaves remaining negative: 100 -
    // (-8) = 108.
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 108);
    machine.Update([](M68kContext& context) { context.CyclesRemaining = 30; });
    machine.cpu.ReleaseTimeSlice();
    // Releasing the slice gives up the 30 unspent cycles but keeps the 100 - 30 = 70 already used,
    // although remaining becomes 0.
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 70);
    EXPECT_EQ(machine.Context().CyclesRemaining, 0);
    machine.cpu.ClearCycles();
    EXPECT_EQ(machine.Context().CyclesRequested, 0);
    EXPECT_EQ(machine.cpu.GetElapsedCycles(), 0);
}

}  // namespace
