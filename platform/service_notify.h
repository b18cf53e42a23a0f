// SPDX-License-Identifier: MIT
// Tells systemd how the service stands (a unit of Type=notify waits for
// "ready" before it counts as started). Outside systemd, or in a unit of
// another type, nobody listens and every call does nothing.
#pragma once

#include <QString>

namespace platform {

// Both ports listen: the start-up is over. status is shown by
// "systemctl status" (for example the ports).
void serviceReady(const QString &status);
// The quit has begun.
void serviceStopping();
// A new status line, the state otherwise unchanged.
void serviceStatus(const QString &status);

} // namespace platform
