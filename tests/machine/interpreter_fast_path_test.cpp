// The interpreter's fast path (one countdown to the step's next event, the master's timer
// caught up lazily, delay slots run from their mark) changes nothing the frame loop or a
// program can see: our boot image and the SH-2 test programs run interpreted with it on and
// off, end every frame with the same registers and counts, and take the same interrupts at
// the same steps.
#include "machine/saturn_machine.h"
#include "sh2/sh2_processor.h"
#include "tests/machine/machine_rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

class InterpreterFastPathTest : public MachineTest {
protected:
    std::vector<std::string> Run(const std::string& image, bool isFast, int frames) {
        WriteFile(current / "BIOS.BIN", image);
        machine.reset();  // the machine before goes first: both use the user folder
        std::filesystem::remove_all(std::filesystem::path(windows.path) / "profiles");
        StepTracedMachine& built = PoweredOn<StepTracedMachine>(0);
        built.master->isFastPathOn = built.slave->isFastPathOn = isFast;
        std::vector<std::string> record;
        for (int frame = 0; frame < frames; ++frame) {
            built.frame = frame;
            EXPECT_EQ(built.RunFrameInterpreted(), 0);
            record.push_back(StateText(*built.master) + "/ " + StateText(*built.slave) + "/ " +
                             std::to_string(built.masterInstructions) + " " + std::to_string(built.slaveInstructions));
        }
        record.insert(record.end(), built.trace.begin(), built.trace.end());
        return record;
    }

    void ExpectAlike(const std::string& what, const std::string& image, int frames) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(image.empty()) << what << " is built with the tests";
        const std::vector<std::string> slow = Run(image, false, frames);
        EXPECT_EQ(Run(image, true, frames), slow);
    }
};

std::string ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(InterpreterFastPathTest, OurBootImageAndTheTestProgramsRunAlike) {
    ExpectAlike("boot image", ReadImage(VESTREL_BINARY_DIR "/boot/vestrel-boot.bin"), 20);
    for (const char* name : {"division", "carry", "multiply", "shifts", "branches", "trapa", "checksum", "memory"})
        ExpectAlike(name, ReadImage(std::string(VESTREL_BINARY_DIR "/tests/sh2/programs/") + name + ".bin"), 3);
}

}  // namespace
