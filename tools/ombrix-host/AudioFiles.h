// Audio files through libsndfile: reading one channel of any file it reads, and writing
// multichannel 32-bit float files that appear only when complete.
#pragma once

#include "ReplacementFile.h"

#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace host {

// One channel of an audio file, read block by block; silence after the file's end, or the
// file again from its start when looped.
class AudioChannelReader {
public:
    // Channel counts from 1. Failure when the file cannot be read, has a sample rate other than
    // rate, or has no such channel.
    AudioChannelReader(const std::string& path, int channel, int rate, bool loop = false);
    ~AudioChannelReader();
    AudioChannelReader(const AudioChannelReader&) = delete;
    AudioChannelReader& operator=(const AudioChannelReader&) = delete;

    void Read(float* out, int frames);

private:
    std::string m_Path;
    sf_private_tag* m_File = nullptr;
    int m_Channels = 0;
    int m_Channel = 0;
    bool m_Loop = false;
    bool m_Ended = false;
    bool m_Rewound = false; // nothing read since the last rewind
    std::vector<float> m_Frames;
};

// Interleaved float frames into a WAV file (RF64 only when it outgrows WAV's 4 GiB).
class AudioWriter {
public:
    AudioWriter(const std::string& path, int channels, int rate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void Write(const float* interleaved, int frames);
    // Completes the file and puts it in place of the target.
    void Commit();

private:
    ReplacementFile m_Out;
    sf_private_tag* m_File = nullptr;
};

} // namespace host
