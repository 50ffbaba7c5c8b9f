// Ordinary blocks kept in host registers (TranslateKeptBlock): small programs of the kinds a
// compiled C program is made of, each run as a block (or two chained) by a recompiler with
// keepBlocksInRegisters on and by one with it off, and where no interrupt is taken by the
// interpreter too. All three must end with the same registers, PC, count and memory, and the
// block's own lookup entry alike (and those of the blocks run before it, which it may store
// over); the switch on must have changed the block's code, so that each program runs the kept
// path.
#include <cpuid.h>

#include <cstring>
#include <string>
#include <vector>

#include "sh2/block_cache.h"
#include "sh2/block_translator.h"
#include "sh2/memory_routines.h"
#include "tests/sh2/recompiler_rig.h"
#include "tests/sh2/sh2_encoder.h"

namespace {

constexpr uint32_t kCode = 0x06004000;
constexpr uint32_t kData = 0x06010000;
constexpr uint32_t kLowRam = 0x00200000;  // work RAM low: the memory routines' way
constexpr uint32_t kCacheRam = 0xC0000000;  // the memory routines' way too, into memory that keeps what is stored
constexpr uint32_t kStack = 0x06002000;
constexpr uint32_t kVectors = 0x06000000;
constexpr uint32_t kHandler = 0x06005000;

struct Program {
    const char* what;
    std::vector<uint16_t> code;  // at kCode
    // Blocks run once before the one under test, so that its exit may chain into them.
    std::vector<uint32_t> warmUp;
    uint32_t deadline;  // 0: every exit leaves
    // The interpreter's instructions for what the blocks run; 0 where an interrupt is taken
    // (where the engines differ on purpose), which only the two recompilers compare.
    uint32_t steps;
    void (*setUp)(CpuRig&);
    // The chained runs (RunBlock) it takes, each on from where the one before left: a chain
    // leaves where it finds no block at its next address.
    uint32_t runs = 1;
};

// R0 = R2 shifted by two, then MOV.L @(R0,R7),R0 at that index, R3 += the long; RTS.
const std::vector<uint16_t> kShiftedIndexRead = {enc::Mov(2, 0), enc::Shll2(0), 0x007E, enc::Add(0, 3), enc::Rts(),
                                                 enc::Add(7, 3)};

// A function's entry and return in one block, as a compiled C program makes them: R8 pushed
// before the test, then R9 to R11 and PR in a run, then PR and three longs popped in a run
// into R1 to R3, the last into R4 in RTS's slot; or with `pushes` in place of R9 to R11.
std::vector<uint16_t> EntryAndReturn(std::vector<uint16_t> pushes = {enc::MovLStorePreDecrement(9, 15),
                                                                      enc::MovLStorePreDecrement(10, 15),
                                                                      enc::MovLStorePreDecrement(11, 15)}) {
    std::vector<uint16_t> code = {enc::MovLStorePreDecrement(8, 15), enc::Tst(6, 6)};
    code.insert(code.end(), pushes.begin(), pushes.end());
    code.insert(code.end(), {enc::StsLPr(15), enc::LdsLPr(15), enc::MovLLoadPostIncrement(15, 1),
                             enc::MovLLoadPostIncrement(15, 2), enc::MovLLoadPostIncrement(15, 3), enc::Rts(),
                             enc::MovLLoadPostIncrement(15, 4)});
    return code;
}
// R15 at `top`, and the values pushed.
void StackAt(CpuRig& r, uint32_t top) {
    r.registers.R[15] = top;
    for (int n = 8; n <= 11; ++n) r.registers.R[n] = 0x11111111u * uint32_t(n - 7);
    r.registers.PR = kCode + 0x200;
}
constexpr uint32_t kLowStack = kLowRam + 0x100;

// A run of kept blocks: R2 += R1, then BT/S out (to an RTS) once R2 reaches R3, else on into
// the block after it, which doubles R4 and goes back to the start.
const std::vector<uint16_t> kRunOfTwoBlocks = {
    enc::Add(1, 2), enc::CmpEq(2, 3), enc::BtS(4), enc::AddImmediate(1, 0),  // 00
    enc::Add(2, 4), enc::Add(4, 4), enc::Bra(-8), enc::Nop(),                // 08
    enc::Rts(), enc::Nop(),                                                  // 10
};
// The same with a store of R5 at R6 in the first block, BT, and a second block of four
// instructions before its BRA.
const std::vector<uint16_t> kRunThatStores = {
    enc::Add(1, 2), enc::MovLStore(5, 6), enc::CmpEq(2, 3), enc::Bt(5),                         // 00
    enc::Add(2, 4), enc::Add(4, 4), enc::Add(4, 5), enc::Add(5, 4), enc::Bra(-10), enc::Nop(),  // 08
    enc::Nop(), enc::Rts(), enc::Nop(),                                                         // 14
};
// A run joined by BRA: the first block loads R7 PC-relative and goes with BRA to the second,
// eight bytes on, which loads R8 PC-relative (at its own address, not its place in the run),
// adds both into R4 and goes back with BF until R2 reaches R3; then the RTS after it.
const std::vector<uint16_t> kRunJoinedByBra = {
    enc::MovLLoadPcRelative(6, 7), enc::Add(1, 2), enc::Bra(4), enc::Add(7, 4),     // 00
    enc::Rts(), enc::Nop(), enc::Nop(), enc::Nop(),                                 // 08
    enc::MovLLoadPcRelative(3, 8), enc::Add(8, 4), enc::CmpEq(2, 3), enc::Bf(-13),  // 10
    enc::Rts(), enc::Nop(), 0x0000, 0x0003, 0x0000, 0x0100,                         // 18
};
// R2 counts by one up to `passes`; R5 holds two instructions that the store writes at `at`.
void RunSetUp(CpuRig& r, uint32_t passes, uint32_t at = 0) {
    r.registers.R[1] = 1;
    r.registers.R[3] = passes;
    r.registers.R[5] = uint32_t(enc::AddImmediate(1, 7)) << 16 | enc::AddImmediate(2, 7);
    r.registers.R[6] = at;
    r.registers.PR = kCode + 0x200;
}

const Program kPrograms[] = {
    // Pushes and pops in runs of four, each run's longs tested at once: in work RAM high; in
    // its cache-through mirror (the pushes in place, the pops through the memory routines);
    // in work RAM low; across work RAM high's start or end (into its mirror); over a block
    // (whose marks in the store map send the pushes one by one); and with R15 itself pushed
    // in the run, which stores R15 as the push before it left it.
    {"a function's entry and return, the stack in place", EntryAndReturn(), {}, 0, 12,
     [](CpuRig& r) { StackAt(r, kStack); }},
    {"the same, the stack in the cache-through mirror", EntryAndReturn(), {}, 0, 12,
     [](CpuRig& r) { StackAt(r, kStack | 0x20000000); }},
    {"the same, the stack in work RAM low", EntryAndReturn(), {}, 0, 12, [](CpuRig& r) { StackAt(r, kLowStack); }},
    {"the same, the stack across work RAM high's start", EntryAndReturn(), {}, 0, 12,
     [](CpuRig& r) { StackAt(r, 0x06000008); }},
    {"the same, the stack across work RAM high's end", EntryAndReturn(), {}, 0, 12,
     [](CpuRig& r) { StackAt(r, 0x06100008); }},
    {"the same, pushed over a block", EntryAndReturn(), {kStack - 12}, 0, 12,
     [](CpuRig& r) {
         StackAt(r, kStack);
         r.StoreCode(kStack - 12, {enc::Nop(), enc::Rts(), enc::Nop()});
     }},
    {"the same, R15 pushed in the run",
     EntryAndReturn({enc::MovLStorePreDecrement(9, 15), enc::MovLStorePreDecrement(15, 15),
                     enc::MovLStorePreDecrement(11, 15)}),
     {}, 0, 12, [](CpuRig& r) { StackAt(r, kStack); }},
    // 060040F4 of the compiled C program: a post-increment load carried through shifts, and a
    // compare whose T the BT/S reads past a slot that leaves it.
    {"a load carried through shifts, BT/S taken",
     {enc::MovLLoadPostIncrement(10, 5), enc::MovImmediate(15, 7), enc::CmpHi(13, 8), enc::Mov(5, 9), enc::Shlr16(9),
      enc::Shlr8(9), enc::BtS(4), enc::And(9, 7)},
     {}, 0, 8,
     [](CpuRig& r) {
         r.registers.R[10] = kData;
         r.registers.R[8] = 9;
         r.registers.R[13] = 3;
     }},
    {"the same, BT/S not taken",
     {enc::MovLLoadPostIncrement(10, 5), enc::MovImmediate(15, 7), enc::CmpHi(13, 8), enc::Mov(5, 9), enc::Shlr16(9),
      enc::Shlr8(9), enc::BtS(4), enc::And(9, 7)},
     {}, 0, 8,
     [](CpuRig& r) {
         r.registers.R[10] = kData + 4;
         r.registers.R[8] = 3;
         r.registers.R[13] = 9;
     }},
    // 06004064 of the compiled C program: SUBC of -1 counts T (as the block found it) into R1,
    // then the walk of a list.
    // 06004070 of the compiled C program: BF/S goes by T as it stands before its slot, which
    // sets T the other way.
    {"BF/S not taken, its slot clearing T",
     {enc::Mov(1, 0), enc::TstImmediate(1), enc::BfS(4), enc::Tst(6, 0)},
     {}, 0, 4,
     [](CpuRig& r) {
         r.registers.R[1] = 2;
         r.registers.R[6] = 2;
     }},
    {"BF/S taken, its slot setting T",
     {enc::Mov(1, 0), enc::TstImmediate(1), enc::BfS(4), enc::Tst(6, 0)},
     {}, 0, 4,
     [](CpuRig& r) {
         r.registers.R[1] = 3;
         r.registers.R[6] = 4;
     }},
    {"SUBC carrying T in, a list walked, BT/S",
     {enc::MovImmediate(-1, 3), enc::Subc(3, 1), enc::MovLLoad(5, 5), enc::Dt(2), enc::BtS(4), enc::Add(0, 7)},
     {}, 0, 6,
     [](CpuRig& r) {
         r.registers.SR = 1;
         r.registers.R[1] = 5;
         r.registers.R[2] = 1;
         r.registers.R[5] = kData;
         r.registers.R[0] = 9;
     }},
    {"ADDC's carry out read by BF",
     {enc::Sett(), enc::Addc(5, 5), enc::Addc(4, 4), enc::Addc(4, 6), enc::Bf(6)},
     {}, 0, 5,
     [](CpuRig& r) {
         r.registers.R[5] = 0x80000001;
         r.registers.R[4] = 0x7FFFFFFF;
     }},
    {"BF taken on a register kept across the block",
     {enc::Add(1, 2), enc::Add(2, 3), enc::Add(3, 2), enc::CmpEq(2, 3), enc::Bf(6)},
     {}, 0, 5,
     [](CpuRig& r) {
         r.registers.R[1] = 5;
         r.registers.R[2] = 7;
     }},
    // Word literals read in place: one sign-extended, one zero-extended by the EXTU.W after it.
    {"word literals, sign- and zero-extended",
     {enc::MovWLoadPcRelative(4, 1), enc::MovWLoadPcRelative(4, 2), enc::ExtuW(2, 2), enc::Add(1, 3), enc::Rts(),
      enc::Add(2, 3), 0x8123, 0x9ABC},
     {}, 0, 6, [](CpuRig& r) { r.registers.PR = kCode + 0x200; }},
    {"a load outside work RAM high",
     {enc::MovLLoad(1, 2), enc::Add(2, 3), enc::Add(2, 3), enc::Bra(8), enc::Add(3, 4)},
     {}, 0, 5,
     [](CpuRig& r) {
         r.registers.R[1] = kLowRam + 8;
         r.registers.R[3] = 1;
         r.bus->Write(kLowRam + 8, 0x12345678, kSizeLong);
     }},
    {"a store outside work RAM high, read back in the slot",
     {enc::Add(2, 2), enc::MovLStore(2, 1), enc::Add(2, 2), enc::Rts(), enc::MovLLoad(1, 4)},
     {}, 0, 5,
     [](CpuRig& r) {
         r.registers.R[1] = kLowRam + 16;
         r.registers.R[2] = 0x01010101;
         r.registers.PR = kCode + 0x200;
     }},
    {"a push in BSR's slot",
     {enc::Add(1, 1), enc::Add(1, 1), enc::Bsr(0x40), enc::MovLStorePreDecrement(1, 15)},
     {}, 0, 4,
     [](CpuRig& r) {
         r.registers.R[1] = 3;
         r.registers.R[15] = kStack;
     }},
    // A store into the block's own start clears its entry: the way back finds it gone. (A
    // store in the slot keeps it from being a loop.)
    {"a store into the block's own start",
     {enc::Add(3, 3), enc::MovLStore(2, 1), enc::Add(3, 3), enc::Sett(), enc::BtS(-6), enc::MovLStore(3, 5)},
     {}, 0, 6,
     [](CpuRig& r) {
         r.registers.R[1] = kCode;
         r.registers.R[2] = uint32_t(enc::Nop()) << 16 | enc::Nop();
         r.registers.R[3] = 1;
         r.registers.R[5] = kData + 8;
     }},
    // A load and the EXTU of its register run as one zero-extending load: values with the
    // sign bit set, through the memory routine too, and with the EXTU past a direct branch.
    {"byte and word loads with the EXTU after them, one through the memory routine",
     {enc::Mov(1, 2), enc::MovBLoad(2, 3), enc::ExtuB(3, 3), enc::MovWLoadPostIncrement(4, 5), enc::ExtuW(5, 5),
      enc::Add(3, 5), enc::Rts(), enc::ExtuB(5, 6)},
     {}, 0, 8,
     [](CpuRig& r) {
         r.registers.R[1] = kCacheRam + 11;
         r.registers.R[4] = kData;
         r.registers.PR = kCode + 0x200;
         r.bus->Write(kCacheRam + 8, 0x1234569C, kSizeLong);
         r.bus->Write(kData, 0x80017F00, kSizeLong);
     }},
    {"a byte load with the EXTU in BF/S's slot",
     {enc::Mov(1, 2), enc::MovBLoad(2, 3), enc::BfS(4), enc::ExtuB(3, 3)},
     {}, 0, 4,
     [](CpuRig& r) {
         r.registers.R[1] = kData + 1;
         r.bus->Write(kData, 0x11A52233, kSizeLong);
     }},
    // MOVA, a byte of a table by index and BRAF by it, as a switch compiles.
    {"a table read by index and BRAF",
     {enc::Mova(3), enc::Mov(8, 1), enc::MovBLoadR0Indexed(1, 6), enc::ExtuB(6, 6), enc::Braf(6), enc::Nop(),
      enc::Nop(), enc::Nop(), 0x1020, 0x3040},
     {}, 0, 6,
     [](CpuRig& r) { r.registers.R[8] = 2; }},
    // The same, on into the block compiled at the target, whose lookup entry BRAF reads by
    // the target's register.
    {"a table read by index and BRAF, on into a compiled block",
     {enc::Mova(2), enc::Mov(8, 1), enc::MovBLoadR0Indexed(1, 6), enc::ExtuB(6, 6), enc::Braf(6), enc::Nop(),
      0x0004, 0x0800, enc::Add(1, 2), enc::Rts(), enc::Nop()},
     {kCode + 16}, 100, 9,
     [](CpuRig& r) {
         r.registers.R[8] = 1;
         r.registers.PR = kCode + 0x100;
     }},
    // An index of -1: the sum with MOVA's address wraps around 32 bits to the byte before the
    // table, which the load reads through the memory routine.
    {"MOVA, a table read by an index that wraps around 32 bits",
     {enc::Mova(2), enc::Mov(8, 1), enc::MovBLoadR0Indexed(1, 6), enc::Add(6, 6), enc::Rts(), enc::Nop(), 0x1122,
      0x3344},
     {}, 0, 6,
     [](CpuRig& r) {
         r.registers.R[8] = 0xFFFFFFFF;
         r.registers.PR = kCode + 0x200;
     }},
    // The table's address moves on past MOVA before the read by index.
    {"MOVA, R0 moved on, a table read by index",
     {enc::Mova(2), enc::AddImmediate(4, 0), enc::MovBLoadR0Indexed(1, 6), enc::Add(6, 6), enc::Rts(), enc::Nop(),
      0x1122, 0x3344, 0x5566},
     {}, 0, 6,
     [](CpuRig& r) {
         r.registers.R[1] = 1;
         r.registers.PR = kCode + 0x200;
     }},
    // SHLL2 R0 and a load @(R0,Rm) into R0 as one load at Rm + 4 * R0 (Rm used twice, so kept):
    // in place, where the sum wraps around 32 bits into work RAM high, and from cache RAM
    // through the memory routine.
    {"a table read at a shifted index",
     kShiftedIndexRead,
     {}, 0, 6,
     [](CpuRig& r) {
         r.registers.R[2] = 2;
         r.registers.R[7] = kData;
         r.registers.PR = kCode + 0x200;
     }},
    {"a table read at a shifted index, the sum wrapping around 32 bits",
     kShiftedIndexRead,
     {}, 0, 6,
     [](CpuRig& r) {
         r.registers.R[2] = 0x40000001;
         r.registers.R[7] = kData;
         r.registers.PR = kCode + 0x200;
     }},
    {"a table read at a shifted index outside work RAM high",
     kShiftedIndexRead,
     {}, 0, 6,
     [](CpuRig& r) {
         r.registers.R[2] = 1;
         r.registers.R[7] = kCacheRam + 4;
         r.registers.PR = kCode + 0x200;
         r.bus->Write(kCacheRam + 8, 0x12345678, kSizeLong);
     }},
    {"a literal load and JSR with a store in its slot",
     {enc::MovLLoadPcRelative(1, 1), enc::Add(1, 3), enc::Jsr(1), enc::MovLStore(3, 15), 0x0600, 0x4100},
     {}, 0, 4,
     [](CpuRig& r) { r.registers.R[15] = kStack; }},
    // The literal's register is used once more, by JSR itself: enough to keep it.
    {"a literal load read only by JSR",
     {enc::MovLLoadPcRelative(1, 1), enc::Jsr(1), enc::MovLStore(3, 15), enc::Nop(), 0x0600, 0x4100},
     {}, 0, 3,
     [](CpuRig& r) { r.registers.R[3] = 0x77; }},
    // The slot moves BRAF's register after BRAF read it; the way out goes straight on into the
    // block compiled at the target, whose RTS leaves.
    {"BRAF whose slot writes its register, on into a compiled block",
     {enc::AddImmediate(2, 6), enc::Braf(6), enc::AddImmediate(8, 6), enc::Nop(), enc::Add(1, 2), enc::Rts(),
      enc::Nop()},
     {kCode + 8}, 100, 6,
     [](CpuRig& r) {
         r.registers.R[1] = 3;
         r.registers.PR = kCode + 0x100;
     }},
    // RTS to work RAM high's cache-through mirror of a compiled block, which its lookup names.
    // (The block goes on at the addresses it was compiled for, the interpreter at the
    // mirror's, so only the recompilers compare.)
    {"RTS into a mirror of work RAM high, on into the block compiled there",
     {enc::Add(1, 2), enc::Add(2, 2), enc::Rts(), enc::Nop(), enc::Add(2, 3), enc::Bra(0x40), enc::Nop()},
     {kCode + 8}, 100, 0,
     [](CpuRig& r) {
         r.registers.R[1] = 3;
         r.registers.PR = (kCode + 8) | 0x20000000;
     }},
    {"JMP with a pop in its slot",
     {enc::AddImmediate(4, 0), enc::Mov(0, 5), enc::Jmp(5), enc::MovLLoadPostIncrement(15, 14)},
     {}, 0, 4,
     [](CpuRig& r) {
         r.registers.R[0] = kCode + 0x100;
         r.registers.R[15] = kData + 8;
     }},
    // A call's entry and return as compiled C makes them, with the stack in cache RAM, where
    // PR's push and pop go through the memory routines.
    {"PR pushed through the memory routine, a test on the arguments, BF/S",
     {enc::MovLStorePreDecrement(8, 15), enc::Mov(4, 8), enc::StsLPr(15), enc::Tst(6, 6), enc::BfS(8),
      enc::MovLLoadPostIncrement(8, 9)},
     {}, 0, 6,
     [](CpuRig& r) {
         r.registers.R[15] = kCacheRam + 12;
         r.registers.R[4] = kData;
         r.registers.R[8] = 0x55;
         r.registers.PR = kCode + 0x300;
     }},
    {"PR popped through the memory routine, RTS to it",
     {enc::Mov(10, 0), enc::LdsLPr(15), enc::MovLLoadPostIncrement(15, 14), enc::Rts(),
      enc::MovLLoadPostIncrement(15, 8)},
     {}, 0, 5,
     [](CpuRig& r) {
         r.registers.R[15] = kCacheRam;
         r.registers.R[10] = 7;
         r.bus->Write(kCacheRam, kCode + 0x120, kSizeLong);
         r.bus->Write(kCacheRam + 4, 0x1234, kSizeLong);
     }},
    // An interrupt above the mask at the test after the first instruction: the take counts
    // it and leaves with PC at the handler.
    {"an interrupt pending at the test",
     {enc::Add(1, 2), enc::MovLStore(2, 3), enc::Add(2, 2), enc::Bra(8), enc::Nop()},
     {}, 0, 0,
     [](CpuRig& r) {
         r.registers.R[1] = 4;
         r.registers.R[3] = kData;
         r.registers.VBR = kVectors;
         r.registers.R[15] = kStack;
         r.registers.SR = 0;
         Sh2WriteLong(kVectors + 0x40 * 4u, kHandler, r.cpu.get());
         r.cpu->QueueInterrupt(0x40, 8);
     }},
    // The first block chains into the second (compiled before), whose exit reaches the
    // deadline; then with the deadline at the first block's own exit.
    {"a chain whose second exit reaches the deadline",
     {enc::Add(1, 2), enc::Add(2, 2), enc::Bra(0), enc::Add(2, 3), enc::Add(3, 4), enc::Add(4, 4), enc::Bra(8),
      enc::Nop()},
     {kCode + 8}, 7, 8, [](CpuRig& r) { r.registers.R[1] = 2; }},
    {"a deadline reached at the first exit",
     {enc::Add(1, 2), enc::Add(2, 2), enc::Bra(0), enc::Add(2, 3), enc::Add(3, 4), enc::Add(4, 4), enc::Bra(8),
      enc::Nop()},
     {kCode + 8}, 4, 4, [](CpuRig& r) { r.registers.R[1] = 2; }},
    // A run of two blocks: where the first's BT/S is not taken it goes on into its copy of
    // the second, whose BRA goes back to the first. The second is not filed when the run is
    // translated: the first time its check finds no block and the way on goes into the block
    // the chain translates there; from the second time on the copy runs. The last pass leaves
    // where BT/S is taken, out of the run's first block.
    {"a run of two blocks, the second entered through its check",
     kRunOfTwoBlocks, {}, 100, 38, [](CpuRig& r) { RunSetUp(r, 5); }, 3},
    {"the same, the deadline reached where the first block ends", kRunOfTwoBlocks, {}, 20, 20,
     [](CpuRig& r) { RunSetUp(r, 5); }, 2},
    {"the same, the deadline reached where the copy of the second ends", kRunOfTwoBlocks, {}, 24, 24,
     [](CpuRig& r) { RunSetUp(r, 5); }, 2},
    {"a run joined by BRA, the second entered through its check", kRunJoinedByBra, {}, 100, 34,
     [](CpuRig& r) { RunSetUp(r, 4); }, 3},
    {"the same, the deadline reached where the first block ends", kRunJoinedByBra, {}, 20, 20,
     [](CpuRig& r) { RunSetUp(r, 4); }, 2},
    // The first block stores over the second's start, filed before the run is translated: the
    // first pass's store clears its entry, and the copy's guard sends the way on through the
    // lookup, which finds it gone; the later passes store the same words, which clears nothing.
    {"a run whose first block stores over the second's start",
     kRunThatStores, {kCode + 8}, 100, 37,
     [](CpuRig& r) { RunSetUp(r, 4, kCode + 8); }, 4},
    // The first block stores into the second's middle before the second is first translated:
    // then the block filed there holds other words than the copy, and the run gives way to
    // the first block alone, as it was translated.
    {"a run whose first block stores into the second's middle",
     kRunThatStores, {}, 100, 27,
     [](CpuRig& r) { RunSetUp(r, 3, kCode + 12); }, 3},
};

std::string StateOf(const CpuRig& rig) {
    const Sh2Registers& r = rig.registers;
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += 'R';
        text += std::to_string(i);
        text += '=';
        text += std::to_string(r.R[i]);
        text += ' ';
    }
    for (const auto& [name, value] : {std::pair{"SR", r.SR}, {"PR", r.PR}, {"MACH", r.MACH}, {"MACL", r.MACL},
                                      {"PC", r.PC}})
        text += std::string(name) + "=" + std::to_string(value) + " ";
    for (uint32_t address : {kData, kData + 4, kData + 8, kLowRam + 16, kCode, kCacheRam + 4, kCacheRam + 8})
        text += std::to_string(rig.cpu->Read(address, kSizeLong)) + " ";
    for (uint32_t below = 4; below <= 20; below += 4)
        for (uint32_t top : {kStack, kLowStack, 0x06000008u})
            text += std::to_string(rig.cpu->Read(top - below, kSizeLong)) + " ";
    return text;
}

