// The recompiled engine's fast paths (blocks chaining on into the next one, chained exits
// linked to their blocks, PC and the cycle count kept out of the register file where nothing
// looks, T kept in a host register, the frame loop's rounds run in a row up to its next
// event while the slave or the 68000 runs) change nothing a program or the frame loop can see: our
// boot image, the SH-2 test programs and seeded random programs run with them on and off and
// must end every frame with the same registers and counts, and deliver the same interrupts at
// the same counts.
#include "machine/saturn_machine.h"
#include "sh2/block_cache.h"
#include "sh2/block_translator.h"
#include "sh2/free_running_timer.h"
#include "sh2/template_table.h"
#include "tests/machine/machine_rig.h"
#include "tests/sh2/sh2_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Every delivery to the master, with the frame and count at which it came.
class TracedMachine : public FixedClockMachine {
public:
    using FixedClockMachine::FixedClockMachine;

    void RequestMasterInterrupt(uint8_t vector, uint8_t level) override {
        char text[48];
        std::snprintf(text, sizeof text, "frame %d: %02X,%u at %u", frame, vector, level, master->cycles);
        trace.push_back(text);
        SaturnMachine::RequestMasterInterrupt(vector, level);
    }

    int frame = 0;
    std::vector<std::string> trace;
};

int gBlocksRun = 0;
void CountedRunBlock(Sh2Processor* cpu) {
    ++gBlocksRun;
    RunBlock(cpu);
}

std::string RegisterText(const char* name, const Sh2Registers& r) {
    std::string text = name;
    char field[16];
    for (uint32_t value : r.R) text += (std::snprintf(field, sizeof field, " %08X", value), field);
    for (uint32_t value : {r.SR, r.GBR, r.VBR, r.MACH, r.MACL, r.PR, r.PC, r.cycles, r.pending})
        text += (std::snprintf(field, sizeof field, " %08X", value), field);
    return text;
}

std::string TimerText(const Sh2FreeRunningTimer& timer) {
    char text[64];
    std::snprintf(text, sizeof text, "FRC %04X FTCSR %02X TCR %02X counted %u", timer.FRC, timer.FTCSR, timer.TCR,
                  timer.accumulated);
    return text;
}

struct RunRecord {
    std::vector<std::string> frames;  // per frame: both register files and the instruction counts
    std::vector<std::string> trace;
    int blocks = 0;
};

class FastPathsTest : public MachineTest {
protected:
    RunRecord RunImage(const std::string& image, bool isFast, int frames, bool unmaskAll, bool keepsLoops = true) {
        WriteFile(current / "BIOS.BIN", image);
        machine.reset();  // the machine before goes first: both use the user folder
        std::filesystem::remove_all(std::filesystem::path(windows.path) / "profiles");
        SpeedSwitches switches;
        switches.translation = {.deferPcAndCycles = isFast, .linkChainedExits = isFast, .keepTInRegister = isFast,
                                .keepLoopsInRegisters = keepsLoops};
        switches.isChainingBlocks = switches.isBatchingRounds = isFast;
        TracedMachine& built = PoweredOn<TracedMachine>(1, switches);
        built.blockRunner = CountedRunBlock;
        if (unmaskAll) built.scu->IMS = 0;
        gBlocksRun = 0;
        RunRecord run;
        for (int frame = 0; frame < frames; ++frame) {
            built.frame = frame;
            EXPECT_EQ(built.RunFrame(), 0);
            run.frames.push_back(RegisterText("master", *built.master) + " / " +
                                 RegisterText("slave", *built.slave) + " / " +
                                 std::to_string(built.MasterInstructions()) + " " +
                                 std::to_string(built.SlaveInstructions()) + " / timer " +
                                 TimerText(*built.master->frt));
        }
        run.trace = built.trace;
        run.blocks = gBlocksRun;
        return run;
    }

    // Runs `image` both ways; returns the blocks the frame loop ran with and without.
    std::pair<int, int> ExpectAlike(const std::string& what, const std::string& image, int frames,
                                    bool unmaskAll = false) {
        SCOPED_TRACE(what);
        const RunRecord slow = RunImage(image, false, frames, unmaskAll);
        const RunRecord fast = RunImage(image, true, frames, unmaskAll);
        EXPECT_EQ(fast.frames, slow.frames);
        EXPECT_EQ(fast.trace, slow.trace);
        return {fast.blocks, slow.blocks};
    }
};

std::string ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(FastPathsTest, OurBootImageRunsAlike) {
    const std::string image = ReadImage(VESTREL_BINARY_DIR "/boot/vestrel-boot.bin");
    ASSERT_FALSE(image.empty()) << "the boot image is built with the tests";
    ExpectAlike("boot image", image, 40);
}

TEST_F(FastPathsTest, TheTestProgramsRunAlike) {
    for (const char* name : {"division", "carry", "multiply", "shifts", "branches", "trapa", "checksum", "memory"}) {
        const std::string image = ReadImage(std::string(VESTREL_BINARY_DIR "/tests/sh2/programs/") + name + ".bin");
        ASSERT_FALSE(image.empty()) << name << " is built with the tests";
        ExpectAlike(name, image, 4);
    }
}

// Random loops of arithmetic, stores and loads into work RAM high and short conditional
// branches, with every SCU interrupt unmasked so that lines and blanks interrupt them; each
// interrupt's handler is the loop again.
constexpr uint32_t kProgram = 0x1000;

std::string RandomProgram(uint32_t seed) {
    std::mt19937 random(seed);
    BiosImage image;
    image.Long(0, kProgram).Long(4, 0x060FFFF0);
    for (uint32_t vector = 0x40; vector < 0x50; ++vector) image.Long(vector * 4, kProgram + 12);
    // R8 = the data (the literal below); then the timer's clock is set to external (TCR CKS 3)
    // so that it stops counting, since each of its steps ends a chain.
    std::vector<uint16_t> code = {enc::MovLLoadPcRelative(0, 8), enc::MovImmediate(0xFE, 1),
                                  enc::OneRegister(0x4018, 1) /* SHLL8 */, enc::AddImmediate(0x16, 1),
                                  enc::MovImmediate(3, 0), enc::TwoRegisters(0x2000, 0, 1) /* MOV.B */};
    const size_t body = code.size();
    const int length = 20 + int(random() % 40);
    for (int i = 0; i < length; ++i) {
        const int m = int(random() % 8), n = int(random() % 8);
        const bool mayBranchBack = i >= 14, mayBranchAhead = i + 4 < length;
        switch (random() % 10) {
        case 0: code.push_back(enc::Add(m, n)); break;
        case 1: code.push_back(enc::AddImmediate(int(random() % 256), n)); break;
        case 2: code.push_back(enc::TwoRegisters(0x200A, m, n)); break;  // XOR
        case 3: code.push_back(enc::OneRegister(0x4001, n)); break;      // SHLR
        case 4: code.push_back(enc::Dt(n)); break;
        case 5: code.push_back(enc::CmpEq(m, n)); break;
        case 6: code.push_back(uint16_t(0x1800 | m << 4 | random() % 16)); break;  // MOV.L Rm, @(disp, R8)
        case 7: code.push_back(uint16_t(0x5080 | n << 8 | random() % 16)); break;  // MOV.L @(disp, R8), Rn
        case 8:  // a few instructions back
            code.push_back(mayBranchBack ? enc::Bf(0xF0 + int(random() % 14)) : enc::Add(m, n));
            break;
        default:  // a few ahead
            code.push_back(mayBranchAhead ? enc::Bt(int(random() % 4)) : enc::Add(m, n));
            break;
        }
    }
    code.push_back(enc::Bra(int(0x1000 - (code.size() - body) - 2) & 0xFFF));  // back to the body
    code.push_back(enc::Nop());
    if ((kProgram + 2 * code.size()) % 4) code.push_back(enc::Nop());
    const uint32_t literal = kProgram + 2 * uint32_t(code.size());
    code[0] = enc::MovLLoadPcRelative(int((literal - kProgram - 4) / 4), 8);
    for (size_t i = 0; i < code.size(); ++i) image.Word(uint32_t(kProgram + 2 * i), code[i]);
    image.Long(literal, 0x06080000);
    return image.Text();
}

