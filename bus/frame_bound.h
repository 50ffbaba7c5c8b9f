#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bus/signal.h"

// One device's bound on the work of one frame, counted in the device's own terms (bytes a
// DMA moves, DSP steps, key-on writes, commands, drive requests, texels). Work runs inside
// a register write and costs no emulated time, so without a bound a program that restarts
// it in a loop could hold a frame for seconds. Work past the bound is never dropped: the
// device holds it (Hold) and the frame change goes on with it (Renew calls `resume`), until
// the work is done over as many frames as it needs.
//
//   FrameBound bytes{"SCU DMA", 2u << 20};
//   bytes.resume.Connect<&Scu::ResumeHeldDma>(scu);          // at construction
//   const uint32_t granted = bytes.Take(wanted);             // in the work
//   if (granted < wanted) bytes.Hold();                      // the rest waits
//   bytes.Renew();                                           // the frame loop, once a frame
class FrameBound {
public:
    FrameBound(const char* name, uint32_t budget) : name(name), budget(budget), left(budget) {}
    FrameBound(const FrameBound&) = delete;
    FrameBound& operator=(const FrameBound&) = delete;

    const char* Name() const { return name; }
    uint32_t Budget() const { return budget; }
    uint32_t Left() const { return left; }
    uint32_t Spent() const { return budget - left; }
    bool IsSpent() const { return left == 0; }
    bool Has(uint32_t amount) const { return left >= amount; }

    // Spends up to `amount` and returns what it spent.
    uint32_t Take(uint32_t amount) {
        const uint32_t granted = std::min(amount, left);
        left -= granted;
        return granted;
    }
    // Spends `amount` when all of it is left; else spends nothing.
    bool TrySpend(uint32_t amount) {
        if (amount > left) return false;
        left -= amount;
        return true;
    }

    // The device has work waiting for the next frame change.
    void Hold() { isHolding = true; }
    bool IsHolding() const { return isHolding; }
    // The held work is gone with the device's own state (a reset).
    void DropHeld() { isHolding = false; }

    // The frame change: the whole budget again, then the held work goes on (it may spend
    // this frame's budget and hold again).
    void Renew() {
        left = budget;
        if (!isHolding) return;
        isHolding = false;
        resume();
    }

    // What goes on with held work; unconnected for a bound that holds nothing.
    Signal<> resume;

private:
    const char* name;
    uint32_t budget;
    uint32_t left;
    bool isHolding = false;
};

// The frame bounds of every device, renewed together in the order they were added.
class FrameBounds {
public:
    void Add(FrameBound& bound) { bounds.push_back(&bound); }
    void RenewAll() {
        for (FrameBound* bound : bounds) bound->Renew();
    }
    const std::vector<FrameBound*>& All() const { return bounds; }

private:
    std::vector<FrameBound*> bounds;
};
