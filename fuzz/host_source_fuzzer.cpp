// The host's input source texts: any text either parses into a source that makes sense or is
// refused with a usage error; nothing else escapes. Generators are opened and read, and their
// samples are finite (within -1 .. 1 except for a constant).
#include "FuzzInput.h"

#include "tools/ombrix-host/Failure.h"
#include "tools/ombrix-host/Sources.h"

#include <cmath>
#include <string>
#include <vector>

using host::SourceSpec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SourceSpec parsed;
    try {
        parsed = host::ParseSource(text);
    } catch (const host::UsageError& e) {
        FUZZ_CHECK(std::string(e.what()).size() > 0);
        return 0;
    }
    using K = SourceSpec::Kind;
    switch (parsed.Type) {
    case K::File:
        FUZZ_CHECK(!parsed.Path.empty());
        FUZZ_CHECK(parsed.Channel >= 1 && parsed.Channel <= 65535);
        // A file is not opened: the audio file fuzzer reads files.
        return 0;
    case K::Sine:
    case K::Saw:
    case K::Square:
        FUZZ_CHECK(std::isfinite(parsed.Value) && parsed.Value > 0);
        break;
    case K::Const:
        FUZZ_CHECK(std::isfinite(parsed.Value) && std::fabs(parsed.Value) <= 3.4028235e38);
        break;
    case K::Noise:
        break;
    }
    std::unique_ptr<host::Source> source;
    try {
        source = host::OpenSource(parsed, 44100);
    } catch (const host::UsageError&) {
        FUZZ_CHECK(parsed.Value > 22050);
        return 0;
    }
    FUZZ_CHECK(source != nullptr);
    std::vector<float> block(257);
    for (int i = 0; i < 3; i++) {
        source->Read(block.data(), static_cast<int>(block.size()));
        for (float v : block) {
            FUZZ_CHECK(std::isfinite(v));
            if (parsed.Type != K::Const)
                FUZZ_CHECK(v >= -1.0f && v <= 1.0f);
        }
    }
    return 0;
}