TEST_F(FastPathsTest, RandomProgramsRunAlikeAndChain) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const auto [fast, slow] = ExpectAlike("seed " + std::to_string(seed), RandomProgram(seed), 6, true);
        EXPECT_LT(fast, slow) << "seed " << seed << ": blocks chained on";
    }
}

// A loop of two blocks, the second of which reads HCNT and sums what it read, over two
// frames: a block chained on to another reads HCNT as it would have had each block returned.
TEST_F(FastPathsTest, ChainedBlocksReadHcntAsReturningOnesDo) {
    const uint16_t code[] = {
        enc::MovLLoadPcRelative(6, 8),  // R8 = HCNT's address (the literal below)
        // The timer's clock is set to external (TCR CKS 3), so that its steps end no chain.
        enc::MovImmediate(0xFE, 1), enc::OneRegister(0x4018, 1) /* SHLL8 */, enc::AddImmediate(0x16, 1),
        enc::MovImmediate(3, 0), enc::TwoRegisters(0x2000, 0, 1) /* MOV.B R0, @R1 */,
        enc::AddImmediate(1, 2), enc::AddImmediate(1, 3), enc::Bra(0), enc::Nop(),  // 06: to 10
        enc::TwoRegisters(0x6001, 8, 0) /* MOV.W @R8, R0 */, enc::Add(0, 4),          // 10: R4 += HCNT
        enc::Bra(0xFF8), enc::Nop(),                                                   // back to 06
    };
    BiosImage image;
    image.Long(0, kProgram).Long(4, 0x060FFFF0);
    for (size_t i = 0; i < std::size(code); ++i) image.Word(uint32_t(kProgram + 2 * i), code[i]);
    image.Long(kProgram + 2 * uint32_t(std::size(code)), 0x05F80008);
    const auto [fast, slow] = ExpectAlike("HCNT reads", image.Text(), 2);
    EXPECT_LT(fast, slow) << "blocks chained on";
    EXPECT_NE(machine->master->R[4], 0u) << "HCNT was read";
}

// Code at kProgram with its literals in a pool after it: LoadLiteral leaves a PC-relative
// load whose displacement Image fills in.
class PooledCode {
public:
    void LoadLiteral(uint32_t value, int n) {
        loads.push_back({code.size(), value, n});
        code.push_back(0);
    }
    size_t Here() const { return code.size(); }
    // BRA from the word at `from` to the word at `to`.
    void BranchAt(size_t from, size_t to) { code[from] = enc::Bra(int(to - from - 2) & 0xFFF); }

    BiosImage Image() {
        if ((kProgram + 2 * code.size()) % 4) code.push_back(enc::Nop());
        const uint32_t pool = kProgram + 2 * uint32_t(code.size());
        BiosImage image;
        for (size_t i = 0; i < loads.size(); ++i) {
            const uint32_t at = kProgram + 2 * uint32_t(loads[i].at);
            const uint32_t slot = pool + 4 * uint32_t(i);
            code[loads[i].at] = enc::MovLLoadPcRelative(int((slot - ((at & ~3u) + 4)) / 4), loads[i].n);
            image.Long(slot, loads[i].value);
        }
        for (size_t i = 0; i < code.size(); ++i) image.Word(kProgram + 2 * uint32_t(i), code[i]);
        return image;
    }

    std::vector<uint16_t> code;

private:
    struct Load { size_t at; uint32_t value; int n; };
    std::vector<Load> loads;
};

// Stores of the values to the on-chip registers, in order, through R1 and R0.
struct RegisterWrite {
    uint32_t address, value;
    bool isWord;
};
void AddWrites(PooledCode& program, std::initializer_list<RegisterWrite> writes) {
    for (const RegisterWrite& write : writes) {
        program.LoadLiteral(write.address, 1);
        program.LoadLiteral(write.value, 0);
        program.code.push_back(write.isWord ? 0x2101 /* MOV.W R0, @R1 */ : 0x2100 /* MOV.B R0, @R1 */);
    }
}

// The timer's level (IPRB, the highest while TIER enables any of its interrupts), its vectors
// (0x50), `writes`, FTCSR and TIER; then R8 = the timer's registers, R10 = TCR, R9 = `r9`,
// R11 = 1, R13 = FTCSR's first value and the interrupt mask 0.
void AddTimerSetup(PooledCode& program, uint8_t tier, uint8_t ftcsr, std::initializer_list<RegisterWrite> writes,
                   uint8_t r9) {
    AddWrites(program, {
        {0xFFFFFE60, tier ? 0x0F00u : 0u, true},  // IPRB
        {0xFFFFFE66, 0x0050, true},                // VCRC: compare vector 0x50
        {0xFFFFFE68, 0x5000, true},                // VCRD: overflow vector 0x50
    });
    AddWrites(program, writes);
    AddWrites(program, {{0xFFFFFE11, ftcsr, false}, {0xFFFFFE10, tier, false}});
    program.LoadLiteral(0xFFFFFE10, 8);
    program.LoadLiteral(0xFFFFFE16, 10);  // TCR
    program.code.insert(program.code.end(), {
        enc::MovImmediate(r9, 9), enc::MovImmediate(1, 11), enc::MovImmediate(ftcsr, 13),
        enc::MovImmediate(0, 0), 0x400E /* LDC R0, SR */,
    });
}

// The handler of the timer's interrupts (vector 0x50) after the code: it counts in R6, sums the
// counter's high byte in R7 and writes FTCSR back to R13; the image with its vector set.
BiosImage ImageWithTimerHandler(PooledCode& program) {
    const size_t handler = program.Here();
    program.code.insert(program.code.end(), {
        enc::AddImmediate(1, 6), 0x8482 /* MOV.B @(2, R8), R0: FRC high */, enc::Add(0, 7),
        enc::Mov(13, 0), 0x8081 /* MOV.B R0, @(1, R8): FTCSR */, enc::Rte(), enc::Nop(),
    });
    BiosImage image = program.Image();
    image.Long(0, kProgram).Long(4, 0x060FFFF0).Long(0x50 * 4, kProgram + 2 * uint32_t(handler));
    return image;
}

// A loop of two blocks of different lengths, the second of which reads the timer's counter
// and its flags (R4 and R5 sum them, R4 turned each time so that the order counts), with the
// timer counting at its default clock: chained blocks see the counter step at the same block
// ends as returning ones, and its overflow and compares at the same counts. The handler of
// the timer's interrupts counts in R6, sums the counter in R7 and writes FTCSR back to its
// first value (R13). Where the clock changes, the first block switches CKS between 0 and 1
// every 16th time round.
TEST_F(FastPathsTest, ChainedBlocksSeeTheTimerAsReturningOnesDo) {
    struct Case {
        const char* name;
        uint8_t tier;
        uint8_t ftcsr;
        uint16_t ocra, ocrb;
        bool isClockChanged;
        bool isInterrupting;
    } cases[] = {
        {"no interrupts", 0x00, 0x00, 0xFFFF, 0xFFFF, false, false},
        {"overflow interrupts", 0x02, 0x00, 0xFFFF, 0xFFFF, false, true},
        {"compare A landed on, clearing the counter", 0x08, 0x01, 0x0600, 0xFFFF, false, true},
        {"compare B landed on", 0x04, 0x00, 0xFFFF, 0x0C00, false, true},
        {"compares landed on without interrupts", 0x00, 0x01, 0x0600, 0x0C00, false, false},
        {"compare A jumped over", 0x08, 0x00, 0x0601, 0xFFFF, false, false},
        {"the clock changed inside the chain", 0x0A, 0x01, 0x0600, 0x0C00, true, true},
    };
    for (const Case& c : cases) {
        PooledCode program;
        AddTimerSetup(program, c.tier, c.ftcsr, {
            {0xFFFFFE17, 0xE0, false},                                       // TOCR: OCRA
            {0xFFFFFE14, uint32_t(c.ocra >> 8), false}, {0xFFFFFE15, uint32_t(c.ocra & 0xFF), false},
            {0xFFFFFE17, 0xF0, false},                                       // TOCR: OCRB
            {0xFFFFFE14, uint32_t(c.ocrb >> 8), false}, {0xFFFFFE15, uint32_t(c.ocrb & 0xFF), false},
        }, 1);
        program.code.push_back(enc::MovImmediate(16, 12));
        const size_t loop = program.Here();
        program.code.insert(program.code.end(), {enc::AddImmediate(1, 2), enc::AddImmediate(1, 3)});
        if (c.isClockChanged) {
            program.code.insert(program.code.end(), {
                enc::Dt(12), enc::Bf(2), 0x2A90 /* MOV.B R9, @R10 */,
                enc::TwoRegisters(0x200A, 11, 9) /* XOR R11, R9 */, enc::MovImmediate(16, 12),
            });
        }
        const size_t toSecond = program.Here();
        program.code.insert(program.code.end(), {0, enc::Nop()});
        const size_t second = program.Here();
        program.code.insert(program.code.end(), {
            0x8483 /* MOV.B @(3, R8), R0: FRC low */, 0x4404 /* ROTL R4 */, enc::Add(0, 4),
            0x8481 /* MOV.B @(1, R8), R0: FTCSR */, enc::Add(0, 5),
        });
        program.code.insert(program.code.end(), {0, enc::Nop()});
        program.BranchAt(toSecond, second);
        program.BranchAt(program.Here() - 2, loop);
        const BiosImage image = ImageWithTimerHandler(program);
        const auto [fast, slow] = ExpectAlike(c.name, image.Text(), 2);
        EXPECT_LT(fast, slow) << c.name << ": blocks chained on";
        EXPECT_NE(machine->master->R[4], 0u) << c.name << ": the counter was read";
        EXPECT_EQ(machine->master->R[6] != 0, c.isInterrupting) << c.name << ": the timer interrupted";
    }
}

