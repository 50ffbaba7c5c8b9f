#include "machine/scu/scu.h"

#include <algorithm>
#include <iterator>
#include <optional>

// The SCU DSP. An instruction word is one of:
//   bits 31-30 00  operation: ALU op (29-26), X-bus (25-20), Y-bus (19-14), D1-bus (13-0)
//   bits 31-30 10  MVI: destination (29-26), conditional (25), condition (24-19), immediate
//   bits 31-28 1100 DMA, 1101 JMP, 1110 BTM (27 clear) / LPS (27 set),
//              1111 END (27 clear) / ENDI (27 set)
// A program runs inside the PPAF write that starts it, as far as the frame's steps allow; the
// rest runs at the frame change.

namespace {

constexpr uint32_t kFlagMaskSZC = Scu::kDspFlagS | Scu::kDspFlagZ | Scu::kDspFlagC;
constexpr uint32_t kFlagMaskSZCV = kFlagMaskSZC | Scu::kDspFlagV;

constexpr uint32_t kDmaHold = 1u << 14;
constexpr uint32_t kDmaCountFromRegister = 1u << 13;
constexpr uint32_t kDmaToBus = 1u << 12;
constexpr uint32_t kDmaBit11 = 1u << 11;
constexpr uint32_t kDmaProgramRam = 1u << 10;

// WA0 step in words of the immediate-count DMA forms, by the add setting (bits 17-15).
constexpr uint32_t kDmaWriteSteps[8] = {0, 1, 1, 2, 4, 8, 16, 32};

constexpr uint32_t SignExtend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return (value ^ sign) - sign;
}

constexpr uint32_t Bit(uint32_t value, int bit) { return (value >> bit) & 1; }

// A 32-bit value into a 48-bit register pair, its sign copied into the high half.
void LoadSignExtended(uint16_t& high, uint32_t& low, uint32_t value) {
    low = value;
    high = (value >> 31) ? 0xFFFF : 0;
}

bool IsJump(uint32_t instruction) { return (instruction >> 28) == 0xD; }

// A condition code (6 bits) tested against the PPAF flags: bit 5 asks for a set flag, the low
// bits select Z (1), S (2), Z or S (3), C (4) or T0 (8). Any other code names no condition.
std::optional<bool> ConditionHolds(uint32_t code, uint32_t ppaf) {
    uint32_t tested;
    switch (code & 0x1F) {
        case 0x01: tested = Scu::kDspFlagZ; break;
        case 0x02: tested = Scu::kDspFlagS; break;
        case 0x03: tested = Scu::kDspFlagZ | Scu::kDspFlagS; break;
        case 0x04: tested = Scu::kDspFlagC; break;
        case 0x08: tested = Scu::kDspFlagT0; break;
        default: return std::nullopt;
    }
    const bool isAnySet = ppaf & tested;
    return (code & 0x20) ? isAnySet : !isAnySet;
}

}  // namespace

void Scu::WriteDspControl(uint32_t value) {
    // Exactly 0x10000 resumes at the current program counter with the other bits kept.
    if (value == kDspExecuting) PPAF |= kDspExecuting;
    else PPAF = value;
    // A write made by the running program's own DMA only changes PPAF; the loop below sees it.
    if (!isDspRunning) RunDsp(true);
}

void Scu::RunDsp(bool isStart) {
    isDspRunning = true;
    if (isStart) dspStepsLeft = kDspStepBudget;
    while (PPAF & kDspExecuting) {
        if (dspStepsLeft == 0) {
            // A program that never ends is stopped as END would, without its interrupt.
            PPAF &= ~kDspExecuting;
            break;
        }
        // Past the frame's steps the program keeps running, and goes on at the frame change.
        if (!dspSteps.TrySpend(1)) {
            dspSteps.Hold();
            break;
        }
        --dspStepsLeft;
        const uint8_t address = uint8_t(PPAF & kDspProgramCounter);
        const uint32_t instruction = dsp.programRam[address];
        PPAF += 1;  // past 255 this carries into bit 8
        dsp.pcMirror = uint8_t(address + 1);
        ExecuteDspInstruction(instruction);
        if (PPAF & kDspEndInterrupt) {
            RequestInterrupt(kScuDspEnd);
            PPAF &= ~kDspEndInterrupt;
        }
    }
    isDspRunning = false;
}

