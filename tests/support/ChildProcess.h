// The former name of the suite's launcher's helpers for a forked child; tests/support/Process.h
// holds them now.
#pragma once

#include "tests/support/Process.h"

namespace child_process {

inline std::string Output(const std::string& command) {
    return test_support::ShellOutput(command);
}
using test_support::WaitForExit;
inline void Kill(pid_t pid) {
    test_support::KillAndReap(pid);
}

} // namespace child_process
