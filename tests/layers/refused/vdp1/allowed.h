#include "vdp2/vdp2.h"
#include "bus/bus.h"
