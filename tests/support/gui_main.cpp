// Main of the GUI test programs: FLTK writes its preferences under $HOME, so every run gets a
// fresh one, and a missing display is one clear line instead of FLTK ending the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    char home[] = "/tmp/dendrel-test-home-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("HOME", home, 1);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "GUI tests need an X display: run them under xvfb-run\n");
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return rc;
}
