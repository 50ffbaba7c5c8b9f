// Each speed switch of the machine, turned off alone, changes nothing a program sees: our boot
// image and the SH-2 test programs run on every engine the switch applies to with all switches
// on and with that one off, and must end every frame with the same registers, timers, counts,
// memories and frame-loop counters, and make the same requests to the master at the same
// points of the frame.
#include "machine/saturn_machine.h"
#include "machine/speed_switches.h"
#include "sh2/free_running_timer.h"
#include "sh2/sh2_processor.h"
#include "sound/scsp.h"
#include "sound/sound_cpu.h"
#include "tests/machine/machine_rig.h"
#include "tests/sh2/sh2_encoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every request to the master, with the frame and the point of the frame it came at: the
// master's count on the recompiler, the steps left on the interpreter.
class RequestTracedMachine : public FixedClockMachine {
public:
    using FixedClockMachine::FixedClockMachine;

    void RequestMasterInterrupt(uint8_t vector, uint8_t level) override {
        trace.push_back(std::to_string(frame) + ": " + std::to_string(vector) + "," + std::to_string(level) + " at " +
                        std::to_string(runMode == 1 ? int64_t(master->cycles) : int64_t(Schedule().stepsLeft)));
        SaturnMachine::RequestMasterInterrupt(vector, level);
    }

    int frame = 0;
    std::vector<std::string> trace;
};

std::string Hash(const void* bytes, size_t size) {
    return std::to_string(std::hash<std::string_view>()(std::string_view(static_cast<const char*>(bytes), size)));
}

std::string CpuText(const Sh2Processor& cpu) {
    std::string text;
    for (uint32_t value : cpu.R) text += std::to_string(value) + " ";
    for (uint32_t value : {cpu.SR, cpu.GBR, cpu.VBR, cpu.MACH, cpu.MACL, cpu.PR, cpu.PC, cpu.frt->FRC,
                           uint32_t(cpu.frt->FTCSR), uint32_t(cpu.frt->TCR), cpu.frt->accumulated})
        text += std::to_string(value) + " ";
    return text;
}

// What a program can see at a frame's end, and the frame loop's own counters.
std::string FrameText(const SaturnMachine& built) {
    std::string text = CpuText(*built.master) + "/ " + CpuText(*built.slave) + "/ ";
    for (int64_t value : {int64_t(built.MasterInstructions()), int64_t(built.SlaveInstructions()),
                          int64_t(built.Schedule().lineCount), int64_t(built.Schedule().vblankCountdown), int64_t(built.Schedule().timer1Count),
                          int64_t(built.Schedule().timer1Prescale), int64_t(built.Schedule().fieldFlag), int64_t(built.scu->IMS),
                          int64_t(built.scu->InterruptStatus())})
        text += std::to_string(value) + " ";
    M68kContext sound{};
    built.soundCpu->core.GetContext(&sound);
    for (uint32_t value : sound.R) text += std::to_string(value) + " ";
    text += std::to_string(sound.PC) + " / ";
    text += Hash(built.bus->WorkRamHigh(), SystemBus::kWorkRamHighSize) + " ";
    text += Hash(built.workRamLow->data, built.workRamLow->size) + " ";
    return text + Hash(built.soundCpu->soundMemory, Scsp::kMemorySize);
}

// One switch of the record, and the engines whose paths it changes (run modes: 1 the
// recompiler, 0 the interpreter).
struct Switch {
    const char* name;
    bool& (*flag)(SpeedSwitches&);
    std::vector<int> runModes;
};
template <bool SpeedSwitches::*kFlag>
bool& Flag(SpeedSwitches& switches) {
    return switches.*kFlag;
}
template <bool Sh2TranslationSwitches::*kFlag>
bool& TranslationFlag(SpeedSwitches& switches) {
    return switches.translation.*kFlag;
}

void PrintTo(const Switch& speedSwitch, std::ostream* out) { *out << speedSwitch.name; }

