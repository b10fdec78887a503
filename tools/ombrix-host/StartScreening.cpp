#include "StartScreening.h"

#include "ModuleLibrary.h"
#include "PluginHost.h"

#include <memory>

namespace host {

namespace {
// What a probe hears at most: a warm-up of half a second and the judged second.
constexpr double StartSeconds = 1.5;
} // namespace

bool StartScreening(const ModuleLibrary& module, PluginHost& instance,
                    const std::vector<InputArg>& inputs) {
    const ModuleLibrary::EnableScreeningFn enable = module.ScreeningEnabler();
    if (!enable)
        return false;
    const int rate = instance.Rate();
    // A block more, so that the evaluations of the last block the probe needs are all there.
    const int frames = static_cast<int>(rate * StartSeconds) + instance.BlockSize();
    const int ports = instance.Info().NumInputs;
    std::vector<std::vector<float>> signals(static_cast<size_t>(ports));
    std::vector<const float*> start(static_cast<size_t>(ports), nullptr);
    for (const InputArg& in : inputs) {
        if (in.Capture || in.Port < 1 || in.Port > ports)
            continue;
        std::vector<float>& signal = signals[static_cast<size_t>(in.Port - 1)];
        signal.assign(static_cast<size_t>(frames), 0.0f);
        // A source of its own: the instance's starts at its beginning when the blocks begin.
        OpenSource(in.Signal, rate)->Read(signal.data(), frames);
        start[static_cast<size_t>(in.Port - 1)] = signal.data();
    }
    return enable(&instance.Plugin(), ports > 0 ? start.data() : nullptr, frames);
}

} // namespace host
