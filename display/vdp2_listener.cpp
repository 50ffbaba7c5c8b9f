/*
 * Passes the VDP2's window and memory-write notifications straight on to the screen composition,
 * while the two per-game values go to the main loop's period, if one was given, and to a global
 * flag.
 */
#include "display/vdp2_listener.h"

#include "display/frame_composition.h"
#include "vdp2/plane_cache.h"

void ScreenListener::SetFrameWait(int32_t period) {
    if (framePeriod) *framePeriod = period;
}

void ScreenListener::SetCharPatternCheck(int32_t value) { gCharPatternCheck = value != 0; }

void ScreenListener::WindowsChanged() { composition.WindowsChanged(); }

void ScreenListener::VramWritten(uint32_t offset, uint32_t value, int size) {
    composition.VramWritten(offset, value, size);
}

void ScreenListener::CramWritten(uint32_t offset, uint32_t value, int size) {
    composition.CramWritten(offset, value, size);
}
