// The bundle under a host nobody here wrote: lv2apply processes a multichannel file with it.
#include "Lv2TestHost.h"

#include "lv2/dendrelURIs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace lv2test;

namespace {

TEST(Lv2Apply, ProcessesAnEightChannelFileWithOutputsHeldForFiftySamples) {
    const std::string in = TempPath("apply-in.wav"), out = TempPath("apply-out.wav"),
                      log = TempPath("apply.log");
    const int frames = 9001; // not a multiple of 50: the last hold is cut short
    WriteWav(in, TestInputs(frames), int(Rate));
    const std::string command = std::string(LV2APPLY_ENV) + "LV2_PATH=" + DENDREL_LV2_PATH +
                                " lv2apply -i " + in + " -o " + out +
                                " -c slot 2 -c mutation 10 -c output 1 " + dendrel_lv2::PluginURI +
                                " > " + log + " 2>&1";
    const int status = RunCommand(command);
    std::ifstream logFile(log);
    std::stringstream logText;
    logText << logFile.rdbuf();
    ASSERT_EQ(status, 0) << command << "\n" << logText.str();

    int rate = 0;
    const Signals result = ReadWav(out, &rate);
    EXPECT_EQ(rate, int(Rate));
    ASSERT_EQ(result.size(), size_t(Channels));
    ASSERT_EQ(result[0].size(), size_t(frames));
    int moving = 0;
    for (const auto& channel : result) {
        bool changes = false;
        for (int n = 0; n < frames; n++) {
            ASSERT_TRUE(std::isfinite(channel[n]) && std::fabs(channel[n]) <= 1.0f);
            // lv2apply runs the plugin on one frame at a time: the hold of 50 samples shows that
            // the evaluation phase ran on across its calls.
            if (n % 50 != 0) {
                ASSERT_EQ(channel[n], channel[n - 1]) << "sample " << n;
            }
            changes = changes || channel[n] != channel[0];
        }
        moving += changes;
    }
    EXPECT_GT(moving, 0) << "a fresh instance makes a signal at once";
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(log.c_str());
}

} // namespace