// Kept loops (a block that branches back to its own start) of several lengths, so that the
// timer's steps fall every pass, every few passes or at the ends of passes that straddle a
// step, with each clock of the timer: the loop runs `passes` times, then the code after it
// reads the counter and the flags (R4 and R5 sum them, R4 turned each time). Some loops read
// the counter in every pass, store to TCR (switching CKS between 0 and 1) or to FRC; some run
// with compare A landed on or the overflow near. Returning blocks, chained blocks and chained
// kept loops must end every frame alike, timer included, with the same interrupts at the same
// counts.
TEST_F(FastPathsTest, KeptLoopsSeeTheTimerAsReturningBlocksDo) {
    // kBranches: a bit of R12 (R12 += R3, then SHLR) decides a BF over one or two instructions
    // inside the loop; kBranchesReadFrc reads the counter before it.
    enum Body { kPlain, kReadsFrc, kStoresTcr, kStoresFrc, kBranches, kBranchesReadFrc };
    struct Case {
        const char* name;
        Body body;
        int instructions;  // before the branch back, the DT that ends the loop included
        int passes;
        uint8_t cks;
        uint8_t tier = 0, ftcsr = 0;
        uint16_t ocra = 0xFFFF, frc = 0;
        bool isInterrupting = false;
        bool isBra = false;  // the loop ends in BRA back and its slot (instructions: the body's)
    };
    std::vector<Case> cases;
    for (int instructions = 1; instructions <= 9; ++instructions)
        cases.push_back({"every 8 instructions", kPlain, instructions, 100, 0});
    cases.push_back({"every 8 instructions, longer than 8", kPlain, 12, 100, 0});
    for (int instructions : {1, 3, 5, 7}) cases.push_back({"every 32 instructions", kPlain, instructions, 100, 1});
    for (int instructions : {2, 5, 7}) cases.push_back({"every 128 instructions", kPlain, instructions, 120, 2});
    cases.push_back({"a few passes each time", kPlain, 4, 3, 0});
    cases.push_back({"a few passes each time, every 32", kPlain, 3, 7, 1});
    cases.push_back({"the counter read in every pass", kReadsFrc, 3, 100, 0});
    cases.push_back({"the counter read in every pass, every 32", kReadsFrc, 6, 50, 1});
    cases.push_back({"stores to TCR", kStoresTcr, 4, 60, 0});
    cases.push_back({"stores to FRC", kStoresFrc, 5, 60, 1});
    cases.push_back({"compare A landed on, interrupting", kPlain, 4, 100, 0, 0x08, 0x01, 0x0600, 0, true});
    cases.push_back({"compare A landed on, flag only", kPlain, 5, 100, 0, 0x00, 0x01, 0x0600});
    cases.push_back({"compare A landed on, every 32", kPlain, 3, 100, 1, 0x08, 0x00, 0x0300, 0, true});
    cases.push_back({"overflow near, interrupting", kPlain, 3, 100, 0, 0x02, 0x00, 0xFFFF, 0xFF00, true});
    cases.push_back({"overflow near, flag only", kPlain, 6, 100, 0, 0x00, 0x00, 0xFFFF, 0xFFA0});
    for (const uint8_t cks : {0, 1, 2})
        cases.push_back({"BRA back, the counter read in every pass", kReadsFrc, 3, 0, cks, 0, 0, 0xFFFF, 0, false, true});
    cases.push_back({"BRA back, compare A landed on", kReadsFrc, 4, 0, 0, 0x08, 0x01, 0x0600, 0, true, true});
    cases.push_back({"BRA back, overflow", kReadsFrc, 2, 0, 1, 0x02, 0x00, 0xFFFF, 0xFF00, true, true});
    for (const uint8_t cks : {0, 1, 2}) {
        for (int instructions : {5, 6, 9}) cases.push_back({"branches inside", kBranches, instructions, 100, cks});
        cases.push_back({"branches inside, the counter read", kBranchesReadFrc, 8, 100, cks});
    }
    cases.push_back({"branches inside, compare A landed on", kBranches, 6, 100, 0, 0x08, 0x01, 0x0600, 0, true});
    cases.push_back({"branches inside, overflow", kBranchesReadFrc, 7, 100, 1, 0x02, 0x00, 0xFFFF, 0xFF00, true});
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ", " + std::to_string(c.instructions) + " instructions";
        PooledCode program;
        AddTimerSetup(program, c.tier, c.ftcsr, {
            {0xFFFFFE14, uint32_t(c.ocra >> 8), false}, {0xFFFFFE15, uint32_t(c.ocra & 0xFF), false},
            {0xFFFFFE16, c.cks, false},
            {0xFFFFFE12, uint32_t(c.frc >> 8), false}, {0xFFFFFE13, uint32_t(c.frc & 0xFF), false},
        }, c.cks);
        const size_t outer = program.Here();
        program.code.push_back(enc::MovImmediate(c.passes, 3));
        const size_t loop = program.Here();
        std::vector<uint16_t> body;
        if (c.body == kReadsFrc) body = {0x8483 /* MOV.B @(3, R8), R0: FRC low */, enc::Add(0, 4)};
        if (c.body == kStoresTcr) body = {0x2A90 /* MOV.B R9, @R10 */, enc::TwoRegisters(0x200A, 11, 9) /* XOR R11, R9 */};
        if (c.body == kStoresFrc) body = {enc::Mov(3, 0), 0x8083 /* MOV.B R0, @(3, R8): FRC low */};
        if (c.body == kBranchesReadFrc) body = {0x8483 /* MOV.B @(3, R8), R0: FRC low */, enc::Add(0, 4)};
        if (c.body == kBranches || c.body == kBranchesReadFrc) {
            const uint16_t over = c.instructions % 2 ? 0x8B00 : 0x8B01;  // BF over one or two
            body.insert(body.end(), {enc::Add(3, 12), enc::OneRegister(0x4001, 12) /* SHLR R12 */, over,
                                     enc::AddImmediate(1, 13)});
            if (over == 0x8B01) body.push_back(enc::AddImmediate(1, 13));
        }
        while (int(body.size()) + (c.isBra ? 0 : 1) < c.instructions) body.push_back(enc::AddImmediate(1, 2));
        program.code.insert(program.code.end(), body.begin(), body.end());
        if (c.isBra) {
            program.code.push_back(enc::Bra(int(loop - program.Here() - 2)));
            program.code.push_back(enc::AddImmediate(1, 5));
        }
        program.code.push_back(enc::Dt(3));
        program.code.push_back(enc::Bf(int(loop - program.Here() - 2) & 0xFF));
        program.code.insert(program.code.end(), {
            0x8483 /* MOV.B @(3, R8), R0: FRC low */, 0x4404 /* ROTL R4 */, enc::Add(0, 4),
            0x8481 /* MOV.B @(1, R8), R0: FTCSR */, enc::Add(0, 5), 0, enc::Nop(),
        });
        program.BranchAt(program.Here() - 2, outer);
        const BiosImage image = ImageWithTimerHandler(program);
        SCOPED_TRACE(name);
        const RunRecord returning = RunImage(image.Text(), false, 2, false);
        const RunRecord chained = RunImage(image.Text(), true, 2, false, false);
        const RunRecord kept = RunImage(image.Text(), true, 2, false, true);
        EXPECT_EQ(chained.frames, returning.frames);
        EXPECT_EQ(chained.trace, returning.trace);
        EXPECT_EQ(kept.frames, returning.frames);
        EXPECT_EQ(kept.trace, returning.trace);
        EXPECT_NE(machine->master->R[4], 0u) << "the counter was read";
        EXPECT_EQ(machine->master->R[6] != 0, c.isInterrupting) << "the timer interrupted";
    }
}