// A rig on a recompiler of its own with the switch as given.
struct RecompiledRig {
    explicit RecompiledRig(bool keepsBlocks)
        : RecompiledRig(Sh2TranslationSwitches{.keepBlocksInRegisters = keepsBlocks}) {}
    explicit RecompiledRig(const Sh2TranslationSwitches& switches) : jit(switches) {
        EXPECT_NE(jit.Reset(), nullptr);
        jit.Attach(*rig.cpu);
    }
    Sh2Recompiler jit;
    CpuRig rig{};
};

void Prepare(CpuRig& rig, const Program& program) {
    rig.StoreCode(kCode, program.code);
    rig.registers.R[15] = kStack;
    for (uint32_t i = 0; i < 4; ++i) rig.bus->Write(kData + 4 * i, 0xA1B2C3D4 + i * 0x01010101, kSizeLong);
    program.setUp(rig);
    rig.registers.PC = kCode;
    rig.registers.cycles = 0;
}

TEST(RecompilerKeptBlockTest, ProgramsRunAsTheirTemplateBlocksAndTheInterpreterRunThem) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.what);
        RecompiledRig kept(true), templates(false);
        size_t keptAt = 0;  // where in the store the kept block is translated
        for (RecompiledRig* engine : {&kept, &templates}) {
            CpuRig& rig = engine->rig;
            Prepare(rig, program);
            const Sh2Registers start = rig.registers;
            for (uint32_t address : program.warmUp) {
                rig.registers.PC = address;
                rig.RunBlock();
            }
            static_cast<Sh2Registers&>(rig.registers) = start;
            // The next block's code: past its header, at the blocks' alignment.
            if (engine == &kept)
                keptAt = (kept.jit.storeUsed + sizeof(CompiledBlockHeader) + kBlockAlignment - 1) / kBlockAlignment *
                         kBlockAlignment;
            rig.registers.chain.deadline = program.deadline;
            for (uint32_t run = 0; run < program.runs; ++run) rig.RunBlock();
        }
        EXPECT_EQ(StateOf(kept.rig), StateOf(templates.rig));
        EXPECT_EQ(kept.rig.registers.cycles, templates.rig.registers.cycles);
        EXPECT_EQ(kept.rig.registers.chain.blockStart, templates.rig.registers.chain.blockStart);
        EXPECT_EQ(*kept.jit.LookupEntry(kCode) == nullptr, *templates.jit.LookupEntry(kCode) == nullptr);
        for (uint32_t address : program.warmUp)
            EXPECT_EQ(*kept.jit.LookupEntry(address) == nullptr, *templates.jit.LookupEntry(address) == nullptr) << address;
        // The templates' block of the same words by the same recompiler (whose lookups its
        // exits name), in a block of the store that no lookup names. The kept block's bytes
        // are copied first: where a store cleared its entry, the store took them back.
        const auto& keptBlock = *reinterpret_cast<const CompiledBlock*>(kept.jit.store + keptAt);
        EXPECT_EQ(keptBlock.StartAddress(), kCode);
        const std::vector<uint8_t> keptCode(keptBlock.code, keptBlock.code + kBlockCodeSize);
        const uint32_t pc = kept.rig.registers.PC;
        kept.rig.registers.PC = kCode;
        CompiledBlock& templateBlock = *kept.jit.CompileBlock(*kept.rig.cpu);
        TranslateBlockFrom(kept.jit, *kept.rig.cpu, &templateBlock,
                           std::vector<uint32_t>(program.code.begin(), program.code.end()));
        kept.rig.registers.PC = pc;
        EXPECT_NE(std::memcmp(keptCode.data(), templateBlock.code, kBlockCodeSize), 0) << "not kept in registers";
        if (program.steps == 0) continue;
        CpuRig interpreter;
        Prepare(interpreter, program);
        for (uint32_t i = 0; i < program.steps; ++i) interpreter.Step();
        EXPECT_EQ(StateOf(kept.rig), StateOf(interpreter));
        EXPECT_EQ(kept.rig.registers.cycles, program.steps);
    }
}

