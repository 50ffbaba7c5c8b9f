#pragma once

#include <atomic>
#include <cstdint>

#include "bus/frame_bound.h"

class Sh2Processor;
class SystemBus;

// What the SCU needs of the machine around it. The machine implements it; tests record it.
class ScuHost {
public:
    virtual ~ScuHost() = default;

    // Queues an interrupt request on the master SH-2 (vector, level).
    virtual void RequestMasterInterrupt(uint8_t vector, uint8_t level) = 0;
};

// One of the 32 interrupt sources of the SCU; source n owns bit n of IMS and IST and becomes
// SH-2 vector 0x40 + n.
struct ScuInterruptSource {
    uint32_t statusBit;
    uint32_t vector;
    uint8_t level;
    const char* name;
};

extern const ScuInterruptSource ScuInterruptSources[32];

// The interrupt sources the rest of the machine raises by number.
enum ScuSource : int {
    kScuVBlankIn = 0,
    kScuVBlankOut = 1,
    kScuHBlankIn = 2,
    kScuTimer0 = 3,
    kScuTimer1 = 4,
    kScuDspEnd = 5,
    kScuSoundRequest = 6,
    kScuSmpc = 7,
    kScuDmaLevel2End = 9,
    kScuDmaLevel1End = 10,
    kScuDmaLevel0End = 11,
    kScuSpriteEnd = 13,
    kScuABusFirst = 16,  // the CD block's HIRQ bit n is status bit 16 + n
};

// One DMA level: its six registers in register order and the constants Scu::Reset sets.
//
//   offset (+0x20 x level)  register  bits
//   0x00  DxR   read address of a direct transfer
//   0x04  DxW   write address; the table address of an indirect transfer
//   0x08  DxC   byte count (20 bits on level 0, 12 bits on levels 1 and 2; 0 is the maximum)
//   0x0C  DxAD  bits 0-2 write-address step, bit 8 read-address step
//   0x10  DxEN  bit 8 level enabled, bit 0 start bit (start factor 7)
//   0x14  DxMD  bits 0-2 start factor, bit 8 keep the advanced write address,
//               bit 16 keep the advanced read address, bit 24 indirect mode
struct ScuDmaLevel {
    uint32_t readAddress = 0;
    uint32_t writeAddress = 0;
    uint32_t count = 0;
    uint32_t addSetting = 0;
    uint32_t enable = 0;
    uint32_t mode = 0;

    uint32_t endSource = 0;   // 11, 10, 9 for levels 0, 1, 2
    uint32_t statusBit = 0;   // DSTA bit cleared at the end with the bit below it: 13, 9, 5
    uint32_t levelNumber = 0;

    // Where a transfer held past the frame's bound stands: the addresses and bytes left of
    // the copy (of the table entry being copied in indirect mode) and, in indirect mode, the
    // next entry's address and the table's bytes left.
    struct Progress {
        bool isHeld = false;
        bool isIndirect = false;
        bool startedByFactor = false;
        bool isLastEntry = false;
        uint32_t readAddress = 0, writeAddress = 0, bytesLeft = 0;
        uint32_t tableAddress = 0, entryAddress = 0, entry = 0, tableBytesLeft = 0;
    } progress;

    // Set from the start of a transfer, while it is held, to the end of its end-interrupt
    // delivery. A busy level is never started again, so a level whose start condition still
    // holds is not restarted from inside its own end delivery or while it waits, and a
    // transfer that writes its own enable register does not nest.
    bool isBusy = false;
};

// The DSP's own state (its four SCU ports PPAF, PPD, PDA, PDD live in Scu).
struct ScuDsp {
    uint8_t pcMirror = 0;  // address of the next instruction while one executes
    uint8_t TOP = 0;       // loop top
    uint16_t LOP = 0;      // loop counter
    uint8_t CT[4] = {};    // word index (6 bits) into data RAM banks 0-3
    uint32_t dataRam[4][64] = {};
    uint32_t RX = 0, RY = 0;
    uint32_t cachedRX = 0, cachedRY = 0;  // RX and RY as of the last product
    uint32_t mulLow = 0, mulHigh = 0;     // the signed 64-bit product RX x RY
    uint32_t aluLow = 0, aluHigh = 0;
    uint16_t PH = 0;
    uint32_t PL = 0;
    uint16_t ACH = 0;
    uint32_t ACL = 0;
    uint32_t RA0 = 0, WA0 = 0;  // DMA addresses in units of 4 bytes
    uint32_t programRam[256] = {};
    uint32_t currentInstruction = 0;
    bool ctIncrement[4] = {};  // CTn advances once at the end of an instruction that used MCn
    uint8_t singleStep = 0, stepWait = 0;  // a single-step mode nothing switches on
};

