// The interpreter's step: one instruction per call on the registers held in Sh2Processor,
// through its decode table.
#include "bus/system_bus.h"
#include "bus/trace.h"
#include "sh2/disassembler.h"
#include "sh2/interpreter_handlers.h"
#include "sh2/interpreter_operands.h"
#include "sh2/sh2_processor.h"

using namespace sh2_interpreter;

namespace {

constexpr int32_t kTimerTickInterval = 4;

// The interpreted clock of the free-running timer: one tick every fourth instruction.
void CountTowardsTimerTick(Sh2Processor* cpu) {
    if (--cpu->frtCountdown > 0) return;
    cpu->frt->Tick();
    cpu->frtCountdown = kTimerTickInterval;
}

// The interpreter tests before it fetches, so acceptance pushes PC. A sleeping CPU sits on its
// SLEEP, and returns to the instruction after it like the recompiled engine does.
void TestForInterrupt(Sh2Processor* cpu) {
    if (cpu->sleeping) cpu->PC += 2;
    const bool isTaken = cpu->intc->Check();
    if (!cpu->sleeping) return;
    if (isTaken) cpu->sleeping = 0;
    else cpu->PC -= 2;
}

char FlagLetter(const Sh2Processor* cpu, uint32_t bit, char letter) {
    return (cpu->SR & bit) ? letter : char(letter - 'A' + 'a');
}

}  // namespace

// The CPU sleeps only while PC stays on the SLEEP that set the flag: any other instruction,
// and a branch that leaves a SLEEP in its delay slot, ends the sleep.
void Sh2Processor::ExecuteInstruction() {
    opcode = FetchInstruction();
    sleeping = 0;
    handlers[handlerNumber[opcode]](this);
    if (delayCount != 0 && --delayCount == 0) {
        PC = delayTarget;
        sleeping = 0;
    }
}

// A fetch reads the window of the page PC is in; on leaving it the bus gives the next one.
inline uint16_t Sh2Processor::FetchInstruction() {
    const uint32_t offset = PC - fetchBase;
    if (__builtin_expect(offset < fetchLimit, 1)) return uint16_t(ReadBigEndian16(fetchHost + offset));
    return FetchThroughBus();
}

uint16_t Sh2Processor::FetchThroughBus() {
    const SystemBus::FetchWindow window = bus->FetchWindowAt(PC);
    fetchHost = window.host;
    fetchBase = window.base;
    fetchLimit = window.length > 0 ? window.length - 1 : 0;
    const uint32_t offset = PC - fetchBase;
    if (offset < fetchLimit) return uint16_t(ReadBigEndian16(fetchHost + offset));
    return bus->FetchWord(PC);
}

void Sh2Processor::StepMaster() {
    if (holdOff > 0) --holdOff;
    else if (delayCount == 0 && !intc->pending.IsEmpty()) TestForInterrupt(this);
    ExecuteInstruction();
    CountTowardsTimerTick(this);
}

// The slave takes no interrupts here, and its timer runs only while a status flag is set.
void Sh2Processor::StepSlave() {
    if (stopped) return;
    ExecuteInstruction();
    if (frt->FTCSR != 0) CountTowardsTimerTick(this);
}

void Sh2Processor::TraceInstruction(uint32_t address) {
    const uint32_t word = bus->Read(address, kSizeWord);
    char text[512];
    sh2_format_instruction_string(this, word, text, sizeof text, address);
    Trace("%08X %04X: %s\r\n", address, word, text);
}

namespace sh2_handler {

// A word without an instruction stops the CPU where it is: the slave's step does nothing
// more until its next reset, the master's runs the same word again.
void InvalidOpcode(Sh2Processor* cpu) {
    const uint32_t* r = cpu->R;
    Trace("Invalid opcode (%04X)!\n", cpu->opcode);
    Trace("R00..: %08X R01..: %08X R02..: %08X R03..: %08X\r\n", r[0], r[1], r[2], r[3]);
    Trace("R04..: %08X R05..: %08X R06..: %08X R07..: %08X\r\n", r[4], r[5], r[6], r[7]);
    Trace("R08..: %08X R09..: %08X R10..: %08X R11..: %08X\r\n", r[8], r[9], r[10], r[11]);
    Trace("R12..: %08X R13..: %08X R14..: %08X R15..: %08X\r\n", r[12], r[13], r[14], r[15]);
    Trace("MACH.: %08X MACL.: %08X GBR..: %08X VBR..: %08X\r\n", cpu->MACH, cpu->MACL, cpu->GBR,
          cpu->VBR);
    Trace("PC...: %08X PR...: %08X SR...: %08X FLAG.: %c%c%c%c\r\n", cpu->PC, cpu->PR, cpu->SR,
          FlagLetter(cpu, kSrM, 'M'), FlagLetter(cpu, kSrQ, 'Q'), FlagLetter(cpu, kSrS, 'S'),
          FlagLetter(cpu, kSrT, 'T'));
    cpu->stopped = 1;
}

}  // namespace sh2_handler
