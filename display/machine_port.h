#pragma once

#include <cstdint>
#include <string>

class SaturnMachine;
class VideoOutput;

// What the application object asks of the emulated machine: the engine in use, one frame at
// a time, the frame rate it measured, the picture it shows and whether a frame brought new
// sprites. `SaturnMachinePort` is the real machine; tests give a machine of their own.
class MachinePort {
public:
    virtual ~MachinePort() = default;

    // 1 the recompiler, 0 the interpreter.
    virtual int RunMode() const = 0;
    // One frame on the recompiler; -1 when it cannot run.
    virtual int RunFrame() = 0;
    // One frame on the interpreter.
    virtual int RunFrameInterpreted() = 0;
    // The measured rate, as a fraction of the display's field rate.
    virtual void ReportFrameRate(float& rate) { (void)rate; }
    // The machine's picture, which the application presents.
    virtual VideoOutput& Picture() = 0;
    // Whether the frame that just ran ended with a VDP1 frame change (new sprite lists).
    virtual bool IsSpriteFrameChanged() const = 0;
    // Copies a program file into memory at address through the bus and, with run, starts
    // the master there; false, with nothing written and the reason in `error` (it names the
    // file), when the file cannot be read, is empty or does not fit in work RAM.
    virtual bool LoadProgramFile(uint32_t address, const std::string& path, bool run, std::string& error) = 0;
};

// The machine as the program entry builds it.
class SaturnMachinePort : public MachinePort {
public:
    explicit SaturnMachinePort(SaturnMachine& machine) : machine(machine) {}

    int RunMode() const override;
    int RunFrame() override;
    int RunFrameInterpreted() override;
    void ReportFrameRate(float& rate) override;
    VideoOutput& Picture() override;
    bool IsSpriteFrameChanged() const override;
    bool LoadProgramFile(uint32_t address, const std::string& path, bool run, std::string& error) override;

    SaturnMachine& machine;
};
