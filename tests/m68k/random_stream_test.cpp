// Random instruction streams on a small map whose host memory is exactly as large as the
// region contract asks (a program region's memory reaches one byte past Last, a direct data
// region's three), with random registers, odd stack pointers next to the edges of the
// regions, random vectors, pending interrupts and region handlers that call back into the
// core. Whatever the program does, the host must not crash, touch memory outside the
// buffers (the sanitizer build checks) or reach undefined behaviour, and every slice must end
// in a state the interface allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "m68k/core.h"

namespace {

// Two blocks of memory in the core's layout: the low block, fetched and reached directly by
// the data lists, holds the vector table at 0; the high block, fetched only, lies apart, so
// that streams run off the end of one and jumps land between them, and ends on an even
// address. A handler region covers a third range.
constexpr uint32_t kLowFirst = 0x0000, kLowLast = 0x07FF;
constexpr uint32_t kHighFirst = 0x10000, kHighLast = 0x101FE;
constexpr uint32_t kDeviceFirst = 0x20000, kDeviceLast = 0x200FF;

struct Block {
    uint32_t first, last;
    std::unique_ptr<uint8_t[]> host;  // last - first + 1 bytes, plus what the contract allows

    Block(uint32_t first, uint32_t last, uint32_t padding)
        : first(first), last(last), host(new uint8_t[Size() + padding]()) {}
    uint32_t Size() const { return last - first + 1; }
    uintptr_t Base() const { return reinterpret_cast<uintptr_t>(host.get()) - first; }
    void SetWord(uint32_t address, uint16_t value) { std::memcpy(&host[address - first], &value, 2); }
};

std::mt19937* gRandom;

uint32_t Random() { return (*gRandom)(); }
bool OneIn(uint32_t n) { return Random() % n == 0; }

// What a device handler does besides answering: most calls only read, some call back into
// the core (the region's context) as a sound chip's handler may.
void DeviceSideEffect(M68kCpu& cpu) {
    switch (Random() % 16) {
    case 0: cpu.ReleaseTimeSlice(); break;
    case 1: cpu.RaiseInterrupt(Random() % 9, Random() % 300); break;
    case 2: cpu.CancelInterrupt(Random() % 9); break;
    case 3: cpu.FlushInterrupts(); break;
    case 4: cpu.ClearCycles(); break;
    default: cpu.GetPC(); cpu.GetElapsedCycles(); break;
    }
}

uint32_t DeviceRead(void* cpu, uint32_t) {
    DeviceSideEffect(*static_cast<M68kCpu*>(cpu));
    return Random();
}

void DeviceWrite(void* cpu, uint32_t, uint32_t) { DeviceSideEffect(*static_cast<M68kCpu*>(cpu)); }

// An address next to an edge of a region, or anywhere.
uint32_t InterestingAddress() {
    static const uint32_t kEdges[] = {kLowFirst, kLowLast, kHighFirst, kHighLast, kDeviceFirst, kDeviceLast, 0};
    if (OneIn(8))
        return Random();
    return kEdges[Random() % std::size(kEdges)] + Random() % 9 - 4;
}

// A PC inside one of the two blocks, any parity, the last byte included.
uint32_t MappedPc() {
    if (OneIn(2))
        return kLowFirst + 0x400 + Random() % (kLowLast - kLowFirst - 0x400 + 1);
    return kHighFirst + Random() % (kHighLast - kHighFirst + 1);
}

uint32_t InterestingData() {
    static const uint32_t kValues[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                       0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 31, 32, 33, 63, 64};
    return OneIn(2) ? Random() : kValues[Random() % std::size(kValues)];
}

class RandomStreamTest : public ::testing::Test {
protected:
    RandomStreamTest() : low(kLowFirst, kLowLast, 3), high(kHighFirst, kHighLast, 1) {
        M68kCore::Init();
        program[0] = {low.first, low.last, intptr_t(low.Base())};
        program[1] = {high.first, high.last, intptr_t(high.Base())};
        program[2] = {kM68kRegionListEnd, kM68kRegionListEnd, 0};
        for (int size = 0; size < 3; ++size) {
            reads[size][0] = {kDeviceFirst, kDeviceLast, 0, DeviceRead, &cpu};
            reads[size][1] = {low.first, low.last, low.Base(), nullptr};
            reads[size][2] = {kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr};
            writes[size][0] = {kDeviceFirst, kDeviceLast, 0, DeviceWrite, &cpu};
            writes[size][1] = {low.first, low.last, low.Base(), nullptr};
            writes[size][2] = {kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr};
        }
        M68kContext context{};
        cpu.SetContext(&context);
        const M68kDataRegion* const readLists[3] = {reads[0], reads[1], reads[2]};
        const M68kDataRegion* const writeLists[3] = {writes[0], writes[1], writes[2]};
        cpu.SetMemoryMap(program, readLists, writeLists);
    }

