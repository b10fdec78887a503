// Kept for the tests that include it by this name: the starter is tests/support/JackServer.h.
#pragma once

#include "tests/support/JackServer.h"

namespace tooltest {
using test_support::JackServer;
} // namespace tooltest
