// The interpreter's fast path (one countdown to the step's next event, the master's timer
// caught up lazily, delay slots run from their mark) changes nothing the frame loop or a
// program can see: our boot image and the SH-2 test programs run interpreted with it on and
// off, end every frame with the same registers and counts, and take the same interrupts at
// the same steps. Nor do the frame loop's batches of steps that only count.
#include "machine/saturn_machine.h"
#include "sh2/sh2_processor.h"
#include "sound/scsp.h"
#include "sound/sound_cpu.h"
#include "tests/machine/machine_rig.h"
#include "tests/sh2/sh2_encoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every request to the master, with the frame and the step of the frame it came at.
class StepTracedMachine : public FixedClockMachine {
public:
    using FixedClockMachine::FixedClockMachine;

    void RequestMasterInterrupt(uint8_t vector, uint8_t level) override {
        trace.push_back(std::to_string(frame) + ": " + std::to_string(vector) + "," + std::to_string(level) +
                        " with " + std::to_string(Schedule().stepsLeft) + " steps left");
        SaturnMachine::RequestMasterInterrupt(vector, level);
    }

    int frame = 0;
    std::vector<std::string> trace;
};

std::string StateText(const Sh2Processor& cpu) {
    std::string text;
    for (uint32_t value : cpu.R) text += std::to_string(value) + " ";
    for (uint32_t value : {cpu.SR, cpu.GBR, cpu.VBR, cpu.MACH, cpu.MACL, cpu.PR, cpu.PC, cpu.frt->FRC,
                           uint32_t(cpu.frt->FTCSR), cpu.frt->accumulated})
        text += std::to_string(value) + " ";
    return text;
}

// The frame loop's own counters, the 68000's registers and the sound memory at the end of a frame.
std::string LineTimingText(const SaturnMachine& built) {
    std::string text;
    for (int32_t value : {built.Schedule().timer1Prescale, built.Schedule().timer1Count, built.Schedule().vblankCountdown, built.Schedule().stepsLeft,
                          built.Schedule().lineCount, int32_t(built.Schedule().fieldFlag)})
        text += std::to_string(value) + " ";
    M68kContext sound{};
    built.soundCpu->core.GetContext(&sound);
    for (uint32_t value : sound.R) text += std::to_string(value) + " ";
    text += std::to_string(sound.PC) + " " + std::to_string(sound.SR) + " ";
    const std::string_view memory(reinterpret_cast<const char*>(built.soundCpu->soundMemory), Scsp::kMemorySize);
    text += std::to_string(std::hash<std::string_view>()(memory)) + " ";
    return text + std::to_string(built.scu->InterruptStatus());
}

class InterpreterFastPathTest : public MachineTest {
protected:
    using SetUp = std::function<void(SaturnMachine&)>;

    std::vector<std::string> Run(const std::string& image, bool isFast, int frames, bool isBatching = true,
                                 const SetUp& setUp = {}) {
        WriteFile(current / "BIOS.BIN", image);
        machine.reset();  // the machine before goes first: both use the user folder
        std::filesystem::remove_all(std::filesystem::path(windows.path) / "profiles");
        SpeedSwitches switches;
        switches.isFastPathOn = isFast;
        switches.isBatchingSteps = isBatching;
        StepTracedMachine& built = PoweredOn<StepTracedMachine>(0, switches);
        if (setUp) setUp(built);
        std::vector<std::string> record;
        for (int frame = 0; frame < frames; ++frame) {
            built.frame = frame;
            EXPECT_EQ(built.RunFrameInterpreted(), 0);
            record.push_back(StateText(*built.master) + "/ " + StateText(*built.slave) + "/ " +
                             std::to_string(built.MasterInstructions()) + " " + std::to_string(built.SlaveInstructions()) +
                             " " + LineTimingText(built));
        }
        record.insert(record.end(), built.trace.begin(), built.trace.end());
        return record;
    }

    void ExpectAlike(const std::string& what, const std::string& image, int frames, const SetUp& setUp = {}) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(image.empty()) << what << " is built with the tests";
        const std::vector<std::string> slow = Run(image, false, frames, false, setUp);
        EXPECT_EQ(Run(image, true, frames, false, setUp), slow) << "the fast path";
        EXPECT_EQ(Run(image, true, frames, true, setUp), slow) << "batches of steps";
    }
};

