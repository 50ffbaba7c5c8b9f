/*
 * Carries out accesses to the SCU's registers and passes interrupt requests on to the master CPU.
 * An access goes either to one of three DMA levels or to a single register, and a write may also
 * start a transfer, drive the DSP or release waiting interrupts. A request is marked first and
 * delivered only if neither the mask nor the A-Bus acknowledge holds it back; a later write to
 * either register looks through IST again. Delivery goes through the host and also examines the
 * enabled DMA levels, so interrupts and transfers are tied together.
 */
#include "machine/scu/scu.h"

#include "bus/trace.h"
#include "sh2/sh2_processor.h"

#include <cstdio>

// Indexed directly by source number, so a row's position must equal its first field. The other
// fields are the vector, the level passed to the master and the trace name: source 13 gives vector
// 0x4D at level 2.
const ScuInterruptSource ScuInterruptSources[32] = {
    {0, 0x40, 15, "V-Blank-In"},
    {1, 0x41, 14, "V-Blank-Out"},
    {2, 0x42, 13, "H-Blank-In"},
    {3, 0x43, 12, "Timer0"},
    {4, 0x44, 11, "Timer1"},
    {5, 0x45, 10, "DSP-End"},
    {6, 0x46, 9, "Sound-Request"},
    {7, 0x47, 8, "SMPC"},
    {8, 0x48, 8, "PAD"},
    {9, 0x49, 6, "DMA-LEVEL2End"},
    {10, 0x4A, 6, "DMA-LEVEL1End"},
    {11, 0x4B, 5, "DMA-LEVEL0End"},
    {12, 0x4C, 3, "DMA-Iligal"},
    {13, 0x4D, 2, "SpriteEnd"},
    {14, 0x4E, 0, "???"},
    {15, 0x4F, 0, "???"},
    {16, 0x50, 7, "A-Bus 1(CDDV_CMOK)"},
    {17, 0x51, 7, "A-Bus 2(CDDV_DRDY)"},
    {18, 0x52, 7, "A-Bus 3(CDDV_CSCT)"},
    {19, 0x53, 7, "A-Bus 4(CDDV_BFUL)"},
    {20, 0x54, 4, "A-Bus 5(CDDV_PEND)"},
    {21, 0x55, 4, "A-Bus 6(CDDV_DCHG)"},
    {22, 0x56, 4, "A-Bus 7(CDDV_ESEL)"},
    {23, 0x57, 4, "A-Bus 8(CDDV_EHST)"},
    {24, 0x58, 1, "A-Bus 9(CDDV_ECPY)"},
    {25, 0x59, 1, "A-Bus 10(CDDV_EFLS)"},
    {26, 0x5A, 1, "A-Bus 11(CDDV_SCDQ)"},
    {27, 0x5B, 1, "A-Bus 12"},
    {28, 0x5C, 1, "A-Bus 13"},
    {29, 0x5D, 1, "A-Bus 14"},
    {30, 0x5E, 1, "A-Bus 15"},
    {31, 0x5F, 1, "A-Bus 16"},
};

