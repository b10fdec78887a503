// The host's audio file reading: any bytes, given to libsndfile as a file, either open as a
// channel that reads block by block (silence after its end) or are refused with a Failure;
// nothing crashes, reads outside a buffer or throws anything else.
#include "FuzzInput.h"

#include "tools/ombrix-host/AudioFiles.h"
#include "tools/ombrix-host/Failure.h"

#include <climits>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The bytes as a file with a path, in memory.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) {
        m_Fd = memfd_create("audio", 0);
        FUZZ_CHECK(m_Fd >= 0);
        for (size_t done = 0; done < size;) {
            const ssize_t n = write(m_Fd, data + done, size - done);
            FUZZ_CHECK(n > 0);
            done += static_cast<size_t>(n);
        }
    }
    ~MemoryFile() { close(m_Fd); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_Fd); }

private:
    int m_Fd = -1;
};

// Throws only Failure; true when the channel opened.
bool ReadChannel(const std::string& path, int channel, int rate, long long frames) {
    try {
        host::AudioChannelReader reader(path, channel, rate);
        std::vector<float> block(300);
        // Past the end (at most a few blocks in) the reader gives silence.
        long long read = 0;
        for (int i = 0; i < 64 && read - 600 <= frames; i++) {
            const int n = 1 + i * 37 % 300;
            reader.Read(block.data(), n);
            read += n;
            if (read - n >= frames)
                for (int k = 0; k < n; k++)
                    FUZZ_CHECK(block[static_cast<size_t>(k)] == 0.0f);
        }
        return true;
    } catch (const host::Failure&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    const std::string path = file.Path();

    SF_INFO info{};
    SNDFILE* probe = sf_open(path.c_str(), SFM_READ, &info);
    if (!probe) {
        FUZZ_CHECK(!ReadChannel(path, 1, 44100, 0));
        return 0;
    }
    sf_close(probe);
    // Only a read in full shows that the end of a file is silence; a damaged file may also fail
    // part way, which is a Failure too.
    const long long frames = info.frames;
    ReadChannel(path, info.channels, info.samplerate, frames);
    ReadChannel(path, 1, info.samplerate, frames);
    FUZZ_CHECK(!ReadChannel(path, info.channels + 1, info.samplerate, frames));
    FUZZ_CHECK(!ReadChannel(path, 0, info.samplerate, frames));
    // Another rate is converted; the converter's tail runs past the end, so no silence is checked.
    ReadChannel(path, 1, info.samplerate == 44100 ? 48000 : 44100, LLONG_MAX / 2);
    return 0;
}