    // Random words everywhere, then the vector table pointing into both blocks.
    void FillMemory() {
        for (Block* block : {&low, &high})
            for (uint32_t address = block->first; address <= block->last; address += 2)
                block->SetWord(address, uint16_t(Random()));
        for (uint32_t vector = 0; vector < 256; ++vector) {
            uint32_t target = OneIn(16) ? InterestingAddress() : MappedPc();
            low.SetWord(4 * vector, uint16_t(target >> 16));
            low.SetWord(4 * vector + 2, uint16_t(target));
        }
    }

    void RandomState() {
        M68kContext context;
        cpu.GetContext(&context);
        for (uint32_t& data : context.D)
            data = InterestingData();
        for (uint32_t& address : context.A)
            address = OneIn(4) ? InterestingData() : InterestingAddress();
        context.InactiveSP = InterestingAddress();
        context.SR = Random() & 0xA71F;
        context.PC = MappedPc();
        context.ExecState = OneIn(8) ? M68kExecState::Stopped : 0;
        cpu.SetContext(&context);
        for (int i = Random() % 3; i > 0; --i)
            cpu.RaiseInterrupt(1 + Random() % 7, OneIn(2) ? 256 : 2 + Random() % 254);
    }

    static int32_t RandomCount() {
        switch (Random() % 8) {
        case 0: return 0;
        case 1: return 1;
        case 2: return -int32_t(Random() % 100);
        case 3: return INT32_MIN;
        default: return int32_t(Random() % 2000);
        }
    }

    M68kCpu cpu;
    Block low, high;
    M68kProgramRegion program[3];
    M68kDataRegion reads[3][3];
    M68kDataRegion writes[3][3];
};

TEST_F(RandomStreamTest, NoProgramCrashesTheHostOrLeavesAnInvalidState) {
    std::mt19937 random;
    gRandom = &random;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        random.seed(seed);
        FillMemory();
        RandomState();
        for (int slice = 0; slice < 40; ++slice) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", slice " << slice);
            int32_t count = RandomCount();
            uint32_t result = cpu.Execute(count);
            M68kContext context;
            cpu.GetContext(&context);
            ASSERT_EQ(context.ExecState & ~M68kExecState::Stopped, 0u);
            ASSERT_EQ(context.SR & ~0xA71Fu, 0u);
            ASSERT_GE(context.PendingCount, 0);
            ASSERT_LE(context.PendingCount, 7);
            if (result == M68kCore::kFetchFault) {
                ASSERT_EQ(cpu.TranslateFetchAddress(context.PC), nullptr);
                context.PC = MappedPc();
                cpu.SetContext(&context);
            } else {
                ASSERT_EQ(result, 0u);
                // A slice ends below 0, or at 0 when the CPU stops or sleeps; never further
                // below than the count given less the charges of the entry's interrupts and
                // of one instruction.
                ASSERT_LE(context.CyclesRemaining, 0);
                ASSERT_GE(int64_t(context.CyclesRemaining), std::min<int64_t>(count, 0) - 1000);
            }
            if (OneIn(4))
                cpu.FlushInterrupts();
            if (OneIn(4)) {
                uint32_t address = InterestingAddress();
                cpu.WriteLong(address, cpu.ReadLong(address));
                cpu.WriteWord(address, cpu.ReadWord(address));
                cpu.WriteByte(address, cpu.ReadByte(address));
            }
            if (OneIn(8))
                RandomState();
        }
    }
    gRandom = nullptr;
}

}  // namespace
