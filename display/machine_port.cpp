#include "display/machine_port.h"

#include "machine/saturn_machine.h"

int SaturnMachinePort::RunMode() const { return machine.runMode; }
int SaturnMachinePort::RunFrame() { return machine.RunFrame(); }
int SaturnMachinePort::RunFrameInterpreted() { return machine.RunFrameInterpreted(); }
void SaturnMachinePort::ReportFrameRate(float& rate) { machine.ReportFrameRate(&rate); }
Vdp2* SaturnMachinePort::Video() { return machine.vdp2.get(); }
Vdp1* SaturnMachinePort::SpriteVideo() { return machine.vdp1.get(); }
