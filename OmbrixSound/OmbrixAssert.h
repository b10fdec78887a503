// Contract checks of the framework's buffer type and widgets. Unlike assert() they stay active in
// every build type, because they guard memory, and they report the function text given, so that
// the message does not depend on the compiler's way of spelling signatures. The report is the C
// library's own assertion report.
#pragma once

extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file,
                                           unsigned int line, const char* function) noexcept;

#define OMBRIX_ASSERT(expr, function)                                                              \
    ((expr) ? static_cast<void>(0) : __assert_fail(#expr, __FILE__, __LINE__, function))
