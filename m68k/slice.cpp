/*
 * Runs a core in slices of cycles and manages the state a slice starts from and leaves behind.
 * Execute loads the count, points the fetch window at the region holding PC, spreads the condition
 * bits of SR into separate flag fields, takes interrupts and then calls handlers through
 * M68kOpcodeTable until Slice.ended is set. Slice.result carries the outcome back to the caller.
 * M68kCore::Init has to have filled the table before the first slice.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "m68k/core.h"
#include "m68k/exception.h"
#include "m68k/frame.h"
#include "m68k/opcode_table.h"

namespace M68kCore {
namespace {

// The first region that holds the address wins, both ends included. No length is kept, so the list
// has to close with an entry whose First is kM68kRegionListEnd.
const M68kProgramRegion* FindProgramRegion(const M68kCpu& cpu, uint32_t address) {
    for (const M68kProgramRegion* region = M68kListStart<M68kProgramRegion>(cpu.Context.FetchRegions);;
         ++region) {
        if (region->First == kM68kRegionListEnd)
            return nullptr;
        if (address >= region->First && address <= region->Last)
            return region;
    }
}

void EnterRegion(M68kCpu& cpu, const M68kProgramRegion* region) {
    cpu.Fetch.offset = uintptr_t(region->Offset);
    cpu.Fetch.first = region->First;
    cpu.Fetch.span = region->Last - region->First;
}

// memcpy allows an odd host address, and the word is taken in the host's byte order, so program
// memory has to be stored that way.
uint32_t HostWord(const uint8_t* host) {
    uint16_t word;
    std::memcpy(&word, host, 2);
    return word;
}

// A long of program memory at the host address: the high half first.
uint32_t HostLong(const uint8_t* host) { return HostWord(host) << 16 | HostWord(host + 2); }

// The lowest count a slice or a flush starts from. A lower one runs the same single
// instruction, and keeping the count this far above the bottom of its range leaves room for
// every charge to be a plain subtraction.
constexpr int32_t kLowestCount = INT32_MIN / 2;

// a - b of two counts as 32-bit values that wrap, as they do when a slice of nearly 2^31
// cycles has run out.
int32_t CountDifference(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

void BeginSlice(M68kCpu& cpu) {
    cpu.Context.ExecState |= M68kExecState::Running;
    cpu.Slice = {false, 0};
}

void RunInstructions(M68kCpu& cpu) {
    do {
        uint32_t pc = cpu.Context.PC;
        if (!IsInFetchWindow(cpu, pc) && !RebasePC(cpu, pc))
            break;
        uint16_t opcode = ReadStreamWord(cpu, pc);
        // PC passes the opcode before the handler runs, so extension words and PC-relative bases
        // start at pc + 2.
        cpu.Context.PC = pc + 2;
        M68kOpcodeTable[opcode](cpu, opcode);
    } while (!cpu.Slice.ended);
}

}  // namespace

// Each flag field has to be 0 or 1, or it would spill into its neighbours' bits. With an upper
// byte of 0x27 and only ExtendFlag and FlagZ set, SR becomes 0x2714; bits 7-5 come out 0.
void PackFlags(M68kCpu& cpu) {
    cpu.Context.SR = (cpu.Context.SR & 0xFF00) | uint32_t(cpu.ExtendFlag) << 4 | cpu.FlagN << 3 |
                     cpu.FlagZ << 2 | cpu.FlagV << 1 | cpu.FlagC;
}

void UnpackFlags(M68kCpu& cpu) {
    uint32_t sr = cpu.Context.SR;
    cpu.ExtendFlag = (sr >> 4) & 1;
    cpu.FlagN = (sr >> 3) & 1;
    cpu.FlagZ = (sr >> 2) & 1;
    cpu.FlagV = (sr >> 1) & 1;
    cpu.FlagC = sr & 1;
}

bool RebasePC(M68kCpu& cpu, uint32_t address) {
    const M68kProgramRegion* region = FindProgramRegion(cpu, address);
    if (!region) {
        FetchFault(cpu, address);
        return false;
    }
    EnterRegion(cpu, region);
    cpu.Context.PC = address;
    return true;
}

void ExitSlice(M68kCpu& cpu) {
    PackFlags(cpu);
    cpu.Context.ExecState &= ~M68kExecState::Running;
    cpu.Slice = {true, 0};
}

void FetchFault(M68kCpu& cpu, uint32_t address) {
    cpu.Context.ExecState &= ~M68kExecState::Running;
    cpu.Context.PC = address;
    cpu.Slice = {true, kFetchFault};
}

// PC moves on even when no region holds the word. The caller then gets 0xFFFF and the slice isn't
// ended here; RunInstructions checks PC again before the next opcode.
uint16_t FetchOutsideWindow(M68kCpu& cpu) {
    uint32_t pc = cpu.Context.PC;
    cpu.Context.PC = pc + 2;
    const M68kProgramRegion* region = FindProgramRegion(cpu, pc);
    if (!region)
        return 0xFFFF;
    EnterRegion(cpu, region);
    return ReadStreamWord(cpu, pc);
}

}  // namespace M68kCore

using namespace M68kCore;

// The second argument is ignored, since the list ends at its marker. The current fetch window
// isn't touched, so a new list takes effect at the next region lookup.
void M68kCpu::SetFetchRegions(const M68kProgramRegion* list, uint32_t) { Context.FetchRegions = M68kListField(list); }
void M68kCpu::SetReadByteRegions(const M68kDataRegion* list, uint32_t) { Context.ReadByteRegions = M68kListField(list); }
void M68kCpu::SetReadWordRegions(const M68kDataRegion* list, uint32_t) { Context.ReadWordRegions = M68kListField(list); }
void M68kCpu::SetReadLongRegions(const M68kDataRegion* list, uint32_t) { Context.ReadLongRegions = M68kListField(list); }
void M68kCpu::SetWriteByteRegions(const M68kDataRegion* list, uint32_t) { Context.WriteByteRegions = M68kListField(list); }
void M68kCpu::SetWriteWordRegions(const M68kDataRegion* list, uint32_t) { Context.WriteWordRegions = M68kListField(list); }
void M68kCpu::SetWriteLongRegions(const M68kDataRegion* list, uint32_t) { Context.WriteLongRegions = M68kListField(list); }

void M68kCpu::SetMemoryMap(const M68kProgramRegion* fetch, const M68kDataRegion* const reads[3],
                           const M68kDataRegion* const writes[3]) {
    SetFetchRegions(fetch, 0);
    SetReadByteRegions(reads[0], 0);
    SetReadWordRegions(reads[1], 0);
    SetReadLongRegions(reads[2], 0);
    SetWriteByteRegions(writes[0], 0);
    SetWriteWordRegions(writes[1], 0);
    SetWriteLongRegions(writes[2], 0);
}

const M68kProgramRegion* M68kCpu::GetFetchRegions() const { return M68kListStart<M68kProgramRegion>(Context.FetchRegions); }
const M68kDataRegion* M68kCpu::GetReadByteRegions() const { return M68kListStart<M68kDataRegion>(Context.ReadByteRegions); }
const M68kDataRegion* M68kCpu::GetReadWordRegions() const { return M68kListStart<M68kDataRegion>(Context.ReadWordRegions); }
const M68kDataRegion* M68kCpu::GetReadLongRegions() const { return M68kListStart<M68kDataRegion>(Context.ReadLongRegions); }
const M68kDataRegion* M68kCpu::GetWriteByteRegions() const { return M68kListStart<M68kDataRegion>(Context.WriteByteRegions); }
const M68kDataRegion* M68kCpu::GetWriteWordRegions() const { return M68kListStart<M68kDataRegion>(Context.WriteWordRegions); }
const M68kDataRegion* M68kCpu::GetWriteLongRegions() const { return M68kListStart<M68kDataRegion>(Context.WriteLongRegions); }

// Adding Offset turns an emulated address into a host address: with 0x1000 stored at host
// 0x500000, Offset is 0x4FF000 and 0x1004 gives 0x500004. The fetch window stays as it is.
const uint8_t* M68kCpu::TranslateFetchAddress(uint32_t address) const {
    const M68kProgramRegion* region = FindProgramRegion(*this, address);
    if (!region)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(uintptr_t(address) + uintptr_t(region->Offset));
}

// The flag fields and the fetch window aren't part of the context; Execute rebuilds them from SR
// and PC.
void M68kCpu::SetContext(const M68kContext* context) { std::memcpy(&Context, context, sizeof Context); }
void M68kCpu::GetContext(M68kContext* context) const { std::memcpy(context, &Context, sizeof Context); }
uint32_t M68kCpu::GetContextSize() { return sizeof(M68kContext); }

void M68kCpu::ClearCycles() {
    Context.CyclesRequested = 0;
    Context.CyclesRemaining = 0;
}

// The cycles not run are taken off the request, so the elapsed count stays the same: 1000
// requested with 300 left becomes 700 and 0. The subtraction has to come before the remaining
// count is cleared.
void M68kCpu::ReleaseTimeSlice() {
    Context.CyclesRequested = CountDifference(Context.CyclesRequested, Context.CyclesRemaining);
    Context.CyclesRemaining = 0;
}

// An overrun counts too: 100 requested and -6 remaining gives 106.
int32_t M68kCpu::GetElapsedCycles() const { return CountDifference(Context.CyclesRequested, Context.CyclesRemaining); }

uint32_t M68kCpu::Reset() {
    Context.ExecState = (Context.ExecState | M68kExecState::Running) & ~M68kExecState::Stopped;
    // The PC vector is looked up before the registers are cleared, so a missing one leaves them
    // and SR unchanged.
    const uint8_t* pcVector = TranslateFetchAddress(4);
    if (!pcVector) {
        Context.CyclesRemaining = 0;
        Context.ExecState &= ~M68kExecState::Running;
        return kFetchFault;
    }
    uint32_t resetPC = HostLong(pcVector);
    Context.SR = 0x2700;
    Context.CyclesRequested = 0;
    Context.CyclesRemaining = 0;
    std::memset(Context.R, 0, sizeof Context.R);
    Context.InactiveSP = 0;
    std::memset(Context.PendingVector, 0, sizeof Context.PendingVector);
    Context.PendingCount = 0;
    if (!RebasePC(*this, resetPC))
        return kFetchFault;
    // This lookup goes through the region list and leaves the fetch window on the region of
    // resetPC.
    const uint8_t* stackVector = TranslateFetchAddress(0);
    if (!stackVector) {
        Context.ExecState &= ~M68kExecState::Running;
        return kFetchFault;
    }
    Context.A[7] = Context.InactiveSP = HostLong(stackVector);
    Context.ExecState &= ~M68kExecState::Running;
    return 0;
}

uint32_t M68kCpu::Execute(int32_t cycles) {
    cycles = std::max(cycles, kLowestCount);
    Context.CyclesRequested = cycles;
    Context.CyclesRemaining = cycles;
    BeginSlice(*this);
    // PC or the region list may have changed between slices, so the window is set anew each time.
    if (!RebasePC(*this, Context.PC))
        return Slice.result;
    UnpackFlags(*this);
    // Interrupts come before the stopped test, so that test sees ExecState as interrupt handling
    // left it.
    AcknowledgeInterrupts(*this);
    if (Slice.ended)
        return Slice.result;
    if (Context.ExecState & M68kExecState::Stopped) {
        // A stopped CPU sleeps through the whole slice.
        Context.CyclesRemaining = 0;
        ExitSlice(*this);
        return 0;
    }
    // The first instruction runs whatever the count.
    RunInstructions(*this);
    return Slice.result;
}

// Takes interrupts without entering RunInstructions. While a slice is running it does nothing and
// returns 0.
uint32_t M68kCpu::FlushInterrupts() {
    if (Context.ExecState & M68kExecState::Running)
        return 0;
    // CyclesRequested is left alone, so cycles charged from here on show up in GetElapsedCycles.
    Context.CyclesRemaining = std::max(Context.CyclesRemaining, kLowestCount);
    BeginSlice(*this);
    if (!RebasePC(*this, Context.PC))
        return Slice.result;
    AcknowledgeInterrupts(*this);
    if (Slice.ended)
        return Slice.result;
    Context.ExecState &= ~M68kExecState::Running;
    return 0;
}
