#include "AudioFiles.h"

#include "Failure.h"

#include <sndfile.h>

namespace host {

AudioChannelReader::AudioChannelReader(const std::string& path, int channel, int rate, bool loop)
    : m_Path(path), m_Channel(channel - 1), m_Loop(loop) {
    SF_INFO info{};
    m_File = sf_open(path.c_str(), SFM_READ, &info);
    if (!m_File)
        throw Failure("cannot read audio file " + path + ": " + sf_strerror(nullptr));
    m_Channels = info.channels;
    if (info.samplerate != rate) {
        sf_close(m_File);
        m_File = nullptr;
        throw Failure("audio file " + path + " has a sample rate of " +
                      std::to_string(info.samplerate) + " Hz, not " + std::to_string(rate) + " Hz");
    }
    if (channel < 1 || channel > m_Channels) {
        sf_close(m_File);
        m_File = nullptr;
        throw Failure("audio file " + path + " has no channel " + std::to_string(channel) +
                      " (it has " + std::to_string(m_Channels) + ")");
    }
}

AudioChannelReader::~AudioChannelReader() {
    if (m_File)
        sf_close(m_File);
}

void AudioChannelReader::Read(float* out, int frames) {
    m_Frames.resize(static_cast<size_t>(frames) * static_cast<size_t>(m_Channels));
    int done = 0;
    while (done < frames && !m_Ended) {
        const sf_count_t got = sf_readf_float(m_File, m_Frames.data(), frames - done);
        if (sf_error(m_File) != SF_ERR_NO_ERROR)
            throw Failure("cannot read audio file " + m_Path + ": " + sf_strerror(m_File));
        for (sf_count_t n = 0; n < got; n++)
            out[done + n] = m_Frames[static_cast<size_t>(n * m_Channels + m_Channel)];
        done += static_cast<int>(got);
        if (got > 0)
            m_Rewound = false;
        if (done < frames) {
            // A file without frames ends for good rather than being rewound forever.
            if (!m_Loop || m_Rewound || sf_seek(m_File, 0, SEEK_SET) != 0)
                m_Ended = true;
            else
                m_Rewound = true;
        }
    }
    for (int n = done; n < frames; n++)
        out[n] = 0.0f;
}

AudioWriter::AudioWriter(const std::string& path, int channels, int rate) : m_Out(path) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    m_File = sf_open_fd(m_Out.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!m_File)
        throw Failure("cannot write " + path + ": " + sf_strerror(nullptr));
    sf_command(m_File, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (m_File)
        sf_close(m_File);
}

void AudioWriter::Write(const float* interleaved, int frames) {
    if (sf_writef_float(m_File, interleaved, frames) != frames)
        throw Failure("cannot write " + m_Out.Target() + ": " + sf_strerror(m_File));
}

void AudioWriter::Commit() {
    SNDFILE* f = m_File;
    m_File = nullptr;
    if (sf_close(f) != 0)
        throw Failure("cannot write " + m_Out.Target() + ": " + sf_strerror(nullptr));
    m_Out.Commit();
}

} // namespace host
