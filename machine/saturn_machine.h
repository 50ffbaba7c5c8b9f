#pragma once

#include "machine/memory/backup_ram.h"
#include "machine/config/game_settings.h"
#include "machine/frame_schedule.h"
#include "bus/memory_block.h"
#include "machine/scu/scu.h"
#include "machine/config/settings.h"
#include "machine/pad_bridge.h"
#include "machine/smpc/smpc.h"
#include "machine/speed_switches.h"
#include "bus/system_bus.h"
#include "cd/cd_block.h"
#include "sh2/block_cache.h"
#include "sh2/debugger.h"
#include "sh2/fixed_loop.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"
#include "sh2/sh2_registers.h"
#include "sound/scsp.h"
#include "sound/sound_cpu.h"
#include "vdp1/vdp1.h"
#include "vdp2/vdp2.h"
#include "video/video_output.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The root of the emulation: owns every emulated component, builds and wires them at power-on
// and deletes them in a fixed order, runs the frame loop and keeps the frame timing. Its
// state is its own, so machines in one process run side by side. The SCU, the SMPC and the CD
// block reach the rest of the machine through the host interfaces it implements (ScuHost,
// SmpcHost, CdHost).
class SaturnMachine : public ScuHost, public SmpcHost, public CdHost {
public:
    // Runs one compiled block of the CPU.
    using BlockRunner = void (*)(Sh2Processor* cpu);

    // Creates and loads the user settings, times the frame for the power-on clock, speed and
    // display size, and makes the recompiler with the translation switches of `switches`.
    explicit SaturnMachine(std::string biosFileName, const SpeedSwitches& switches = {});
    ~SaturnMachine() override;
    SaturnMachine(const SaturnMachine&) = delete;
    SaturnMachine& operator=(const SaturnMachine&) = delete;

    // Builds the components in their fixed order, loads the BIOS and resets both CPUs for
    // run mode 1 (the recompiler) or 0 (the interpreter). 0 on success; -1 after the failing
    // step's own message, leaving what was built for the destructor.
    int PowerOn(int runMode, bool imageFlag);

    // Copies the user settings into the components.
    void ApplySettings();
    // BASE.INI's area code, which the SMPC reports.
    void SetAreaCode(int32_t areaCode);

    // Sets the debugger's break and history flags; returns true.
    bool Break();
    // The per-instruction debugger hook of the debug translator's blocks, for the CPU whose
    // code runs. Returns 0.
    int DebuggerHook(Sh2Processor& cpu);

    // Reads a program file once (ReadProgramFile, machine/program_file.h) and loads it with
    // LoadProgram. False, with nothing written and the reason in `error` when given, for an
    // empty path, a file that cannot be read, an empty file or one that does not fit in the
    // work RAM that holds `address`.
    bool LoadProgramFile(uint32_t address, const std::string& path, bool run, std::string* error = nullptr);
    // Copies a program's bytes through the bus from `address` on and, with `run`, restarts
    // the master there (PC = address, SR 0, VBR 0x06000000) with the slave reset; the break it
    // sets while copying ends with the start, so the CD block delivers sectors again. False,
    // with nothing written, before power-on or for bytes that ProgramFitProblem refuses.
    bool LoadProgram(uint32_t address, const std::vector<uint8_t>& bytes, bool run);

    // The frame rate the display application measured, as a share of the field rate, once a
    // second. No component paces itself by it, so the machine keeps nothing of it.
    virtual void ReportFrameRate(float* rate);

    // Pushes the writes to the backup-RAM files and the SMPC's battery memory, so that a
    // crash loses no save. EndFrame calls it once per frame; the destructor closes the files.
    void FlushBackupFiles();

    // Called on the CD reader thread with the disc's boot header: reads the game's settings
    // there and posts them for the main thread; a later post replaces one not yet taken.
    void ApplyGameSettings(const uint8_t* bootHeader);
    // Takes the posted game settings, if any, on the main thread between two frames.
    bool TakePostedGameSettings(GameSettings& record);

