#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <string>

#include "bus/frame_bound.h"

class Sh2Processor;

// What the SMPC's commands do to the machine around it. The machine implements it; tests
// record it.
class SmpcHost {
public:
    virtual ~SmpcHost() = default;

    virtual void StartSlave() = 0;  // SSHON: reset and enable the slave SH-2
    virtual void StopSlave() = 0;   // SSHOFF and the clock changes
    virtual void SoundOn() = 0;     // SNDON: reset the sound CPU, then enable it
    virtual void SoundOff() = 0;    // SNDOFF: reset the sound chip's common state, disable the CPU
    virtual void ClearPendingInterrupts() = 0;
    // Sets the master clock (Hz) and recomputes the frame timing, which also resets VDP1,
    // VDP2 and the SCU.
    virtual void ChangeMasterClock(int32_t clockHz) = 0;
    virtual void RequestMasterInterrupt(uint8_t vector, uint8_t level) = 0;
    // The SCU's "SMPC" source: raised for every INTBACK result, its status cleared when an
    // INTBACK is written.
    virtual void RequestSmpcInterrupt() = 0;
    virtual void ClearSmpcInterruptStatus() = 0;
    // The two bytes of each pad (active low). Entered with all four 0xFF (nothing pressed);
    // a host without pads leaves them so.
    virtual void ReadPadData(uint8_t& port1First, uint8_t& port1Second, uint8_t& port2First,
                             uint8_t& port2Second) = 0;
    // The local time of the status result.
    virtual std::tm LocalTime();
};

// The system manager at 0x00100000: 128 byte registers (a register at offset o is
// registers[o]), the command set, the INTBACK exchange, the pad ports' direct mode and the
// battery memory SMEM.BIN.
//
//   offset                  name         use
//   0x01, 0x03, ..., 0x0D   IREG0-IREG6  command parameters; IREG0 also steps an open INTBACK
//   0x1F                    COMREG       a write starts a command
//   0x21, 0x23, ..., 0x5F   OREG0-OREG31 results (OREG31: the last command number)
//   0x61                    SR           status: bit 5 more INTBACK results remain
//   0x63                    SF           busy flag
//   0x75, 0x77              PDR1, PDR2   pad port data, direct mode on read
//   0x79, 0x7B              DDR1, DDR2   stored only
//   0x7D                    IOSEL        stored only
//   0x7F                    EXEL         stored only
// Every other offset below 0x80 is plain storage; from 0x80 up writes are ignored and reads 0.
// A command runs inside the COMREG write, at no emulated cost, so the commands other than
// INTBACK that one frame runs are bounded (kFrameCommands): past the bound a command waits
// with SF set, as while a command runs, and runs at the frame change.
class Smpc {
public:
    static constexpr uint32_t kRegisterCount = 0x80;
    static constexpr uint32_t kIreg0 = 0x01;
    static constexpr uint32_t kComreg = 0x1F;
    static constexpr uint32_t kOreg0 = 0x21;
    static constexpr uint32_t kOreg31 = 0x5F;
    static constexpr uint32_t kSr = 0x61;
    static constexpr uint32_t kSf = 0x63;
    static constexpr uint32_t kPdr1 = 0x75;
    static constexpr uint32_t kPdr2 = 0x77;

    static constexpr uint8_t kIntback = 0x10;
    // Far more than a program issues in a frame (one is usual), far fewer than a program that
    // writes COMREG in a loop asks for; a clock change resets three chips.
    static constexpr uint32_t kFrameCommands = 16;
    static constexpr uint8_t kDefaultBatteryBytes[4] = {0x00, 0x00, 0x03, 0x05};

    static constexpr uint32_t Ireg(int n) { return kIreg0 + 2 * uint32_t(n); }
    static constexpr uint32_t Oreg(int n) { return kOreg0 + 2 * uint32_t(n); }

    // batteryFilePath names SMEM.BIN in the user folder; it is read (or created) at once.
    Smpc(SmpcHost& host, std::string batteryFilePath);
    virtual ~Smpc();

    Smpc(const Smpc&) = delete;
    Smpc& operator=(const Smpc&) = delete;

    // Every register 0xFF, OREG31 0xF0, no INTBACK open. Only the constructor calls it.
    void Reset();

    void WriteRegister(Sh2Processor* cpu, uint32_t offset, uint32_t value, int size);
    uint8_t ReadRegister(Sh2Processor* cpu, uint32_t offset, int size);
    // The bus entry points: the accesses of busCpu.
    uint32_t Read(uint32_t offset, int size) { return ReadRegister(busCpu, offset, size); }
    void Write(uint32_t offset, uint32_t value, int size) { WriteRegister(busCpu, offset, value, size); }

    void ExecuteCommand();
    // Its frame bound, for the frame loop to renew; the renewal runs a command held past the
    // last frame's bound.
    void ListFrameBounds(FrameBounds& list) { list.Add(commands); }
    bool IsCommandHeld() const { return commands.IsHolding(); }
    // The frame loop's call at line 50 (VCNT 100) and at V-Blank-In: runs a scheduled INTBACK.
    void ProcessPendingIntback();
    void StepIntback();
    void RunIntbackStep();
    void WriteStatusResult();
    void WritePadResult();

    void LoadBatteryMemory();
    void SaveBatteryMemory();
    // Writes the bytes of the last SETSMEM to SMEM.BIN when they are not yet written; a file
    // longer than four bytes is left as it is and the save reported. The machine calls it once
    // per frame; the destructor calls it at exit.
    void FlushBatteryMemory();

    uint8_t registers[kRegisterCount] = {};
    bool commandPending = false;
    FrameBound commands{"SMPC commands", kFrameCommands};
    bool batteryReloadPending = false;  // the next status result reads SMEM.BIN again
    bool isBatterySaveWaiting = false;  // unsavedBatteryBytes are not yet in SMEM.BIN
    uint8_t unsavedBatteryBytes[4] = {};
    uint8_t batteryBytes[4] = {kDefaultBatteryBytes[0], kDefaultBatteryBytes[1],
                               kDefaultBatteryBytes[2], kDefaultBatteryBytes[3]};
    int32_t intbackState = 0;      // 1 while an INTBACK exchange has results left
    std::deque<uint8_t> intbackSteps;  // 1 status, 2 pad (SR 0xC0), 3 SR 0xC1, 4 pad (SR 0xC3)
    uint32_t continueBit = 0;      // IREG0 bit 7 as last seen by the open exchange
    int32_t intbackScheduled = -1;  // 3 while an INTBACK waits for the frame loop
    std::string batteryFilePath;
    std::string batteryFileError;  // why SMEM.BIN was last not read or written; empty when it was read
    std::string batteryFileSaid;   // the last message about SMEM.BIN said on stderr, not said again
    // SMEM.BIN is there but could not be read (write-only, a link to nothing): it is left as it
    // is, so SETSMEM does not write it until a later read succeeds.
    bool isBatteryFileKept = false;
    bool logEnabled = false;
    // The CPU that the trace texts of bus accesses name: the master, set at power-on.
    Sh2Processor* busCpu = nullptr;
    bool timeSetFlag = false;
    uint32_t areaCode = 1;
    bool pad2Present = false;

private:
    void RunHeldCommand();
    void ChangeClock(int32_t clockHz);
    void BreakIntback();
    void CloseIntbackWhenDone();
    void QueueIntbackStep(uint8_t step);
    void MergeDirectPadBits(uint32_t offset);

    SmpcHost& host;
    Sh2Processor* tracedCpu = nullptr;  // the writer of the current command, for trace texts
};
