#pragma once

#include <cstdint>

class Scu;
class Sh2Processor;
class SoundCpu;
class SoundOutput;

// The sound chip as the machine builds, wires, runs and deletes it. Until the chip's model
// exists it keeps its sound memory and its wiring, opens no output and makes no sound.
class Scsp {
public:
    // Sound RAM (0x000000-0x0FFFFF) and the register file from 0x100000.
    static constexpr uint32_t kMemorySize = 0x100EE6;

    Scsp();
    virtual ~Scsp();
    Scsp(const Scsp&) = delete;
    Scsp& operator=(const Scsp&) = delete;

    // 0 when the sound output is open, -1 after its own message when it cannot be.
    int InitOutput();
    void Tick();
    void SetStreamMode(int32_t mode);
    uint32_t Read(Sh2Processor* cpu, uint32_t offset, int size);
    void Write(Sh2Processor* cpu, uint32_t offset, uint32_t value, int size);
    void ResetCommon();

    uint8_t* Memory;
    SoundOutput* Output;
    SoundCpu* Cpu = nullptr;
    Scu* MainScu = nullptr;
    uint8_t LogEnabled = 0;
    uint8_t SoundEnabled = 1;
};

extern Scsp* gScsp;