// A program looping in a kept loop, or in two blocks that chain into each other, with the SCU's
// interrupts from H-blank, Timer 0 or all sources unmasked: the handler (every SCU vector)
// counts in R5 and sums HCNT (R6, turned each time so that the order counts) and VCNT (R7).
// Chained blocks must take each interrupt at the same count, and read the same counters in
// the handler, as returning blocks do.
TEST_F(FastPathsTest, InterruptsFromTheDisplayReachChainedLoopsAsReturningBlocks) {
    struct Case {
        const char* name;
        uint32_t ims;
        bool isKeptLoop;
    } cases[] = {
        {"H-blank, kept loop", 0xBFFF & ~(1u << 2), true},
        {"H-blank, two blocks", 0xBFFF & ~(1u << 2), false},
        {"Timer 0, kept loop", 0xBFFF & ~(1u << 3), true},
        {"Timer 0, two blocks", 0xBFFF & ~(1u << 3), false},
        {"every source, kept loop", 0, true},
    };
    for (const Case& c : cases) {
        PooledCode program;
        for (const auto& [address, value] : {std::pair{0x25FE00A0u, c.ims}, std::pair{0x25FE0090u, 7u}}) {
            program.LoadLiteral(address, 1);
            program.LoadLiteral(value, 0);
            program.code.push_back(0x2102);  // MOV.L R0, @R1
        }
        program.LoadLiteral(0x25F80008, 8);  // HCNT, VCNT after it
        program.code.insert(program.code.end(), {enc::MovImmediate(0, 0), 0x400E /* LDC R0, SR */});
        const size_t outer = program.Here();
        program.code.push_back(enc::MovImmediate(100, 3));
        const size_t loop = program.Here();
        program.code.push_back(enc::AddImmediate(1, 2));
        if (!c.isKeptLoop) program.code.insert(program.code.end(), {enc::Bra(0), enc::Nop()});
        program.code.insert(program.code.end(), {enc::Dt(3), enc::Bf(int(loop - program.Here() - 3) & 0xFF)});
        program.code.insert(program.code.end(), {0, enc::Nop()});
        program.BranchAt(program.Here() - 2, outer);
        const size_t handler = program.Here();
        program.code.insert(program.code.end(), {
            enc::AddImmediate(1, 5), enc::TwoRegisters(0x6001, 8, 0) /* MOV.W @R8, R0 */, 0x4604 /* ROTL R6 */,
            enc::Add(0, 6), 0x8581 /* MOV.W @(2, R8), R0 */, enc::Add(0, 7), enc::Rte(), enc::Nop(),
        });
        BiosImage image = program.Image();
        image.Long(0, kProgram).Long(4, 0x060FFFF0);
        for (uint32_t vector = 0x40; vector < 0x50; ++vector) image.Long(vector * 4, kProgram + 2 * uint32_t(handler));
        const auto [fast, slow] = ExpectAlike(c.name, image.Text(), 3);
        EXPECT_LT(fast, slow) << c.name << ": blocks chained on";
        EXPECT_NE(machine->master->R[5], 0u) << c.name << ": the interrupts were taken";
        EXPECT_NE(machine->master->R[6], 0u) << c.name << ": HCNT was read";
    }
}

// A program waiting for V-Blank-In (the only SCU source open, the mask 0) in a loop whose
// blocks have no plain instruction (system-register transfers and branches) or one after a
// transfer. The handler counts in R9 and sums the addresses it returns to in R10. Returning
// blocks, chained blocks and kept loops take it at the same counts and return to the same
// places; they and the interpreter take it once a frame, except where an STS in a BRA's slot
// holds it off before every instruction of the loop, on the SH-2 too (the interpreter then
// never takes it either).
TEST_F(FastPathsTest, LoopsOfTransfersAndBranchesTakeVBlankInOnEveryEngine) {
    constexpr uint16_t kLdsMacl = 0x451A, kLdcGbr = 0x451E, kStsMacl = 0x061A, kLdsMach = 0x460A;
    struct Case {
        const char* name;
        std::vector<uint16_t> loop;  // BF, BT and BRA displacements from the loop's start, in words
        bool isTaken;
    };
    const Case cases[] = {
        {"LDS, BF back", {kLdsMacl, enc::Bf(-3)}, true},
        {"BF back alone", {enc::Bf(-2)}, true},
        {"LDC, BT to the next, BF back", {kLdcGbr, enc::Bt(-1), enc::Bf(-4)}, true},
        {"LDS, BT to the next, BF back", {kLdsMacl, enc::Bt(-1), enc::Bf(-4)}, true},
        {"LDS, ADD, BT to the next, BF back", {kLdsMacl, enc::AddImmediate(1, 6), enc::Bt(-1), enc::Bf(-5)}, true},
        // Five instructions a pass: V-Blank-In comes at the end of the pass, before the LDS.
        {"LDS, ADD, BT to the next, ADD, BF back",
         {kLdsMacl, enc::AddImmediate(1, 6), enc::Bt(-1), enc::AddImmediate(1, 7), enc::Bf(-6)}, true},
        {"STS, LDS, BF back", {kStsMacl, kLdsMach, enc::Bf(-4)}, true},
        {"LDS, BRA back, NOP", {kLdsMacl, enc::Bra(-3), enc::Nop()}, true},
        {"LDS, BRA back, STS", {kLdsMacl, enc::Bra(-3), kStsMacl}, false},
    };
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PooledCode program;
        program.LoadLiteral(0x25FE00A0, 1);  // IMS
        program.LoadLiteral(0xBFFE, 0);      // V-Blank-In open
        program.code.insert(program.code.end(), {0x2102 /* MOV.L R0, @R1 */, enc::MovImmediate(0, 0),
                                                 enc::LdcSr(0), enc::Clrt()});
        program.code.insert(program.code.end(), c.loop.begin(), c.loop.end());
        program.code.insert(program.code.end(), {enc::Bra(-2), enc::Nop()});  // never reached
        const size_t handler = program.Here();
        program.code.insert(program.code.end(), {enc::AddImmediate(1, 9), enc::MovLLoad(15, 0), enc::Add(0, 10),
                                                 enc::Rte(), enc::Nop()});
        BiosImage image = program.Image();
        image.Long(0, kProgram).Long(4, 0x060FFFF0);
        image.Long(0x40 * 4, kProgram + 2 * uint32_t(handler));
        const RunRecord returning = RunImage(image.Text(), false, kFrames, false);
        const RunRecord chained = RunImage(image.Text(), true, kFrames, false, false);
        const RunRecord kept = RunImage(image.Text(), true, kFrames, false, true);
        EXPECT_EQ(chained.frames, returning.frames);
        EXPECT_EQ(chained.trace, returning.trace);
        EXPECT_EQ(kept.frames, returning.frames);
        EXPECT_EQ(kept.trace, returning.trace);
        const uint32_t recompiled = machine->master->R[9];
        EXPECT_EQ(recompiled, c.isTaken ? uint32_t(kFrames) : 0u) << "the recompiler's handler runs";

        WriteFile(current / "BIOS.BIN", image.Text());
        machine.reset();
        std::filesystem::remove_all(std::filesystem::path(windows.path) / "profiles");
        SaturnMachine& interpreted = PoweredOn<FixedClockMachine>(0);
        for (int frame = 0; frame < kFrames; ++frame) EXPECT_EQ(interpreted.RunFrameInterpreted(), 0);
        // The interpreted frame raises V-Blank-In from the second frame on.
        EXPECT_EQ(interpreted.master->R[9], c.isTaken ? uint32_t(kFrames - 1) : 0u) << "the interpreter's handler runs";
    }
}

