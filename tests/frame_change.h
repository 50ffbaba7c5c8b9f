#pragma once

#include "bus/frame_bound.h"

// A device's frame bounds renewed as the frame loop renews them at a frame change.
template <typename Device>
void RenewFrameBounds(Device& device) {
    FrameBounds list;
    device.ListFrameBounds(list);
    list.RenewAll();
}
