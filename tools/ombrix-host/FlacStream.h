// FLAC into an output that cannot seek (a pipe, a socket), through libFLAC's stream encoder: the
// header as written for streaming (length, frame sizes and checksum left unknown, as they could
// only be filled in by seeking back), then the frames and nothing after the last one.
// libsndfile's FLAC writer would append its header again at the end, which decoders read as a
// broken frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <FLAC/stream_encoder.h>

namespace host {

class FlacStream {
public:
    // 24-bit samples; target names the output in messages. Failure when the encoder refuses the
    // channels or rate.
    FlacStream(int fd, const std::string& target, int channels, int rate);
    ~FlacStream();
    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;

    // Samples beyond -1..1 are clipped, as no 24-bit sample holds them.
    void Write(const float* interleaved, int frames);
    // Encodes what is left and ends the stream; Failure if any of it could not be written.
    void Finish();

    // For the encoder: its output, written through on the calling thread; false on failure.
    bool Put(const unsigned char* bytes, size_t size);

private:
    [[noreturn]] void Fail() const;

    FLAC__StreamEncoder* m_Encoder = nullptr;
    int m_Fd;
    std::string m_Target;
    int m_Channels;
    int m_Errno = 0;
    std::vector<std::int32_t> m_Samples;
};

} // namespace host
