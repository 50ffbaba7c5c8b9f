/*
 * Searches the breakpoint addresses one by one, comparing all 32 bits.
 */
#include "sh2/breakpoint_list.h"

int BreakpointList::Contains(uint32_t address) const {
    for (uint32_t breakpoint : addresses) {
        if (breakpoint == address) return 1;
    }
    return 0;
}
