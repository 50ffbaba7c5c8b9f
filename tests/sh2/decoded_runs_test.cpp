// One CPU's plain runs take their instructions from decoded runs (sh2/decoded_runs.h). Each
// program here puts one thing a decode could get wrong on the spot: code the CPU rewrites inside
// the run it is in and just past it, code rewritten from outside between plain runs (the other
// CPU, a DMA, the bus, a write straight into the memory), runs that end at a page's end and at
// the end of work RAM high, delay slots and subroutines. Every program runs in plain runs
// whose counts end them at each of their steps in turn, and step by step, and must pass
// through the same states.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bus/system_bus.h"
#include "sh2/block_cache.h"
#include "sh2/sh2_processor.h"
#include "sh2_encoder.h"

namespace {

constexpr uint32_t kCode = 0x06002000;
constexpr uint32_t kVectors = 0x06000000;
constexpr uint32_t kHandler = 0x06001000;
// Two pairs of instructions that the programs write over their own code, as one long each.
constexpr uint32_t kPairOne = 0x79017801;  // ADD #1, R9; ADD #1, R8
constexpr uint32_t kPairTwo = 0x7A027B02;  // ADD #2, R10; ADD #2, R11

constexpr uint16_t Xor(int m, int n) { return enc::TwoRegisters(0x200A, m, n); }
constexpr uint16_t StsMacl(int n) { return enc::OneRegister(0x001A, n); }
constexpr uint16_t StcGbr(int n) { return enc::OneRegister(0x0012, n); }

// The CPU under test (master) and another on the same bus, which writes from outside.
struct Rig {
    explicit Rig(uint32_t at, const std::vector<uint16_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) bus->WriteWorkRamHigh((at + 2 * uint32_t(i)) & 0xFFFFF, words[i], kSizeWord);
        cpu->PC = at;
        cpu->SR = 0xF0;  // no interrupts, but for the programs that take requests
        // Vector 0x40's handler counts in R7 and returns.
        cpu->VBR = kVectors;
        bus->WriteWorkRamHigh((kVectors + 0x40 * 4) & 0xFFFFF, kHandler, kSizeLong);
        bus->WriteWorkRamHigh(kHandler & 0xFFFFF, enc::AddImmediate(1, 7), kSizeWord);
        bus->WriteWorkRamHigh((kHandler + 2) & 0xFFFFF, enc::Rte(), kSizeWord);
        bus->WriteWorkRamHigh((kHandler + 4) & 0xFFFFF, enc::Nop(), kSizeWord);
        cpu->R[15] = 0x06004000;
        cpu->R[12] = kPairOne ^ kPairTwo;
        cpu->R[14] = kPairOne;
    }
    void Record(std::vector<uint32_t>& states) const {
        states.insert(states.end(), std::begin(cpu->R), std::end(cpu->R));
        states.insert(states.end(), {cpu->PC, cpu->SR, cpu->PR, cpu->MACL, uint32_t(cpu->delayCount)});
    }

    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    std::unique_ptr<Sh2Processor> cpu = std::make_unique<Sh2Processor>(bus.get());
    std::unique_ptr<Sh2Processor> other = std::make_unique<Sh2Processor>(bus.get());
};

// A write of the long at `address` from outside the CPU under test.
using OutsideWrite = void (*)(Rig& rig, uint32_t address, uint32_t value);

void WriteByTheOtherCpu(Rig& rig, uint32_t address, uint32_t value) { rig.other->Write(address, value, kSizeLong); }

// The other CPU's DMA controller copies the long from a word of work RAM high.
void WriteByDma(Rig& rig, uint32_t address, uint32_t value) {
    constexpr uint32_t kSource = 0x06003000;
    rig.bus->WriteWorkRamHigh(kSource & 0xFFFFF, value, kSizeLong);
    Sh2Processor& dma = *rig.other;
    dma.Write(0xFFFFFF8C, 0, kSizeLong);  // CHCR0: off, the last transfer's end cleared
    dma.Write(0xFFFFFF80, kSource, kSizeLong);
    dma.Write(0xFFFFFF84, address, kSizeLong);
    dma.Write(0xFFFFFF88, 1, kSizeLong);
    dma.Write(0xFFFFFFB0, Sh2DmaController::kDme, kSizeLong);
    dma.Write(0xFFFFFF8C, 0x800 | Sh2DmaController::kDe, kSizeLong);  // longs, both addresses fixed
}

void WriteThroughTheBus(Rig& rig, uint32_t address, uint32_t value) { rig.bus->Write(address, value, kSizeLong); }

// As a loader puts a program into memory, past every store path.
void WriteIntoTheMemory(Rig& rig, uint32_t address, uint32_t value) {
    const uint32_t bytes = __builtin_bswap32(value);
    std::memcpy(rig.bus->WorkRamHigh() + (address & 0xFFFFF), &bytes, sizeof bytes);
}