void Scu::WriteDspProgramPort(uint32_t value) {
    PPD = value;
    if (!(PPAF & kDspProgramWrite)) return;
    dsp.programRam[PPAF & kDspProgramCounter] = value;
    PPAF = (PPAF & ~kDspProgramCounter) | ((PPAF + 1) & kDspProgramCounter);
}

void Scu::WriteDspDataPort(uint32_t value) {
    PDD = value;
    dsp.dataRam[(PDA >> 6) & 3][PDA & 0x3F] = value;
    PDA += 1;
}

uint32_t Scu::ReadDspDataPort() {
    PDD = dsp.dataRam[(PDA >> 6) & 3][PDA & 0x3F];
    PDA += 1;
    return PDD;
}

void Scu::ExecuteDspInstruction(uint32_t instruction) {
    dsp.currentInstruction = instruction;
    for (bool& isPending : dsp.ctIncrement) isPending = false;

    switch (instruction >> 30) {
        case 0: ExecuteDspOperation(instruction); break;
        case 2: ExecuteDspMoveImmediate(instruction); break;
        case 3:
            switch ((instruction >> 28) & 3) {
                case 0: ExecuteDspDma(instruction); break;
                case 1: ExecuteDspJump(instruction); break;
                case 2: ExecuteDspLoop(instruction); break;
                default:
                    PPAF &= ~kDspExecuting;
                    if (Bit(instruction, 27)) PPAF |= kDspEndInterrupt;  // ENDI
                    break;
            }
            break;
        default: break;
    }

    // The product follows RX and RY, recomputed only when one of them changed.
    if (dsp.RX != dsp.cachedRX || dsp.RY != dsp.cachedRY) {
        const int64_t product = int64_t(int32_t(dsp.RX)) * int64_t(int32_t(dsp.RY));
        dsp.mulLow = uint32_t(product);
        dsp.mulHigh = uint32_t(uint64_t(product) >> 32);
        dsp.cachedRX = dsp.RX;
        dsp.cachedRY = dsp.RY;
    }
    for (int n = 0; n < 4; ++n) {
        if (!dsp.ctIncrement[n]) continue;
        dsp.ctIncrement[n] = false;
        dsp.CT[n] = uint8_t((dsp.CT[n] + 1) & 0x3F);
    }
}

void Scu::ExecuteDspOperation(uint32_t instruction) {
    ExecuteDspAlu((instruction >> 26) & 0xF);

    // X-bus: MOV [s],X before the P move.
    const uint32_t xSource = (instruction >> 20) & 7;
    if (Bit(instruction, 25)) dsp.RX = ReadDspOperand(xSource);
    switch ((instruction >> 23) & 3) {
        case 2:  // MOV MUL,P: the product as of the end of the previous instruction
            dsp.PH = uint16_t(dsp.mulHigh);
            dsp.PL = dsp.mulLow;
            break;
        case 3: LoadSignExtended(dsp.PH, dsp.PL, ReadDspOperand(xSource)); break;
        default: break;
    }

    // Y-bus: MOV [s],Y before the A operation.
    const uint32_t ySource = (instruction >> 14) & 7;
    if (Bit(instruction, 19)) dsp.RY = ReadDspOperand(ySource);
    switch ((instruction >> 17) & 3) {
        case 1:  // CLR A
            dsp.ACH = 0;
            dsp.ACL = 0;
            break;
        case 2:  // MOV ALU,A: this instruction's ALU result
            dsp.ACH = uint16_t(dsp.aluHigh);
            dsp.ACL = dsp.aluLow;
            break;
        case 3: LoadSignExtended(dsp.ACH, dsp.ACL, ReadDspOperand(ySource)); break;
        default: break;
    }

    // D1-bus.
    const uint32_t destination = (instruction >> 8) & 0xF;
    switch ((instruction >> 12) & 3) {
        case 1: WriteDspDestination(destination, SignExtend(instruction, 8), false); break;
        case 3: WriteDspDestination(destination, ReadDspD1Source(instruction & 0xF), false); break;
        default: break;
    }
}

