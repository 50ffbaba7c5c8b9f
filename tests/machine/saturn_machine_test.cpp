#include "machine/saturn_machine.h"

#include "machine/start_up.h"
#include "platform/message_box.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SaturnMachineTest : public ::testing::Test {
protected:
    SaturnMachineTest() {
        SetMessageBoxHandler([this](std::string_view text, std::string_view caption) {
            shown.push_back(std::string(caption) + "|" + std::string(text));
        });
    }
    ~SaturnMachineTest() override {
        SetMessageBoxHandler(nullptr);
        gUserDirectory.clear();
    }

    // Start-up as the program runs it: BASE.INI is read before the machine is built.
    std::unique_ptr<SaturnMachine> Started(const std::string& baseIni) {
        WriteFile(current / "BASE.INI", baseIni);
        ReadUserDirectory();
        return std::make_unique<SaturnMachine>("BIOS.BIN");
    }

    TempFolder windows;
    TempFolder current;
    ScopedVariable windowsFolder{"VESTREL_WINDIR", windows.path.c_str()};
    ScopedCurrentFolder currentFolder{current.path};
    std::vector<std::string> shown;
};

TEST_F(SaturnMachineTest, PowerOnBuildsTheMemoriesAndTheBackupFiles) {
    auto machine = Started("[BASEINFO]\nUSERDIR=profiles\\saturn\n");
    EXPECT_EQ(gMachine, machine.get());
    ASSERT_EQ(machine->PowerOn(1, true), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(machine->runMode, 1);
    EXPECT_EQ(machine->workRamLow->size, 0x100000u);
    EXPECT_EQ(machine->minit->size, 4u);
    EXPECT_EQ(machine->sinit->size, 4u);
    EXPECT_EQ(gScsp, machine->scsp.get());
    EXPECT_EQ(machine->scsp->Cpu, machine->soundCpu.get());
    EXPECT_EQ(machine->soundCpu->Enabled, 0);
    EXPECT_EQ(machine->scsp->SoundEnabled, 1);
    EXPECT_EQ(machine->driveLetter, 'C');  // the first run's USER.INI names no drive
    EXPECT_EQ(ListTree(windows.path), "profiles\nprofiles/saturn\nprofiles/saturn/BKRAM1.BIN\n"
                                      "profiles/saturn/BKRAM2.BIN\nprofiles/saturn/USER.INI\n");
    EXPECT_EQ(std::filesystem::file_size(windows / "profiles/saturn/BKRAM1.BIN"), 65536u);
    EXPECT_EQ(std::filesystem::file_size(windows / "profiles/saturn/BKRAM2.BIN"), 1048576u);
    machine.reset();
    EXPECT_EQ(gMachine, nullptr);
}

TEST_F(SaturnMachineTest, FlushingPutsEverySaveInItsFile) {
    auto machine = Started("[BASEINFO]\nUSERDIR=profiles\\saturn\n");
    ASSERT_EQ(machine->PowerOn(1, false), 0);
    machine->backupRam->Write(nullptr, 0x00180003, 0x5A, 0);
    machine->cartridgeRam->Write(nullptr, 0x00000010, 0x1234, 1);
    machine->FlushBackupFiles();
    std::string internal = ReadFile(windows / "profiles/saturn/BKRAM1.BIN");
    std::string cartridge = ReadFile(windows / "profiles/saturn/BKRAM2.BIN");
    EXPECT_EQ(internal[3], 0x5A);
    EXPECT_EQ(cartridge.substr(0x10, 2), "\x12\x34");
}

TEST_F(SaturnMachineTest, ExistingBackupFilesAreUsedAsTheyAre) {
    std::filesystem::create_directories(windows / "profiles/saturn");
    WriteFile(windows / "profiles/saturn/USER.INI", "[DISP]\nFullScreenH=640\n");
    WriteFile(windows / "profiles/saturn/Bkram1.bin", "saved");
    auto machine = Started("[BASEINFO]\nUSERDIR=profiles\\saturn\n");
    ASSERT_EQ(machine->PowerOn(1, true), 0);
    EXPECT_EQ(machine->backupRam->Read(nullptr, 0x00180000, 0), uint32_t('s'));
    machine.reset();
    EXPECT_EQ(ReadFile(windows / "profiles/saturn/Bkram1.bin"), "saved");
    EXPECT_FALSE(std::filesystem::exists(windows / "profiles/saturn/BKRAM1.BIN"));
}

TEST_F(SaturnMachineTest, WithoutUserDirPowerOnFailsWithItsMessageAndWritesNothing) {
    auto machine = Started("[BASEINFO]\nAREA=4\n");
    EXPECT_EQ(machine->PowerOn(1, true), -1);
    EXPECT_EQ(shown, std::vector<std::string>{std::string("ERROR|") + kUserFolderFailureText});
    EXPECT_EQ(machine->scsp, nullptr);
    EXPECT_EQ(machine->backupRam, nullptr);
    machine.reset();
    EXPECT_EQ(ListTree(windows.path), "");
    EXPECT_EQ(ListTree(current.path), "BASE.INI\n");
}

TEST_F(SaturnMachineTest, BreakSetsTheDebuggerFlags) {
    auto machine = Started("");
    machine->dumpHistory = false;
    EXPECT_TRUE(machine->Break());
    EXPECT_TRUE(machine->breakRequested);
    EXPECT_TRUE(machine->dumpHistory);
}

}  // namespace
