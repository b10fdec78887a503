// SIGINT, SIGTERM and SIGHUP against ombrix-host wherever it may wait: real signals sent to the
// real process while it is blocked in a read or write that never completes by itself (a FIFO
// with a stalled writer or reader, or none at all; standard input or output held open by this
// test), and in the middle of a render. Each must end the command at once with 128 + the signal,
// remove what it had not finished, and leave the files that were there as they were.
#include "ToolProcess.h"
#include "WavData.h"
#include "tests/support/Deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tooltest;

namespace {

enum class Wait {
    StateFifoStalledWriter, // --state from a FIFO whose writer never writes
    StateFifoNoWriter,      // --state from a FIFO nobody opens
    StateStdinHeld,         // --state /dev/stdin, a pipe this test holds open
    InputFifoStalledWriter, // --in from a FIFO that sent a header and some samples, then stalls
    InputFifoNoWriter,
    OutputFifoStalledReader, // --out to a FIFO whose reader never reads
    OutputFifoNoReader,
    StdoutStalledReader, // --out - into a pipe this test never reads
    MidRender,           // a long render writing its file
};

struct SignalCase {
    const char* What;
    std::vector<std::string> Command; // the command and its arguments; {dir} is the folder
    Wait How;
    int Signal;
};

const char* SignalName(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Where the kernel keeps the process waiting ("pipe_read", "wait_for_partner", ...).
std::string WaitChannel(pid_t pid) {
    return ReadFile("/proc/" + std::to_string(pid) + "/wchan");
}

// Until the process waits in a call whose kernel name holds one of the words (the signal is
// sent then all the same, and the case still has to hold).
void UntilBlocked(pid_t pid, const std::vector<std::string>& words) {
    const bool blocked = deadline::Until([&] {
        const std::string where = WaitChannel(pid);
        for (const std::string& w : words)
            if (where.find(w) != std::string::npos)
                return true;
        return false;
    });
    if (!blocked)
        ADD_FAILURE() << "never blocked; waiting in '" << WaitChannel(pid) << "'";
}

void UntilFileCount(const TempDir& dir, size_t n) {
    deadline::Until([&] { return dir.Files().size() >= n; });
    ASSERT_EQ(dir.Files().size(), n) << "the unfinished output never appeared";
}

// A WAV header that promises far more float samples than will come.
std::string EndlessWavHeader() {
    std::string h = "RIFF\xf0\xff\xff\x7fWAVEfmt ";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            h += static_cast<char>(v >> (8 * i) & 0xff);
    };
    auto u16 = [&](uint16_t v) {
        h += static_cast<char>(v & 0xff);
        h += static_cast<char>(v >> 8);
    };
    u32(16);
    u16(3); // float
    u16(1);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(32);
    h += "data";
    u32(0x7fffffc0);
    return h;
}

void WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

} // namespace

