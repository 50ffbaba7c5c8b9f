#include "machine/saturn_machine.h"
#include "machine/pad_bridge.h"

#include "cd/cd_rom.h"
#include "machine/config/start_up.h"
#include "machine/program_file.h"
#include "machine/timing/timing.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "sh2/block_cache.h"
#include "sh2/block_translator.h"
#include "sh2/generated_code_entries.h"
#include "sh2/template_index.h"
#include "sound/sound_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>


namespace {

constexpr char kBiosFailureText[] = "BIOSの読み込みに失敗しました。";
const std::string kBlockCacheFailureText = "The recompiler's block cache could not be created: ";
constexpr uint32_t kWorkRamLowSize = 0x100000;
constexpr uint32_t kInterCpuWordSize = 4;
constexpr uint32_t kProgramVectorBase = 0x06000000;
// LoadProgramFile waits this long for an emulation thread to notice the break.
constexpr auto kProgramLoadPause = std::chrono::milliseconds(100);

}  // namespace

SaturnMachine::SaturnMachine(std::string biosFileName, const SpeedSwitches& switches)
    : biosFileName(std::move(biosFileName)),
      switches(switches),
      clockHz(kMasterClock320),
      speedFactor(kPowerOnSpeedFactor) {
    settings = std::make_unique<Settings>();
    settings->userDirectory = ReadUserDirectory();
    settings->Load();
    Retime(schedule.displayWidth, schedule.displayHeight);
    schedule.stepsLeft = schedule.frameBudget;
    BuildSh2TemplateIndex();
    recompiler = std::make_unique<Sh2Recompiler>(switches.translation);
    recompiler->countsTimerSteps = true;
    recompiler->budget.isFrameBound = true;
}

template <typename Component, typename... Arguments>
Component& SaturnMachine::Build(std::unique_ptr<Component>& component, const char* name, Arguments&&... arguments) {
    component = std::make_unique<Component>(std::forward<Arguments>(arguments)...);
    if (lifecycleLog) lifecycleLog(std::string("+") + name);
    return *component;
}

template <typename Component>
void SaturnMachine::Delete(std::unique_ptr<Component>& component, const char* name) {
    if (!component) return;
    component.reset();
    if (lifecycleLog) lifecycleLog(std::string("-") + name);
}

SaturnMachine::~SaturnMachine() {
    // The CD reader thread reaches the SCU and the machine: it ends before anything goes.
    if (cdBlock) cdBlock->Rom().StopThread();
    Delete(bus, "SystemBus");
    Delete(master, "Master");
    Delete(slave, "Slave");
    Delete(smpc, "Smpc");
    Delete(video, "Video");
    Delete(vdp1, "Vdp1");
    Delete(vdp2, "Vdp2");
    Delete(workRamLow, "WorkRamLow");
    Delete(minit, "Minit");
    Delete(sinit, "Sinit");
    Delete(soundCpu, "SoundCpu");
    Delete(cdBlock, "CdBlock");
    Delete(cartridgeRam, "CartridgeRam");
    Delete(backupRam, "BackupRam");
    Delete(settings, "Settings");
    Delete(scu, "Scu");
    Delete(scsp, "Scsp");
    if (recompiler->store) {
        recompiler->Release();
        if (lifecycleLog) lifecycleLog("-BlockCache");
    }
}

