// Audio files through libsndfile: reading one channel of any file it reads (converted to the
// host's sample rate through libsamplerate when it has another), and writing multichannel files
// in the formats below, which appear only when complete.
#pragma once

#include "ReplacementFile.h"

#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;
struct SRC_STATE_tag;

namespace host {

class FlacStream;

// One channel of an audio file, read block by block; silence after the file's end, or the file
// again from its start when looped.
class AudioChannelReader {
public:
    // Channel counts from 1. Failure when the file cannot be read, has no such channel, or has
    // a sample rate too far from rate to convert.
    AudioChannelReader(const std::string& path, int channel, int rate, bool loop = false);
    ~AudioChannelReader();
    AudioChannelReader(const AudioChannelReader&) = delete;
    AudioChannelReader& operator=(const AudioChannelReader&) = delete;

    // The file's own sample rate.
    int FileRate() const { return m_FileRate; }
    // True when a read may wait for a writer (a FIFO, a device): not a regular file.
    bool MayWait() const { return m_MayWait; }
    void Read(float* out, int frames);

private:
    // Up to frames of the chosen channel at the file's rate; fewer only at the end.
    long ReadFile(float* out, long frames);
    static long Supply(void* self, float** data);

    std::string m_Path;
    sf_private_tag* m_File = nullptr;
    SRC_STATE_tag* m_Converter = nullptr;
    int m_Channels = 0;
    int m_Channel = 0;
    int m_FileRate = 0;
    double m_Ratio = 1;
    bool m_Loop = false;
    bool m_MayWait = false;
    bool m_Ended = false;
    bool m_Rewound = false; // nothing read since the last rewind
    std::vector<float> m_Frames;
    std::vector<float> m_Mono;
};

// A format that can be written: its name for --format and what libsndfile makes of it.
struct AudioFormat {
    const char* Name;
    int Code;                // libsndfile's major and sub format
    bool Streams;            // libsndfile writes it to a pipe
    bool BlockByBlock;       // the encoded result depends on the sizes of the writes
    const char* Description; // for the user, e.g. "24-bit FLAC"
};

// The format for --format NAME, or from path's extension when name is empty. A UsageError
// listing the names when neither tells one.
AudioFormat ChooseAudioFormat(const std::string& path, const std::string& name);

// Interleaved float frames into an audio file. "-" is standard output. A write-protected file
// is replaced with force, else refused with a hint at the --force every command writing audio
// has. FLAC into an output that cannot seek goes through a FlacStream, so that it is a clean
// stream.
class AudioWriter {
public:
    AudioWriter(const std::string& path, int channels, int rate, const AudioFormat& format,
                bool force = false);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // True when the audio goes to standard output, which then carries nothing else.
    bool ToStandardOutput() const { return m_Out.IsStandardOutput(); }
    // Writes even when a signal has come since the command's last check, so that what was
    // computed before it is kept; the command stops at its next check.
    void Write(const float* interleaved, int frames);
    // Completes the file and puts it in place of the target.
    void Commit();

private:
    ReplacementFile m_Out;
    sf_private_tag* m_File = nullptr;
    std::unique_ptr<FlacStream> m_Stream;
    bool m_MayStall = true; // not a regular file: a write may wait for its reader
};

} // namespace host