// How often `bytes` lie in the code of `block`.
size_t CountInCode(const CompiledBlock& block, const std::vector<uint8_t>& bytes) {
    size_t count = 0;
    for (size_t at = 0; at + bytes.size() <= kBlockCodeSize; ++at)
        count += std::memcmp(block.code + at, bytes.data(), bytes.size()) == 0;
    return count;
}
std::vector<uint8_t> BytesOf(uint64_t value, size_t size) {
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), &value, size);
    return bytes;
}

// The copy of a run's second block, not filed when the run is translated, is entered through
// a check: once the block is filed, the check's jump becomes a NOP of its length, so that the
// copy runs without the check from then on.
TEST(RecompilerKeptBlockTest, ACheckOnceItFindsItsBlockFiledBecomesANop) {
    const std::vector<uint8_t> nop5 = {0x0F, 0x1F, 0x44, 0x00, 0x00};
    RecompiledRig kept(true);
    CpuRig& rig = kept.rig;
    Prepare(rig, {"", kRunOfTwoBlocks, {}, 0, 0, [](CpuRig& r) { RunSetUp(r, 5); }});
    rig.RunBlock();
    const CompiledBlock& run = *kept.jit.StoredBlock(0);
    ASSERT_EQ(run.StartAddress(), kCode);
    const size_t nopsAtFirst = CountInCode(run, nop5);
    for (int i = 0; i < 2; ++i) rig.RunBlock();
    EXPECT_EQ(CountInCode(run, nop5), nopsAtFirst + 1);
}