int SaturnMachine::PowerOn(int runMode, bool imageFlag) {
    // The bounds of the devices about to be built are listed once they all stand.
    frameBounds = FrameBounds{};
    if (!PrepareUserDirectory(*this)) {
        ShowMessageBox(kUserFolderFailureText, "ERROR");
        return -1;
    }
    Build(bus, "SystemBus");
    Build(master, "Master", bus.get(), switches.isFastPathOn).name = "Master";
    master->isSlave = false;
    Build(slave, "Slave", bus.get(), switches.isFastPathOn).name = "Slave";
    slave->isSlave = true;
    ConnectInputCaptureLines(*bus, master.get(), slave.get());
    // A store that can move the frame's schedule ends the running batch or rounds.
    bus->scheduleMayMove.Connect<&SaturnMachine::OnScheduleMoved>(*this);
    recompiler->Attach(*master);
    recompiler->Attach(*slave);
    debugger.debugCpu = master.get();

    Build(smpc, "Smpc", *this, settings->UserFile("SMEM.BIN")).busCpu = master.get();
    bus->Attach(BusPort::Smpc, BusDeviceOf<&Smpc::Read, &Smpc::Write>(*smpc));
    Build(scu, "Scu", *this, bus.get()).busCpu = master.get();
    bus->Attach(BusPort::Scu, BusDeviceOf<&Scu::Read, &Scu::Write>(*scu));
    Build(vdp1, "Vdp1").tracedProgramCounter = &master->PC;
    bus->Attach(BusPort::Vdp1Memory, BusDeviceOf<&Vdp1::ReadMemoryWindow, &Vdp1::WriteMemoryWindow>(*vdp1));
    bus->Attach(BusPort::Vdp1Registers, BusDeviceOf<&Vdp1::ReadRegisterWindow, &Vdp1::WriteRegisterWindow>(*vdp1));
    vdp1->drawEnded.Connect<&Scu::RaiseInterrupt<kScuSpriteEnd>>(*scu);
    Build(vdp2, "Vdp2").Reset();
    vdp2->tracedProgramCounter = &master->PC;
    bus->Attach(BusPort::Vdp2Vram, BusDeviceOf<&Vdp2::ReadVram, &Vdp2::WriteVram>(*vdp2));
    bus->Attach(BusPort::Vdp2Registers,
                BusDeviceOf<&SaturnMachine::ReadVdp2Registers, &SaturnMachine::WriteVdp2Registers>(*this));
    // The VDP1's walker reads the VDP2's sprite registers and colours; the picture listens
    // to the VDP2 from here on.
    vdp1->Renderer().Attach(vdp1.get(), vdp2.get(), nullptr);
    Build(video, "Video", *vdp1, *vdp2);
    if (BuildSound() != 0) return -1;
    BuildMemories();
    ApplySettings();
    // The CD block shows its own message when its CD-ROM access does not come up.
    const Settings::DiscPaths& disc = settings->discs[0];
    Build(cdBlock, "CdBlock", this, driveLetter, imageFlag ? 1 : 0, CdDiscFiles{disc.toc, disc.image});
    if (!cdBlock->IsReady()) return -1;
    bus->Attach(BusPort::CdBlock, BusDeviceOf<&CdBlock::ReadRegister, &CdBlock::WriteRegister>(*cdBlock));
    if (LoadBios() != 0) return -1;

    this->runMode = runMode;
    const Sh2Engine engine = runMode == 1 ? Sh2Engine::Recompiler : Sh2Engine::Interpreter;
    master->engine = slave->engine = engine;
    master->PowerOnReset();
    slave->PowerOnReset();
    slave->isSlave = true;
    if (BuildBlockCache(runMode == 1) != 0) return -1;
    // The interpreter never enters a compiled block, so its stores leave the recompiler's
    // lookups alone (the power-on's engine stays until the next power-on).
    if (runMode != 1) bus->codeLookups = CodeLookups{};
    ConnectEngineLines();
    ListFrameBounds();
    return 0;
}

int SaturnMachine::BuildSound() {
    Build(scsp, "Scsp");
    Build(soundCpu, "SoundCpu", scsp->Memory, scsp.get());
    scsp->Cpu = soundCpu.get();
    scsp->SoundRequest.Connect<&Scu::RaiseInterrupt<kScuSoundRequest>>(*scu);
    bus->Attach(BusPort::Scsp, BusDeviceOf<&Scsp::Read, &Scsp::Write>(*scsp));
    return scsp->InitOutput();
}

void SaturnMachine::BuildMemories() {
    Build(cartridgeRam, "CartridgeRam", settings->UserFile("BKRAM2.BIN"));
    bus->Attach(BusPort::Cartridge, BusDeviceOf<&CartridgeRam::Read, &CartridgeRam::Write>(*cartridgeRam));
    bus->workRamLow = &Build(workRamLow, "WorkRamLow", kWorkRamLowSize);
    bus->minit = &Build(minit, "Minit", kInterCpuWordSize);
    bus->sinit = &Build(sinit, "Sinit", kInterCpuWordSize);
    Build(backupRam, "BackupRam", settings->UserFile("BKRAM1.BIN"));
    bus->Attach(BusPort::BackupRam, BusDeviceOf<&BackupRam::Read, &BackupRam::Write>(*backupRam));
}

