#pragma once

#include <cstdint>

#include "m68k/context.h"

// The programming interface of the sound CPU's 68000 core. Each M68kCpu is one core: every
// operation works on its own context, and two instances run independently of each other. Only
// the opcode table is shared: M68kCore::Init fills it once for the whole process, and it holds
// handler addresses only. A core runs on one thread and is not re-entrant; while a slice runs,
// a region handler may call GetPC, GetElapsedCycles, ReleaseTimeSlice, ClearCycles, the list
// setters and getters, RaiseInterrupt, CancelInterrupt and FlushInterrupts (which then does
// nothing) on the core that called it.
//
// Results: 0 success, 1 fetch fault (a PC that no program region holds), 3, 4 and 5 refused
// interrupt arguments. Nothing throws and nothing allocates.
namespace M68kCore {

inline constexpr uint32_t kFetchFault = 1;
inline constexpr uint32_t kBadInterruptLevel = 3;
inline constexpr uint32_t kBadInterruptVector = 4;
inline constexpr uint32_t kInterruptAlreadyPending = 5;

// Vector 256 asks RaiseInterrupt for the autovector of the level (24 + level).
inline constexpr uint32_t kAutovector = 256;

// Builds the opcode table from its packed form, for every core of the process. Touches no
// context field; returns 0.
uint32_t Init();

// The program region found at the last rebase: the instruction stream is read at
// Context.PC + offset while the PC lies in [first, first + span].
struct FetchWindow {
    uintptr_t offset;
    uint32_t first;
    uint32_t span;
};

// Whether the running slice (or reset, or flush) has ended, and its result.
struct SliceEnd {
    bool ended;
    uint32_t result;
};

}  // namespace M68kCore

class M68kCpu {
public:
    // The list setters: the list must stay valid (and end with its end record) while the core
    // can use it; the core reads it in place at every search. The mode argument is not used.
    void SetFetchRegions(const M68kProgramRegion* list, uint32_t mode);
    void SetReadByteRegions(const M68kDataRegion* list, uint32_t mode);
    void SetReadWordRegions(const M68kDataRegion* list, uint32_t mode);
    void SetReadLongRegions(const M68kDataRegion* list, uint32_t mode);
    void SetWriteByteRegions(const M68kDataRegion* list, uint32_t mode);
    void SetWriteWordRegions(const M68kDataRegion* list, uint32_t mode);
    void SetWriteLongRegions(const M68kDataRegion* list, uint32_t mode);
    // All seven lists at once: the program list, then the read and the write lists by size
    // (byte, word, long).
    void SetMemoryMap(const M68kProgramRegion* fetch, const M68kDataRegion* const reads[3],
                      const M68kDataRegion* const writes[3]);

    const M68kProgramRegion* GetFetchRegions() const;
    const M68kDataRegion* GetReadByteRegions() const;
    const M68kDataRegion* GetReadWordRegions() const;
    const M68kDataRegion* GetReadLongRegions() const;
    const M68kDataRegion* GetWriteByteRegions() const;
    const M68kDataRegion* GetWriteWordRegions() const;
    const M68kDataRegion* GetWriteLongRegions() const;

    uint32_t GetPC() const { return Context.PC; }

    // The host address of a 68000 address through the program list, or null when unmapped.
    const uint8_t* TranslateFetchAddress(uint32_t address) const;

    // Data accesses from outside a slice. An unmapped read gives 0xFFFFFFFF whatever the
    // size; an unmapped write is dropped. PC and CyclesRemaining are left alone.
    uint32_t ReadByte(uint32_t address);
    uint32_t ReadWord(uint32_t address);
    uint32_t ReadLong(uint32_t address);
    void WriteByte(uint32_t address, uint32_t data);
    void WriteWord(uint32_t address, uint32_t data);
    void WriteLong(uint32_t address, uint32_t data);

    // Copies of the whole record, list fields in their stored form; SR bit 4 carries X.
    void SetContext(const M68kContext* context);
    void GetContext(M68kContext* context) const;
    static uint32_t GetContextSize();

    void ClearCycles();
    // Hands the unspent part of the slice back: from a region handler this ends the slice
    // right after the current instruction.
    void ReleaseTimeSlice();
    int32_t GetElapsedCycles() const;

    // Reset from the vectors at 0 and 4 (read through the program list): 0, or 1 when
    // address 4, address 0 or the reset PC lies in no program region.
    uint32_t Reset();

    // Runs whole instructions until the count goes below 0 (at least one, unless stopped):
    // 0 when the slice ended normally, 1 on a fetch fault. A count below -2^30 counts as
    // -2^30.
    uint32_t Execute(int32_t cycles);

    uint32_t RaiseInterrupt(uint32_t level, uint32_t vector);
    uint32_t CancelInterrupt(uint32_t level);
    uint32_t FlushInterrupts();

    // What the instruction handlers work on (m68k/frame.h).
    M68kContext Context{};
    // The live condition codes, 0 or 1 each. SR's low byte is a copy that PackFlags refreshes.
    uint32_t FlagN = 0;
    uint32_t FlagZ = 0;
    uint32_t FlagV = 0;
    uint32_t FlagC = 0;
    uint8_t ExtendFlag = 0;
    M68kCore::FetchWindow Fetch{};
    M68kCore::SliceEnd Slice{};
};