void Scu::ExecuteDspAlu(uint32_t operation) {
    const uint32_t acl = dsp.ACL;
    const uint32_t pl = dsp.PL;
    const uint32_t achExtended = uint32_t(int32_t(int16_t(dsp.ACH)));
    const uint32_t phExtended = uint32_t(int32_t(int16_t(dsp.PH)));
    auto signAndZero = [](uint32_t result, bool isZero) {
        return (Bit(result, 31) ? kDspFlagS : 0) | (isZero ? kDspFlagZ : 0);
    };
    auto logic = [&](uint32_t result) {
        dsp.aluLow = result;
        SetDspFlags(kFlagMaskSZC, signAndZero(result, result == 0 && dsp.aluHigh == 0));
    };
    // The shifts and rotates: the result in the ALU, aluHigh 0, C from the bit shifted out.
    auto shift = [&](uint32_t result, bool carry, bool writesAccumulator, uint32_t signSource) {
        dsp.aluLow = result;
        dsp.aluHigh = 0;
        if (writesAccumulator) dsp.ACL = result;
        SetDspFlags(kFlagMaskSZC, (Bit(signSource, 31) ? kDspFlagS : 0) |
                                      (result == 0 ? kDspFlagZ : 0) | (carry ? kDspFlagC : 0));
    };

    switch (operation) {
        case 0:  // NOP
            dsp.aluLow = acl;
            dsp.aluHigh = achExtended;
            break;
        case 1: logic(acl & pl); break;  // AND
        case 2: logic(acl | pl); break;  // OR
        case 3: logic(acl ^ pl); break;  // XOR
        case 4: {  // ADD
            const uint64_t sum = uint64_t(acl) + pl;
            const bool carry = sum >> 32;
            dsp.aluLow = uint32_t(sum);
            dsp.aluHigh = 0;
            SetDspFlags(kFlagMaskSZCV, signAndZero(dsp.aluLow, dsp.aluLow == 0 && !carry) |
                                           (carry ? kDspFlagC : 0));
            break;
        }
        case 5: {  // SUB
            dsp.aluLow = acl - pl;
            dsp.aluHigh = 0;
            SetDspFlags(kFlagMaskSZCV, signAndZero(dsp.aluLow, dsp.aluLow == 0) |
                                           (dsp.aluLow > acl ? kDspFlagC : 0));
            break;
        }
        case 6: {  // AD2: the 48-bit A plus P
            const uint64_t lowSum = uint64_t(acl) + pl;
            const uint32_t highSum = achExtended + phExtended;
            dsp.aluLow = uint32_t(lowSum);
            dsp.aluHigh = highSum + uint32_t(lowSum >> 32);
            const int64_t a = int64_t((uint64_t(achExtended) << 32) | acl);
            const int64_t result = int64_t((uint64_t(dsp.aluHigh) << 32) | dsp.aluLow);
            SetDspFlags(kFlagMaskSZCV, (Bit(highSum, 15) ? kDspFlagS : 0) |
                                           (dsp.aluLow == 0 && dsp.aluHigh == 0 ? kDspFlagZ : 0) |
                                           (a > result ? kDspFlagC : 0));
            break;
        }
        case 8: {  // SR: arithmetic, bit 31 kept
            const uint32_t result = (acl >> 1) | (acl & 0x80000000);
            shift(result, acl & 1, true, acl);
            break;
        }
        case 9: {  // RR
            const uint32_t result = (acl >> 1) | (acl << 31);
            shift(result, acl & 1, true, result);
            break;
        }
        case 10: {  // SL: the accumulator keeps its value
            const uint32_t result = acl << 1;
            shift(result, Bit(acl, 31), false, result);
            break;
        }
        case 11: {  // RL
            const uint32_t result = (acl << 1) | (acl >> 31);
            shift(result, Bit(acl, 31), true, result);
            break;
        }
        case 15: {  // RL8
            const uint32_t result = (acl << 8) | (acl >> 24);
            shift(result, Bit(acl, 23), true, result);
            break;
        }
        default: break;  // 7, 12, 13, 14 do nothing
    }
}

