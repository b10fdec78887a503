/*
 * Moves whole audio files between disk and interleaved float samples through libsndfile. A file
 * that cannot be opened for reading comes back as an empty WavData, while one that cannot be
 * opened for writing throws.
 */
#include "WavData.h"

#include <sndfile.h>
#include <stdexcept>
#include <vector>

namespace tooltest {

WavData ReadWav(const std::string& path) {
    WavData w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return w;
    w.Rate = info.samplerate;
    w.Channels = info.channels;
    w.Format = info.format;
    // Read to the end rather than trusting the header: a streamed file does not know its length.
    std::vector<float> chunk(static_cast<size_t>(4096 * info.channels));
    // n counts frames, not floats: 100 stereo frames add 200 floats, and what an earlier read left
    // behind them in chunk is not taken.
    for (sf_count_t n; (n = sf_readf_float(f, chunk.data(), 4096)) > 0;)
        w.Samples.insert(w.Samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
    sf_close(f);
    return w;
}

void WriteWav(const std::string& path, int rate, int channels, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        throw std::runtime_error("cannot write " + path);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
}

} // namespace tooltest