// A program that reads HCNT in a loop and, every 64 rounds, writes HCNT back, toggles the
// Timer 1 mask in IMS and writes T1S (0, 64, 128 or 192); every interrupt counts in R7.
std::string TimerProgram() {
    BiosImage image = CountingVectorsImage();
    const uint16_t program[] = {
        enc::MovLLoadPcRelative(10, 1),  // 400 R1 = IMS
        enc::MovLLoadPcRelative(11, 2),  // 402 R2 = HCNT
        enc::MovLLoadPcRelative(11, 3),  // 404 R3 = T1S
        enc::MovLLoadPcRelative(12, 6),  // 406 R6 = 0xBFFF
        enc::MovImmediate(0, 0),         // 408
        enc::LdcSr(0),                   // 40A mask 0
        0x6821,                          // 40C MOV.W @R2, R8
        enc::Add(8, 4),                  // 40E
        enc::AddImmediate(1, 5),         // 410
        enc::Mov(5, 0),                  // 412
        enc::TstImmediate(0x3F),         // 414
        enc::Bf(-7),                     // 416 to 40C
        enc::MovImmediate(0x10, 0),      // 418
        enc::TwoRegisters(0x200A, 0, 6), // 41A XOR R0, R6: Timer 1's bit
        enc::MovLStore(6, 1),            // 41C IMS
        enc::Mov(5, 0),                  // 41E
        enc::AndImmediate(0xC0),         // 420
        enc::MovLStore(0, 3),            // 422 T1S
        0x2281,                          // 424 MOV.W R8, @R2: HCNT
        enc::Bra(-15),                   // 426 to 40C
        enc::Nop(),                      // 428
        enc::Nop(),                      // 42A
    };
    uint32_t offset = 0x400;
    for (uint16_t word : program) image.Word(offset, word), offset += 2;
    image.Long(0x42C, 0x25FE00A0).Long(0x430, 0x25F80008).Long(0x434, 0x25FE0094).Long(0x438, 0xBFFF);
    return image.Text();
}

// An image whose program loads `registers` from a literal pool, runs `setup`, unmasks the
// interrupts (SR 0) and goes to `loop` at 0x600; every SCU vector leads to a handler that
// counts in R9.
std::string LoopImage(const std::vector<std::pair<uint32_t, int>>& registers, const std::vector<uint16_t>& setup,
                      const std::vector<uint16_t>& loop) {
    constexpr uint32_t kPrologue = 0x400, kPool = 0x500, kLoop = 0x600;
    BiosImage image;
    image.Long(0, kPrologue).Long(4, 0x06004000);
    for (uint32_t vector = 0x40; vector < 0x60; ++vector) image.Long(vector * 4, 0x380);
    image.Word(0x380, enc::AddImmediate(1, 9)).Word(0x382, enc::Rte()).Word(0x384, enc::Nop());
    std::vector<uint16_t> prologue;
    for (size_t i = 0; i < registers.size(); ++i) {
        const uint32_t pc = kPrologue + 2 * uint32_t(prologue.size());
        image.Long(kPool + 4 * uint32_t(i), registers[i].first);
        prologue.push_back(enc::MovLLoadPcRelative(int(kPool + 4 * i - ((pc + 4) & ~3u)) / 4, registers[i].second));
    }
    prologue.insert(prologue.end(), setup.begin(), setup.end());
    prologue.insert(prologue.end(), {enc::MovImmediate(0, 0), enc::LdcSr(0)});
    prologue.push_back(enc::Bra(int(kLoop - (kPrologue + 2 * prologue.size()) - 4) / 2));
    prologue.push_back(enc::Nop());
    EXPECT_LE(kPrologue + 2 * prologue.size(), kPool);
    for (size_t i = 0; i < prologue.size(); ++i) image.Word(kPrologue + 2 * uint32_t(i), prologue[i]);
    for (size_t i = 0; i < loop.size(); ++i) image.Word(kLoop + 2 * uint32_t(i), loop[i]);
    return image.Text();
}

// A loop of 100 passes, then `after` and back to the start. Each pass that `readsEvery`
// lets through (R2, the pass count, a multiple of it) runs `reads`, three MOV.W of a device
// into R0, each summed (in R4, R5, R6, turned first so that the order counts); `padding`
// instructions after them make the pass longer.
std::vector<uint16_t> ReadingLoop(const uint16_t (&reads)[3], int readsEvery, int padding,
                                  const std::vector<uint16_t>& after) {
    std::vector<uint16_t> code = {enc::MovImmediate(100, 3)};
    const size_t pass = code.size();
    if (readsEvery > 1) code.insert(code.end(), {enc::Mov(2, 0), enc::TstImmediate(readsEvery - 1), enc::Bf(8)});
    for (int i = 0; i < 3; ++i) code.insert(code.end(), {reads[i], uint16_t(0x4004 | (4 + i) << 8) /* ROTL */, enc::Add(0, 4 + i)});
    code.push_back(enc::AddImmediate(1, 2));
    code.insert(code.end(), size_t(padding), enc::AddImmediate(1, 7));
    code.push_back(enc::Dt(3));
    if (code.size() + 2 - pass <= 128) {
        code.push_back(enc::Bf(int(pass - code.size() - 2) & 0xFF));
    } else {  // beyond BF's reach
        code.insert(code.end(), {enc::Bt(1), enc::Bra(int(pass - code.size() - 3)), enc::Nop()});
    }
    code.insert(code.end(), after.begin(), after.end());
    code.insert(code.end(), {enc::Bra(-int(code.size()) - 2), enc::Nop()});
    return code;
}

