#include "sh2/sh2.h"
