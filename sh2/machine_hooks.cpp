/*
 * Storage for the two interrupt hooks, null until something sets them.
 */
#include "sh2/machine_hooks.h"

Sh2InterruptRequest gRequestMasterInterrupt = nullptr;
Sh2InterruptRequest gRequestSlaveInterrupt = nullptr;