// Batches run on past line ends, masked H-blanks and the SCSP's steps (while nothing outside
// the chip sees them) and make them at their steps: programs that read what those move on, as
// steps one at a time would. The display counters (TVSTAT, HCNT, VCNT) are read across line
// ends, H-blanks, V-Blank-In and the frame's end, with Timer 0 (T0C 40), H-blank, Timer 1
// started on the Timer 0 line or nothing interrupting; the padding moves the reads to every
// place in a line. The SCSP's timer A (restarted every 16th time
// round) and its flags for the sound CPU and the main side (SCIPD, MCIPD; the main side's
// cleared every time round, so that the next step sets its sample-step flag again) are read;
// in some cases the program lets timer A or every step through to the SCU every other 16
// times round, each a Sound Request that interrupts.
TEST_F(InterpreterFastPathTest, BatchesMakeLineEndsAndScspStepsAtTheirSteps) {
    constexpr uint32_t kIms = 0x25FE00A0, kT0c = 0x25FE0090, kTvstat = 0x25F80004, kScspTimers = 0x25B00410;
    constexpr uint32_t kT1s = 0x25FE0094, kT1md = 0x25FE0098;
    const uint16_t displayReads[3] = {0x6081 /* MOV.W @R8, R0 */, 0x8582 /* HCNT */, 0x8583 /* VCNT */};
    const uint16_t scspReads[3] = {0x85A4 /* timer A */, 0x85A8 /* SCIPD */, 0x85AE /* MCIPD */};
    struct Case {
        const char* name;
        bool isScsp;
        int readsEvery;
        int padding;
        uint32_t ims;        // for the display; the SCSP's cases unmask the Sound Request
        uint32_t t1md;       // the display's, with T1S 100
        int mainEnableShift;  // the SCSP's: MCIEB = (times round & 16) << this; -1 none
        bool isInterrupting;
    };
    const uint32_t timer0 = 0xBFFF & ~(1u << 3), hblank = 0xBFFF & ~(1u << 2), timer1 = 0xBFFF & ~(1u << 4);
    const Case cases[] = {
        {"display, every pass", false, 1, 0, timer0, 0, -1, true},
        {"display, every pass, padded 5", false, 1, 5, timer0, 0, -1, true},
        {"display, every 8th pass, padded 3", false, 8, 3, timer0, 0, -1, true},
        {"display, every 32nd pass, padded 45", false, 32, 45, timer0, 0, -1, true},
        {"display, every pass, padded 700", false, 1, 700, timer0, 0, -1, true},
        {"display, H-blank interrupting, every 4th pass", false, 4, 1, hblank, 0, -1, true},
        {"display, nothing interrupting, every 8th pass, padded 2", false, 8, 2, 0xBFFF, 0, -1, false},
        {"display, nothing interrupting, every 64th pass, padded 9", false, 64, 9, 0xBFFF, 0, -1, false},
        {"display, Timer 1 on the Timer 0 line, every 16th pass", false, 16, 4, timer1, 0x101, -1, true},
        {"display, Timer 1 on every line, every 16th pass", false, 16, 1, timer1, 0x100, -1, true},
        {"SCSP, every pass", true, 1, 0, 0, 0, -1, false},
        {"SCSP, every 16th pass, padded 7", true, 16, 7, 0, 0, -1, false},
        {"SCSP, every 128th pass, padded 2", true, 128, 2, 0, 0, -1, false},
        {"SCSP, timer A to the SCU, every 8th pass", true, 8, 3, 0, 0, 2, true},
        {"SCSP, every step to the SCU, every 64th pass", true, 64, 1, 0, 0, 6, true},
    };
    for (const Case& c : cases) {
        std::string image;
        if (!c.isScsp) {
            image = LoopImage({{kIms, 1}, {c.ims, 11}, {kT0c, 12}, {kTvstat, 8}, {kT1s, 13}, {kT1md, 14}, {c.t1md, 10}},
                              {enc::MovLStore(11, 1), enc::MovImmediate(40, 0), enc::MovLStore(0, 12),
                               enc::MovImmediate(100, 0), enc::MovLStore(0, 13), enc::MovLStore(10, 14)},
                              ReadingLoop(displayReads, c.readsEvery, c.padding, {}));
        } else {
            std::vector<uint16_t> after = {
                enc::AddImmediate(1, 12), enc::Mov(12, 0), enc::TstImmediate(15), enc::Bf(2),
                enc::Mov(13, 0), 0x81A4,                     // timer A restarted at 0xF0
                enc::MovImmediate(-1, 0), 0x81AF,            // MCIRE: the main side's flags cleared
            };
            if (c.mainEnableShift >= 0) {
                after.insert(after.end(), {enc::Mov(12, 0), enc::AndImmediate(16)});
                for (int i = 0; i < c.mainEnableShift; i += 2) after.push_back(enc::OneRegister(0x4008, 0) /* SHLL2 */);
                after.push_back(0x81AD);  // MCIEB
            }
            image = LoopImage({{kIms, 1}, {0xBFFF & ~(1u << 6), 11}, {kScspTimers, 10}, {0xF0, 13}},
                              {enc::MovLStore(11, 1), enc::Mov(13, 0), 0x81A4},
                              ReadingLoop(scspReads, c.readsEvery, c.padding, after));
        }
        ExpectAlike(c.name, image, 3);
        EXPECT_NE(machine->master->R[6], 0u) << c.name << ": the last read was made";
        EXPECT_EQ(machine->master->R[9] != 0, c.isInterrupting) << c.name << ": interrupted";
    }
}

