// The fixed numbers of the module, shared by the core, the module, its editor and the LV2 plugin.
#pragma once

#include "engine/neural_net.h"

namespace dendrel_shape {
constexpr int NumSlots = 4;
constexpr int GenomeBytes = net_shape::GenomeBytes;
constexpr int NumInputs = net_shape::NumInputs;
constexpr int NumOutputs = net_shape::NumOutputs;
constexpr int EvalPeriod = 50; // samples between network evaluations
constexpr int EditorWidth = 214;
constexpr int EditorHeight = 244;
constexpr int TypeNumber = 101;
// The version a patch is written with.
constexpr int PatchVersion = 1;
// Numbers a patch holds: version, selected slot, then every genome byte.
constexpr int PatchNumbers = 2 + NumSlots * GenomeBytes;
} // namespace dendrel_shape
