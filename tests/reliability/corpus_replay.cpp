// Every committed fuzzing input, replayed through its fuzzer's own checks in the ordinary build:
// the regression tests for what the fuzzers found, and a quick look at the rest of the corpus in
// every build the suite runs in.
#include "QuietStdout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> Inputs() {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(FUZZ_CORPUS))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(REPLAY_SUITE, every_committed_input_keeps_the_fuzzers_properties) {
    const auto files = Inputs();
    ASSERT_FALSE(files.empty()) << "no inputs in " << FUZZ_CORPUS;
    for (const auto& f : files) {
        SCOPED_TRACE(f.string());
        std::ifstream in(f, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        // A broken property ends the process with its message; the name says which input did.
        std::fprintf(stderr, "replaying %s\n", f.filename().c_str());
        QuietStdout quiet;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

} // namespace