// The program's image with a BRA back to `outer` after its code, then a handler at every SCU
// vector that counts in R9.
BiosImage ImageLoopingWithScuCounter(PooledCode& program, size_t outer) {
    program.code.insert(program.code.end(), {0, enc::Nop()});
    program.BranchAt(program.Here() - 2, outer);
    const size_t handler = program.Here();
    program.code.insert(program.code.end(), {enc::AddImmediate(1, 9), enc::Rte(), enc::Nop()});
    BiosImage image = program.Image();
    image.Long(0, kProgram).Long(4, 0x060FFFF0);
    for (uint32_t vector = 0x40; vector < 0x50; ++vector) image.Long(vector * 4, kProgram + 2 * uint32_t(handler));
    return image;
}

// A loop that reads TVSTAT, HCNT and VCNT (R4, R5 and R6 sum them, each turned before so
// that the order counts) over three frames, with the timer stopped so that chains run on
// across line ends, H-blanks, V-Blank-In and the frame's end. The padding moves the reads to
// every place in the pass, so that some blocks start just past a line end, and makes blocks
// that run over an H-blank and a line end or over a whole line. Timer 0 (T0C 40) interrupts it,
// whose handler counts in R9, so the trace shows the H-blanks counted. Where the loop reads
// every 8th pass only, a line end may pass with no read after it. Where the loop stores,
// it writes VCNT (the pass count, R2) every 16th pass, from a block that may start past a line
// end that the chain ran on through.
TEST_F(FastPathsTest, ChainedLoopsReadTheDisplayCountersAsReturningBlocks) {
    struct Case {
        const char* name;
        int padding;
        bool isKeptLoop;
        bool readsEvery8th;
        bool storesVcnt;
    } cases[] = {
        {"kept loop", 0, true, false, false},        {"kept loop, padded 1", 1, true, false, false},
        {"kept loop, padded 2", 2, true, false, false}, {"kept loop, padded 5", 5, true, false, false},
        {"two blocks", 0, false, false, false},      {"two blocks, padded 1", 1, false, false, false},
        {"two blocks, padded 3", 3, false, false, false}, {"two blocks, padded 4", 4, false, false, false},
        // Blocks longer than H-blank (40 instructions) and than a line (683).
        {"a long block, padded 45", 45, false, false, false}, {"a long block, padded 58", 58, false, false, false},
        {"a block longer than a line", 700, false, false, false},
        {"reading every 8th pass", 4, false, true, false}, {"reading every 8th pass, padded 45", 45, false, true, false},
        {"reading every 8th pass, padded 58", 58, false, true, false},
        {"storing VCNT", 0, false, false, true},     {"storing VCNT, padded 3", 3, false, false, true},
    };
    for (const Case& c : cases) {
        PooledCode program;
        // T0C = 40 and IMS = every source masked but Timer 0, the interrupt mask 0; R8 =
        // 0x25F80004 (TVSTAT, HCNT at +4, VCNT at +6), then the timer's clock set to external
        // (TCR CKS 3), so that its steps end no chain. Without literals, which a long loop would
        // put out of reach.
        program.code.insert(program.code.end(), {
            enc::MovImmediate(0x26, 1), enc::OneRegister(0x4018, 1) /* SHLL8 */, enc::AddImmediate(-2, 1),
            enc::OneRegister(0x4028, 1) /* SHLL16 */, enc::AddImmediate(0x40, 1), enc::AddImmediate(0x40, 1),
            enc::MovImmediate(40, 0), 0x1104 /* MOV.L R0, @(16, R1): T0C */,
            enc::MovImmediate(-9, 0), 0x1108 /* MOV.L R0, @(32, R1): IMS */,
            enc::MovImmediate(0, 0), 0x400E /* LDC R0, SR */,
        });
        program.code.insert(program.code.end(), {
            enc::MovImmediate(0x26, 8), enc::OneRegister(0x4018, 8) /* SHLL8 */, enc::AddImmediate(-8, 8),
            enc::OneRegister(0x4028, 8) /* SHLL16 */, enc::AddImmediate(4, 8),
            enc::MovImmediate(0xFE, 1), enc::OneRegister(0x4018, 1) /* SHLL8 */, enc::AddImmediate(0x16, 1),
            enc::MovImmediate(3, 0), enc::TwoRegisters(0x2000, 0, 1) /* MOV.B R0, @R1 */,
        });
        const size_t outer = program.Here();
        program.code.push_back(enc::MovImmediate(100, 3));
        const size_t loop = program.Here();
        if (c.readsEvery8th) program.code.insert(program.code.end(), {enc::Mov(2, 0), 0xC807 /* TST #7, R0 */, enc::Bf(8)});
        program.code.insert(program.code.end(), {
            enc::TwoRegisters(0x6001, 8, 0) /* MOV.W @R8, R0 */, 0x4404 /* ROTL R4 */, enc::Add(0, 4),
            0x8582 /* MOV.W @(2, R8), R0: HCNT */, 0x4504 /* ROTL R5 */, enc::Add(0, 5),
            0x8583 /* MOV.W @(3, R8), R0: VCNT */, 0x4604 /* ROTL R6 */, enc::Add(0, 6),
            enc::AddImmediate(1, 2),
        });
        for (int i = 0; i < c.padding; ++i) program.code.push_back(enc::AddImmediate(1, 7));
        if (!c.isKeptLoop) program.code.insert(program.code.end(), {enc::Bra(0), enc::Nop()});
        if (c.storesVcnt) {
            program.code.insert(program.code.end(), {
                enc::Mov(2, 0), 0xC80F /* TST #15, R0 */, enc::Bf(0), 0x8183 /* MOV.W R0, @(3, R8): VCNT */,
            });
        }
        if (c.padding < 100) {
            program.code.insert(program.code.end(), {enc::Dt(3), enc::Bf(int(loop - program.Here() - 3) & 0xFF)});
        } else {  // beyond BF's reach
            program.code.insert(program.code.end(), {enc::Dt(3), enc::Bt(1), 0, enc::Nop()});
            program.BranchAt(program.Here() - 2, loop);
        }
        const auto [fast, slow] = ExpectAlike(c.name, ImageLoopingWithScuCounter(program, outer).Text(), 3);
        EXPECT_LT(fast, slow) << c.name << ": blocks chained on";
        EXPECT_NE(machine->master->R[6], 0u) << c.name << ": VCNT was read";
        EXPECT_NE(machine->master->R[9], 0u) << c.name << ": Timer 0 interrupted";
    }
}

