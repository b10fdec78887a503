// What a listener hears of one module output: the conditioning that the LV2 plugin's conditioned
// output uses too (offset removed, the monitor gain, a soft limit below full scale). It runs in
// the audio callback.
#pragma once

#include "OmbrixSound/OutputConditioner.h"

namespace host {
using MonitorFilter = ::OutputConditioner;
using ::GainFactor;
} // namespace host