// The system control unit: interrupt controller, three DMA levels, timer registers and DSP,
// at 0x05FE0000. Register offsets hold whole 32-bit registers whatever the access size; an
// offset that starts no register is ignored on write and reads 0.
//
//   offset          reset  name
//   0x00-0x54       kept   DMA level registers (see ScuDmaLevel)
//   0x60  DSTP      0      DMA force stop (stored, no effect)
//   0x7C  DSTA      0      DMA status
//   0x80  PPAF      0      DSP program control: bits 0-7 PC, 15 program-RAM write enable,
//                          16 EX running, 18 E end with interrupt, 19 V, 20 C, 21 Z, 22 S, 23 T0
//   0x84  PPD       0      DSP program RAM data port
//   0x88  PDA       0      DSP data RAM address port: bits 7-6 bank, bits 5-0 word
//   0x8C  PDD       0      DSP data RAM data port
//   0x90  T0C       0      Timer 0 compare (10 bits)
//   0x94  T1S       0      Timer 1 set data
//   0x98  T1MD      0      Timer 1 mode: bit 8 enable, bit 0 fire only on the Timer 0 line
//   0xA0  IMS       0xBFFF interrupt mask, bit n masks source n
//   0xA4  IST       0      interrupt status (read only; 0xA7 reads its low byte)
//   0xA8  AIACK     0      A-bus interrupt acknowledge (reads 0 outside a write)
//   0xB0  ASR0, 0xB4 ASR1, 0xB8 AREF, 0xC4 RSEL, 0xC8 VER: plain storage, reset 0
class Scu {
public:
    static constexpr uint32_t kDspProgramCounter = 0xFF;
    static constexpr uint32_t kDspProgramWrite = 1u << 15;
    static constexpr uint32_t kDspExecuting = 1u << 16;
    static constexpr uint32_t kDspEndInterrupt = 1u << 18;
    static constexpr uint32_t kDspFlagV = 1u << 19;
    static constexpr uint32_t kDspFlagC = 1u << 20;
    static constexpr uint32_t kDspFlagZ = 1u << 21;
    static constexpr uint32_t kDspFlagS = 1u << 22;
    static constexpr uint32_t kDspFlagT0 = 1u << 23;

    // Upper bounds on the work one register write can cause, over the frames it takes (a
    // runaway DSP program or a DMA table without an end must end some time).
    static constexpr uint32_t kDspStepBudget = 1u << 20;         // instructions plus DMA words
    static constexpr uint32_t kIndirectDmaMaximumEntries = 4096;
    static constexpr uint32_t kIndirectDmaMaximumBytes = 16u << 20;
    // The work of one frame, however often a program restarts it (a DSP program restarted
    // by PPAF writes, a DMA level restarted from its end interrupt), in the chips' own terms
    // with a small margin over what they do in a frame (FrameBound, renewed by the frame
    // loop). The DSP runs one step a cycle at 14.3 MHz, some 238,600 steps a frame: past
    // kDspFrameSteps a running program stays running (PPAF's EX set) and goes on at the frame
    // change. The DMA moves a long over its 16-bit buses at 14.3 MHz, read as two halves and
    // written as two words, four cycles at the least, some 238,600 bytes a frame: past
    // kDmaFrameBytes (256 KiB, a tenth over) a transfer stays in progress (DSTA's bits set,
    // no end) and goes on at the frame change until every byte has moved, then ends as usual.
    // The entries an indirect transfer reads count 12 bytes each.
    static constexpr uint32_t kDspFrameSteps = 1u << 18;
    static constexpr uint32_t kDmaFrameBytes = 1u << 18;

    Scu(ScuHost& host, SystemBus* bus);
    virtual ~Scu();

    Scu(const Scu&) = delete;
    Scu& operator=(const Scu&) = delete;

    // Registers to their reset values; the DMA level registers, the DSP's program RAM and its
    // registers are kept. Called at construction and after every clock change.
    void Reset();
    // Its frame bounds, for the frame loop to renew: the DSP's steps, then the DMA's bytes.
    void ListFrameBounds(FrameBounds& list);

    void WriteRegister(Sh2Processor* cpu, uint32_t offset, uint32_t value, int size);
    uint32_t ReadRegister(Sh2Processor* cpu, uint32_t offset, int size);
    // The bus entry points: the accesses of busCpu.
    uint32_t Read(uint32_t offset, int size) { return ReadRegister(busCpu, offset, size); }
    void Write(uint32_t offset, uint32_t value, int size) { WriteRegister(busCpu, offset, value, size); }

    // Raises source n (0-31): delivered to the master at once unless masked (IMS) or, from
    // source 17 up, held until the next AIACK write.
    void RequestInterrupt(int source);
    // Sets a request's status bit, all that a request does while IMS masks it (below source
    // 17). Only this thread clears status bits (the CD thread only sets them), so a bit found set
    // stays set: the locked read-modify-write, which stalls the host's pipeline, is left out
    // while the bit still waits.
    void MarkRequest(int source) {
        const uint32_t bit = 1u << (source & 31);
        if (!(IST.load(std::memory_order_relaxed) & bit)) IST.fetch_or(bit);
    }
    void RequestSmpcInterrupt() { RequestInterrupt(kScuSmpc); }
    // RequestInterrupt(Source) as a receiver of a chip's Signal<> line, wired at power-on:
    //   vdp1->drawEnded.Connect<&Scu::RaiseInterrupt<kScuSpriteEnd>>(*scu);
    template <int Source>
    void RaiseInterrupt() { RequestInterrupt(Source); }
    void ClearInterruptStatus(int source);
    // ORs status bits into IST without delivering them (the CD block, from any thread).
    void SetInterruptStatusBits(uint32_t bits);
    uint32_t InterruptStatus() const { return IST.load(); }

