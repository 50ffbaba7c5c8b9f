#include <gtest/gtest.h>

#include <cstring>

#include "m68k/bus.h"
#include "m68k/core.h"
#include "tests/m68k/test_machine.h"

namespace {

class BusTest : public ::testing::Test {
protected:
    TestMachine machine;
};

TEST_F(BusTest, ContextSizeIsTheRecordsSize) {
    EXPECT_EQ(M68kCore::GetContextSize(), sizeof(M68kContext));
}

TEST_F(BusTest, SettersInstallTheListAsGivenWhateverTheMode) {
    M68kDataRegion other[] = {{kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr}};
    M68kCore::SetReadWordRegions(machine.readRegions[1].data(), 1);
    EXPECT_EQ(M68kCore::GetReadWordRegions(), machine.readRegions[1].data());
    M68kCore::SetReadWordRegions(other, 0);
    EXPECT_EQ(M68kCore::GetReadWordRegions(), other);
    EXPECT_EQ(M68kCore::GetFetchRegions(), machine.programRegions.data());
    EXPECT_EQ(M68kCore::GetWriteLongRegions(), machine.writeRegions[2].data());
}

TEST_F(BusTest, ProgramRegionsTranslateThroughTheFirstThatHoldsTheAddress) {
    uint8_t other[16] = {};
    uintptr_t otherHost = reinterpret_cast<uintptr_t>(other);
    machine.programRegions = {{0x100, 0x100, intptr_t(otherHost - 0x100)},
                              {0x100, 0x1FF, intptr_t(otherHost)},
                              {0x200, 0xFFFF, 0},
                              {kM68kRegionListEnd, kM68kRegionListEnd, 0}};
    machine.InstallLists();
    EXPECT_EQ(M68kCore::TranslateFetchAddress(0x100), other);          // the one-address region
    // Last + 1 belongs to the next region.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(M68kCore::TranslateFetchAddress(0x101)), otherHost + 0x101);
    EXPECT_EQ(M68kCore::TranslateFetchAddress(0xFF), nullptr);         // below every region
    EXPECT_EQ(M68kCore::TranslateFetchAddress(0x10000), nullptr);
}

TEST_F(BusTest, DirectRegionsHoldHostOrderWords) {
    M68kCore::WriteLong(0x100, 0x12345678);
    EXPECT_EQ(machine.Word(0x100), 0x1234u);
    EXPECT_EQ(machine.Word(0x102), 0x5678u);
    EXPECT_EQ(M68kCore::ReadByte(0x100), 0x12u);
    EXPECT_EQ(M68kCore::ReadByte(0x101), 0x34u);
    EXPECT_EQ(M68kCore::ReadByte(0x103), 0x78u);
    EXPECT_EQ(M68kCore::ReadWord(0x102), 0x5678u);
    EXPECT_EQ(M68kCore::ReadLong(0x100), 0x12345678u);
    M68kCore::WriteByte(0x103, 0xAB);
    M68kCore::WriteWord(0x100, 0xCDEF);
    EXPECT_EQ(M68kCore::ReadLong(0x100), 0xCDEF56ABu);
}

TEST_F(BusTest, UnmappedAddressesReadAllOnesAndDropWrites) {
    // Addresses are never folded to 24 bits: 0x01000000 is outside the 64 KB map.
    for (uint32_t address : {0x10000u, 0x01000000u, 0xFFFFFFFEu}) {
        EXPECT_EQ(M68kCore::ReadByte(address), 0xFFFFFFFFu);
        EXPECT_EQ(M68kCore::ReadWord(address), 0xFFFFFFFFu);
        EXPECT_EQ(M68kCore::ReadLong(address), 0xFFFFFFFFu);
        EXPECT_EQ(M68kCore::BusReadByte(address), 0xFFu);
        EXPECT_EQ(M68kCore::BusReadWord(address), 0xFFFFu);
        EXPECT_EQ(M68kCore::BusReadLong(address), 0xFFFFFFFFu);
        EXPECT_EQ(M68kCore::BusReadWordSigned(address), 0xFFFFFFFFu);
        M68kCore::WriteLong(address, 0);
        M68kCore::BusWriteByte(address, 0);
    }
    EXPECT_EQ(machine.Word(0), 0u);
}

TEST_F(BusTest, SignedWordReadsExtendBit15FromEitherKindOfRegion) {
    machine.SetWord(0x200, 0x8000);
    machine.SetWord(0x202, 0x7FFF);
    EXPECT_EQ(M68kCore::BusReadWordSigned(0x200), 0xFFFF8000u);
    EXPECT_EQ(M68kCore::BusReadWordSigned(0x202), 0x00007FFFu);
    machine.onDeviceRead = [](const TestMachine::DeviceAccess&) { return 0x12348000u; };
    EXPECT_EQ(M68kCore::BusReadWordSigned(0x8000), 0xFFFF8000u);
    EXPECT_EQ(M68kCore::BusReadWord(0x8000), 0x12348000u);  // a handler's result is passed on
}

TEST_F(BusTest, HandlerRegionsComeFirstAndSeeTheAddressAndDataUnchanged) {
    machine.onDeviceRead = [](const TestMachine::DeviceAccess& access) { return access.address + 1; };
    EXPECT_EQ(M68kCore::ReadLong(0x8003), 0x8004u);  // odd, not aligned, not made relative
    M68kCore::WriteByte(0x8001, 0x12345678);         // the bits above the byte are passed on
    ASSERT_EQ(machine.deviceLog.size(), 2u);
    EXPECT_EQ(machine.deviceLog[1].size, 1);
    EXPECT_EQ(machine.deviceLog[1].address, 0x8001u);
    EXPECT_EQ(machine.deviceLog[1].data, 0x12345678u);
    EXPECT_EQ(machine.Word(0x8000), 0u);  // the direct region behind it is not touched
}

TEST_F(BusTest, ALongIsOneAccessOfTheLongList) {
    M68kCore::BusReadLong(0x8000);
    M68kCore::BusWriteLong(0x8010, 0xA1B2C3D4);
    ASSERT_EQ(machine.deviceLog.size(), 2u);
    EXPECT_EQ(machine.deviceLog[0].size, 4);
    EXPECT_EQ(machine.deviceLog[1].size, 4);
    EXPECT_EQ(machine.deviceLog[1].data, 0xA1B2C3D4u);
}

TEST_F(BusTest, ContextCopiesRoundTrip) {
    machine.SetState(0x2000, 0x2715);
    M68kContext taken = machine.Context();
    M68kCore::SetContext(&taken);
    M68kContext again = machine.Context();
    EXPECT_EQ(std::memcmp(&taken, &again, sizeof taken), 0);
    EXPECT_EQ(M68kCore::GetFetchRegions(), machine.programRegions.data());
}

TEST_F(BusTest, CycleOperationsBetweenSlices) {
    machine.Update([](M68kContext& context) {
        context.CyclesRequested = 100;
        context.CyclesRemaining = -8;
    });
    EXPECT_EQ(M68kCore::GetElapsedCycles(), 108);
    machine.Update([](M68kContext& context) { context.CyclesRemaining = 30; });
    M68kCore::ReleaseTimeSlice();
    EXPECT_EQ(M68kCore::GetElapsedCycles(), 70);
    EXPECT_EQ(machine.Context().CyclesRemaining, 0);
    M68kCore::ClearCycles();
    EXPECT_EQ(machine.Context().CyclesRequested, 0);
    EXPECT_EQ(M68kCore::GetElapsedCycles(), 0);
}

}  // namespace
