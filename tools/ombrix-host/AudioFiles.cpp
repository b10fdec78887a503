#include "AudioFiles.h"

#include "Failure.h"
#include "FlacStream.h"
#include "Interrupt.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Frames read from the file at a time while converting its rate.
constexpr long ConvertChunk = 4096;

// The formats offered, in the order the messages list them. Float samples wherever the format
// holds them; FLAC holds integers only.
// libsndfile's Vorbis encoder analyses each write as it comes, so what it makes of the same
// samples depends on the sizes of the writes; the others give the same bytes however written.
const AudioFormat Formats[] = {
    {"wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false, false, "32-bit float WAV"},
    {"rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false, false, "32-bit float RF64"},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true, false, "24-bit FLAC"},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true, true, "Ogg Vorbis"},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false, false, "32-bit float AIFF"},
    {"caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, false, false, "32-bit float CAF"},
    {"w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, false, false, "32-bit float Wave64"},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true, false, "MP3"},
};

const struct {
    const char* Extension;
    const char* Format;
} Extensions[] = {{"wav", "wav"}, {"rf64", "rf64"}, {"flac", "flac"}, {"ogg", "ogg"},
                  {"oga", "ogg"}, {"aiff", "aiff"}, {"aif", "aiff"},  {"caf", "caf"},
                  {"w64", "w64"}, {"mp3", "mp3"}};

const AudioFormat* FormatNamed(const std::string& name) {
    for (const AudioFormat& f : Formats)
        if (name == f.Name)
            return &f;
    return nullptr;
}

// The names of the formats libsndfile can write with these channels and rate (all of them
// when channels is 0), and only the streamed ones if asked.
std::string Writable(int channels, int rate, bool streamedOnly) {
    std::string names;
    for (const AudioFormat& f : Formats) {
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = f.Code;
        if ((channels && !sf_format_check(&info)) || (streamedOnly && !f.Streams))
            continue;
        names += (names.empty() ? "" : ", ") + std::string(f.Name);
    }
    return names;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// libsndfile writes a float WAV or RF64 file with a WAVE_FORMAT_EXTENSIBLE header carrying the
// standard speaker layout for the count (7.1 for eight: a player would take channel 4 for the
// subwoofer). Readers such as sox expect a float file's header to be the plain one
// (WAVE_FORMAT_IEEE_FLOAT, an 18-byte fmt chunk) and warn about the other. Once the file is
// complete its fmt chunk is rewritten in place as the plain one, which has no speaker layout,
// and the 22 bytes it frees become a JUNK chunk, which every reader skips.
void WritePlainFloatHeader(int fd) {
    unsigned char head[512];
    const ssize_t n = pread(fd, head, sizeof head, 0);
    if (n < 12 || (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0))
        return;
    for (size_t at = 12; at + 8 <= static_cast<size_t>(n);) {
        const size_t size = head[at + 4] | head[at + 5] << 8 | head[at + 6] << 16 |
                            static_cast<size_t>(head[at + 7]) << 24;
        if (std::memcmp(head + at, "fmt ", 4) == 0) {
            const size_t data = at + 8;
            constexpr size_t Plain = 18;
            const bool extensibleFloat = size == 40 && data + size <= static_cast<size_t>(n) &&
                                         head[data] == 0xfe && head[data + 1] == 0xff &&
                                         head[data + 24] == 3 && head[data + 25] == 0;
            if (!extensibleFloat)
                return;
            unsigned char fmt[8 + 40];
            std::memcpy(fmt, head + at, sizeof fmt);
            fmt[4] = Plain;
            fmt[8] = 3; // WAVE_FORMAT_IEEE_FLOAT
            fmt[9] = 0;
            fmt[8 + 16] = 0; // no extension
            fmt[8 + 17] = 0;
            unsigned char* junk = fmt + 8 + Plain;
            const size_t junkSize = size - Plain - 8;
            std::memcpy(junk, "JUNK", 4);
            junk[4] = static_cast<unsigned char>(junkSize);
            junk[5] = junk[6] = junk[7] = 0;
            std::memset(junk + 8, 0, junkSize);
            if (pwrite(fd, fmt, sizeof fmt, static_cast<off_t>(at)) !=
                static_cast<ssize_t>(sizeof fmt))
                throw Failure("cannot write the header of the audio file");
            return;
        }
        at += 8 + size + (size & 1);
    }
}

} // namespace

AudioChannelReader::AudioChannelReader(const std::string& path, int channel, int rate, bool loop)
    : m_Path(path), m_Channel(channel - 1), m_Loop(loop) {
    SF_INFO info{};
    {
        // A FIFO waits for its writer, and a stalled writer holds the header back.
        ExitOnInterrupt waiting;
        m_File = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (!m_File)
        throw Failure("cannot read audio file " + path + ": " + sf_strerror(nullptr));
    m_Channels = info.channels;
    m_FileRate = info.samplerate;
    struct stat st;
    m_MayWait = stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
    if (channel < 1 || channel > m_Channels) {
        sf_close(m_File);
        m_File = nullptr;
        throw Failure("audio file " + path + " has no channel " + std::to_string(channel) +
                      " (it has " + std::to_string(m_Channels) + ")");
    }
    if (m_FileRate == rate)
        return;
    m_Ratio = static_cast<double>(rate) / m_FileRate;
    int err = 0;
    if (src_is_valid_ratio(m_Ratio))
        m_Converter = src_callback_new(Supply, SRC_SINC_MEDIUM_QUALITY, 1, &err, this);
    if (!m_Converter) {
        sf_close(m_File);
        m_File = nullptr;
        throw Failure("audio file " + path + " has a sample rate of " + std::to_string(m_FileRate) +
                      " Hz, too far from " + std::to_string(rate) +
                      " Hz to convert; render at --rate " + std::to_string(m_FileRate));
    }
}

AudioChannelReader::~AudioChannelReader() {
    if (m_Converter)
        src_delete(m_Converter);
    if (m_File)
        sf_close(m_File);
}

long AudioChannelReader::ReadFile(float* out, long frames) {
    m_Frames.resize(static_cast<size_t>(frames) * static_cast<size_t>(m_Channels));
    long done = 0;
    while (done < frames && !m_Ended) {
        sf_count_t got = 0;
        if (m_MayWait) {
            ExitOnInterrupt waiting; // a FIFO's writer may stall
            got = sf_readf_float(m_File, m_Frames.data(), frames - done);
        } else {
            // A regular file does not stall: a signal waits for the command's next check, which
            // writes what was computed before it.
            got = sf_readf_float(m_File, m_Frames.data(), frames - done);
        }
        if (sf_error(m_File) != SF_ERR_NO_ERROR)
            throw Failure("cannot read audio file " + m_Path + ": " + sf_strerror(m_File));
        for (sf_count_t n = 0; n < got; n++)
            out[done + n] = m_Frames[static_cast<size_t>(n * m_Channels + m_Channel)];
        done += static_cast<long>(got);
        if (got > 0)
            m_Rewound = false;
        if (done < frames) {
            // A file without frames (or one that cannot seek, a FIFO) ends for good rather
            // than being rewound forever.
            if (!m_Loop || m_Rewound || sf_seek(m_File, 0, SEEK_SET) != 0)
                m_Ended = true;
            else
                m_Rewound = true;
        }
    }
    return done;
}

long AudioChannelReader::Supply(void* self, float** data) {
    auto* r = static_cast<AudioChannelReader*>(self);
    r->m_Mono.resize(ConvertChunk);
    *data = r->m_Mono.data();
    return r->ReadFile(r->m_Mono.data(), ConvertChunk);
}

void AudioChannelReader::Read(float* out, int frames) {
    long got = 0;
    if (!m_Converter) {
        got = ReadFile(out, frames);
    } else {
        while (got < frames) {
            const long n = src_callback_read(m_Converter, m_Ratio, frames - got, out + got);
            if (n <= 0)
                break;
            got += n;
        }
        if (src_error(m_Converter) != 0)
            throw Failure("cannot convert the rate of audio file " + m_Path + ": " +
                          src_strerror(src_error(m_Converter)));
    }
    std::fill(out + got, out + frames, 0.0f);
}

AudioFormat ChooseAudioFormat(const std::string& path, const std::string& name) {
    if (!name.empty()) {
        if (const AudioFormat* f = FormatNamed(Lower(name)))
            return *f;
        throw UsageError("--format " + name + " is not one of " + Writable(0, 0, false));
    }
    if (path == "-")
        return *FormatNamed("flac");
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                ? ""
                                : Lower(path.substr(dot + 1));
    for (const auto& e : Extensions)
        if (ext == e.Extension)
            return *FormatNamed(e.Format);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Failure("cannot write " + path + ": " + std::strerror(EISDIR));
    throw UsageError("cannot tell the format of " + path + " from its extension; give --format, " +
                     "one of " + Writable(0, 0, false));
}

AudioWriter::AudioWriter(const std::string& path, int channels, int rate, const AudioFormat& format,
                         bool force)
    : m_Out(path, force ? ReplacementFile::Protected::Replace
                        : ReplacementFile::Protected::RefuseNamingForce) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format.Code;
    if (!sf_format_check(&info))
        throw Failure("cannot write " + path + " as " + format.Name + " with " +
                      std::to_string(channels) + " channels at " + std::to_string(rate) +
                      " Hz; possible: " + Writable(channels, rate, false));
    struct stat st;
    const bool known = fstat(m_Out.Descriptor(), &st) == 0;
    const bool pipe = known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    m_MayStall = !known || !S_ISREG(st.st_mode);
    if (pipe && !format.Streams)
        throw Failure("cannot stream " + std::string(format.Name) + " to " + path +
                      ": it is written only into a file; streamed formats: " +
                      Writable(channels, rate, true));
    if (m_Out.Direct() && isatty(m_Out.Descriptor()))
        throw Failure("not writing audio to a terminal; redirect standard output or name a file");
    if ((format.Code & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC &&
        lseek(m_Out.Descriptor(), 0, SEEK_CUR) < 0 && errno == ESPIPE) {
        m_Stream = std::make_unique<FlacStream>(m_Out.Descriptor(), path, channels, rate);
        return;
    }
    m_File = sf_open_fd(m_Out.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!m_File)
        throw Failure("cannot write " + path + ": " + sf_strerror(nullptr));
    if ((format.Code & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 &&
        std::strcmp(format.Name, "wav") == 0)
        sf_command(m_File, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (m_File)
        sf_close(m_File);
}

void AudioWriter::Write(const float* interleaved, int frames) {
    if (m_Stream) {
        m_Stream->Write(interleaved, frames);
        return;
    }
    sf_count_t written = 0;
    if (m_MayStall) {
        // A pipe's reader may stall; frames computed before a signal are still written.
        ExitOnInterrupt waiting(ExitOnInterrupt::Earlier::Waits);
        written = sf_writef_float(m_File, interleaved, frames);
    } else {
        written = sf_writef_float(m_File, interleaved, frames);
    }
    if (written != frames)
        throw Failure("cannot write " + m_Out.Target() + ": " + sf_strerror(m_File));
}

void AudioWriter::Commit() {
    if (m_Stream) {
        m_Stream->Finish();
        m_Out.Commit();
        return;
    }
    SNDFILE* f = m_File;
    m_File = nullptr;
    int status = 0;
    {
        ExitOnInterrupt waiting;
        status = sf_close(f);
    }
    if (status != 0)
        throw Failure("cannot write " + m_Out.Target() + ": " + sf_strerror(nullptr));
    struct stat st;
    if (fstat(m_Out.Descriptor(), &st) == 0 && S_ISREG(st.st_mode))
        WritePlainFloatHeader(m_Out.Descriptor());
    m_Out.Commit();
}

} // namespace host
