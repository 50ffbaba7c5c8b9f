#include "machine/saturn_machine.h"

#include "machine/start_up.h"
#include "platform/message_box.h"

SaturnMachine* gMachine = nullptr;
uint8_t gRunState = 0;

namespace {

constexpr uint32_t kWorkRamLowSize = 0x100000;
constexpr uint32_t kInterCpuWordSize = 4;

}  // namespace

SaturnMachine::SaturnMachine(std::string biosFileName) : biosFileName(std::move(biosFileName)) {
    gMachine = this;
    settings = std::make_unique<Settings>();
    settings->Load();
}

SaturnMachine::~SaturnMachine() {
    workRamLow.reset();
    minit.reset();
    sinit.reset();
    soundCpu.reset();
    cartridgeRam.reset();
    backupRam.reset();
    settings.reset();
    scsp.reset();
    gMachine = nullptr;
}

int SaturnMachine::PowerOn(int runMode, [[maybe_unused]] bool imageFlag) {
    if (!PrepareUserDirectory(*this)) {
        ShowMessageBox(kUserFolderFailureText, "ERROR");
        return -1;
    }
    if (CreateSound() != 0) return -1;
    CreateMemories();
    ApplySettings();
    this->runMode = runMode;
    gRunState = 1;
    return 0;
}

int SaturnMachine::CreateSound() {
    scsp = std::make_unique<Scsp>();
    soundCpu = std::make_unique<SoundCpu>(scsp->Memory);
    scsp->Cpu = soundCpu.get();
    return scsp->InitOutput();
}

void SaturnMachine::CreateMemories() {
    cartridgeRam = std::make_unique<CartridgeRam>(UserFolderFile("BKRAM2.BIN"));
    workRamLow = std::make_unique<MemoryBlock>(kWorkRamLowSize);
    minit = std::make_unique<MemoryBlock>(kInterCpuWordSize);
    sinit = std::make_unique<MemoryBlock>(kInterCpuWordSize);
    backupRam = std::make_unique<BackupRam>(UserFolderFile("BKRAM1.BIN"));
}

void SaturnMachine::ApplySettings() {
    scsp->LogEnabled = settings->logs.scsp;
    scsp->SoundEnabled = settings->soundOn;
    driveLetter = settings->driveLetter;
}

bool SaturnMachine::Break() {
    breakRequested = true;
    dumpHistory = true;
    return true;
}

void SaturnMachine::FlushBackupFiles() {
    if (cartridgeRam) cartridgeRam->Flush();
    if (backupRam) backupRam->Flush();
}

void SaturnMachine::ApplyGameSettings(const uint8_t* bootHeader) {
    GameSettings record;
    record.Load(bootHeader);
    std::lock_guard lock(gameSettingsLock);
    pendingGameSettings = record;
    isGameSettingsPending = true;
}

bool SaturnMachine::TakePostedGameSettings(GameSettings& record) {
    std::lock_guard lock(gameSettingsLock);
    if (!isGameSettingsPending) return false;
    record = pendingGameSettings;
    isGameSettingsPending = false;
    return true;
}
