// SPDX-License-Identifier: MIT
// Waiting in tests that run the program's one event loop, and loopback ports.
#pragma once

#include <QtGlobal>
#include <functional>

namespace testsupport {

// Runs the event loop until cond() holds or timeoutMs passes; true when it held.
bool pumpUntil(const std::function<bool()> &cond, int timeoutMs = 5000);

// A port p for which p and p + 1 are both free on 127.0.0.1; 0 when none
// was found.
quint16 freePortPair();

}  // namespace testsupport
