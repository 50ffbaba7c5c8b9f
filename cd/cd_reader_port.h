#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// What became of a sector offered to the selector: taken (kept in a partition, or dropped by
// the filters), not offered for want of a device connection, or refused because every sector
// place of the buffers is taken.
enum class CdDelivery { Taken, NoConnection, NoRoom };

// What the reader thread (CdRom) may do to the CD block, and the one lock under which it does
// it. Every call below is made with Lock() held, and the block's commands run under the same
// lock, so each step of the reader is whole to a command and each command whole to the
// reader. The reader reads the drive and sleeps with the lock released.
//
// A command that stops, resets or moves the play starts a new play generation; a turn the
// reader began under an older one ends without a trace (its sector is dropped and the
// position stays where the command put it).
class CdReaderPort {
public:
    // What one turn of the play loop does: read and deliver the sector at `lba`, or follow
    // the position at CD audio pace.
    struct Turn {
        bool isData = false;
        bool isRaw = false;
        int32_t lba = 0;
        uint32_t generation = 0;
    };

    virtual ~CdReaderPort() = default;

    virtual std::mutex& Lock() = 0;
    // The turn to take now; false when no play is in progress.
    virtual bool NextTurn(Turn& turn) = 0;
    // The play the turn belongs to is still the block's.
    virtual bool IsCurrent(const Turn& turn) = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsPlayInProgress() = 0;

    // The sector the turn read goes down the selector from the device connection.
    virtual CdDelivery DeliverSector(const Turn& turn, const uint8_t* data, size_t size) = 0;
    // The buffers are full (BFUL's level), and short of room (the level at which the reader
    // waits for the program to take sectors).
    virtual bool IsBufferFull() = 0;
    virtual bool IsShortOfRoom() = 0;
    // The buffers are full: BFUL is raised and its state set.
    virtual void OnBuffersFull() = 0;
    // The position moves on by one sector; with `isReported` the sector report follows.
    virtual void Advance(bool isReported) = 0;
    virtual void ReportSector() = 0;
    // The position's FAD and whether it is the play's end.
    virtual uint32_t PositionFad() = 0;
    virtual bool IsAtPlayEnd() = 0;
    virtual void EndPlay() = 0;

    // The TOC and position services the reader's audio repeat and media polls use.
    virtual int32_t TrackOfFad(uint32_t fad) = 0;
    virtual int SeekTrack(int32_t track) = 0;
    virtual bool OnDiscInserted() = 0;
    virtual void OnDiscRemoved() = 0;
    // A read failed: the disc counts as gone and the play pauses.
    virtual void OnReadError() = 0;

    // The machine around the block is told of a boot header read; called without the lock.
    virtual void OnBootHeader(const uint8_t* sector) = 0;
};