constexpr uint32_t kFiled = kCode + 0x100;
// A block at kFiled, and R3 = the long at kData + 4 doubled and stored at `target`.
void DoubleInto(CpuRig& r, uint32_t target) {
    r.StoreCode(kFiled, {enc::Nop(), enc::Rts(), enc::Nop()});
    r.registers.R[6] = kData + 4;
    r.registers.R[7] = target;
    r.registers.PR = kCode + 0x200;
}

// The forms that other hosts take, forced: a kept block's long load and store in work RAM high
// made with MOV and BSWAP where the host has MOVBE, and the store map, mapped above 2 GB, read
// at its address loaded whole where it would be read at a 32-bit displacement. The block runs
// as on the host's own forms and as the interpreter runs it: storing into data, and over a
// block, whose entry the store clears.
TEST(RecompilerKeptBlockTest, TheFormsOfOtherHostsRunAsTheHostsOwn) {
    const std::vector<uint16_t> code = {enc::MovLLoad(6, 3), enc::Add(3, 3), enc::MovLStore(3, 7), enc::Rts(),
                                        enc::Nop()};
    const Program programs[] = {
        {"into data", code, {}, 0, 5, [](CpuRig& r) { DoubleInto(r, kData + 8); }},
        {"over a block", code, {kFiled}, 0, 5, [](CpuRig& r) { DoubleInto(r, kFiled); }},
    };
    unsigned eax, ebx, ecx, edx;
    const bool hostHasMovbe = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx >> 22 & 1);
    const std::vector<uint8_t> kMovbeLoad = {0x0F, 0x38, 0xF0}, kMovbeStore = {0x0F, 0x38, 0xF1};
    const auto map = [](RecompiledRig& engine) {
        return reinterpret_cast<uintptr_t>(HighRamStoreMap(engine.jit.highRamLookup.get()));
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.what);
        CpuRig interpreter;
        Prepare(interpreter, program);
        for (uint32_t i = 0; i < program.steps; ++i) interpreter.Step();
        RecompiledRig own(Sh2TranslationSwitches{}), noMovbe(Sh2TranslationSwitches{.isUsingMovbe = false}),
            high(Sh2TranslationSwitches{.isMappingLookupLow = false});
        for (RecompiledRig* engine : {&own, &noMovbe, &high}) {
            Prepare(engine->rig, program);
            const Sh2Registers start = engine->rig.registers;
            for (uint32_t address : program.warmUp) {
                engine->rig.registers.PC = address;
                engine->rig.RunBlock();
                ASSERT_NE(*engine->jit.LookupEntry(address), nullptr);
            }
            static_cast<Sh2Registers&>(engine->rig.registers) = start;
            engine->rig.RunBlock();
            EXPECT_EQ(StateOf(engine->rig), StateOf(interpreter));
            for (uint32_t address : program.warmUp) EXPECT_EQ(*engine->jit.LookupEntry(address), nullptr);
        }
        const size_t index = program.warmUp.size();
        const CompiledBlock &ownBlock = *own.jit.StoredBlock(index), &noMovbeBlock = *noMovbe.jit.StoredBlock(index);
        EXPECT_EQ(CountInCode(ownBlock, kMovbeLoad) + CountInCode(ownBlock, kMovbeStore), hostHasMovbe ? 2u : 0u);
        EXPECT_EQ(CountInCode(noMovbeBlock, kMovbeLoad) + CountInCode(noMovbeBlock, kMovbeStore), 0u);
        ASSERT_LT(map(own) + kRamLookupSize, 0x80000000u) << "this system maps the lookup low";
        EXPECT_EQ(CountInCode(ownBlock, BytesOf(map(own), 4)), 1u);
        EXPECT_EQ(CountInCode(ownBlock, BytesOf(map(own), 8)), 0u);
        EXPECT_GE(map(high), 0x80000000u);
        EXPECT_EQ(CountInCode(*high.jit.StoredBlock(index), BytesOf(map(high), 8)), 1u);
    }
}

}  // namespace
