#include "machine/saturn_machine.h"
#include "platform/headless_audio.h"
#include "sh2/register_line.h"
#include "tests/machine/machine_rig.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Where our boot image keeps its result table (tools/headless/boot_image.h): the item count,
// the word that turns 1 once every item has run, and per item its status (1 passed) and
// three values.
constexpr uint32_t kResults = 0x06000800;
constexpr uint32_t kItemCount = kResults + 4;
constexpr uint32_t kDone = kResults + 8;
constexpr uint32_t kFirstEntry = kResults + 16;
constexpr uint32_t kFrames = 60;

// One machine with folders of its own (a Windows folder, and a current folder with BASE.INI
// and an empty disc image), built and powered on from them with our boot image as its BIOS.
struct OwnMachine {
    explicit OwnMachine(const std::string& bootImage) {
        WriteFile(current / "BASE.INI", "[BASEINFO]\nAREA=1\nUSERDIR=profiles\\saturn\nDISK1IMG=" +
                                            (current / "DISC.BIN") + "\n");
        WriteFile(current / "DISC.BIN", "");
        ScopedVariable windowsFolder{"VESTREL_WINDIR", windows.path.c_str()};
        ScopedCurrentFolder currentFolder{current.path};
        machine = std::make_unique<FixedClockMachine>(bootImage);
        isOn = machine->PowerOn(1, true) == 0;
        if (isOn) machine->SetAreaCode(1);
    }

    int RunFrame() { return machine->RunFrame(); }

    uint32_t Long(uint32_t address) const { return machine->bus->ReadWorkRamHigh(address & 0xFFFFF, kSizeLong); }

    // What the headless report is made of: both CPUs' registers and instruction counts, and
    // the boot image's result table.
    std::string Report() const {
        std::string text = Sh2RegisterLine("master", *machine->master, machine->MasterInstructions()) + "\n" +
                           Sh2RegisterLine("slave", *machine->slave, machine->SlaveInstructions()) + "\n";
        const uint32_t items = std::min<uint32_t>(Long(kItemCount), 64);
        for (uint32_t item = 0; item < items; ++item) {
            const uint32_t entry = kFirstEntry + 16 * item;
            text += "item ";
            text += std::to_string(item);
            text += ':';
            for (uint32_t word = 0; word < 4; ++word) {
                text += ' ';
                text += std::to_string(Long(entry + 4 * word));
            }
            text += "\n";
        }
        return text;
    }

    TempFolder windows;
    TempFolder current;
    std::unique_ptr<FixedClockMachine> machine;
    bool isOn = false;
};

// Two machines in one process run our boot image side by side, a frame of one and then a
// frame of the other: neither sees the other's state, so after every frame both have the same
// registers, the same work RAM and the same results, and every check of the image passes.
TEST(TwoMachinesTest, RunTheBootImageSideBySideAlike) {
    // Each machine's sound opens a device of the mixer; the headless one takes any number.
    HeadlessAudio audio;
    AudioSystem* previousAudio = SetCurrentAudioSystem(&audio);
    const std::string bootImage = BOOT_IMAGE;
    ASSERT_TRUE(std::filesystem::exists(bootImage)) << "the boot image is built with the tests";
    OwnMachine first(bootImage);
    OwnMachine second(bootImage);
    ASSERT_TRUE(first.isOn && second.isOn);
    ASSERT_NE(first.machine->recompiler.get(), second.machine->recompiler.get());
    ASSERT_NE(first.machine->settings->userDirectory, second.machine->settings->userDirectory);

    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(first.RunFrame(), 0);
        ASSERT_EQ(second.RunFrame(), 0);
        ASSERT_EQ(first.Report(), second.Report()) << "after frame " << frame;
        const uint8_t* a = first.machine->bus->WorkRamHigh();
        const uint8_t* b = second.machine->bus->WorkRamHigh();
        ASSERT_TRUE(std::equal(a, a + SystemBus::kWorkRamHighSize, b)) << "work RAM high after frame " << frame;
    }
    ASSERT_EQ(first.Long(kDone), 1u) << first.Report();
    const uint32_t items = first.Long(kItemCount);
    ASSERT_GT(items, 0u);
    for (uint32_t item = 0; item < items; ++item)
        EXPECT_EQ(first.Long(kFirstEntry + 16 * item), 1u) << "item " << item << " did not pass";
    first.machine.reset();
    second.machine.reset();
    SetCurrentAudioSystem(previousAudio);
}

}  // namespace
