#include "sound/sound_cpu.h"

SoundCpu::SoundCpu(uint8_t* soundMemory) : soundMemory(soundMemory) {}

void SoundCpu::Reset() {}

void SoundCpu::Step() {}