    // The frame loop (frame_loop.cpp). RunFrame runs one frame on the recompiler, block by
    // block; -1 when it cannot run. RunFrameInterpreted runs one on the interpreter,
    // instruction by instruction; 0.
    int RunFrame();
    int RunFrameInterpreted();
    // V-Blank-Out, the resolution check, the posted game settings, the next display period
    // and the VDP1's frame change.
    void EndFrame();
    // Times the frame for the clock, the speed factor and a display size.
    void Retime(int32_t width, int32_t height);
    // After a clock change: the new frame timing, then VDP1, VDP2 and the SCU reset.
    void ApplyClock();

    // What the SCU and the SMPC ask of the machine.
    void RequestMasterInterrupt(uint8_t vector, uint8_t level) override;
    // The slave's request (the slave timer's input capture).
    void RequestSlaveInterrupt(uint8_t vector, uint8_t level);
    void StartSlave() override;
    void StopSlave() override;
    void SoundOn() override;
    void SoundOff() override;
    void ClearPendingInterrupts() override;
    void ChangeMasterClock(int32_t clockHz) override;
    void RequestSmpcInterrupt() override;
    void ClearSmpcInterruptStatus() override;
    // What the CD block asks of the machine; the last two come from the CD reader thread.
    void SetInterruptStatusBits(uint32_t bits) override;
    void OnBootHeader(const uint8_t* sector) override;
    bool IsInBreak() override { return debugger.breakRequested; }
    AudioDevice* SoundDevice() override;
    // The pads of padSource; without one the bytes stay as given.
    void ReadPadData(uint8_t& port1First, uint8_t& port1Second, uint8_t& port2First,
                     uint8_t& port2Second) override;

    std::string biosFileName;
    // The ways of running faster that this machine takes, fixed at construction.
    const SpeedSwitches switches;

    // The components, in the order power-on builds them.
    std::unique_ptr<SystemBus> bus;
    std::unique_ptr<Sh2Processor> master;
    std::unique_ptr<Sh2Processor> slave;
    std::unique_ptr<Smpc> smpc;
    std::unique_ptr<Scu> scu;
    std::unique_ptr<Vdp1> vdp1;
    std::unique_ptr<Vdp2> vdp2;
    std::unique_ptr<Scsp> scsp;
    std::unique_ptr<SoundCpu> soundCpu;
    std::unique_ptr<CartridgeRam> cartridgeRam;
    std::unique_ptr<MemoryBlock> workRamLow;
    std::unique_ptr<MemoryBlock> minit;
    std::unique_ptr<MemoryBlock> sinit;
    std::unique_ptr<BackupRam> backupRam;
    std::unique_ptr<CdBlock> cdBlock;
    std::unique_ptr<Settings> settings;

    // The recompiler (its block cache mapped at power-on) and the block runner the frame loop
    // calls (RunBlock once the cache is built; tests put stand-in blocks in its place).
    std::unique_ptr<Sh2Recompiler> recompiler;
    BlockRunner blockRunner = nullptr;
    Sh2Debugger debugger;

    // What answers the SMPC's pad requests: set by the program entry while the display
    // application exists; while it is null the pads' bytes stay as the SMPC gave them.
    PadSource* padSource = nullptr;

    char driveLetter = 0;
    int32_t runMode = 0;  // 0 interpreter, 1 recompiler; power-on sets it
    uint32_t programEntry = 0;  // the start address of the last program LoadProgramFile ran
    bool IsSlaveEnabled() const { return slaveEnabled; }

    // Frame timing (see machine/timing/timing.h): the clock and the speed factor the frame is
    // timed for; the frame's timing and its running countdowns are the schedule's.
    int32_t ClockHz() const { return clockHz; }
    float SpeedFactor() const { return speedFactor; }
    const FrameSchedule& Schedule() const { return schedule; }
    // Told by what may move the frame's schedule: the bus, for a store to a port that can move
    // it (SystemBus::StoreMovesSchedule), and the slave or the sound CPU switched.
    void OnScheduleMoved() { schedule.Changed(); }

    // How often the CPUs ran apart (switches.isRunningApart; for tests).
    uint64_t StretchesApart() const { return stretchesApart; }

