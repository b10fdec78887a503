// Kept for the tests that include it by this name: the suite's one launcher is
// tests/support/Process.h. A program left running beside the test, in its own process group,
// its output appended to a log.
#pragma once

#include "tests/support/Process.h"

namespace lv2test {

class BackgroundProcess : public test_support::Process {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& log, const std::string& cwd = "")
        : Process(argv, Background(env, log, cwd)) {}

private:
    static test_support::Launch Background(const std::vector<std::string>& env,
                                           const std::string& log, const std::string& cwd) {
        test_support::Launch how;
        how.Env = env;
        how.Log = log;
        how.Cwd = cwd;
        how.OwnGroup = true;
        return how;
    }
};

inline std::string CommandOutput(const std::string& command, const std::vector<std::string>& env) {
    return test_support::ShellOutput(command, env);
}

} // namespace lv2test
