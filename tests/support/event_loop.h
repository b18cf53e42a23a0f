// SPDX-License-Identifier: MIT
// Waiting in tests that run the program's one event loop.
#pragma once

#include <functional>

namespace testsupport {

// Runs the event loop until cond() holds or timeoutMs passes; true when it held.
bool pumpUntil(const std::function<bool()> &cond, int timeoutMs = 5000);

} // namespace testsupport