namespace {

constexpr uint32_t kDmaRegisterEnd = 0x60;
constexpr uint32_t kDmaLevelStride = 0x20;
constexpr uint32_t kDmaEnableRegister = 4;  // DxEN, by register index within a level
constexpr uint32_t kDmaLevelEnabled = 1u << 8;
constexpr uint32_t kLastMaskedBySourceWrite = 15;  // IMS writes re-deliver sources 0-15

// The trace names of the registers outside the DMA levels.
struct RegisterName {
    uint32_t offset;
    const char* name;
};
constexpr RegisterName kRegisterNames[] = {
    {0x60, "DMAForceStop"},     {0x7C, "DMAStatusReg"},        {0x80, "PPAF"},
    {0x84, "DspProgRamDataPort"}, {0x88, "RamDataAdressPort"}, {0x8C, "DataRamDataPort"},
    {0x90, "TimerZeroComp"},    {0x94, "TimerOneSet"},         {0x98, "TimerOneMode"},
    {0xA0, "InterruptMask"},    {0xA4, "InterruptSatus"},      {0xA7, "InterruptSatus"},
    {0xA8, "ABusInterrupt"},    {0xB0, "ABusSet0"},            {0xB4, "ABusSet1"},
    {0xB8, "ABusRefresh"},      {0xC4, "SDRAMSelect"},         {0xC8, "SCUVer"},
};
constexpr const char* kDmaRegisterNames[6] = {"ReadAddress", "WriteAddress",
                                              "TransferByteNumber", "AddVale",
                                              "DmaEnable", "DmaMode"};

// The DMA level and register index of an offset, or false when it starts no DMA register.
bool DecodeDmaOffset(uint32_t offset, uint32_t& level, uint32_t& index) {
    // Offset 0x30 gives level 1 and index 4, its enable register. Offset 0x38 gives index 6, which
    // no level has, so the outputs count only when the result is true.
    if (offset >= kDmaRegisterEnd || offset % 4 != 0) return false;
    level = offset / kDmaLevelStride;
    index = offset % kDmaLevelStride / 4;
    return index < 6;
}

// The order must match kDmaRegisterNames. The default case stands for index 5, as DecodeDmaOffset
// lets no higher index through.
uint32_t& DmaRegister(ScuDmaLevel& level, uint32_t index) {
    switch (index) {
        case 0: return level.readAddress;
        case 1: return level.writeAddress;
        case 2: return level.count;
        case 3: return level.addSetting;
        case 4: return level.enable;
        default: return level.mode;
    }
}

// The program counter named in trace texts.
uint32_t TracedProgramCounter(const Sh2Processor* cpu) { return cpu ? cpu->PC : 0; }

// Sizes are codes, not byte counts: 0 is a byte, 1 a word and the rest a long.
char SizeLetter(int size) { return size == 0 ? 'B' : size == 1 ? 'W' : 'L'; }

}  // namespace

Scu::Scu(ScuHost& host, SystemBus* bus) : host(host), bus(bus) {
    // Connected once here, since Reset only drops held work and leaves these two lines alone.
    dspSteps.resume.Connect<&Scu::ResumeDsp>(*this);
    dmaBytes.resume.Connect<&Scu::ResumeHeldDma>(*this);
    Reset();
}

Scu::~Scu() = default;

void Scu::ListFrameBounds(FrameBounds& list) {
    list.Add(dspSteps);
    list.Add(dmaBytes);
}

// Runs at construction and again when a clock change resets the SCU. The levels' own address,
// count and enable registers are not written here.
void Scu::Reset() {
    static constexpr uint32_t kEndSources[3] = {kScuDmaLevel0End, kScuDmaLevel1End,
                                                kScuDmaLevel2End};
    static constexpr uint32_t kStatusBits[3] = {13, 9, 5};
    for (uint32_t n = 0; n < 3; ++n) {
        dma[n].endSource = kEndSources[n];
        dma[n].statusBit = kStatusBits[n];
        dma[n].levelNumber = n;
    }
    DSTP = 0;
    DSTA = 0;
    PPAF = 0;
    PPD = 0;
    PDA = 0;
    PDD = 0;
    T0C = 0;
    T1S = 0;
    T1MD = 0;
    // Masks sources 0-13 and 15. The bits from 16 up are clear, so after a reset sources 17-31 are
    // held back by AIACK being 0, not by this mask.
    IMS = 0xBFFF;
    IST.store(0);
    AIACK = 0;
    ASR0 = 0;
    ASR1 = 0;
    AREF = 0;
    RSEL = 0;
    VER = 0;
    level2StartDelay = -1;
    // A clock change stops a transfer or program waiting for the next frame.
    for (ScuDmaLevel& level : dma) {
        level.progress = {};
        level.isBusy = false;
    }
    // The held work belonged to the progress cleared above, so it must go as well, or a resume
    // would act on a transfer that has ended.
    dmaBytes.DropHeld();
    dspSteps.DropHeld();
    for (auto& bank : dsp.dataRam)
        for (uint32_t& word : bank) word = 0;
    dsp.cachedRX = 0x00FFFFFF;
    dsp.cachedRY = 0x00FFFFFF;
}