const Switch kSwitches[] = {
    {"isChainingBlocks", &Flag<&SpeedSwitches::isChainingBlocks>, {1}},
    {"isCountingInChain", &Flag<&SpeedSwitches::isCountingInChain>, {1}},
    {"isMakingQuietStepsInChain", &Flag<&SpeedSwitches::isMakingQuietStepsInChain>, {1}},
    {"isBatchingRounds", &Flag<&SpeedSwitches::isBatchingRounds>, {1}},
    {"isRunningApart", &Flag<&SpeedSwitches::isRunningApart>, {1, 0}},
    {"isBatchingSteps", &Flag<&SpeedSwitches::isBatchingSteps>, {0}},
    {"isFastPathOn", &Flag<&SpeedSwitches::isFastPathOn>, {0}},
    {"deferPcAndCycles", &TranslationFlag<&Sh2TranslationSwitches::deferPcAndCycles>, {1}},
    {"linkChainedExits", &TranslationFlag<&Sh2TranslationSwitches::linkChainedExits>, {1}},
    {"keepTInRegister", &TranslationFlag<&Sh2TranslationSwitches::keepTInRegister>, {1}},
    {"keepLoopsInRegisters", &TranslationFlag<&Sh2TranslationSwitches::keepLoopsInRegisters>, {1}},
    {"keepBlocksInRegisters", &TranslationFlag<&Sh2TranslationSwitches::keepBlocksInRegisters>, {1}},
    // Off, the forms of a host without MOVBE and of a system that maps nothing low.
    {"isUsingMovbe", &TranslationFlag<&Sh2TranslationSwitches::isUsingMovbe>, {1}},
    {"isMappingLookupLow", &TranslationFlag<&Sh2TranslationSwitches::isMappingLookupLow>, {1}},
};

// A loop that counts with every SCU interrupt unmasked (it clears IMS), so that line ends,
// blanks and timers interrupt it wherever blocks chain or steps run in batches; each handler
// counts in R7.
std::string InterruptedLoopImage() {
    BiosImage image = CountingVectorsImage();
    const uint16_t program[] = {
        enc::MovLLoadPcRelative(7, 1),    // 400 R1 = IMS (the literal at 420)
        enc::MovImmediate(0, 0),          // 402
        enc::MovLStore(0, 1),             // 404 IMS = 0
        enc::LdcSr(0),                    // 406 SR mask 0
        enc::AddImmediate(1, 4),          // 408
        enc::TwoRegisters(0x200A, 4, 6),  // 40A XOR R4, R6
        enc::Add(6, 5),                   // 40C
        enc::Bra(-5),                     // 40E to 408
        enc::Nop(),                       // 410
    };
    uint32_t offset = 0x400;
    for (uint16_t word : program) image.Word(offset, word), offset += 2;
    image.Long(0x420, 0x25FE00A0);
    return image.Text();
}

class SpeedSwitchTest : public MachineTest, public ::testing::WithParamInterface<Switch> {
protected:
    // Each frame's text, then the requests; `setUp` runs before each frame, told the frame.
    std::vector<std::string> Run(const std::string& image, int runMode, const SpeedSwitches& switches, int frames,
                                 const std::function<void(SaturnMachine&, int)>& setUp = nullptr) {
        WriteFile(current / "BIOS.BIN", image);
        machine.reset();  // the machine before goes first: both use the user folder
        std::filesystem::remove_all(std::filesystem::path(windows.path) / "profiles");
        RequestTracedMachine& built = PoweredOn<RequestTracedMachine>(runMode, switches);
        std::vector<std::string> record;
        for (int frame = 0; frame < frames; ++frame) {
            if (setUp) setUp(built, frame);
            built.frame = frame;
            EXPECT_EQ(runMode == 1 ? built.RunFrame() : built.RunFrameInterpreted(), 0);
            record.push_back(FrameText(built));
        }
        record.insert(record.end(), built.trace.begin(), built.trace.end());
        return record;
    }

    void ExpectAlike(const std::string& what, const std::string& image, int frames,
                     const std::function<void(SaturnMachine&, int)>& setUp = nullptr) {
        ASSERT_FALSE(image.empty()) << what << " is built with the tests";
        SpeedSwitches off;
        GetParam().flag(off) = false;
        for (const int runMode : GetParam().runModes) {
            SCOPED_TRACE(what + (runMode == 1 ? " on the recompiler" : " on the interpreter"));
            EXPECT_EQ(Run(image, runMode, off, frames, setUp), Run(image, runMode, {}, frames, setUp));
        }
    }
};

TEST_P(SpeedSwitchTest, OffAloneOurBootImageRunsAlike) {
    // Its checks done, the 68000 is switched off, so that its idle loops run apart.
    ExpectAlike("boot image", ReadImage(VESTREL_BINARY_DIR "/boot/vestrel-boot.bin"), 110,
                [](SaturnMachine& built, int frame) {
                    if (frame == 100) built.SoundOff();
                });
}

TEST_P(SpeedSwitchTest, OffAloneTheTestProgramsRunAlike) {
    ExpectAlike("interrupted loop", InterruptedLoopImage(), 4);
    for (const char* name : {"division", "carry", "multiply", "shifts", "branches", "trapa", "checksum", "memory"})
        ExpectAlike(name, ReadImage(std::string(VESTREL_BINARY_DIR "/tests/sh2/programs/") + name + ".bin"), 4);
}

INSTANTIATE_TEST_SUITE_P(EverySwitch, SpeedSwitchTest, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<Switch>& info) { return std::string(info.param.name); });

}  // namespace