// The BIOS file fills the image from its start; a shorter file leaves the rest zero and the
// bytes of a longer one past the image are not read. A file that cannot be read (a folder of
// that name among them) fails as a missing one does, with the reason on stderr first.
int SaturnMachine::LoadBios() {
    const std::string path = FindNoCase(biosFileName);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileStart(path, SystemBus::kBiosSize, bytes, error)) {
        if (KindOfFile(path) != FileKind::Missing) std::fprintf(stderr, "vestrel: %s\n", error.c_str());
        ShowMessageBox(kBiosFailureText, "ERROR");
        return -1;
    }
    for (size_t i = 0; i < bytes.size(); ++i) bus->StoreBiosByte(uint32_t(i), bytes[i]);
    return 0;
}

// The recompiler's executable block cache, with empty lookups. The interpreter never enters
// a block: for it a cache that cannot be made is no failure, and the machine runs without.
int SaturnMachine::BuildBlockCache(bool isNeeded) {
    std::string error;
    if (!recompiler->Reset(&error)) {
        if (!isNeeded) return 0;
        ShowMessageBox(kBlockCacheFailureText + error, "ERROR");
        return -1;
    }
    if (lifecycleLog) lifecycleLog("+BlockCache");
    blockRunner = RunBlock;
    return 0;
}

// The hooks through which the SH-2 side reaches the machine. The on-chip modules'
// interrupts: the DMA controllers and division units of both CPUs and the master timer's
// input capture reach the master, the slave timer's capture the slave; the recompiled timer
// clock queues on the CPU itself. An invalid word in the slave's code stops the slave at once.
void SaturnMachine::ConnectEngineLines() {
    for (Sh2Processor* cpu : {master.get(), slave.get()})
        cpu->moduleInterrupt.Connect<&SaturnMachine::RequestMasterInterrupt>(*this);
    master->captureInterrupt.Connect<&SaturnMachine::RequestMasterInterrupt>(*this);
    slave->captureInterrupt.Connect<&SaturnMachine::RequestSlaveInterrupt>(*this);
    master->timerInterrupt.Connect<&Sh2Processor::QueueInterrupt>(*master);
    slave->timerInterrupt.Connect<&Sh2Processor::QueueInterrupt>(*slave);
    master->deadlineReached.Connect<&SaturnMachine::OnChainDeadline>(*this);
    slave->invalidWordMet.Connect<&SaturnMachine::StopSlave>(*this);
    for (Sh2Processor* cpu : {master.get(), slave.get()})
        cpu->debuggerStep.Connect<&SaturnMachine::DebuggerHook>(*this);
}

void SaturnMachine::ApplySettings() {
    if (smpc) {
        smpc->logEnabled = settings->logs.smpc;
        smpc->timeSetFlag = settings->setTime;
        smpc->pad2Present = settings->pad2Enabled;
    }
    if (scsp) {
        scsp->LogEnabled = settings->logs.scsp;
        scsp->SoundEnabled = settings->soundOn;
    }
    if (scu) scu->logEnabled = settings->logs.scu;
    if (vdp1) vdp1->logEnabled = settings->logs.vdp1;
    if (vdp2) vdp2->logEnabled = settings->logs.vdp2;
    driveLetter = settings->driveLetter;
}

void SaturnMachine::SetAreaCode(int32_t areaCode) {
    if (smpc) smpc->areaCode = uint32_t(areaCode);
}

void SaturnMachine::SetInterruptStatusBits(uint32_t bits) { scu->SetInterruptStatusBits(bits); }

AudioDevice* SaturnMachine::SoundDevice() { return scsp && scsp->Output ? scsp->Output->Device : nullptr; }