// The offset wraps every 128 KiB. The size serves the traces only: a register takes the value as
// it is passed.
void Scu::WriteRegister(Sh2Processor* cpu, uint32_t offset, uint32_t value, int size) {
    offset &= 0x1FFFF;
    if (size == 1) Trace("SCU : write WORD at %05X (%X)", offset, value);
    TraceAccess("Write", cpu, offset, size, &value);

    uint32_t levelNumber, index;
    if (DecodeDmaOffset(offset, levelNumber, index)) {
        ScuDmaLevel& level = dma[levelNumber];
        // Stored before the start check, so that the check sees the new enable value. Writes to a
        // level's other registers start nothing.
        DmaRegister(level, index) = value;
        if (index == kDmaEnableRegister && (value & kDmaLevelEnabled)) {
            // Level 2 is never examined at once, only after its start delay.
            if (levelNumber == 2) level2StartDelay = 3;
            else CheckDmaStart(level);
        }
        return;
    }
    switch (offset) {
        case 0x60: DSTP = value; break;
        case 0x7C: DSTA = value; break;
        case 0x80: WriteDspControl(value); break;
        case 0x84: WriteDspProgramPort(value); break;
        case 0x88: PDA = value; break;
        case 0x8C: WriteDspDataPort(value); break;
        case 0x90: T0C = value & 0x3FF; break;
        case 0x94: T1S = value; break;
        case 0x98: T1MD = value; break;
        case 0xA0:
            // The new mask must be in place before the pending sources are looked through. With
            // IST 0x0005, changing IMS from 0xBFFF to 0xBFFE delivers source 0 and leaves source 2
            // waiting.
            IMS = value;
            RedeliverPending(0, kLastMaskedBySourceWrite, true);
            break;
        case 0xA8:
            AIACK = value;
            // A zero write acknowledges source 16 only.
            RedeliverPending(kScuABusFirst, 31, value != 0);
            // The acknowledge lasts only for this write: later requests from source 17 up wait
            // again, and a read finds 0.
            AIACK = 0;
            break;
        case 0xB0: ASR0 = value; break;
        case 0xB4: ASR1 = value; break;
        case 0xB8:
            AREF = value;
            Trace("SCU : Write access ABusRefresh\t%5X.%c (%X)\r\n", offset, SizeLetter(size),
                  value);
            break;
        case 0xC4: RSEL = value; break;
        case 0xC8: VER = value; break;
        default: break;  // IST (0xA4, 0xA7) is read only; other offsets hold no register
    }
}

uint32_t Scu::ReadRegister(Sh2Processor* cpu, uint32_t offset, int size) {
    offset &= 0x1FFFF;
    TraceAccess("Read", cpu, offset, size, nullptr);

    uint32_t levelNumber, index;
    if (DecodeDmaOffset(offset, levelNumber, index)) return DmaRegister(dma[levelNumber], index);
    switch (offset) {
        case 0x60: return DSTP;
        case 0x7C: return DSTA;
        case 0x80: return PPAF;
        case 0x84: return PPD;
        case 0x88: return PDA;
        case 0x8C: return ReadDspDataPort();
        case 0x90: return T0C;
        case 0x94: return T1S;
        case 0x98: return T1MD;
        case 0xA0: return IMS;
        case 0xA4: return IST.load();
        case 0xA7: return IST.load() & 0xFF;
        case 0xA8: return AIACK;
        case 0xB0: return ASR0;
        case 0xB4: return ASR1;
        case 0xB8: return AREF;
        case 0xC4: return RSEL;
        case 0xC8: return VER;
        default: return 0;
    }
}

