// Screening in ombrix-host run, on a real display: the first networks of a seeded session are
// screened on the inputs the command line gives, so the same seed and inputs start the same
// networks, and they move; --screen off starts the unscreened ones.
#include "ToolProcess.h"
#include "WavData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

using namespace tooltest;

namespace {

// A session that ends by SIGTERM once its editor is shown; the state it kept.
std::string Start(const TempDir& dir, const std::string& name,
                  const std::vector<std::string>& args) {
    std::vector<std::string> all{"run", DENDREL_SO, "--device", "none", "--save-state", dir / name};
    all.insert(all.end(), args.begin(), args.end());
    HostProcess host(all);
    const Outcome found = RunProgram({"timeout", "20", "xdotool", "search", "--sync",
                                      "--onlyvisible", "--pid", std::to_string(host.Pid())});
    EXPECT_EQ(found.Status, 0) << "no editor window appeared: " << found.Err;
    kill(host.Pid(), SIGTERM);
    const Outcome r = host.Finish();
    EXPECT_EQ(r.Status, 128 + SIGTERM) << r.Err;
    return ReadFile(dir / name);
}

// The largest standard deviation of an output over the last second of 1.5 s rendered from
// state (its selected slot), as run plays it: blocks of 256 at 44100 Hz.
double Spread(const TempDir& dir, const std::string& state, const std::vector<std::string>& in) {
    std::vector<std::string> args{"render",    DENDREL_SO, "--state", dir / state,
                                  "--seconds", "1.5",      "--out",   dir / (state + ".wav")};
    args.insert(args.end(), in.begin(), in.end());
    const Outcome r = RunHost(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    const WavData wav = ReadWav(dir / (state + ".wav"));
    double widest = 0;
    for (int c = 0; c < wav.Channels; c++) {
        double sum = 0, squares = 0;
        long n = 0;
        for (long f = wav.Frames() - wav.Rate; f < wav.Frames(); f++, n++) {
            sum += wav.At(f, c);
            squares += double(wav.At(f, c)) * wav.At(f, c);
        }
        const double mean = sum / double(n);
        widest = std::max(widest, std::sqrt(std::max(0.0, squares / double(n) - mean * mean)));
    }
    return widest;
}

TEST(HostScreen, ASeedStartsTheSameScreenedNetworksOnTheSameInputs) {
    TempDir dir;
    const std::vector<std::string> in{"--in", "1=sine:110", "--in", "2=saw:2", "--in", "3=noise"};
    for (const char* seed : {"7", "12"}) {
        const std::string a = Start(dir, std::string("a") + seed, {"--seed", seed});
        const std::string b = Start(dir, std::string("b") + seed, {"--seed", seed});
        const std::string off =
            Start(dir, std::string("off") + seed, {"--seed", seed, "--screen", "off"});
        EXPECT_EQ(a, b);
        EXPECT_NE(a, off) << "with nothing on the inputs, most first draws are still";
        EXPECT_GE(Spread(dir, std::string("a") + seed, {}), 0.02);
    }
    std::vector<std::string> args{"--seed", "7"};
    args.insert(args.end(), in.begin(), in.end());
    const std::string c = Start(dir, "c", args);
    EXPECT_EQ(c, Start(dir, "d", args));
    EXPECT_GE(Spread(dir, "c", in), 0.02);
}

TEST(HostScreen, ScreenTakesOnOrOff) {
    const Outcome r = RunHost({"run", DENDREL_SO, "--device", "none", "--screen", "maybe"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--screen takes on or off, not 'maybe'"), std::string::npos) << r.Err;
}

} // namespace
