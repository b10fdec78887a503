// Kept for the tests that include it by this name: the starter is tests/support/XServer.h.
#pragma once

#include "tests/support/XServer.h"

namespace tooltest {
using test_support::XServer;
} // namespace tooltest
