// Standard output sent to /dev/null for a while: the engine's range diagnostics are expected
// under random inputs, and millions of them would drown a test's report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

class QuietStdout {
public:
    QuietStdout() {
        Flush();
        m_Saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        Flush();
        dup2(m_Saved, 1);
        close(m_Saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    static void Flush() {
        std::cout.flush();
        std::fflush(stdout);
    }
    int m_Saved;
};
