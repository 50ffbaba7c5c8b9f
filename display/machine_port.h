#pragma once

#include <cstdint>
#include <string>

class SaturnMachine;
class Vdp1;
class Vdp2;

// What the application object asks of the emulated machine: the engine in use, one frame at
// a time, the frame rate it measured, the VDP2 and VDP1 it shows. `SaturnMachinePort` is the real
// machine; tests give a machine of their own.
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
    // The VDP2 whose display is shown; null while there is none.
    virtual Vdp2* Video() = 0;
    // The VDP1 whose sprites are shown; null while there is none.
    virtual Vdp1* SpriteVideo() { return nullptr; }
};

// The machine as the program entry builds it.
class SaturnMachinePort : public MachinePort {
public:
    explicit SaturnMachinePort(SaturnMachine& machine) : machine(machine) {}

    int RunMode() const override;
    int RunFrame() override;
    int RunFrameInterpreted() override;
    void ReportFrameRate(float& rate) override;
    Vdp2* Video() override;
    Vdp1* SpriteVideo() override;

    SaturnMachine& machine;
};