void Scu::ExecuteDspMoveImmediate(uint32_t instruction) {
    const uint32_t destination = (instruction >> 26) & 0xF;
    if (!Bit(instruction, 25)) {
        WriteDspDestination(destination, SignExtend(instruction, 25), true);
        return;
    }
    const std::optional<bool> holds = ConditionHolds((instruction >> 19) & 0x3F, PPAF);
    if (holds.value_or(false)) WriteDspDestination(destination, SignExtend(instruction, 19), true);
}

void Scu::ExecuteDspJump(uint32_t instruction) {
    const uint32_t condition = (instruction >> 19) & 0x7F;
    if (condition != 0) {
        if (!(condition & 0x40)) return;
        if (!ConditionHolds(condition & 0x3F, PPAF).value_or(false)) return;
    }
    // The instruction after the JMP runs first, unless it is a JMP too.
    const uint8_t next = uint8_t(PPAF & kDspProgramCounter);
    if (!IsJump(dsp.programRam[next])) ExecuteDspDelaySlot(next, uint8_t(next + 1));
    SetDspProgramCounter(instruction & 0xFF);
}

void Scu::ExecuteDspLoop(uint32_t instruction) {
    if (dsp.LOP == 0) return;
    const uint8_t next = uint8_t(PPAF & kDspProgramCounter);
    if (Bit(instruction, 27)) {  // LPS: run the next instruction, then fetch the LPS again
        ExecuteDspDelaySlot(next, next);
        PPAF -= 1;
        dsp.LOP -= 1;
    } else {  // BTM: run the next instruction, then go to TOP
        const uint8_t top = dsp.TOP;
        ExecuteDspDelaySlot(next, next);
        dsp.LOP -= 1;
        SetDspProgramCounter(top);
    }
}

void Scu::ExecuteDspDelaySlot(uint8_t address, uint8_t pcMirror) {
    // A delay slot never runs a delay slot of its own: a BTM, LPS or JMP there would else run
    // the instruction at the same address, itself, again without end.
    if (isInDspDelaySlot) return;
    isInDspDelaySlot = true;
    dsp.pcMirror = pcMirror;
    ExecuteDspInstruction(dsp.programRam[address]);
    isInDspDelaySlot = false;
}