// A kept loop of 100 passes that reads a register each pass (R4 sums it, turned each time so
// that the order counts), in an outer loop that counts its rounds in R10 and at its 100th (in
// the first frame's display period) makes a case's stores: chained blocks make the frame
// loop's events at the same block ends as returning ones, before and after what the stores
// change (the H-blank's request unmasked, Timer 0 set to match, an SCSP timer restarted, the
// Sound-Request enabled at every SCSP step, the 68000 switched on). The handler of the SCU's
// interrupts counts in R9.
TEST_F(FastPathsTest, ChainsMakeTheFrameLoopsEventsAsReturningBlocks) {
    struct Store {
        uint32_t address, value;
        int size;  // 1, 2 or 4 bytes
    };
    struct Case {
        const char* name;
        uint32_t read;
        uint16_t readWord;  // the load into R0 through R8
        std::vector<Store> before, during;
        bool isInterrupting;
    };
    const uint16_t word = enc::TwoRegisters(0x6001, 8, 0), longWord = enc::MovLLoad(8, 0);
    constexpr uint32_t kIms = 0x25FE00A0, kT0c = 0x25FE0090, kT1s = 0x25FE0094, kT1md = 0x25FE0098;
    constexpr uint32_t kTimerA = 0x25B00418, kMainEnable = 0x25B0042A;
    const Case cases[] = {
        {"the H-blank's request unmasked", 0x25F80004, word, {{kIms, 0xBFFF, 4}}, {{kIms, 0xBFFB, 4}}, true},
        {"Timer 0 set to match", 0x25F80008, word, {{kIms, 0xBFF7, 4}, {kT0c, 0x3FF, 4}}, {{kT0c, 120, 4}}, true},
        {"Timer 0 matching while masked, IST read", 0x25FE00A4, longWord, {{kIms, 0xBFFF, 4}, {kT0c, 30, 4}},
         {{kT0c, 110, 4}}, false},
        {"Timer 1 armed on the Timer 0 line", 0x25F80008, word,
         {{kIms, 0xBFEF, 4}, {kT0c, 50, 4}, {kT1s, 100, 4}, {kT1md, 0x101, 4}}, {{kT0c, 140, 4}}, true},
        {"an SCSP timer counting", kTimerA, word, {{kIms, 0xBFFF, 4}, {kTimerA, 0, 2}}, {{kTimerA, 0, 2}}, false},
        {"the Sound-Request enabled", kTimerA, word, {{kIms, 0xBFBF, 4}, {kTimerA, 0, 2}},
         {{kMainEnable, 1u << 10, 2}}, true},
        {"the 68000 switched on", 0x25F80008, word, {{kIms, 0xBFFF, 4}}, {{0x2010001F, 0x06, 1}}, false},
    };
    for (const Case& c : cases) {
        PooledCode program;
        auto store = [&program](const Store& write) {
            program.LoadLiteral(write.address, 1);
            program.LoadLiteral(write.value, 0);
            program.code.push_back(write.size == 4 ? 0x2102 /* MOV.L R0, @R1 */
                                   : write.size == 2 ? 0x2101 /* MOV.W R0, @R1 */
                                                     : 0x2100 /* MOV.B R0, @R1 */);
        };
        for (const Store& write : c.before) store(write);
        program.LoadLiteral(c.read, 8);
        program.code.insert(program.code.end(), {enc::MovImmediate(0, 0), 0x400E /* LDC R0, SR */});
        const size_t outer = program.Here();
        program.code.push_back(enc::MovImmediate(100, 3));
        const size_t loop = program.Here();
        program.code.insert(program.code.end(), {c.readWord, 0x4404 /* ROTL R4 */, enc::Add(0, 4), enc::Dt(3)});
        program.code.push_back(enc::Bf(int(loop - program.Here() - 2) & 0xFF));
        program.code.insert(program.code.end(), {enc::AddImmediate(1, 10), enc::Mov(10, 0), enc::CmpEqImmediate(100)});
        const size_t skip = program.Here();
        program.code.push_back(0);
        for (const Store& write : c.during) store(write);
        program.code[skip] = enc::Bf(int(program.Here() - skip - 2));
        const auto [fast, slow] = ExpectAlike(c.name, ImageLoopingWithScuCounter(program, outer).Text(), 3);
        EXPECT_LT(fast, slow) << c.name << ": blocks chained on";
        EXPECT_GT(machine->master->R[10], 100u) << c.name << ": the stores were made";
        EXPECT_EQ(machine->master->R[9] != 0, c.isInterrupting) << c.name << ": the interrupts taken";
    }
}

// A routine in work RAM high whose second block rewrites the first instruction of the first,
// alternating between ADD #1, R3 and ADD #2, R3, then branches back to it: the chained way into
// the first block must notice the store and run the new code, as a return to the frame loop
// does.
TEST_F(FastPathsTest, ChainsRunTheCodeAStoreRewrote) {
    constexpr uint32_t kRoutine = 0x06002000;
    const uint16_t routine[] = {
        enc::AddImmediate(1, 3), enc::Bra(1), enc::Nop(), enc::Nop(),  // 00: R3 += 1, to 08
        0x2141 /* MOV.W R4, @R1 */, enc::TwoRegisters(0x200A, 5, 4) /* XOR R5, R4 */,
        enc::Bra(0xFF8), enc::Nop(),  // 08: the first word = R4, R4 ^= 3, back to 00
    };
    // The timer's clock is set to external first (TCR CKS 3), so that its steps end no chain.
    std::vector<uint16_t> code = {enc::MovImmediate(0xFE, 1), enc::OneRegister(0x4018, 1) /* SHLL8 */,
                                  enc::AddImmediate(0x16, 1), enc::MovImmediate(3, 0),
                                  enc::TwoRegisters(0x2000, 0, 1) /* MOV.B R0, @R1 */};
    const size_t firstLoad = code.size();
    code.push_back(0);  // R1 = the routine's address
    for (int i = 0; i < 4; ++i) {
        code.push_back(0);  // R0 = two words of the routine
        code.push_back(uint16_t(0x1100 | i));  // MOV.L R0, @(i * 4, R1)
    }
    code.push_back(0);  // R4 = ADD #2, R3
    code.push_back(enc::MovImmediate(3, 5));
    code.push_back(enc::Jmp(1));
    code.push_back(enc::Nop());
    if ((kProgram + 2 * code.size()) % 4) code.push_back(enc::Nop());
    std::vector<uint32_t> literals = {kRoutine};
    for (int i = 0; i < 4; ++i) literals.push_back(uint32_t(routine[2 * i]) << 16 | routine[2 * i + 1]);
    literals.push_back(enc::AddImmediate(2, 3));
    const uint32_t pool = kProgram + 2 * uint32_t(code.size());
    const size_t loads[] = {firstLoad, firstLoad + 1, firstLoad + 3, firstLoad + 5, firstLoad + 7, firstLoad + 9};
    const int targets[] = {1, 0, 0, 0, 0, 4};
    BiosImage image;
    image.Long(0, kProgram).Long(4, 0x060FFFF0);
    for (size_t i = 0; i < std::size(loads); ++i) {
        const uint32_t at = kProgram + 2 * uint32_t(loads[i]);
        code[loads[i]] = enc::MovLLoadPcRelative(int((pool + 4 * i - ((at & ~3u) + 4)) / 4), targets[i]);
        image.Long(pool + 4 * uint32_t(i), literals[i]);
    }
    for (size_t i = 0; i < code.size(); ++i) image.Word(uint32_t(kProgram + 2 * i), code[i]);
    const auto [fast, slow] = ExpectAlike("rewritten routine", image.Text(), 3);
    EXPECT_LT(fast, slow) << "blocks chained on";
}

// Code at `base` in an image, with the long literals its marked loads read placed after it.
class CodeWithPool {
public:
    CodeWithPool& operator<<(uint16_t word) {
        words.push_back(word);
        return *this;
    }
    // MOV.L of `value` into Rn.
    CodeWithPool& Load(uint32_t value, int n) {
        loads.push_back({words.size(), n, value});
        words.push_back(0);
        return *this;
    }
    size_t Here() const { return words.size(); }
    void PutInto(BiosImage& image, uint32_t base) {
        if ((base + 2 * words.size()) % 4) words.push_back(enc::Nop());
        const uint32_t pool = base + 2 * uint32_t(words.size());
        for (size_t i = 0; i < loads.size(); ++i) {
            const uint32_t at = base + 2 * uint32_t(loads[i].index);
            words[loads[i].index] = enc::MovLLoadPcRelative(int((pool + 4 * i - ((at & ~3u) + 4)) / 4), loads[i].n);
            image.Long(pool + 4 * uint32_t(i), loads[i].value);
        }
        for (size_t i = 0; i < words.size(); ++i) image.Word(base + 2 * uint32_t(i), words[i]);
    }

private:
    struct LiteralLoad {
        size_t index;
        int n;
        uint32_t value;
    };
    std::vector<uint16_t> words;
    std::vector<LiteralLoad> loads;
};

