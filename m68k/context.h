#pragma once

#include <cstddef>
#include <cstdint>

// The sound CPU's register and control record and the records of its memory map.
//
// M68kContext, in order (pointer-width fields hold host addresses; the rest are 32-bit):
//   FetchRegions             program-region list, searched at every rebase of the PC
//   SpareFetchRegions        first of the spare list pointers; never consulted
//   ReadByteRegions .. WriteLongRegions   the six data lists, one per size and direction
//   SpareRegionSets[16]      two more sets of eight list pointers; never consulted
//   PendingVector[7]         vector number pending per interrupt level 1-7, 0 = none
//   PendingCount             number of levels with a pending vector
//   CyclesRequested          the count given to the current or last slice, less what
//                            ReleaseTimeSlice handed back
//   CyclesRemaining          signed count left in the slice
//   D[8], A[8]               the register file; R[0..15] is the same file as one array
//   InactiveSP               USP while S = 1, SSP while S = 0
//   SR                       status register in the low 16 bits:
//                            15 T | 13 S | 10-8 interrupt mask | 4 X | 3 N | 2 Z | 1 V | 0 C
//   PC                       the 68000 address of the next word of the instruction stream
//   ExecState                M68kExecState bits
//   ResetCallback            called by the RESET instruction when set; nothing sets it
//
// Each of the seven consulted list fields holds the address of the list's first record less
// one record, the form in which GetContext hands the record out and SetContext takes it back.
// It is kept as an integer, since the address one record before an array is no valid pointer.

// The memory behind a program region holds 16-bit host-order words: the word at 68000 address
// a is the host word at a + Offset, byte a the host byte (a ^ 1) + Offset. A word is fetched
// wherever its first address lies in the region, so the host memory must reach one byte past
// Last.
struct M68kProgramRegion {
    uint32_t First;    // first 68000 address of the region
    uint32_t Last;     // last 68000 address, inclusive
    intptr_t Offset;   // host address of 68000 address a is a + Offset (with wrap-around)
};

// A handler gets the Context of its region first, so that it reaches the object behind the
// region without a global. Context is a field we added to the four of the region record.
using M68kReadHandler = uint32_t (*)(void* context, uint32_t address);
using M68kWriteHandler = void (*)(void* context, uint32_t address, uint32_t data);
using M68kResetCallback = uint32_t (*)();

// The handler of a data region: a read handler in the three read lists, a write handler in
// the three write lists.
union M68kRegionHandler {
    M68kReadHandler Read;
    M68kWriteHandler Write;

    constexpr M68kRegionHandler() : Read(nullptr) {}
    constexpr M68kRegionHandler(std::nullptr_t) : Read(nullptr) {}
    constexpr M68kRegionHandler(M68kReadHandler handler) : Read(handler) {}
    constexpr M68kRegionHandler(M68kWriteHandler handler) : Write(handler) {}
};

struct M68kDataRegion {
    uint32_t First;    // first 68000 address of the region
    uint32_t Last;     // last 68000 address, inclusive
    uintptr_t Base;    // non-zero: host memory at address + Base; zero: Handler serves
    M68kRegionHandler Handler;
    void* Context = nullptr;  // handed to Handler; an addition of ours to the record
};

// A list ends with the first record whose First holds this value.
inline constexpr uint32_t kM68kRegionListEnd = 0xFFFFFFFF;

struct M68kExecState {
    static constexpr uint32_t Running = 1u << 0;        // a slice, reset or flush is running
    static constexpr uint32_t Stopped = 1u << 1;        // STOP executed, no interrupt taken yet
    static constexpr uint32_t Acknowledging = 1u << 2;  // the interrupt check is running
};

struct M68kContext {
    uintptr_t FetchRegions;
    uintptr_t SpareFetchRegions;
    uintptr_t ReadByteRegions;
    uintptr_t ReadWordRegions;
    uintptr_t ReadLongRegions;
    uintptr_t WriteByteRegions;
    uintptr_t WriteWordRegions;
    uintptr_t WriteLongRegions;
    uintptr_t SpareRegionSets[16];
    uint32_t PendingVector[7];
    int32_t PendingCount;
    int32_t CyclesRequested;
    int32_t CyclesRemaining;
    union {
        struct {
            uint32_t D[8];
            uint32_t A[8];
        };
        uint32_t R[16];  // D0-D7 then A0-A7, indexed by the 4-bit number of an index word
    };
    uint32_t InactiveSP;
    uint32_t SR;
    uint32_t PC;
    uint32_t ExecState;
    M68kResetCallback ResetCallback;
};

// The stored form of a list field and back.
template <class Region>
inline uintptr_t M68kListField(const Region* list) {
    return reinterpret_cast<uintptr_t>(list) - sizeof(Region);
}

template <class Region>
inline const Region* M68kListStart(uintptr_t field) {
    return reinterpret_cast<const Region*>(field + sizeof(Region));
}