void Scu::ExecuteDspDma(uint32_t instruction) {
    const bool isHold = instruction & kDmaHold;
    const bool isCountFromRegister = instruction & kDmaCountFromRegister;
    const bool isToBus = instruction & kDmaToBus;
    // The recognised forms: bit 11 clear; bit 10 clear except in the reading forms with a
    // register count (program RAM) and in DMAH D0,[RAM],imm (where it is ignored).
    if (instruction & kDmaBit11) return;
    const bool hasBit10 = instruction & kDmaProgramRam;
    if (hasBit10 && (isToBus || (!isHold && !isCountFromRegister))) return;
    const bool isProgramRam = hasBit10 && isCountFromRegister;
    const uint32_t bank = (instruction >> 8) & 3;

    uint32_t count = isCountFromRegister ? ReadDspOperand(instruction & 7) : instruction & 0xFF;
    // Program RAM is filled from its first word, so a count beyond its size would write past
    // its end; the load stops at its last word, and RA0 advances by the words moved.
    if (isProgramRam) count = std::min<uint32_t>(count, std::size(dsp.programRam));
    // Into or out of a data RAM bank the whole count moves, its counter wrapping in the bank.
    // Each word is one step of the program's budget, which bounds a count of any size; an
    // instruction executed on its own gets the budget a program starts with.
    count = std::min(count, isDspRunning ? dspStepsLeft : kDspStepBudget);
    if (isDspRunning) dspStepsLeft -= count;
    dspSteps.Take(count);

    if (isToBus) {
        const uint32_t step = isCountFromRegister ? 1 : kDmaWriteSteps[(instruction >> 15) & 7];
        const uint32_t startAddress = dsp.WA0;
        for (uint32_t n = 0; n < count; ++n) {
            uint8_t& ct = dsp.CT[bank];
            BusWriteLong(dsp.WA0 << 2, dsp.dataRam[bank][ct & 0x3F]);
            ct = uint8_t((ct + 1) & 0x3F);
            dsp.WA0 += step;
        }
        if (isHold) dsp.WA0 = startAddress;
    } else {
        const uint32_t startAddress = dsp.RA0;
        for (uint32_t n = 0; n < count; ++n) {
            const uint32_t value = BusReadLong(dsp.RA0 << 2);
            if (isProgramRam) {
                dsp.programRam[n] = value;
            } else {
                uint8_t& ct = dsp.CT[bank];
                dsp.dataRam[bank][ct & 0x3F] = value;
                ct = uint8_t((ct + 1) & 0x3F);
            }
            dsp.RA0 += 1;
        }
        if (isHold) dsp.RA0 = startAddress;
    }
    PPAF &= ~kDspFlagT0;
}

uint32_t Scu::ReadDspOperand(uint32_t code) {
    const uint32_t bank = code & 3;
    if (code & 4) dsp.ctIncrement[bank] = true;  // MCn
    return dsp.dataRam[bank][dsp.CT[bank] & 0x3F];
}

uint32_t Scu::ReadDspD1Source(uint32_t code) {
    if (code < 8) return ReadDspOperand(code);
    if (code == 9) return dsp.aluLow;                                   // ALL
    if (code == 10) return (dsp.aluHigh << 16) | (dsp.aluLow >> 16);    // ALH
    return 0;
}

void Scu::WriteDspDestination(uint32_t code, uint32_t value, bool isImmediateMove) {
    switch (code) {
        case 0:
        case 1:
        case 2:
        case 3:  // MCn
            dsp.dataRam[code][dsp.CT[code] & 0x3F] = value;
            dsp.ctIncrement[code] = true;
            break;
        case 4: dsp.RX = value; break;
        case 5: dsp.PL = value; break;
        case 6: dsp.RA0 = value; break;
        case 7: dsp.WA0 = value; break;
        case 10: dsp.LOP = uint16_t(value); break;
        case 11:
            if (!isImmediateMove) dsp.TOP = uint8_t(value);
            break;
        case 12:
            if (isImmediateMove) {  // MVI to PC: a jump that remembers where it came from
                dsp.TOP = dsp.pcMirror;
                SetDspProgramCounter(value & 0xFF);
                break;
            }
            [[fallthrough]];
        case 13:
        case 14:
        case 15:
            if (isImmediateMove) break;
            dsp.CT[code - 12] = uint8_t(value & 0x3F);
            dsp.ctIncrement[code - 12] = false;
            break;
        default: break;  // 8 and 9 name nothing
    }
}

void Scu::SetDspProgramCounter(uint32_t address) {
    PPAF = (PPAF & ~kDspProgramCounter) | (address & kDspProgramCounter);
}

void Scu::SetDspFlags(uint32_t mask, uint32_t flags) { PPAF = (PPAF & ~mask) | (flags & mask); }
