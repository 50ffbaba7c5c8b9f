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
#include <fstream>
#include <iterator>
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
                        " with " + std::to_string(stepsLeft) + " steps left");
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
    for (int32_t value : {built.timer1Prescale, built.timer1Count, built.vblankCountdown, built.stepsLeft,
                          built.lineCount, int32_t(built.fieldFlag)})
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
    std::vector<std::string> Run(const std::string& image, bool isFast, int frames, bool isBatching = true) {
        WriteFile(current / "BIOS.BIN", image);
        machine.reset();  // the machine before goes first: both use the user folder
        std::filesystem::remove_all(std::filesystem::path(windows.path) / "profiles");
        StepTracedMachine& built = PoweredOn<StepTracedMachine>(0);
        built.master->isFastPathOn = built.slave->isFastPathOn = isFast;
        built.isBatchingSteps = isBatching;
        std::vector<std::string> record;
        for (int frame = 0; frame < frames; ++frame) {
            built.frame = frame;
            EXPECT_EQ(built.RunFrameInterpreted(), 0);
            record.push_back(StateText(*built.master) + "/ " + StateText(*built.slave) + "/ " +
                             std::to_string(built.masterInstructions) + " " + std::to_string(built.slaveInstructions) +
                             " " + LineTimingText(built));
        }
        record.insert(record.end(), built.trace.begin(), built.trace.end());
        return record;
    }

    void ExpectAlike(const std::string& what, const std::string& image, int frames) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(image.empty()) << what << " is built with the tests";
        const std::vector<std::string> slow = Run(image, false, frames, false);
        EXPECT_EQ(Run(image, true, frames, false), slow) << "the fast path";
        EXPECT_EQ(Run(image, true, frames, true), slow) << "batches of steps";
    }
};

std::string ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A program that reads HCNT in a loop and, every 64 rounds, writes HCNT back, toggles the
// Timer 1 mask in IMS and writes T1S (0, 64, 128 or 192); every interrupt counts in R7.
std::string TimerProgram() {
    BiosImage image;
    image.Long(0, 0x400).Long(4, 0x06004000);
    for (uint32_t vector = 0x40; vector < 0x60; ++vector) image.Long(vector * 4, 0x300);
    image.Word(0x300, enc::AddImmediate(1, 7)).Word(0x302, enc::Rte()).Word(0x304, enc::Nop());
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

TEST_F(InterpreterFastPathTest, OurBootImageAndTheTestProgramsRunAlike) {
    ExpectAlike("timers and HCNT", TimerProgram(), 3);
    ExpectAlike("boot image", ReadImage(VESTREL_BINARY_DIR "/boot/vestrel-boot.bin"), 20);
    for (const char* name : {"division", "carry", "multiply", "shifts", "branches", "trapa", "checksum", "memory"})
        ExpectAlike(name, ReadImage(std::string(VESTREL_BINARY_DIR "/tests/sh2/programs/") + name + ".bin"), 3);
}

}  // namespace
