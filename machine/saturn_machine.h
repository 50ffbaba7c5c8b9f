#pragma once

#include "machine/backup_ram.h"
#include "machine/game_settings.h"
#include "machine/memory_block.h"
#include "machine/settings.h"
#include "sound/scsp.h"
#include "sound/sound_cpu.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The root of the emulation: owns every emulated component, builds and wires them at power-on
// and deletes them in a fixed order. One instance, reached through gMachine.
class SaturnMachine {
public:
    // Publishes gMachine, then creates and loads the user settings.
    explicit SaturnMachine(std::string biosFileName);
    virtual ~SaturnMachine();
    SaturnMachine(const SaturnMachine&) = delete;
    SaturnMachine& operator=(const SaturnMachine&) = delete;

    // Builds the components in their fixed order. 0 on success; -1 after the failing step's
    // own message, leaving what was built for the destructor.
    int PowerOn(int runMode, bool imageFlag);

    // Copies the user settings into the components.
    void ApplySettings();

    // Sets the debugger's break and history flags; returns true.
    bool Break();

    // Pushes the writes to the backup-RAM files, so that a crash loses no save. The frame
    // loop calls it once per frame; the destructor closes the files.
    void FlushBackupFiles();

    // Called on the CD reader thread with the disc's boot header: reads the game's settings
    // there and posts them for the main thread; a later post replaces one not yet taken.
    void ApplyGameSettings(const uint8_t* bootHeader);

    // Takes the posted game settings, if any, on the main thread between two frames.
    bool TakePostedGameSettings(GameSettings& record);

    std::string biosFileName;
    std::unique_ptr<Scsp> scsp;
    std::unique_ptr<SoundCpu> soundCpu;
    std::unique_ptr<CartridgeRam> cartridgeRam;
    std::unique_ptr<BackupRam> backupRam;
    std::unique_ptr<MemoryBlock> workRamLow;
    std::unique_ptr<MemoryBlock> minit;
    std::unique_ptr<MemoryBlock> sinit;
    std::unique_ptr<Settings> settings;

    bool dumpHistory = true;
    bool breakRequested = false;
    char driveLetter = 0;
    int32_t runMode = 0;
    std::string userDirectory;

private:
    int CreateSound();
    void CreateMemories();

    std::mutex gameSettingsLock;
    GameSettings pendingGameSettings;
    bool isGameSettingsPending = false;
};

extern SaturnMachine* gMachine;

// 0 stopped, 1 running, 3 a restart at the loaded program's entry is asked for.
extern uint8_t gRunState;
