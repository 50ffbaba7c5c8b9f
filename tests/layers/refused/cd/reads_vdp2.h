#include "vdp2/vdp2.h"