struct Program {
    const char* what;
    uint32_t at;
    std::vector<uint16_t> words;
    uint32_t storedAt = 0;         // R13, where the program's own MOV.L R14, @R13 stores
    OutsideWrite write = nullptr;  // with it, every third round writes one of the pairs at at + 4
    bool takesRequests = false;    // with mask 0 and a request before every round
};

std::vector<uint32_t> RunAndRecord(const Program& program, bool isPlain) {
    Rig rig(program.at, program.words);
    rig.cpu->R[13] = program.storedAt;
    if (program.takesRequests) rig.cpu->SR = 0;
    std::vector<uint32_t> states;
    for (int round = 0; round < 400; ++round) {
        if (program.takesRequests) rig.cpu->intc->Request(0x40, 8);
        if (program.write && round % 3 == 0) program.write(rig, program.at + 4, (round / 3) % 2 ? kPairOne : kPairTwo);
        for (int64_t left = 1 + round % 29; left > 0;) {
            if (isPlain) left -= rig.cpu->RunPlainSteps(left);
            if (left == 0) break;
            rig.cpu->StepMaster();
            --left;
        }
        rig.Record(states);
    }
    const uint8_t* ram = rig.bus->WorkRamHigh();
    const uint32_t offset = program.at & 0xFFFFF;
    states.insert(states.end(), ram + offset, ram + offset + 2 * program.words.size());
    return states;
}

// A loop at `at + 4` of ADD #2, R10 and ADD #2, R11 (which the writes replace), DT R4 and BF
// back, from a start that sets R4 to 3.
std::vector<uint16_t> RewrittenLoop() {
    return {enc::MovImmediate(3, 4), enc::Nop(), enc::AddImmediate(2, 10), enc::AddImmediate(2, 11),
            enc::Dt(4), enc::Bf(0xFB), enc::Bra(0xFF8), enc::Nop()};
}

TEST(DecodedRunTest, PlainRunsPassThroughTheStatesOfStepsOneAtATime) {
    const Program programs[] = {
        // MOV.L R14, @R13 writes the two ADDs after it in its own run, a new pair every pass
        {"a store over the steps after it in its own run", kCode,
         {enc::MovImmediate(3, 4), enc::MovLStore(14, 13), Xor(12, 14), enc::Nop(),
          enc::AddImmediate(2, 10), enc::AddImmediate(2, 11), enc::Dt(4), enc::Bf(0xF8), enc::Bra(0xFF6),
          enc::Nop()},
         kCode + 8},
        // the store writes the run it branches to, which ran in the pass before
        {"a store over a run it has run", kCode,
         {enc::MovImmediate(3, 4), enc::MovLStore(14, 13), Xor(12, 14), enc::Bra(1), enc::Nop(), enc::Nop(),
          enc::AddImmediate(2, 10), enc::AddImmediate(2, 11), enc::Dt(4), enc::Bf(0xF6), enc::Bra(0xFF4),
          enc::Nop()},
         kCode + 0xC},
        // the same store writes the two words right after the run's BF
        {"a store just past its own run", kCode,
         {enc::MovImmediate(2, 4), enc::Nop(), enc::MovLStore(14, 13), Xor(12, 14), enc::Dt(4), enc::Bf(0xFB),
          enc::AddImmediate(2, 10), enc::AddImmediate(2, 11), enc::Bra(0xFF6), enc::Nop()},
         kCode + 0xC},
        // the loop's words run on past the end of the page, into the next page's fetch window
        {"a loop across a page's end", 0x0600FFF8,
         {enc::MovImmediate(3, 4), enc::AddImmediate(1, 8), enc::Add(8, 9), enc::AddImmediate(1, 10), enc::Dt(4),
          enc::Bf(0xFA), enc::Bra(0xFF8), enc::Nop()}},
        // the last words of work RAM high: a BRA whose slot is the memory's last word
        {"a loop at the end of work RAM high", 0x060FFFF0,
         {enc::MovImmediate(3, 4), enc::AddImmediate(1, 8), enc::Add(8, 9), enc::Dt(4), enc::Bt(0xFA),
          enc::AddImmediate(1, 10), enc::Bra(0xFF9), enc::AddImmediate(1, 11)}},
        // straight on into the last word of work RAM high, and off it (the CPU stops there)
        {"a run up to the last word of work RAM high", 0x060FFFF4,
         {enc::MovImmediate(3, 4), enc::AddImmediate(1, 8), enc::Add(8, 9), enc::AddImmediate(1, 10), enc::Dt(4),
          enc::AddImmediate(1, 11)}},
        // BSR and RTS with their slots, and STS between (a step the run calls out for)
        {"delay slots and a subroutine", kCode,
         {enc::MovImmediate(3, 4), enc::AddImmediate(1, 8), enc::Bsr(4), enc::AddImmediate(1, 9), enc::Dt(4),
          enc::Bf(0xFA), enc::Bra(0xFF8), enc::Add(8, 10), enc::AddImmediate(1, 11), StsMacl(13), enc::Rts(),
          enc::Add(11, 12)}},
        // transfers hold off the interrupt test of the step after them, which may be the
        // first step after the plain run
        {"transfers inside a run, with requests coming", kCode,
         {enc::MovImmediate(3, 4), enc::AddImmediate(1, 8), StsMacl(13), enc::AddImmediate(1, 9), StcGbr(13),
          enc::Dt(4), enc::Bf(0xF9), enc::Bra(0xFF7), enc::Nop()},
         0, nullptr, true},
        {"rewritten by the other CPU between runs", kCode, RewrittenLoop(), 0, WriteByTheOtherCpu},
        {"rewritten by a DMA between runs", kCode, RewrittenLoop(), 0, WriteByDma},
        {"rewritten through the bus between runs", kCode, RewrittenLoop(), 0, WriteThroughTheBus},
        {"rewritten straight into the memory between runs", kCode, RewrittenLoop(), 0, WriteIntoTheMemory},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.what);
        const std::vector<uint32_t> stepped = RunAndRecord(program, false);
        const std::vector<uint32_t> plain = RunAndRecord(program, true);
        ASSERT_EQ(stepped.size(), plain.size());
        size_t first = 0;
        while (first < stepped.size() && stepped[first] == plain[first]) ++first;
        EXPECT_EQ(first, stepped.size()) << "first difference at value " << first;
    }
}