TEST(HostSignals, EndEveryWaitAtOnceWithTheSignalsStatusAndLeaveNoUnfinishedFile) {
    const std::vector<std::string> render = {"render", DENDREL_SO, "--seconds", "86400"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = render;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::string out = "{dir}/out.wav";
    const SignalCase cases[] = {
        {"state from a stalled FIFO", with({"--state", "{dir}/fifo", "--out", out}),
         Wait::StateFifoStalledWriter, SIGINT},
        {"state from a FIFO without writer", with({"--state", "{dir}/fifo", "--out", out}),
         Wait::StateFifoNoWriter, SIGTERM},
        {"state from standard input held open", with({"--state", "/dev/stdin", "--out", out}),
         Wait::StateStdinHeld, SIGHUP},
        {"run's state from a stalled FIFO",
         {"run", DENDREL_SO, "--state", "{dir}/fifo", "--save-state", "{dir}/saved.txt"},
         Wait::StateFifoStalledWriter,
         SIGTERM},
        {"input from a FIFO that stalls mid-file", with({"--in", "1={dir}/fifo", "--out", out}),
         Wait::InputFifoStalledWriter, SIGINT},
        {"input from a FIFO without writer", with({"--in", "2={dir}/fifo", "--out", out}),
         Wait::InputFifoNoWriter, SIGHUP},
        {"output into a FIFO whose reader stalls",
         with({"--out", "{dir}/fifo", "--format", "flac"}), Wait::OutputFifoStalledReader, SIGTERM},
        {"output into a FIFO without reader", with({"--out", "{dir}/fifo", "--format", "flac"}),
         Wait::OutputFifoNoReader, SIGINT},
        {"standard output that nobody reads", with({"--out", "-"}), Wait::StdoutStalledReader,
         SIGHUP},
        {"Ctrl-C mid-render", with({"--out", out}), Wait::MidRender, SIGINT},
        {"SIGTERM mid-render", with({"--out", out}), Wait::MidRender, SIGTERM},
        {"SIGHUP mid-render", with({"--out", out}), Wait::MidRender, SIGHUP},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        WriteFile(dir / "out.wav", "previous");
        WriteFile(dir / "saved.txt", "previous");
        const std::string fifo = dir / "fifo";
        if (c.How != Wait::StateStdinHeld && c.How != Wait::StdoutStalledReader &&
            c.How != Wait::MidRender) {
            ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        }
        const std::vector<std::string> before = dir.Files();

        // This test's end of the FIFO or pipe, held open until the host has ended.
        int held = -1, childIn = -1, childOut = -1;
        int pipeFds[2] = {-1, -1};
        switch (c.How) {
        case Wait::StateFifoStalledWriter:
            held = open(fifo.c_str(), O_RDWR | O_CLOEXEC); // a writer that writes nothing
            break;
        case Wait::InputFifoStalledWriter:
            held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            WriteAll(held, EndlessWavHeader() + std::string(4000 * 4, '\0'));
            break;
        case Wait::OutputFifoStalledReader:
            held =
                open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // a reader that never reads
            break;
        case Wait::StateStdinHeld:
            ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
            childIn = pipeFds[0];
            held = pipeFds[1];
            break;
        case Wait::StdoutStalledReader:
            ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
            childOut = pipeFds[1];
            held = pipeFds[0];
            break;
        default:
            break;
        }
        std::vector<std::string> args;
        for (const std::string& a : c.Command)
            args.push_back(Replace(a, "{dir}", dir.Path()));
        HostProcess host(args, childIn, childOut);
        if (childIn >= 0)
            close(childIn);
        if (childOut >= 0)
            close(childOut);

        switch (c.How) {
        case Wait::StateFifoNoWriter:
        case Wait::InputFifoNoWriter:
        case Wait::OutputFifoNoReader:
            UntilBlocked(host.Pid(), {"wait_for_partner", "fifo_open"});
            break;
        case Wait::OutputFifoStalledReader:
        case Wait::StdoutStalledReader:
            UntilBlocked(host.Pid(), {"pipe_write"});
            break;
        case Wait::InputFifoStalledWriter:
            UntilFileCount(dir, before.size() + 1);
            UntilBlocked(host.Pid(), {"pipe_read"});
            break;
        case Wait::MidRender:
            UntilFileCount(dir, before.size() + 1);
            break;
        default:
            UntilBlocked(host.Pid(), {"pipe_read"});
            break;
        }
        kill(host.Pid(), c.Signal);
        // A host that ignored the signal is killed here, and then shows 128 + SIGKILL.
        const Outcome r = host.Finish();
        if (held >= 0)
            close(held);
        EXPECT_EQ(r.Status, 128 + c.Signal) << r.Err;
        EXPECT_NE(r.Err.find(std::string("interrupted by ") + SignalName(c.Signal) + "\n"),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(dir.Files(), before);
        EXPECT_EQ(ReadFile(dir / "out.wav"), "previous");
        EXPECT_EQ(ReadFile(dir / "saved.txt"), "previous");
    }
}

TEST(HostSignals, ASecondSignalEndsAtOnceWithoutWaitingForTheFirst) {
    TempDir dir;
    // A module that takes its time in each block: the host is stopped there, between its checks.
    HostProcess host({"render", ECHO_SLOW_SO, "--seconds", "86400", "--out", dir / "out.wav"});
    UntilFileCount(dir, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stopped, the host receives both together: the first only asks it to stop at its next
    // check, after the block, and the second must end it from the handler before that.
    kill(host.Pid(), SIGSTOP);
    deadline::Until([&] {
        return ReadFile("/proc/" + std::to_string(host.Pid()) + "/stat").find(") T ") !=
               std::string::npos;
    });
    kill(host.Pid(), SIGINT);
    kill(host.Pid(), SIGTERM);
    kill(host.Pid(), SIGCONT);
    const Outcome r = host.Finish();
    EXPECT_EQ(r.Status, 128 + SIGTERM) << r.Err;
    EXPECT_NE(r.Err.find("interrupted by SIGTERM\n"), std::string::npos) << r.Err;
    EXPECT_TRUE(dir.Files().empty());
}

// The frames of a WAV that was never finished, from its size: its header still says none.
long UnfinishedWavFrames(const std::string& bytes, int channels) {
    const size_t data = bytes.find("data");
    if (data == std::string::npos)
        return -1;
    return static_cast<long>((bytes.size() - data - 8) / (4 * static_cast<size_t>(channels)));
}

TEST(HostSignals, AnInterruptedStreamKeepsEveryBlockComputedBeforeTheSignal) {
    // Input 1 comes from a FIFO that carries 3 s of a WAV and then stalls; the render is stopped
    // there, waiting for the next block's samples. Every block before it was computed and is to
    // be in the output. A FLAC stream holds whole frames of 4096 only.
    constexpr long Carried = 132300;
    const struct {
        const char* Format;
        int BlockSize;
        long Kept;
    } cases[] = {
        {"wav", 256, Carried / 256 * 256},
        {"wav", 60, Carried},
        {"wav", 1, Carried},
        {"flac", 256, Carried / 256 * 256 / 4096 * 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Format) + ", block size " + std::to_string(c.BlockSize));
        TempDir dir;
        const std::string fifo = dir / "in.wav";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        // Standard output into a pipe for the stream that is made for one (FLAC), a regular
        // file for the other.
        int outPipe[2] = {-1, -1};
        const bool piped = std::string(c.Format) == "flac";
        int childOut = -1;
        if (piped) {
            ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
            childOut = outPipe[1];
        } else {
            childOut = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(childOut, 0);
        }
        HostProcess host({"render", DENDREL_SO, "--seconds", "86400", "--in", "1=" + fifo,
                          "--block-size", std::to_string(c.BlockSize), "--format", c.Format,
                          "--out", "-"},
                         -1, childOut);
        close(childOut);
        std::string streamed;
        std::thread reader;
        if (piped)
            reader = std::thread([&] {
                char buf[65536];
                for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;)
                    streamed.append(buf, static_cast<size_t>(n));
            });
        WriteAll(held, EndlessWavHeader() + std::string(Carried * 4, '\0'));
        // All of it read, and the host waiting for more: stopped at the known frame.
        int unread = -1;
        deadline::Until([&] {
            return ioctl(held, FIONREAD, &unread) == 0 && unread == 0 &&
                   WaitChannel(host.Pid()).find("pipe_read") != std::string::npos;
        });
        EXPECT_EQ(unread, 0);
        kill(host.Pid(), SIGTERM);
        const Outcome r = host.Finish();
        close(held);
        if (piped) {
            reader.join();
            close(outPipe[0]);
        }
        EXPECT_EQ(r.Status, 128 + SIGTERM) << r.Err;
        EXPECT_NE(r.Err.find("interrupted by SIGTERM\n"), std::string::npos) << r.Err;
        if (piped) {
            WriteFile(dir / "out.flac", streamed);
            const WavData got = ReadWav(dir / "out.flac");
            EXPECT_EQ(got.Channels, 8);
            EXPECT_EQ(got.Frames(), c.Kept);
        } else {
            EXPECT_EQ(UnfinishedWavFrames(ReadFile(dir / "out"), 8), c.Kept);
        }
    }
}
