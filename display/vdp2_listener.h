#pragma once

#include <cstdint>

#include "vdp2/vdp2_listener.h"

class ScreenComposition;

// The front end's side of the VDP2's notifications: it only routes them to the screens,
// which mark caches or textures to be redrawn at their next refresh, and stores the two
// per-game values.
class ScreenListener : public Vdp2Listener {
public:
    // `framePeriod`: the main loop's frame period in 0.1 ms units; may be null.
    ScreenListener(ScreenComposition& composition, int32_t* framePeriod)
        : composition(composition), framePeriod(framePeriod) {}

    void SetFrameWait(int32_t period) override;
    void SetCharPatternCheck(int32_t value) override;
    // To the composition's screens.
    void WindowsChanged() override;
    void VramWritten(uint32_t offset, uint32_t value, int size) override;
    void CramWritten(uint32_t offset, uint32_t value, int size) override;

private:
    ScreenComposition& composition;
    int32_t* framePeriod;
};