// BRA from the word at `from` to the word at `to`, and a conditional branch the same way.
uint16_t BraTo(size_t from, size_t to) { return enc::Bra(int(to - from - 2) & 0xFFF); }
uint16_t BfTo(size_t from, size_t to) { return enc::Bf(int(to - from - 2)); }

// The image of a program for both CPUs: the master's at kProgram, the slave's at kSlaveProgram
// (its start vector), and a handler for the vectors from 0x40 up to `vectorEnd` that counts
// in R7.
constexpr uint32_t kSlaveProgram = 0x1800;
BiosImage TwoCpuImage(uint32_t vectorEnd) {
    constexpr uint32_t kHandler = 0x300;
    BiosImage image;
    image.Long(0, kProgram).Long(4, 0x060FFFF0).Long(0x250, kSlaveProgram);
    for (uint32_t vector = 0x40; vector < vectorEnd; ++vector) image.Long(vector * 4, kHandler);
    image.Word(kHandler, enc::AddImmediate(1, 7)).Word(kHandler + 2, enc::Rte()).Word(kHandler + 4, enc::Nop());
    return image;
}

// The master starts the slave (SSHON), then both loop over blocks of two lengths, each adding
// up what the other stored into work RAM high a few instructions before and the HCNT it reads,
// and storing its own count; the master also reads its timer's counter, the slave now and
// then writes the SCU's interrupt mask (unchanged). With every SCU interrupt unmasked, lines
// and blanks interrupt the master (its handler counts in R7).
std::string TalkingCpusProgram() {
    BiosImage image = TwoCpuImage(0x50);

    CodeWithPool master;
    master.Load(0x0010001F, 1) << enc::MovImmediate(2, 0) << enc::TwoRegisters(0x2000, 0, 1);  // SSHON
    master.Load(0x06080000, 8).Load(0x05F80008, 9).Load(0xFFFFFE10, 10);  // data, HCNT, the timer
    master << enc::MovImmediate(0, 0) << enc::LdcSr(0) << enc::MovImmediate(5, 11);
    const size_t masterLoop = master.Here();
    master << enc::MovLLoad(8, 2) << enc::Add(2, 3)                        // R3 += the slave's count
           << enc::TwoRegisters(0x6001, 9, 0) << enc::Add(0, 4)            // R4 += HCNT
           << enc::AddImmediate(1, 5) << uint16_t(0x1851) /* MOV.L R5, @(4, R8) */ << enc::Dt(11);
    const size_t masterBranch = master.Here();
    master << BfTo(masterBranch, masterBranch + 4) << enc::MovImmediate(5, 11)
           << uint16_t(0x84A3) /* MOV.B @(3, R10), R0: FRC low */ << enc::Add(0, 6);
    master << BraTo(master.Here(), masterLoop) << enc::Nop();
    master.PutInto(image, kProgram);

    CodeWithPool slave;
    slave.Load(0x06080000, 8).Load(0x05F80008, 9).Load(0x25FE00A0, 10) << enc::MovImmediate(3, 11);
    const size_t slaveLoop = slave.Here();
    slave << uint16_t(0x5281) /* MOV.L @(4, R8), R2 */ << enc::Add(2, 3)  // R3 += the master's count
          << enc::TwoRegisters(0x6001, 9, 0) << enc::Add(0, 4)             // R4 += HCNT
          << enc::AddImmediate(1, 5) << enc::MovLStore(5, 8) << enc::Dt(11);
    const size_t slaveBranch = slave.Here();
    slave << BfTo(slaveBranch, slaveBranch + 5) << enc::MovImmediate(3, 11) << enc::Add(3, 6)
          << enc::MovImmediate(0, 0) << enc::MovLStore(0, 10);  // IMS = 0, as it is
    slave << BraTo(slave.Here(), slaveLoop) << enc::Nop();
    slave.PutInto(image, kSlaveProgram);
    return image.Text();
}

TEST_F(FastPathsTest, TwoCpusTalkingThroughMemoryRunAlike) {
    ExpectAlike("two CPUs", TalkingCpusProgram(), 3, true);
    const Sh2Processor& slave = *machine->slave;
    EXPECT_NE(slave.R[5], 0u) << "the slave ran";
    EXPECT_NE(slave.R[3], 0u) << "the slave read the master's count";
    EXPECT_NE(slave.R[4], 0u) << "the slave read HCNT";
    EXPECT_NE(machine->master->R[3], 0u) << "the master read the slave's count";
    EXPECT_NE(machine->master->R[7], 0u) << "the master was interrupted";
}

// Both CPUs in loops of their own: with the loops apart (each touching work RAM high that the
// other does not, and neither's code) each CPU runs its stretch up to the next event alone;
// anything else takes turns. Either way both engines must end every frame as with turns
// everywhere: both register files, both timers, the counts, work RAM high and the deliveries.
class LoopsApartTest : public MachineTest {
protected:
    struct Run {
        std::vector<std::string> frames;
        std::vector<std::string> trace;
        uint64_t stretchesApart = 0;
    };

    // `setUp` runs before each frame, told the frame. The interpreter runs its steps one at a
    // time without `isBatching`.
    Run RunImage(const std::string& image, int runMode, bool isApart, bool unmaskAll,
                 const std::function<void(SaturnMachine&, int)>& setUp, int frames = 3, bool isBatching = true) {
        WriteFile(current / "BIOS.BIN", image);
        machine.reset();  // the machine before goes first: both use the user folder
        std::filesystem::remove_all(std::filesystem::path(windows.path) / "profiles");
        SpeedSwitches switches;
        switches.isRunningApart = isApart;
        switches.isBatchingSteps = isBatching;
        TracedMachine& built = PoweredOn<TracedMachine>(runMode, switches);
        if (unmaskAll) built.scu->IMS = 0;
        Run run;
        for (int frame = 0; frame < frames; ++frame) {
            if (setUp) setUp(built, frame);
            built.frame = frame;
            EXPECT_EQ(runMode == 1 ? built.RunFrame() : built.RunFrameInterpreted(), 0);
            const std::string_view memory(reinterpret_cast<const char*>(built.bus->WorkRamHigh()),
                                          SystemBus::kWorkRamHighSize);
            run.frames.push_back(RegisterText("master", *built.master) + " / " + RegisterText("slave", *built.slave) +
                                 " / " + std::to_string(built.MasterInstructions()) + " " +
                                 std::to_string(built.SlaveInstructions()) + " / timers " +
                                 TimerText(*built.master->frt) + ", " + TimerText(*built.slave->frt) + " / " +
                                 std::to_string(std::hash<std::string_view>()(memory)));
        }
        run.trace = built.trace;
        run.stretchesApart = built.StretchesApart();
        return run;
    }
};

// Code for one CPU: literal loads and a loop, which the code must end.
using LoopCode = std::function<void(CodeWithPool&)>;

void StoreWith(CodeWithPool& code, uint32_t address, uint32_t value, bool isWord) {
    code.Load(address, 1).Load(value, 0) << uint16_t(isWord ? 0x2101 /* MOV.W R0, @R1 */ : 0x2100 /* MOV.B */);
}

// The master starts the slave (SSHON) and, as asked, writes MINIT (setting the flag of the
// slave's timer, which then ticks with the interpreter's steps) and lets its own timer
// interrupt at each overflow; it unmasks its interrupts and runs `masterLoop`, the slave
// `slaveLoop`. Every SCU vector and the timer's (0x50) count in R7.
std::string TwoLoopsImage(const LoopCode& masterLoop, const LoopCode& slaveLoop, bool isSlaveTicking,
                          bool isTimerInterrupting) {
    BiosImage image = TwoCpuImage(0x51);
    CodeWithPool master;
    StoreWith(master, 0x0010001F, 2, false);  // SSHON
    if (isSlaveTicking) StoreWith(master, 0x01000000, 0, true);
    if (isTimerInterrupting) {
        StoreWith(master, 0xFFFFFE60, 0x0F00, true);  // IPRB: the timer's level
        StoreWith(master, 0xFFFFFE68, 0x5000, true);  // VCRD: overflow vector 0x50
        StoreWith(master, 0xFFFFFE10, 0x02, false);   // TIER: OVIE
    }
    master << enc::MovImmediate(0, 0) << enc::LdcSr(0);
    masterLoop(master);
    master.PutInto(image, kProgram);
    CodeWithPool slave;
    slaveLoop(slave);
    slave.PutInto(image, kSlaveProgram);
    return image.Text();
}

