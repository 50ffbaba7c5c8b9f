#include "vdp1/vdp1.h"