    // Instructions each CPU has run since power-on (for the runners and benchmarks).
    uint64_t MasterInstructions() const { return masterInstructions; }
    uint64_t SlaveInstructions() const { return slaveInstructions; }

    // Told "+Name" for each component power-on builds and "-Name" for each one the
    // destructor deletes, in order (tests watch the orders through it).
    std::function<void(std::string_view)> lifecycleLog;

    // The two video chips' picture, for a front end to present (built after the VDP2).
    std::unique_ptr<VideoOutput> video;
    // Whether the last frame's end swapped the VDP1's quad lists: a new sprite frame to show.
    bool isSpriteFrameChanged = false;
    // Every device's frame bounds, renewed at each frame's end in their order (ListFrameBounds).
    const FrameBounds& Bounds() const { return frameBounds; }

private:
    FrameBounds frameBounds;
    // The frame loop's state.
    int32_t clockHz;
    float speedFactor;
    bool slaveEnabled = false;
    FrameSchedule schedule;
    uint64_t stretchesApart = 0;
    uint64_t masterInstructions = 0;
    uint64_t slaveInstructions = 0;

    int BuildSound();
    void BuildMemories();
    int LoadBios();
    int BuildBlockCache(bool isNeeded);
    void ConnectEngineLines();

    template <typename Component, typename... Arguments>
    Component& Build(std::unique_ptr<Component>& component, const char* name, Arguments&&... arguments);
    template <typename Component>
    void Delete(std::unique_ptr<Component>& component, const char* name);

    // The frame loop's pieces (frame_loop.cpp).
    void StartFrame();
    // Lists every device's frame bounds in the order the frame change renews them (power-on).
    void ListFrameBounds();
    void RunSlaveBlocksBy(bool isDirect);
    void RunBlockBy(Sh2Processor& cpu, bool isDirect);
    struct ScheduleChips;
    ScheduleChips Chips();
    int64_t InstructionsToEvent();
    // How RunQuietRounds ended: it ran nothing; the last round is left to the frame loop from
    // the slave's catch-up on; or every round it ran is counted.
    enum class QuietRoundsEnd { None, BlockLeft, RoundsDone };
    QuietRoundsEnd RunQuietRounds();
    template <bool kWithSlave, bool kWithSound>
    QuietRoundsEnd RunQuietRoundsOf(uint32_t end);
    const Sh2FixedLoop* FixedLoopOf(Sh2FixedLoopFinder& finder, const Sh2Processor& cpu);
    bool AreLoopsApart(const EngineTiming& timing);
    bool RunMasterApart(uint32_t end);
    int32_t RunStepsApart(int32_t count);
    Sh2FixedLoopFinder masterLoops;
    Sh2FixedLoopFinder slaveLoops;
    // The master's and the slave's: the ones being looked at, the last ones found apart.
    Sh2LoopFootprint footprints[2];
    Sh2LoopFootprint apartFootprints[2];
    uint32_t ChainDeadline();
    void OnChainDeadline(bool& isMovedOn);
    bool MakeQuietStepsInChain(uint32_t cycles);
    void EndLinePassedInChain();
    void CountMasterBlocks();
    bool isCountedInChain = false;  // an exit in RunFrame's chain did its work (OnChainDeadline)
    // How a batch of interpreted steps ended: the steps counted, and whether the 68000's step
    // in the batch's last step cut it (then only that step's line counting is left).
    struct QuietStepsEnd {
        int32_t done = 0;
        bool isSoundStepDone = false;
    };
    QuietStepsEnd RunQuietSteps(int32_t count, bool isCountingLines, bool withSound, bool passesScspSteps);
    template <bool kWithSlave, bool kWithSound>
    QuietStepsEnd RunQuietStepsOf(int32_t count, bool isCountingLines, bool passesScspSteps);
    void ApplyPostedGameSettings();
    uint32_t HcntLead() const;
    uint32_t ReadVdp2Registers(uint32_t offset, int size);
    void WriteVdp2Registers(uint32_t offset, uint32_t value, int size);

    std::mutex gameSettingsLock;
    GameSettings pendingGameSettings;
    bool isGameSettingsPending = false;
};

