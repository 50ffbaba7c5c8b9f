#pragma once

#include <cstdint>

#include "bus/frame_bound.h"

class Sh2Processor;

// One channel's registers.
struct Sh2DmaChannel {
    uint32_t SAR = 0x00FFFFFF;  // source address
    uint32_t DAR = 0x00FFFFFF;  // destination address
    uint32_t TCR = 0x00FFFFFF;  // transfer count, 24 bits
    uint32_t CHCR = 0;          // channel control
    uint32_t VCRDMA = 0xFFFFFFFF;  // bits 7-0 the end-interrupt vector
    uint8_t DRCR = 0;           // request select, plain storage
    bool isRunning = false;     // inside its own transfer
    bool isHeld = false;        // past the frame's bound: goes on at the frame change
};

// The on-chip two-channel DMA controller of one SH-2. A channel runs its whole transfer
// inside the register write that finds it ready, through the owning processor's Read and
// Write, so it reaches everything the CPU reaches; it takes no emulated time. What the two
// channels move in one frame is bounded (kFrameBytes, renewed by the frame loop), however
// often a program restarts them: past the bound a transfer stays in progress (DE set, TE
// clear, SAR, DAR and TCR where it stands) and goes on at the frame change until every byte
// has moved, then ends as usual. Its end interrupt goes out on the owner's moduleInterrupt
// line (the machine sends it to the master CPU), with the vector and level of the owner's
// registers (level: IPRA bits 11-8).
//
// Registers by address & 0xFFF; each is stored whole whatever the size of the write:
//   0xF80 SAR0    0xF84 DAR0    0xF88 TCR0    0xF8C CHCR0   0xFA0 VCRDMA0   0xE71 DRCR0 (byte)
//   0xF90 SAR1    0xF94 DAR1    0xF98 TCR1    0xF9C CHCR1   0xFA8 VCRDMA1   0xE72 DRCR1 (byte)
//   0xFB0 DMAOR
// CHCR: bit 0 DE enable, bit 1 TE transfer end, bit 2 IE end-interrupt enable, bits 11-10 TS
//   unit (byte, word, long, 16 bytes as four longs), bits 13-12 SM source step, bits 15-14
//   DM destination step (0 and 3 fixed, 1 plus the unit, 2 minus the unit).
// DMAOR: bit 0 DME master enable, bit 1 NMIF, bit 2 AE address error.
// Other bits are stored and ignored.
class Sh2DmaController {
public:
    static constexpr uint32_t kDe = 0x1, kTe = 0x2, kIe = 0x4;  // CHCR
    static constexpr uint32_t kDme = 0x1, kNmif = 0x2, kAe = 0x4;  // DMAOR
    static constexpr uint32_t kCountMask = 0x00FFFFFF;  // TCR is 24 bits wide
    // The bytes both channels may move in one frame: what the chip moves in a frame with a
    // tenth over (a long read and a long write, at the least four of its 28.6 MHz cycles a
    // long: some 477,000 bytes a frame), far below the 64 MB one transfer may ask for, which
    // a program may ask for again at once.
    static constexpr uint32_t kFrameBytes = 1u << 19;

    explicit Sh2DmaController(Sh2Processor* cpu) : cpu(cpu) {
        bytes.resume.Connect<&Sh2DmaController::ResumeHeld>(*this);
    }
    virtual ~Sh2DmaController() = default;

    // Stores the register, then retries channel 0 and channel 1 when their DE is set.
    void Write(uint32_t address, uint32_t value, int size);
    uint32_t Read(uint32_t address, int size);

    // Runs a ready channel to its end; 1 when it ran, 0 when it was not ready. A channel
    // whose own transfer writes the controller's registers is not restarted from inside it.
    int RunChannel0() { return RunChannel(0); }
    int RunChannel1() { return RunChannel(1); }
    // Its frame bound, for the frame loop to renew.
    void ListFrameBounds(FrameBounds& list) { list.Add(bytes); }

    Sh2Processor* cpu;
    Sh2DmaChannel channel[2];
    uint32_t DMAOR = 0;
    FrameBound bytes{"SH-2 DMA bytes", kFrameBytes};

private:
    int RunChannel(int index);
    // The frame change: held channels go on, channel 0 first.
    void ResumeHeld();
    bool IsReady(const Sh2DmaChannel& c) const;
    uint32_t* RegisterAt(uint32_t offset);
};
