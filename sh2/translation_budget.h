#pragma once

#include <array>
#include <cstdint>

// What the recompiler does at a lookup miss under a frame loop: translate the block at PC, or
// run it on the interpreter's steps (StepBlock, sh2/block_steps.h), which costs no
// translation and leaves nothing filed. A block is stepped
//   - where its start has no lookup (video and sound memory, the cartridge, space the bus reads
//     as 0): a translation there would be made again at every entry;
//   - where its start was translated kTranslationsOfOneStart times in this frame already: its
//     code keeps changing under it (a loop that writes its own code), so it is stepped until
//     the next frame, when its code may have settled;
//   - once the frame has made kTranslationsPerFrame translations: whatever the program, a
//     frame spends a bounded share of its time translating, and the misses after that are
//     stepped until the next frame.
// A recompiler that no frame loop drives (isFrameBound false) translates at every miss.
struct Sh2TranslationBudget {
    // Translations of all starts per frame, and of one start per frame, before misses step.
    // A translation takes some tens of microseconds (the loop and trace searches, the kept
    // forms), so a frame's 32 take about a millisecond, a sixteenth of a frame at 60 frames a
    // second; a stepped block runs about as fast as the interpreter runs it.
    static constexpr uint32_t kTranslationsPerFrame = 32;
    static constexpr uint32_t kTranslationsOfOneStart = 4;

    // Set by a frame loop, which calls StartFrame at each frame's start.
    bool isFrameBound = false;

    // Whether the miss at `address` is translated; `hasLookup` whether its start has a lookup
    // entry to file the translation in.
    bool MayTranslate(uint32_t address, bool hasLookup) const {
        if (!isFrameBound) return true;
        if (!hasLookup || translatedInFrame >= kTranslationsPerFrame) return false;
        const Start& start = starts[SlotOf(address)];
        return !(start.frame == frame && start.address == address && start.count >= kTranslationsOfOneStart);
    }
    // A translation of the block at `address` was made (whoever asked for it).
    void Translated(uint32_t address) {
        ++translatedInFrame;
        Start& start = starts[SlotOf(address)];
        if (start.frame != frame || start.address != address) start = {address, frame, 0};
        ++start.count;
    }
    void StartFrame() {
        ++frame;
        translatedInFrame = 0;
    }

    // Counts since power-on, for tests and benchmarks (the translations made are the
    // recompiler's own `translations`).
    uint64_t steppedBlocks = 0;
    uint32_t translatedInFrame = 0;

private:
    // The translations of a start in the frame `frame`. Starts share a record by their low
    // bits; one that takes another's record starts its count afresh, so a start may be
    // translated more often than the bound where two alternate, never more than the frame's.
    struct Start {
        uint32_t address = 0;
        uint32_t frame = 0;
        uint32_t count = 0;
    };
    static constexpr uint32_t kStartRecords = 1024;
    static uint32_t SlotOf(uint32_t address) { return (address >> 1) % kStartRecords; }
    std::array<Start, kStartRecords> starts{};
    uint32_t frame = 1;
};
