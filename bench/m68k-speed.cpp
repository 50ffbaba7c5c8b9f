// m68k-speed: how fast the 68000 core runs, in emulated cycles per second of host time.
//
// Three loops run on a small sound-CPU map: 1 MB of RAM fetched through one program region and
// reached directly by the data lists, and a 4 KB register block at 0x100000 reached through
// region handlers, as the sound chip's registers are. Each loop runs in slices of kSlice
// cycles, kRuns times for about kSeconds of host time each, and the best run counts (the
// others lose time to whatever else the host is running):
//   nop loop     NOPs, closed by TRAP: the dispatch floor, the baseline measured in this run;
//   arithmetic   arithmetic on registers, on RAM and on the register block, closed by TRAP,
//                so it needs only the frame and the arithmetic family;
//   mixed        moves, arithmetic, a compare, branches, a shift and DBF over RAM and the
//                register block: the loop the goal is set for (at least 100 times the
//                console's 68000 clock, 11,289,600 Hz). It needs every family.
// A loop whose instructions have no handlers yet is reported and not run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "m68k/context.h"
#include "m68k/core.h"
#include "m68k/opcode_table.h"

namespace {

constexpr double kConsoleClock = 11289600.0;
constexpr int32_t kSlice = 10000;
constexpr double kSeconds = 0.3;
constexpr int kRuns = 3;

constexpr uint32_t kRamSize = 0x100000;
constexpr uint32_t kRegisterFirst = 0x100000;
constexpr uint32_t kRegisterLast = 0x100FFF;
constexpr uint32_t kStackTop = 0x8000;
constexpr uint32_t kTrapVector = 32 * 4;  // TRAP #0

// RAM in the core's layout (16-bit host-order words), four spare bytes past the end.
std::vector<uint8_t> gRam(kRamSize + 4);
uint16_t gRegisters[(kRegisterLast - kRegisterFirst + 1) / 2];

uint32_t RegisterIndex(uint32_t address) { return ((address - kRegisterFirst) >> 1) & 0x7FF; }
uint32_t ReadRegisterByte(void*, uint32_t address) {
    uint32_t word = gRegisters[RegisterIndex(address)];
    return address & 1 ? word & 0xFF : word >> 8;
}
uint32_t ReadRegisterWord(void*, uint32_t address) { return gRegisters[RegisterIndex(address)]; }
uint32_t ReadRegisterLong(void*, uint32_t address) {
    return uint32_t(gRegisters[RegisterIndex(address)]) << 16 | gRegisters[RegisterIndex(address + 2)];
}
void WriteRegisterByte(void*, uint32_t address, uint32_t data) {
    uint16_t& word = gRegisters[RegisterIndex(address)];
    word = address & 1 ? uint16_t((word & 0xFF00) | (data & 0xFF)) : uint16_t((word & 0x00FF) | (data & 0xFF) << 8);
}
void WriteRegisterWord(void*, uint32_t address, uint32_t data) { gRegisters[RegisterIndex(address)] = uint16_t(data); }
void WriteRegisterLong(void*, uint32_t address, uint32_t data) {
    gRegisters[RegisterIndex(address)] = uint16_t(data >> 16);
    gRegisters[RegisterIndex(address + 2)] = uint16_t(data);
}

M68kCpu gCpu;
M68kProgramRegion gProgram[2];
M68kDataRegion gReads[3][3];
M68kDataRegion gWrites[3][3];

void InstallMap() {
    uintptr_t host = reinterpret_cast<uintptr_t>(gRam.data());
    gProgram[0] = {0, kRamSize - 1, intptr_t(host)};
    gProgram[1] = {kM68kRegionListEnd, kM68kRegionListEnd, 0};
    const M68kReadHandler reads[] = {ReadRegisterByte, ReadRegisterWord, ReadRegisterLong};
    const M68kWriteHandler writes[] = {WriteRegisterByte, WriteRegisterWord, WriteRegisterLong};
    for (int size = 0; size < 3; ++size) {
        gReads[size][0] = {0, kRamSize - 1, host, nullptr};
        gReads[size][1] = {kRegisterFirst, kRegisterLast, 0, reads[size]};
        gReads[size][2] = {kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr};
        gWrites[size][0] = {0, kRamSize - 1, host, nullptr};
        gWrites[size][1] = {kRegisterFirst, kRegisterLast, 0, writes[size]};
        gWrites[size][2] = {kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr};
    }
    const M68kDataRegion* const readLists[3] = {gReads[0], gReads[1], gReads[2]};
    const M68kDataRegion* const writeLists[3] = {gWrites[0], gWrites[1], gWrites[2]};
    gCpu.SetMemoryMap(gProgram, readLists, writeLists);
}

void StoreWord(uint32_t address, uint32_t value) {
    uint16_t word = uint16_t(value);
    std::memcpy(&gRam[address], &word, 2);
}

void StoreLong(uint32_t address, uint32_t value) {
    StoreWord(address, value >> 16);
    StoreWord(address + 2, value);
}

struct Loop {
    const char* name;
    uint32_t address;
    bool isClosedByTrap;                         // TRAP #0 leads back to the start
    std::vector<std::vector<uint16_t>> program;  // one instruction per row, opcode word first
};

// Each TRAP pass pushes a 6-byte frame; the loops drop it first with ADDQ.L #6,A7.
const Loop kNopLoop = {"nop loop (baseline)", 0x400, true, {
    {0x5C8F},                                                    // addq.l #6,a7
    {0x4E71}, {0x4E71}, {0x4E71}, {0x4E71}, {0x4E71}, {0x4E71},  // nop x 14
    {0x4E71}, {0x4E71}, {0x4E71}, {0x4E71}, {0x4E71}, {0x4E71},
    {0x4E71}, {0x4E71},
    {0x4E40},                                                    // trap #0
}};

const Loop kArithmeticLoop = {"arithmetic loop", 0x600, true, {
    {0x5C8F},          // addq.l #6,a7
    {0xD290},          // add.l  (a0),d1          RAM
    {0xD351},          // add.w  d1,(a1)          register block: read, then write
    {0x9469, 0x0002},  // sub.w  2(a1),d2         register block
    {0x5284},          // addq.l #1,d4
    {0x0645, 0x0003},  // addi.w #3,d5
    {0xDD85},          // addx.l d5,d6
    {0x4443},          // neg.w  d3
    {0x94C2},          // suba.w d2,a2
    {0xD3A8, 0x0004},  // add.l  d1,4(a0)         RAM: read, then write
    {0x5347},          // subq.w #1,d7
    {0x4E40},          // trap   #0
}};

const Loop kMixedLoop = {"mixed loop", 0x800, false, {
    {0x41F9, 0x0001, 0x0000},  // start: lea    0x10000,a0      RAM table
    {0x43F9, 0x0010, 0x0000},  //        lea    0x100000,a1     register block
    {0x7200},                  //        moveq  #0,d1
    {0x3E3C, 0x003F},          //        move.w #63,d7
    {0x2018},                  // pass:  move.l (a0)+,d0        RAM
    {0xD280},                  //        add.l  d0,d1
    {0x3281},                  //        move.w d1,(a1)         register block
    {0x3429, 0x0002},          //        move.w 2(a1),d2        register block
    {0x9642},                  //        sub.w  d2,d3
    {0x5284},                  //        addq.l #1,d4
    {0x0C44, 0x0064},          //        cmpi.w #100,d4
    {0x6602},                  //        bne.s  keep
    {0x7800},                  //        moveq  #0,d4
    {0x2141, 0xFFFC},          // keep:  move.l d1,-4(a0)       RAM
    {0x0645, 0x0003},          //        addi.w #3,d5
    {0xE24D},                  //        lsr.w  #1,d5
    {0x51CF, 0xFFDE},          //        dbf    d7,pass
    {0x60C8},                  //        bra.s  start
}};

// The first opcode word of the loop that has no handler yet, or -1.
int MissingHandler(const Loop& loop) {
    for (const std::vector<uint16_t>& instruction : loop.program)
        if (!M68kCore::IsBuilt(instruction[0]))
            return instruction[0];
    return -1;
}

void Load(const Loop& loop) {
    uint32_t address = loop.address;
    for (const std::vector<uint16_t>& instruction : loop.program)
        for (uint16_t word : instruction) {
            StoreWord(address, word);
            address += 2;
        }
    StoreLong(kTrapVector, loop.address);

    M68kContext context;
    gCpu.GetContext(&context);
    std::memset(context.R, 0, sizeof context.R);
    context.A[0] = 0x10000;
    context.A[1] = kRegisterFirst;
    context.A[7] = kStackTop - (loop.isClosedByTrap ? 6 : 0);  // the first pass drops no frame
    context.InactiveSP = kStackTop;
    context.SR = 0x2700;
    context.PC = loop.address;
    context.ExecState = 0;
    gCpu.SetContext(&context);
}

// Emulated cycles per second of host time, over one run.
double MeasureRun(const Loop& loop) {
    Load(loop);
    for (int i = 0; i < 100; ++i)
        gCpu.Execute(kSlice);
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    double seconds = 0;
    int64_t cycles = 0;
    do {
        for (int i = 0; i < 100; ++i) {
            if (gCpu.Execute(kSlice) != 0) {
                std::fprintf(stderr, "m68k-speed: %s: fetch fault at 0x%X\n", loop.name, gCpu.GetPC());
                return 0;
            }
            cycles += gCpu.GetElapsedCycles();
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < kSeconds);
    return double(cycles) / seconds;
}

double Measure(const Loop& loop) {
    double best = 0;
    for (int run = 0; run < kRuns; ++run)
        best = std::max(best, MeasureRun(loop));
    return best;
}

}  // namespace

int main() {
    M68kCore::Init();
    InstallMap();
    std::printf("m68k-speed: slices of %d cycles, best of %d runs of %.1f s per loop; console 68000 clock %.0f Hz\n",
                kSlice, kRuns, kSeconds, kConsoleClock);

    double baseline = 0;
    double mixed = 0;
    for (const Loop* loop : {&kNopLoop, &kArithmeticLoop, &kMixedLoop}) {
        int missing = MissingHandler(*loop);
        if (missing >= 0) {
            std::printf("  %-20s not run: no handler yet for opcode 0x%04X\n", loop->name, missing);
            continue;
        }
        double rate = Measure(*loop);
        if (loop == &kNopLoop)
            baseline = rate;
        if (loop == &kMixedLoop)
            mixed = rate;
        std::printf("  %-20s %8.1f M cycles/s  %6.1fx the console clock", loop->name, rate / 1e6,
                    rate / kConsoleClock);
        if (loop != &kNopLoop && baseline > 0)
            std::printf("  %.2fx the nop loop", rate / baseline);
        std::printf("\n");
    }
    if (mixed > 0)
        std::printf("goal: mixed loop at least 100x the console clock: %.1fx, %s\n", mixed / kConsoleClock,
                    mixed / kConsoleClock >= 100 ? "met" : "NOT met");
    else
        std::printf("goal: mixed loop at least 100x the console clock: not measured (families missing)\n");
    return 0;
}
