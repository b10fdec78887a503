#include "FlacStream.h"

#include "Failure.h"
#include "Interrupt.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {

// libsndfile's own scale for float to 24-bit FLAC, in single precision as it does, so that a
// stream and a file hold the same samples.
constexpr float Scale24 = 8388607.0f;

FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                       size_t bytes, uint32_t, uint32_t, void* self) {
    return static_cast<FlacStream*>(self)->Put(buffer, bytes)
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

} // namespace

FlacStream::FlacStream(int fd, const std::string& target, int channels, int rate)
    : m_Encoder(FLAC__stream_encoder_new()), m_Fd(fd), m_Target(target), m_Channels(channels) {
    if (!m_Encoder)
        throw Failure("cannot write " + target + ": " + std::strerror(ENOMEM));
    FLAC__stream_encoder_set_channels(m_Encoder, static_cast<uint32_t>(channels));
    FLAC__stream_encoder_set_bits_per_sample(m_Encoder, 24);
    FLAC__stream_encoder_set_sample_rate(m_Encoder, static_cast<uint32_t>(rate));
    FLAC__stream_encoder_set_compression_level(m_Encoder, 5);
    // No seek, tell or metadata callbacks: the encoder then writes for streaming.
    const FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(m_Encoder, OnWrite, nullptr, nullptr, nullptr, this);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        const std::string why = init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                                    ? FLAC__stream_encoder_get_resolved_state_string(m_Encoder)
                                    : FLAC__StreamEncoderInitStatusString[init];
        FLAC__stream_encoder_delete(m_Encoder);
        m_Encoder = nullptr;
        throw Failure("cannot write " + target + " as FLAC: " + why);
    }
}

FlacStream::~FlacStream() {
    if (m_Encoder)
        FLAC__stream_encoder_delete(m_Encoder);
}

bool FlacStream::Put(const unsigned char* bytes, size_t size) {
    // A pipe's reader may stall. A signal that came before is left to the command's next
    // check: thrown from here it would cross the encoder, and the frames are worth keeping.
    ExitOnInterrupt waiting(ExitOnInterrupt::Earlier::Waits);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(m_Fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_Errno = errno;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void FlacStream::Fail() const {
    throw Failure("cannot write " + m_Target + ": " +
                  (m_Errno ? std::strerror(m_Errno)
                           : FLAC__stream_encoder_get_resolved_state_string(m_Encoder)));
}

void FlacStream::Write(const float* interleaved, int frames) {
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(m_Channels);
    m_Samples.resize(n);
    for (size_t k = 0; k < n; k++) {
        const float v = interleaved[k];
        // NaN gives silence rather than whatever its conversion would give.
        const float clipped = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
        m_Samples[k] = static_cast<std::int32_t>(std::lrintf(clipped * Scale24));
    }
    if (!FLAC__stream_encoder_process_interleaved(m_Encoder, m_Samples.data(),
                                                  static_cast<uint32_t>(frames)))
        Fail();
}

void FlacStream::Finish() {
    if (!FLAC__stream_encoder_finish(m_Encoder))
        Fail();
}

} // namespace host
