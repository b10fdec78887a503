// How the host reports a mistake: one line for the user and the exit status that goes with it.
// Every command throws one of these and main prints it; nothing else prints errors.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

// Exit statuses: a command line that makes no sense and anything else that went wrong. An end
// asked for by a signal exits with 128 + the signal.
constexpr int StatusUsage = 2;
constexpr int StatusFailure = 1;

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, int status = StatusFailure)
        : std::runtime_error(message), m_Status(status) {}
    int Status() const { return m_Status; }

private:
    int m_Status;
};

// A mistake in the command line; the command's name lets main point at its help.
class UsageError : public Failure {
public:
    explicit UsageError(const std::string& message) : Failure(message, StatusUsage) {}
};

} // namespace host