// The slave's initial stack comes from the boot header; the game's settings wait for the
// next frame end.
void SaturnMachine::OnBootHeader(const uint8_t* sector) {
    if (slave) slave->SetSlaveInitialStack(sector + 0xEC);
    ApplyGameSettings(sector);
}

bool SaturnMachine::Break() {
    debugger.breakRequested = true;
    debugger.dumpHistory = true;
    return true;
}

int SaturnMachine::DebuggerHook(Sh2Processor& cpu) {
    return RunSh2DebuggerHook(debugger, &cpu, cpu.PC);
}

bool SaturnMachine::LoadProgramFile(uint32_t address, const std::string& path, bool run, std::string* error) {
    std::string problem = path.empty() ? "no program file was named" : "";
    std::vector<uint8_t> bytes;
    if (problem.empty() && ReadProgramFile(address, path, bytes, problem) && LoadProgram(address, bytes, run))
        return true;
    if (error) *error = problem.empty() ? "the machine is not powered on" : problem;
    return false;
}

bool SaturnMachine::LoadProgram(uint32_t address, const std::vector<uint8_t>& bytes, bool run) {
    if (!bus || !ProgramFitProblem(address, bytes.size(), "").empty()) return false;
    for (size_t i = 0; i < bytes.size(); ++i) bus->Write(address + uint32_t(i), bytes[i], kSizeByte);
    if (!run) return true;

    debugger.breakRequested = true;
    std::this_thread::sleep_for(kProgramLoadPause);
    master->ResetToAddress(address);
    slave->PowerOnReset();
    // The power-on reset clears the slave mark, which routes the slave timer's interrupts.
    slave->isSlave = true;
    programEntry = address;

    // The program starts from the power-on registers (R15 from the vector at 4) with SR 0 and
    // the program's vector base.
    static_cast<Sh2Registers&>(*master) = {};
    master->R[15] = master->Read(4, kSizeLong);
    master->PC = address;
    master->VBR = kProgramVectorBase;
    // The break held an emulation thread off the memory while the program was copied in; with
    // none, the machine runs the program from here on, and the CD block delivers again.
    debugger.breakRequested = false;
    return true;
}

void SaturnMachine::ReportFrameRate(float*) {}

void SaturnMachine::FlushBackupFiles() {
    if (cartridgeRam) cartridgeRam->Flush();
    if (backupRam) backupRam->Flush();
    if (smpc) smpc->FlushBatteryMemory();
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

void SaturnMachine::RequestMasterInterrupt(uint8_t vector, uint8_t level) {
    if (master) master->RequestInterrupt(vector, level);
}

void SaturnMachine::RequestSlaveInterrupt(uint8_t vector, uint8_t level) {
    if (slave) slave->RequestInterrupt(vector, level);
}

// The slave starts level with the master in the current frame, so the frame loop does not
// make it catch up on instructions it never had.
void SaturnMachine::StartSlave() {
    slave->StartSlave(master->VBR, master->cycles);
    slaveEnabled = true;
    schedule.Changed();
}

void SaturnMachine::StopSlave() {
    slaveEnabled = false;
    schedule.Changed();
}

void SaturnMachine::SoundOn() {
    soundCpu->Reset();
    soundCpu->Enabled = 1;
    schedule.Changed();
}

void SaturnMachine::SoundOff() {
    scsp->ResetCommon();
    soundCpu->Enabled = 0;
    schedule.Changed();
}

void SaturnMachine::ClearPendingInterrupts() {
    master->ClearPendingInterrupts();
    slave->ClearPendingInterrupts();
}

void SaturnMachine::ChangeMasterClock(int32_t clockHz) {
    this->clockHz = clockHz;
    ApplyClock();
    schedule.Changed();
}

void SaturnMachine::RequestSmpcInterrupt() { scu->RequestSmpcInterrupt(); }

void SaturnMachine::ClearSmpcInterruptStatus() { scu->ClearInterruptStatus(kScuSmpc); }

void SaturnMachine::ReadPadData(uint8_t& port1First, uint8_t& port1Second, uint8_t& port2First,
                                uint8_t& port2Second) {
    if (padSource) padSource->ReadPads(port1First, port1Second, port2First, port2Second);
}
