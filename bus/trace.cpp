/*
 * Drops each trace call's arguments unread, though callers still evaluate them first.
 */
#include "bus/trace.h"

void Trace(const char*, ...) {}