// A block filed after a plain run's stores at its address (as when the machine takes the
// recompiler up) is dropped by the next store into its first bytes, of any size, as every
// other store drops it: by the CPU's plain run alone, and by a plain run of the two CPUs in turn.
TEST(DecodedRunTest, StoresDropTheBlocksFiledAfterTheyStoredThere) {
    constexpr uint32_t kLongAt = 0x06003000, kByteAt = 0x06003100, kOtherLoop = 0x06005000;
    for (const bool inPairs : {false, true}) {
        SCOPED_TRACE(inPairs ? "in pairs" : "alone");
        // MOV.L R1, @R2; MOV.B R1, @R3; ADD #1, R1; BRA back to the start; NOP
        Rig rig(kCode, {enc::MovLStore(1, 2), enc::TwoRegisters(0x2000, 1, 3), enc::AddImmediate(1, 1), enc::Bra(0xFFB),
                        enc::Nop()});
        Sh2Recompiler jit;
        jit.Attach(*rig.cpu);
        jit.Attach(*rig.other);
        ASSERT_NE(jit.Reset(), nullptr);
        rig.cpu->R[2] = kLongAt;
        rig.cpu->R[3] = kByteAt;
        rig.cpu->RunMasterSteps(50);
        // The other CPU runs a block at each: ADD #1, R5; RTS; NOP.
        for (uint32_t at : {kLongAt, kByteAt}) {
            for (uint32_t i = 0; i < 3; ++i)
                rig.bus->WriteWorkRamHigh((at & 0xFFFFF) + 2 * i, (uint16_t[]){enc::AddImmediate(1, 5), enc::Rts(), enc::Nop()}[i], kSizeWord);
            rig.other->PC = at;
            jit.RunBlock(*rig.other);
            ASSERT_NE(*jit.LookupEntry(at), nullptr);
        }
        if (inPairs) {
            // The other CPU goes round BRA to itself; NOP while the CPU under test stores.
            rig.bus->WriteWorkRamHigh(kOtherLoop & 0xFFFFF, enc::Bra(0xFFE), kSizeWord);
            rig.bus->WriteWorkRamHigh((kOtherLoop & 0xFFFFF) + 2, enc::Nop(), kSizeWord);
            rig.other->PC = kOtherLoop;
            rig.other->StepSlave();
            rig.other->StepSlave();
            bool isFirstAhead = false;
            EXPECT_EQ(rig.other->RunPlainStepPairs(*rig.cpu, 5, isFirstAhead), 5);
        } else {
            rig.cpu->RunMasterSteps(5);
        }
        EXPECT_EQ(*jit.LookupEntry(kLongAt), nullptr);
        EXPECT_EQ(*jit.LookupEntry(kByteAt), nullptr);
        EXPECT_EQ(rig.bus->ReadWorkRamHigh(kLongAt & 0xFFFFF, kSizeLong), 10u);
        EXPECT_EQ(rig.bus->ReadWorkRamHigh(kByteAt & 0xFFFFF, kSizeByte), 10u);
    }
}

}  // namespace
