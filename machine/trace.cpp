/*
 * Trace has an empty body: its arguments are evaluated, then dropped.
 */
#include "machine/trace.h"

void Trace(const char*, ...) {}
