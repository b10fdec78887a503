// Screening in run: a module that offers it (EnableScreening) tries each new network of a
// randomise or breed on the last second of its inputs before it reaches a slot, on a worker
// thread of the module's own, never on the toolkit's thread that computes the blocks ahead of
// the device. The first networks are tried on the inputs the command line gives, generated afresh
// from their beginning (a capture input counts as silence), so that --seed reproduces them.
#pragma once

#include "Sources.h"

#include <vector>

namespace host {

class ModuleLibrary;
class PluginHost;

// After the instance is initialised, before its editor is created. False when the module offers
// no screening.
bool StartScreening(const ModuleLibrary& module, PluginHost& instance,
                    const std::vector<InputArg>& inputs);

} // namespace host
