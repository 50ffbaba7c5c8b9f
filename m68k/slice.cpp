#include <algorithm>
#include <cstdint>
#include <cstring>

#include "m68k/core.h"
#include "m68k/exception.h"
#include "m68k/frame.h"
#include "m68k/opcode_table.h"

namespace M68kCore {

M68kContext Context;
uint32_t FlagN;
uint32_t FlagZ;
uint32_t FlagV;
uint32_t FlagC;
uint8_t ExtendFlag;
FetchWindow Fetch;
SliceEnd Slice;

namespace {

const M68kProgramRegion* FindProgramRegion(uint32_t address) {
    for (const M68kProgramRegion* region = M68kListStart<M68kProgramRegion>(Context.FetchRegions);;
         ++region) {
        if (region->First == kM68kRegionListEnd)
            return nullptr;
        if (address >= region->First && address <= region->Last)
            return region;
    }
}

void EnterRegion(const M68kProgramRegion* region) {
    Fetch.offset = uintptr_t(region->Offset);
    Fetch.first = region->First;
    Fetch.span = region->Last - region->First;
}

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

void BeginSlice() {
    Context.ExecState |= M68kExecState::Running;
    Slice = {false, 0};
}

void RunInstructions() {
    do {
        uint32_t pc = Context.PC;
        if (!IsInFetchWindow(pc) && !RebasePC(pc))
            break;
        uint16_t opcode = ReadStreamWord(pc);
        Context.PC = pc + 2;
        M68kOpcodeTable[opcode](opcode);
    } while (!Slice.ended);
}

}  // namespace

void PackFlags() {
    Context.SR = (Context.SR & 0xFF00) | uint32_t(ExtendFlag) << 4 | FlagN << 3 | FlagZ << 2 |
                 FlagV << 1 | FlagC;
}

void UnpackFlags() {
    uint32_t sr = Context.SR;
    ExtendFlag = (sr >> 4) & 1;
    FlagN = (sr >> 3) & 1;
    FlagZ = (sr >> 2) & 1;
    FlagV = (sr >> 1) & 1;
    FlagC = sr & 1;
}

bool RebasePC(uint32_t address) {
    const M68kProgramRegion* region = FindProgramRegion(address);
    if (!region) {
        FetchFault(address);
        return false;
    }
    EnterRegion(region);
    Context.PC = address;
    return true;
}

void ExitSlice() {
    PackFlags();
    Context.ExecState &= ~M68kExecState::Running;
    Slice = {true, 0};
}

void FetchFault(uint32_t address) {
    Context.ExecState &= ~M68kExecState::Running;
    Context.PC = address;
    Slice = {true, kFetchFault};
}

uint16_t FetchOutsideWindow() {
    uint32_t pc = Context.PC;
    Context.PC = pc + 2;
    const M68kProgramRegion* region = FindProgramRegion(pc);
    if (!region)
        return 0xFFFF;
    EnterRegion(region);
    return ReadStreamWord(pc);
}

void SetFetchRegions(const M68kProgramRegion* list, uint32_t) { Context.FetchRegions = M68kListField(list); }
void SetReadByteRegions(const M68kDataRegion* list, uint32_t) { Context.ReadByteRegions = M68kListField(list); }
void SetReadWordRegions(const M68kDataRegion* list, uint32_t) { Context.ReadWordRegions = M68kListField(list); }
void SetReadLongRegions(const M68kDataRegion* list, uint32_t) { Context.ReadLongRegions = M68kListField(list); }
void SetWriteByteRegions(const M68kDataRegion* list, uint32_t) { Context.WriteByteRegions = M68kListField(list); }
void SetWriteWordRegions(const M68kDataRegion* list, uint32_t) { Context.WriteWordRegions = M68kListField(list); }
void SetWriteLongRegions(const M68kDataRegion* list, uint32_t) { Context.WriteLongRegions = M68kListField(list); }

const M68kProgramRegion* GetFetchRegions() { return M68kListStart<M68kProgramRegion>(Context.FetchRegions); }
const M68kDataRegion* GetReadByteRegions() { return M68kListStart<M68kDataRegion>(Context.ReadByteRegions); }
const M68kDataRegion* GetReadWordRegions() { return M68kListStart<M68kDataRegion>(Context.ReadWordRegions); }
const M68kDataRegion* GetReadLongRegions() { return M68kListStart<M68kDataRegion>(Context.ReadLongRegions); }
const M68kDataRegion* GetWriteByteRegions() { return M68kListStart<M68kDataRegion>(Context.WriteByteRegions); }
const M68kDataRegion* GetWriteWordRegions() { return M68kListStart<M68kDataRegion>(Context.WriteWordRegions); }
const M68kDataRegion* GetWriteLongRegions() { return M68kListStart<M68kDataRegion>(Context.WriteLongRegions); }

uint32_t GetPC() { return Context.PC; }

const uint8_t* TranslateFetchAddress(uint32_t address) {
    const M68kProgramRegion* region = FindProgramRegion(address);
    if (!region)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(uintptr_t(address) + uintptr_t(region->Offset));
}

void SetContext(const M68kContext* context) { std::memcpy(&Context, context, sizeof Context); }
void GetContext(M68kContext* context) { std::memcpy(context, &Context, sizeof Context); }
uint32_t GetContextSize() { return sizeof(M68kContext); }

void ClearCycles() {
    Context.CyclesRequested = 0;
    Context.CyclesRemaining = 0;
}

void ReleaseTimeSlice() {
    Context.CyclesRequested = CountDifference(Context.CyclesRequested, Context.CyclesRemaining);
    Context.CyclesRemaining = 0;
}

int32_t GetElapsedCycles() { return CountDifference(Context.CyclesRequested, Context.CyclesRemaining); }

uint32_t Reset() {
    Context.ExecState = (Context.ExecState | M68kExecState::Running) & ~M68kExecState::Stopped;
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
    if (!RebasePC(resetPC))
        return kFetchFault;
    const uint8_t* stackVector = TranslateFetchAddress(0);
    if (!stackVector) {
        Context.ExecState &= ~M68kExecState::Running;
        return kFetchFault;
    }
    Context.A[7] = Context.InactiveSP = HostLong(stackVector);
    Context.ExecState &= ~M68kExecState::Running;
    return 0;
}

uint32_t Execute(int32_t cycles) {
    cycles = std::max(cycles, kLowestCount);
    Context.CyclesRequested = cycles;
    Context.CyclesRemaining = cycles;
    BeginSlice();
    if (!RebasePC(Context.PC))
        return Slice.result;
    UnpackFlags();
    AcknowledgeInterrupts();
    if (Slice.ended)
        return Slice.result;
    if (Context.ExecState & M68kExecState::Stopped) {
        // A stopped CPU sleeps through the whole slice.
        Context.CyclesRemaining = 0;
        ExitSlice();
        return 0;
    }
    // The first instruction runs whatever the count.
    RunInstructions();
    return Slice.result;
}

uint32_t FlushInterrupts() {
    if (Context.ExecState & M68kExecState::Running)
        return 0;
    Context.CyclesRemaining = std::max(Context.CyclesRemaining, kLowestCount);
    BeginSlice();
    if (!RebasePC(Context.PC))
        return Slice.result;
    AcknowledgeInterrupts();
    if (Slice.ended)
        return Slice.result;
    Context.ExecState &= ~M68kExecState::Running;
    return 0;
}

}  // namespace M68kCore
