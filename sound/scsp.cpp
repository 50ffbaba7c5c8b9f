#include "sound/scsp.h"

#include "sound/sound_output.h"

Scsp* gScsp = nullptr;

Scsp::Scsp() : Memory(new uint8_t[kMemorySize]()), Output(new SoundOutput) { gScsp = this; }

Scsp::~Scsp() {
    delete Output;
    delete[] Memory;
}

int Scsp::InitOutput() { return 0; }

void Scsp::Tick() {}

void Scsp::SetStreamMode(int32_t) {}

uint32_t Scsp::Read(Sh2Processor*, uint32_t, int) { return 0; }

void Scsp::Write(Sh2Processor*, uint32_t, uint32_t, int) {}

void Scsp::ResetCommon() {}
