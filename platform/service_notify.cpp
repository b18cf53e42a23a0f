// SPDX-License-Identifier: MIT
#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

namespace platform {

namespace {
void notify(const QByteArray &state)
{
    // The socket is kept in the environment: a child the program starts
    // must not speak for it. Failures are not ours to handle: systemd then
    // ends a notify unit that never became ready, as it should.
    sd_notify(0, state.constData());
}

QByteArray statusLine(const QString &status)
{
    // One line: a newline would start another assignment.
    QString text = status;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return "STATUS=" + text.toUtf8();
}
} // namespace

void serviceReady(const QString &status)
{
    notify("READY=1\n" + statusLine(status));
}

void serviceStopping()
{
    notify("STOPPING=1");
}

void serviceStatus(const QString &status)
{
    notify(statusLine(status));
}

} // namespace platform
