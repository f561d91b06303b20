#include "common/timing.h"

Timing g_timing;
