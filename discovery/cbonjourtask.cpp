// SPDX-License-Identifier: MIT
#include "discovery/cbonjourtask.h"

#include "discovery/gbonjour.h"

namespace discovery {

cBonjourTask::cBonjourTask()
{
    setInterval(kBonjourTaskPeriodMs);
    setSingleShot(false);
    connect(this, &QTimer::timeout, this, [this] {
        // Covers the whole pass, nested events included: TaskDeleter reads it and defers the
        // deletion, keeping this object alive until the handler returns.
        m_firing = true;
        gBonjourBrowse();
        m_firing = false;
    });
    start();
}

} // namespace discovery