// A step of the 68000 inside a batch can cut it: its store of DEXE ends the SCSP's DMA at
// once, whose end (open to the main side) is a Sound Request, which starts the SCU's level-0
// DMA by its factor, and that one stores into the VDP2's registers. The batch stops after
// that step and counts it as a step of its own, as steps one at a time do: the master's reads
// of the display counters and the interrupts (the Sound Request and the DMA's end, counted in
// R9) come at the same steps. The 68000 stores again every 60 or 900 of its steps.
TEST_F(InterpreterFastPathTest, ASoundCpuStepThatCutsABatchIsCountedThere) {
    constexpr uint32_t kIms = 0x25FE00A0, kTvstat = 0x25F80004, kColourOffsetB = 0x25F8011C;
    const uint16_t displayReads[3] = {0x6081 /* MOV.W @R8, R0 */, 0x8582 /* HCNT */, 0x8583 /* VCNT */};
    for (uint16_t delay : {60, 900}) {
        const std::string image = LoopImage({{kTvstat, 8}}, {}, ReadingLoop(displayReads, 4, 3, {}));
        const auto setUp = [delay](SaturnMachine& built) {
            SystemBus& bus = *built.bus;
            // MOVE.W #0x1000,$100416 (DEXE, no words); MOVE.W #delay,D0; DBRA D0,*; BRA to the start.
            const uint16_t program[] = {0x33FC, 0x1000, 0x0010, 0x0416, 0x303C, delay, 0x51C8, 0xFFFE, 0x60EE};
            bus.Write(0x25A00000, 0, kSizeLong);
            bus.Write(0x25A00004, 0x1000, kSizeLong);
            for (uint32_t i = 0; i < std::size(program); ++i) bus.Write(0x25A01000 + 2 * i, program[i], kSizeWord);
            bus.Write(0x25B0042A, 0x0010, kSizeWord);  // MCIEB: the DMA's end reaches the SCU
            bus.Write(0x06002000, 0x00120034, kSizeLong);
            const uint32_t level0[] = {0x06002000, kColourOffsetB, 4, 0x101, 0x100, 5 /* Sound Request */};
            for (uint32_t i = 0; i < std::size(level0); ++i) bus.Write(0x25FE0000 + 4 * i, level0[i], kSizeLong);
            bus.Write(kIms, 0xBFFF & ~(1u << 6 | 1u << 11), kSizeLong);
            built.SoundOn();
        };
        const std::string name = "the 68000 storing every " + std::to_string(delay) + " steps";
        ExpectAlike(name, image, 3, setUp);
        EXPECT_NE(machine->master->R[9], 0u) << name << ": interrupted";
        EXPECT_EQ(machine->bus->Read(kColourOffsetB + 2, kSizeWord), 0x34u) << name << ": the SCU's DMA ran";
    }
}

TEST_F(InterpreterFastPathTest, OurBootImageAndTheTestProgramsRunAlike) {
    ExpectAlike("timers and HCNT", TimerProgram(), 3);
    ExpectAlike("boot image", ReadImage(VESTREL_BINARY_DIR "/boot/vestrel-boot.bin"), 20);
    for (const char* name : {"division", "carry", "multiply", "shifts", "branches", "trapa", "checksum", "memory"})
        ExpectAlike(name, ReadImage(std::string(VESTREL_BINARY_DIR "/tests/sh2/programs/") + name + ".bin"), 3);
}

}  // namespace
