// Whole audio files in memory for the host's tests, through libsndfile.
#pragma once

#include <string>
#include <vector>

namespace tooltest {

struct WavData {
    int Rate = 0;
    int Channels = 0;
    int Format = 0;             // libsndfile's format word; 0 when the file could not be read
    std::vector<float> Samples; // interleaved

    long Frames() const { return Channels ? static_cast<long>(Samples.size()) / Channels : 0; }
    float At(long frame, int channel) const { return Samples[frame * Channels + channel]; }
};

WavData ReadWav(const std::string& path);
// 32-bit float WAV.
void WriteWav(const std::string& path, int rate, int channels, const std::vector<float>& samples);

} // namespace tooltest