    // DMA.
    void CheckDmaStart(ScuDmaLevel& level);
    void RunDirectDma(ScuDmaLevel& level, bool startedByFactor);
    void RunIndirectDma(ScuDmaLevel& level, bool startedByFactor);
    bool IsDmaHeld(const ScuDmaLevel& level) const { return level.progress.isHeld; }
    // Called by the frame loop after every master block while level2StartDelay is not -1.
    void TickLevel2Delay();

    // DSP.
    void ExecuteDspInstruction(uint32_t instruction);

    // Long accesses of the system bus, for the DSP's DMA.
    uint32_t BusReadLong(uint32_t address);
    void BusWriteLong(uint32_t address, uint32_t value);

    ScuDmaLevel dma[3];
    uint32_t DSTP = 0;
    uint32_t DSTA = 0;
    uint32_t PPAF = 0;
    uint32_t PPD = 0;
    uint32_t PDA = 0;
    uint32_t PDD = 0;
    uint32_t T0C = 0;
    uint32_t T1S = 0;
    uint32_t T1MD = 0;
    uint32_t IMS = 0;
    uint32_t AIACK = 0;
    uint32_t ASR0 = 0;
    uint32_t ASR1 = 0;
    uint32_t AREF = 0;
    uint32_t RSEL = 0;
    uint32_t VER = 0;
    int32_t level2StartDelay = -1;  // master blocks until level 2 is examined; -1 when idle
    ScuDsp dsp;
    bool logEnabled = false;
    // The CPU that the trace texts of bus accesses name: the master, set at power-on.
    Sh2Processor* busCpu = nullptr;

private:
    // The delivery steps shared by a request and the IMS and AIACK re-deliveries: the DMA
    // start checks, the request on the master, the status bit cleared.
    void DeliverInterrupt(int source);
    // Delivers the pending unmasked sources first..last in ascending order; when
    // includesEverySource is false, only the source first.
    void RedeliverPending(int first, int last, bool includesEverySource);

    uint32_t BusRead(uint32_t address, int size);
    void BusWrite(uint32_t address, uint32_t value, int size);
    // Copies up to count bytes as the frame's bound allows (longs as two word writes, then
    // the remaining single bytes) and returns the bytes copied: all but whole longs while
    // the bound is short, so a transfer held partway splits into longs and bytes as one
    // made at once.
    uint32_t CopyByUnits(uint32_t& readAddress, uint32_t& writeAddress, uint32_t count,
                         uint32_t addSetting);
    // The transfer goes on as far as the frame's bound allows; true when it has ended.
    bool ContinueDirectDma(ScuDmaLevel& level);
    bool ContinueIndirectDma(ScuDmaLevel& level);
    // The transfer waits for the next frame change, in progress.
    void HoldDma(ScuDmaLevel& level);
    void FinishDma(ScuDmaLevel& level);
    // The frame change: held transfers go on in level order.
    void ResumeHeldDma();

    void WriteDspControl(uint32_t value);
    void WriteDspProgramPort(uint32_t value);
    void WriteDspDataPort(uint32_t value);
    uint32_t ReadDspDataPort();
    // Runs while EX is set; a start gets the program's step bound afresh, the frame change
    // goes on with a program the frame's steps stopped.
    void RunDsp(bool isStart);
    void ResumeDsp() { RunDsp(false); }
    void ExecuteDspDelaySlot(uint8_t address, uint8_t pcMirror);
    void ExecuteDspOperation(uint32_t instruction);
    void ExecuteDspAlu(uint32_t operation);
    void ExecuteDspMoveImmediate(uint32_t instruction);
    void ExecuteDspJump(uint32_t instruction);
    void ExecuteDspLoop(uint32_t instruction);
    void ExecuteDspDma(uint32_t instruction);
    uint32_t ReadDspOperand(uint32_t code);
    uint32_t ReadDspD1Source(uint32_t code);
    void WriteDspDestination(uint32_t code, uint32_t value, bool isImmediateMove);
    void SetDspProgramCounter(uint32_t address);
    void SetDspFlags(uint32_t mask, uint32_t flags);

    void TraceAccess(const char* direction, Sh2Processor* cpu, uint32_t offset, int size,
                     const uint32_t* value);

    ScuHost& host;
    SystemBus* bus;
    std::atomic<uint32_t> IST{0};  // changed only by fetch_or and fetch_and (the CD thread ORs)
    bool isDspRunning = false;
    bool isInDspDelaySlot = false;
    uint32_t dspStepsLeft = 0;

public:
    FrameBound dspSteps{"SCU DSP steps", kDspFrameSteps};
    FrameBound dmaBytes{"SCU DMA bytes", kDmaFrameBytes};
};