void Scu::RequestInterrupt(int source) {
    // Keeps both the shift and the table index within 0-31.
    source &= 31;
    const uint32_t bit = 1u << source;
    // Marked before the checks below, so that a request held back by them can be found by a later
    // redelivery.
    MarkRequest(source);
    // From source 17 up, a request waits for the next acknowledge write.
    if (AIACK == 0 && source > kScuABusFirst) return;
    if (IMS & bit) return;
    DeliverInterrupt(source);
}

// The change is one atomic step, so a bit that another thread sets at the same moment is not lost.
void Scu::ClearInterruptStatus(int source) { IST.fetch_and(~(1u << (source & 31))); }

// Sets the bits without delivering anything; they wait until a mask or acknowledge write reaches
// their source.
void Scu::SetInterruptStatusBits(uint32_t bits) { IST.fetch_or(bits); }

void Scu::DeliverInterrupt(int source) {
    // Each delivered interrupt gives enabled DMA levels a chance to start, while a masked request
    // never gets this far. Levels 0 and 1 are checked at once; level 2 only has its delay set
    // again.
    if (dma[0].enable & kDmaLevelEnabled) CheckDmaStart(dma[0]);
    if (dma[1].enable & kDmaLevelEnabled) CheckDmaStart(dma[1]);
    if (dma[2].enable & kDmaLevelEnabled) level2StartDelay = 3;
    const ScuInterruptSource& entry = ScuInterruptSources[source];
    host.RequestMasterInterrupt(uint8_t(entry.vector), entry.level);
    // Cleared once the master has been asked, or the next redelivery would raise the same request
    // twice.
    IST.fetch_and(~(1u << source));
    if (logEnabled) Trace("SCU : Interrupt Request '%s' \r\n", entry.name);
}

// Goes by source number, not by interrupt level. Without includesEverySource only the first source
// is considered. IST and IMS are read afresh for each source, so changes made during a delivery
// count for the sources after it.
void Scu::RedeliverPending(int first, int last, bool includesEverySource) {
    for (int source = first; source <= last; ++source) {
        const uint32_t bit = 1u << source;
        if (!includesEverySource && source != first) break;
        if ((IST.load() & bit) && !(IMS & bit)) DeliverInterrupt(source);
    }
}

// A null value marks a read, which is traced without one.
void Scu::TraceAccess(const char* direction, Sh2Processor* cpu, uint32_t offset, int size,
                      const uint32_t* value) {
    if (!logEnabled) return;
    const uint32_t pc = TracedProgramCounter(cpu);
    char dmaName[40];
    const char* name = nullptr;
    uint32_t levelNumber, index;
    if (DecodeDmaOffset(offset, levelNumber, index)) {
        std::snprintf(dmaName, sizeof dmaName, "DMA%u %s", levelNumber, kDmaRegisterNames[index]);
        name = dmaName;
    }
    // The table starts at 0x60, where the DMA registers end, so this search cannot replace a DMA
    // name found above.
    for (const RegisterName& entry : kRegisterNames)
        if (entry.offset == offset) name = entry.name;
    if (value && name)
        Trace("SCU : %s access %s\t%5X.%c (%X) (PC=%8X)\r\n", direction, name, offset,
              SizeLetter(size), *value, pc);
    else if (value)
        Trace("SCU : %s access Unknown %5X.%c (%X) (PC=%8X)\r\n", direction, offset,
              SizeLetter(size), *value, pc);
    else if (name)
        Trace("SCU : %s access %s\t%5X.%c (PC=%8X)\r\n", direction, name, offset,
              SizeLetter(size), pc);
    else
        Trace("SCU : %s access Unknown %5X.%c (PC=%8X)\r\n", direction, offset, SizeLetter(size),
              pc);
}
