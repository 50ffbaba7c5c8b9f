/*
 * Runs short 68000 programs against the sound chip's memory and checks what the processor and the
 * chip each see. A test pokes opcodes into memory, sets the program counter with Start and the
 * operands with SetRegister, then executes with Step or Run and inspects the context or the
 * memory. Instruction fetches read the stored words directly, while data accesses pass through
 * handlers that can give a register's live value instead. Interrupts, STOP, reset and addresses
 * past the map are covered as well.
 */
#include "tests/sound/scsp_fixture.h"

namespace {

constexpr uint16_t kNop = 0x4E71;

// The 68000 at `pc` with the given registers, its supervisor stack at 0x8000.
class SoundCpuTest : public ScspTest {
protected:
    // Reads the context first, so registers other than PC, SR and A7 keep their values. The
    // default SR of 0x2700 is supervisor state with interrupt mask 7, which holds back levels 1 to
    // 6.
    void Start(uint32_t pc, uint32_t sr = 0x2700) {
        M68kContext context;
        cpu->core.GetContext(&context);
        context.PC = pc;
        context.SR = sr;
        context.A[7] = 0x8000;
        context.ExecState = 0;
        cpu->core.SetContext(&context);
    }
    M68kContext Context() {
        M68kContext context;
        cpu->core.GetContext(&context);
        return context;
    }
    // Indexes 0 to 7 are D0 to D7 and 8 to 15 are A0 to A7, so index 8 sets A0.
    void SetRegister(int index, uint32_t value) {
        M68kContext context = Context();
        context.R[index] = value;
        cpu->core.SetContext(&context);
    }
    // The 68000 is big-endian: 0x11223344 puts 0x1122 at the lower address and 0x3344 two bytes
    // above.
    void PokeLong(uint32_t address, uint32_t value) {
        Poke(address, uint16_t(value >> 16));
        Poke(address + 2, uint16_t(value));
    }
};

TEST_F(SoundCpuTest, TheRegionListsMapTheWholeSoundMemory) {
    const SoundRegionLists& lists = cpu->regionLists;
    EXPECT_EQ(cpu->core.GetFetchRegions(), lists.fetch);
    EXPECT_EQ(lists.fetch[0].First, 0u);
    EXPECT_EQ(lists.fetch[0].Last, 0x100EE5u);
    // The region starts at address 0, so the offset from a sound address to a host address is the
    // address of Memory itself.
    EXPECT_EQ(lists.fetch[0].Offset, reinterpret_cast<intptr_t>(scsp->Memory));
    EXPECT_EQ(lists.fetch[1].First, kM68kRegionListEnd);
    struct List {
        const M68kDataRegion* installed;
        const M68kDataRegion* list;
        M68kRegionHandler handler;
    } data[] = {
        {cpu->core.GetReadByteRegions(), lists.readByte, SoundMemoryReadByte},
        {cpu->core.GetReadWordRegions(), lists.readWord, SoundMemoryReadWord},
        {cpu->core.GetReadLongRegions(), lists.readLong, SoundMemoryReadLong},
        {cpu->core.GetWriteByteRegions(), lists.writeByte, SoundMemoryWriteByte},
        {cpu->core.GetWriteWordRegions(), lists.writeWord, SoundMemoryWriteWord},
        {cpu->core.GetWriteLongRegions(), lists.writeLong, SoundMemoryWriteLong},
    };
    for (const List& d : data) {
        EXPECT_EQ(d.installed, d.list);
        EXPECT_EQ(d.list[0].First, 0u);
        EXPECT_EQ(d.list[0].Last, 0x100EE5u);
        EXPECT_EQ(d.list[0].Base, 0u) << "every data access goes through its handler";
        EXPECT_EQ(d.list[0].Handler.Read, d.handler.Read);
        EXPECT_EQ(d.list[0].Context, scsp.get()) << "the handlers reach this machine's chip";
        EXPECT_EQ(d.list[1].First, kM68kRegionListEnd);
        EXPECT_EQ(d.list[1].Last, kM68kRegionListEnd);
    }
}

TEST_F(SoundCpuTest, DataAccessesReachTheChipCutToTheirWidth) {
    // MOVE.B D0,(A0); MOVE.W D0,(A1); MOVE.L (A2),D1; MOVE.W (A3),D2; MOVEA.W (A3),A4
    const uint16_t program[] = {0x1080, 0x3280, 0x2212, 0x3413, 0x3853};
    for (size_t i = 0; i < std::size(program); ++i) Poke(0x1000 + 2 * uint32_t(i), program[i]);
    Poke(0x2000, 0xAAAA);
    Poke(0x3000, 0x1234);
    Poke(0x3002, 0x5678);
    // This is address 0x10041E, which A3 points to below. With bit 15 set, MOVE.W and the
    // sign-extending MOVEA.W give different upper halves.
    Reg(0x41E) = 0x8001;  // a register with bit 15 set
    Start(0x1000);
    SetRegister(0, 0x12345678);
    SetRegister(8, 0x2000);
    SetRegister(9, 0x2002);
    SetRegister(10, 0x3000);
    SetRegister(11, 0x10041E);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(cpu->Step(), 0u);
    // An even address is the upper half of its word, so 0xAAAA becomes 0x78AA.
    EXPECT_EQ(Peek(0x2000), 0x78AA) << "the byte store carries 0x78 only";
    EXPECT_EQ(Peek(0x2002), 0x5678);
    const M68kContext context = Context();
    EXPECT_EQ(context.D[1], 0x12345678u) << "the word at the lower address is the upper half";
    // MOVE.W leaves the upper half of D2 alone, so only the lower half is compared.
    EXPECT_EQ(context.D[2] & 0xFFFF, 0x8001u);
    EXPECT_EQ(context.A[4], 0xFFFF8001u) << "the sign-extending read";
}

// MOVE.B (A0),D0 into a D0 whose upper bytes must stay: the byte of either half of a word,
// and of the monitored-slot register, whose whole position the chip gives for a byte read.
TEST_F(SoundCpuTest, ByteReadsGiveTheAddressedByteOnly) {
    // A loop loaded alone at 0x2F00: the position counts from there, 0x2F28 after 40 samples.
    KeyOn(2, {.control = kLoopNormal, .startLow = 0x4000, .loopStart = 0x2F00, .loopEnd = 0x2F40, .pitch = 0x7800});
    ASSERT_NE(Voice(2).Buffer, nullptr);
    audio.Render(40);
    // The slot number sits from bit 11 upwards; this selects slot 2, the one keyed on above.
    Poke(0x100408, 2 << 11);
    ASSERT_EQ(scsp->Read(0x100408, 0), 0x2F28u >> 5) << "more than a byte";
    // 0x2F28 >> 5 is 0x179, of which the byte handler must keep 0x79.
    EXPECT_EQ(SoundMemoryReadByte(scsp.get(), 0x100408), (0x2F28u >> 5) & 0xFF);
    Poke(0x2000, 0x1234);
    Reg(0x41E) = 0x80C1;
    // For stored words an even address picks the upper byte and an odd one the lower. The
    // monitored-slot register gives 0x79 at both of its addresses, because its position is not
    // split into halves.
    const struct {
        uint32_t address;
        uint32_t byte;
    } cases[] = {
        {0x2000, 0x12}, {0x2001, 0x34}, {0x10041E, 0x80}, {0x10041F, 0xC1},
        {0x100408, (0x2F28 >> 5) & 0xFF}, {0x100409, (0x2F28 >> 5) & 0xFF},
    };
    Poke(0x1000, 0x1010);  // MOVE.B (A0),D0
    for (const auto& c : cases) {
        Start(0x1000);
        // The upper bytes are non-zero so that a read wider than a byte would show: 0x12 must give
        // 0xAABBCC12.
        SetRegister(0, 0xAABBCCDD);
        SetRegister(8, c.address);
        ASSERT_EQ(cpu->Step(), 0u);
        EXPECT_EQ(Context().D[0], 0xAABBCC00u | c.byte) << std::hex << c.address;
    }
}

TEST_F(SoundCpuTest, AddressesPastTheSoundMemoryReadAllOnesAndDropWrites) {
    // MOVE.B (A0),D0; MOVE.W (A0),D1; MOVE.L (A0),D2; MOVE.L D3,(A0)
    const uint16_t program[] = {0x1010, 0x3210, 0x2410, 0x2083};
    for (size_t i = 0; i < std::size(program); ++i) Poke(0x1000 + 2 * uint32_t(i), program[i]);
    Start(0x1000);
    // The first address after the map, whose last byte is 0x100EE5.
    SetRegister(8, 0x100EE6);
    SetRegister(3, 0x11223344);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(cpu->Step(), 0u);
    const M68kContext context = Context();
    EXPECT_EQ(context.D[0] & 0xFF, 0xFFu);
    EXPECT_EQ(context.D[1] & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(context.D[2], 0xFFFFFFFFu);
    // The last mapped word still reads 0 after the long store that began just above it.
    EXPECT_EQ(scsp->Read(0x100EE4, 2), 0u);
    // A program counter past the map runs nothing.
    Start(0x100EE6);
    EXPECT_EQ(cpu->Run(100), 1u);
}

TEST_F(SoundCpuTest, CodeInTheRegisterFileRunsFromTheStoredWords) {
    Poke(0x100408, 0x7005);  // MOVEQ #5,D0 where a data read gives the slot position
    Start(0x100408);
    ASSERT_EQ(cpu->Step(), 0u);
    EXPECT_EQ(Context().D[0], 5u);
    // Read as data, the same address gives 0 and not the opcode 0x7005 that was just executed.
    EXPECT_EQ(scsp->Read(0x100408, 1), 0u);
}

TEST_F(SoundCpuTest, StepTakesDueInterruptsAndRunsNothingWhileStopped) {
    Poke(0x1000, 0x4E72);  // STOP #0x2000
    // STOP loads this word into SR. It clears the interrupt mask that Start had set to 7, without
    // which level 3 could not wake the processor.
    Poke(0x1002, 0x2000);
    Poke(0x1004, kNop);
    PokeLong(27 * 4, 0x3000);  // the autovector of level 3
    Poke(0x3000, 0x7007);      // MOVEQ #7,D0
    Start(0x1000);
    ASSERT_EQ(cpu->Step(), 0u);
    EXPECT_EQ(Context().PC, 0x1004u);
    ASSERT_EQ(cpu->Step(), 0u);
    EXPECT_EQ(Context().PC, 0x1004u) << "stopped with nothing due";

    EXPECT_EQ(cpu->RaiseInterrupt(0), M68kCore::kBadInterruptLevel);
    EXPECT_EQ(Context().PendingCount, 0);
    EXPECT_EQ(cpu->RaiseInterrupt(3), 0u);
    EXPECT_EQ(cpu->RaiseInterrupt(3), M68kCore::kInterruptAlreadyPending);
    // One step both takes the interrupt and runs the first handler instruction, so PC ends at
    // 0x3002 and not 0x3000.
    ASSERT_EQ(cpu->Step(), 0u);
    EXPECT_EQ(Context().PC, 0x3002u);
    EXPECT_EQ(Context().D[0], 7u);
    EXPECT_EQ(Context().PendingCount, 0);
}

TEST_F(SoundCpuTest, ResetStartsFromTheVectorsEveryTime) {
    PokeLong(0, 0x7000);
    PokeLong(4, 0x1000);
    Poke(0x1000, kNop);
    // The second pass starts with PC already moved to 0x1002, so it shows that Reset reads the
    // vectors again: the stack pointer from address 0 and PC from address 4.
    for (int run = 0; run < 2; ++run) {
        cpu->Reset();
        M68kContext context = Context();
        EXPECT_EQ(context.PC, 0x1000u) << run;
        EXPECT_EQ(context.A[7], 0x7000u) << run;
        EXPECT_EQ(context.SR, 0x2700u) << run;
        ASSERT_EQ(cpu->Run(1), 0u);
        EXPECT_EQ(Context().PC, 0x1002u) << run;
    }
    // A reset PC past the map: every run fails until the vectors are corrected.
    PokeLong(4, 0x200000);
    cpu->Reset();
    EXPECT_EQ(cpu->Run(100), 1u);
    PokeLong(4, 0x1000);
    cpu->Reset();
    EXPECT_EQ(cpu->Run(1), 0u);
}

TEST_F(SoundCpuTest, ASoundProgramKeysItsVoiceOnThroughTheHandlers) {
    // MOVE.W #0x1820,(A0): KYONEX, KYONB, normal loop, on slot 0 set up beforehand.
    SetUpSlot(0, {.control = 0, .startLow = 0x4000, .loopEnd = 16, .pitch = 0x7800});
    Poke(0x1000, 0x30BC);
    Poke(0x1002, 0x1820);
    Start(0x1000);
    SetRegister(8, 0x100000);
    ASSERT_EQ(cpu->Step(), 0u);
    ASSERT_NE(Voice(0).Buffer, nullptr);
    EXPECT_EQ(VoiceStatus(0), kAudioStatusPlaying | kAudioStatusLooping);
    // The chip does not keep the KYONEX bit, 0x1000, in the stored word; KYONB and the loop bit
    // stay, so 0x1820 reads back as 0x0820.
    EXPECT_EQ(Peek(0x100000), 0x0820);
}

}  // namespace
