// SPDX-License-Identifier: MIT
#include "server/client_timeout.h"

#include "server/connection.h"

namespace server {

cClientTimeout::cClientTimeout(cConnection *client, int periodMs) : QTimer(client), m_parent(client)
{
    setSingleShot(true);
    // A coarse timer may fire up to 5 % early: nine seconds on three minutes.
    setTimerType(Qt::PreciseTimer);
    setInterval(periodMs);
    connect(this, &QTimer::timeout, this, &cClientTimeout::Action);
    start();
}

void cClientTimeout::Action()
{
    if (m_parent)
        m_parent->Disconnect();
}

} // namespace server