// The boot image's idle loop: counts in R9 and stores the count at `counter`, loading it first.
LoopCode CounterLoop(uint32_t counter) {
    return [counter](CodeWithPool& code) {
        code.Load(counter, 8) << enc::MovImmediate(0, 9);
        const size_t loop = code.Here();
        code << enc::MovLLoad(8, 0) << enc::AddImmediate(1, 9) << enc::MovLStore(9, 8);
        code << BraTo(code.Here(), loop) << enc::Nop();
    };
}
// Sums what it loads from `address` (R9, turned each pass so that the order counts), with MOV.B
// @(disp, Rm) at `displacement` past it when asked.
LoopCode SumLoop(uint32_t address, bool isByteDisplaced = false, int displacement = 0, bool isWord = false) {
    return [=](CodeWithPool& code) {
        code.Load(address, 8);
        const size_t loop = code.Here();
        if (isByteDisplaced) code << uint16_t(0x8480 | displacement);  // MOV.B @(disp, R8), R0
        else code << (isWord ? enc::TwoRegisters(0x6001, 8, 0) : enc::MovLLoad(8, 0));
        code << enc::Add(0, 9) << uint16_t(0x4904) /* ROTL R9 */ << BraTo(code.Here(), loop) << enc::Nop();
    };
}
// The counter loop ending in CLRT and BF instead of BRA.
LoopCode BfCounterLoop(uint32_t counter) {
    return [counter](CodeWithPool& code) {
        code.Load(counter, 8);
        const size_t loop = code.Here();
        code << enc::MovLLoad(8, 0) << enc::AddImmediate(1, 9) << enc::MovLStore(9, 8) << enc::Clrt();
        code << BfTo(code.Here(), loop);
    };
}

constexpr uint32_t kRamLoop = 0x06004000;
// The counter loop at kRamLoop in work RAM high, put there by the test (RamLoopSetUp); the
// master jumps to it.
LoopCode JumpToRamLoop(uint32_t counter) {
    return [counter](CodeWithPool& code) {
        code.Load(counter, 8).Load(kRamLoop, 4) << enc::MovImmediate(0, 9) << enc::Jmp(4) << enc::Nop();
    };
}
void RamLoopSetUp(SaturnMachine& built, int frame) {
    if (frame != 0) return;
    const uint16_t loop[] = {enc::MovLLoad(8, 0), enc::AddImmediate(1, 9), enc::MovLStore(9, 8), enc::Bra(0xFFB),
                             enc::Nop()};
    for (uint32_t i = 0; i < std::size(loop); ++i)
        built.bus->WriteWorkRamHigh((kRamLoop & 0xFFFFF) + 2 * i, loop[i], kSizeWord);
}
// Writes ADD #1, R10 and ADD #2, R10 in turn over the first word of the loop at kRamLoop.
LoopCode RewritesRamLoop() {
    return [](CodeWithPool& code) {
        code.Load(kRamLoop, 8).Load(0x7A01, 5) << enc::MovImmediate(3, 6);
        const size_t loop = code.Here();
        code << enc::TwoRegisters(0x200A, 6, 5) /* XOR R6, R5 */ << enc::TwoRegisters(0x2001, 5, 8) /* MOV.W */;
        code << BraTo(code.Here(), loop) << enc::Nop();
    };
}

TEST_F(LoopsApartTest, LoopsApartRunAloneAndEveryOtherPairTakesTurns) {
    constexpr uint32_t kMasterCounter = 0x06080000, kSlaveCounter = 0x06080100;
    struct Case {
        const char* name;
        LoopCode master, slave;
        bool isApart;
        bool isSlaveTicking = false, isTimerInterrupting = false, unmaskAll = false;
        std::function<void(SaturnMachine&, int)> setUp = {};
    } cases[] = {
        {"counters of their own", CounterLoop(kMasterCounter), CounterLoop(kSlaveCounter), true},
        {"the slave's timer ticking", CounterLoop(kMasterCounter), CounterLoop(kSlaveCounter), true, true},
        {"the master's timer interrupting", CounterLoop(kMasterCounter), CounterLoop(kSlaveCounter), true, false, true},
        {"the SCU interrupting", CounterLoop(kMasterCounter), CounterLoop(kSlaveCounter), true, false, false, true},
        {"the slave reading the master's counter", CounterLoop(kMasterCounter), SumLoop(kMasterCounter), false},
        {"the master reading the slave's counter", SumLoop(kSlaveCounter, true, 3), CounterLoop(kSlaveCounter), false},
        {"the master's loop in work RAM high", JumpToRamLoop(kMasterCounter), CounterLoop(kSlaveCounter), true, false,
         false, false, RamLoopSetUp},
        {"the slave rewriting the master's loop", JumpToRamLoop(kMasterCounter), RewritesRamLoop(), false, false,
         false, false, RamLoopSetUp},
        {"the master reading its timer's counter", SumLoop(0xFFFFFE10, true, 3), CounterLoop(kSlaveCounter), false},
        {"the slave reading HCNT", CounterLoop(kMasterCounter), SumLoop(0x05F80008, false, 0, true), false},
        {"loops ending in BF", BfCounterLoop(kMasterCounter), BfCounterLoop(kSlaveCounter), false},
    };
    for (const Case& c : cases) {
        const std::string image = TwoLoopsImage(c.master, c.slave, c.isSlaveTicking, c.isTimerInterrupting);
        for (const int runMode : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (runMode == 1 ? ", recompiler" : ", interpreter"));
            const Run turns = RunImage(image, runMode, false, c.unmaskAll, c.setUp);
            const Run apart = RunImage(image, runMode, true, c.unmaskAll, c.setUp);
            EXPECT_EQ(apart.frames, turns.frames);
            EXPECT_EQ(apart.trace, turns.trace);
            if (runMode == 0) {
                const Run steps = RunImage(image, runMode, false, c.unmaskAll, c.setUp, 3, false);
                EXPECT_EQ(turns.frames, steps.frames) << "batches";
                EXPECT_EQ(turns.trace, steps.trace) << "batches";
            }
            EXPECT_EQ(turns.stretchesApart, 0u);
            EXPECT_EQ(apart.stretchesApart > 0, c.isApart);
            EXPECT_NE(machine->slave->R[8], 0u) << "the slave reached its loop";
            if (c.isSlaveTicking) {
                EXPECT_NE(machine->slave->frt->FTCSR, 0) << "the slave's timer ticks";
            }
            if (c.isTimerInterrupting || c.unmaskAll) {
                EXPECT_NE(machine->master->R[7], 0u) << "the master was interrupted";
            }
        }
    }
}

TEST_F(LoopsApartTest, OurBootImageRunsApartAlike) {
    const std::string image = ReadImage(VESTREL_BINARY_DIR "/boot/vestrel-boot.bin");
    ASSERT_FALSE(image.empty()) << "the boot image is built with the tests";
    // Its checks done, the 68000 is switched off, as the benchmark of the idle loops does.
    const auto soundOff = [](SaturnMachine& built, int frame) {
        if (frame == 100) built.SoundOff();
    };
    for (const int runMode : {1, 0}) {
        SCOPED_TRACE(runMode == 1 ? "recompiler" : "interpreter");
        const Run turns = RunImage(image, runMode, false, false, soundOff, 110);
        const Run apart = RunImage(image, runMode, true, false, soundOff, 110);
        EXPECT_EQ(apart.frames, turns.frames);
        EXPECT_EQ(apart.trace, turns.trace);
        if (runMode == 0) {
            const Run steps = RunImage(image, runMode, false, false, soundOff, 110, false);
            EXPECT_EQ(turns.frames, steps.frames) << "batches";
            EXPECT_EQ(turns.trace, steps.trace) << "batches";
        }
        EXPECT_GT(apart.stretchesApart, 0u) << "the idle loops ran apart";
    }
}

}  // namespace
