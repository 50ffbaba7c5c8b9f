/*
 * Forwards each MachinePort call to the SaturnMachine held by reference, passing reference
 * parameters on as pointers; the machine must outlive the port and needs its video object before
 * Picture is called.
 */
#include "display/machine_port.h"

#include "machine/saturn_machine.h"

int SaturnMachinePort::RunMode() const { return machine.runMode; }
int SaturnMachinePort::RunFrame() { return machine.RunFrame(); }
int SaturnMachinePort::RunFrameInterpreted() { return machine.RunFrameInterpreted(); }
void SaturnMachinePort::ReportFrameRate(float& rate) { machine.ReportFrameRate(&rate); }
VideoOutput& SaturnMachinePort::Picture() { return *machine.video; }
bool SaturnMachinePort::IsSpriteFrameChanged() const { return machine.isSpriteFrameChanged; }
bool SaturnMachinePort::LoadProgramFile(uint32_t address, const std::string& path, bool run, std::string& error) {
    return machine.LoadProgramFile(address, path, run, &error);
}
