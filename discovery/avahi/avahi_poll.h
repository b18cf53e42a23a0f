// SPDX-License-Identifier: MIT
// Avahi's event-loop abstraction on the Qt event loop: a QSocketNotifier per
// watched direction, a single-shot QTimer per time-out. Every Avahi callback
// thus runs on the event-loop thread, from the loop itself.
#pragma once

#include <avahi-common/watch.h>

namespace discovery::avahi {

class QtAvahiPoll {
public:
    QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll &) = delete;
    QtAvahiPoll &operator=(const QtAvahiPoll &) = delete;

    // The table Avahi calls. Watches and time-outs it makes must be freed
    // (Avahi does so when its client is freed) before this object goes.
    const AvahiPoll *api() const { return &m_api; }

private:
    AvahiPoll m_api;
};

} // namespace discovery::avahi
