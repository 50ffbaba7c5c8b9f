#pragma once

#include <cstdint>

// How the VDP2 tells the screens that draw it that its memories or line windows changed, and
// how the per-game settings reach them. The machine's picture (video/) implements it; the
// VDP2 holds one, not owned. Nothing is drawn inside a notification: the screens only mark what must be
// redrawn at their next refresh.
class Vdp2Listener {
public:
    virtual ~Vdp2Listener() = default;

    // The frame period in units of 0.1 ms (the per-game FrameWait).
    virtual void SetFrameWait(int32_t period) = 0;
    // The per-game CharPtnChck: non-zero sets the VDP2's isCharPatternCheck, zero clears it.
    virtual void SetCharPatternCheck(int32_t value) = 0;
    // A line window table changed at the end of a frame; the listener clears the VDP2's
    // window-changed flags once it has acted on them.
    virtual void WindowsChanged() = 0;
    // A write is about to change VRAM or colour RAM: called before the value is stored, so
    // the memory still holds the old content. `offset` is the byte offset in that memory.
    virtual void VramWritten(uint32_t offset, uint32_t value, int size) = 0;
    virtual void CramWritten(uint32_t offset, uint32_t value, int size) = 0;
};
