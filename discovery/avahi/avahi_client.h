// SPDX-License-Identifier: MIT
// The one Avahi client of the process, shared by everything made on it.
#pragma once

#include "discovery/avahi/avahi_poll.h"

#include <avahi-client/client.h>

#include <memory>

namespace discovery::avahi {

class ClientHandle {
public:
    // Connects to the daemon; client() is null when no daemon answered.
    explicit ClientHandle(std::shared_ptr<QtAvahiPoll> poll);
    ~ClientHandle();
    ClientHandle(const ClientHandle &) = delete;
    ClientHandle &operator=(const ClientHandle &) = delete;

    // The client, null once freed (the daemon went away, or process end).
    // Objects made on it must not be freed by their owners after that:
    // avahi_client_free has freed them.
    AvahiClient *client() const { return m_client; }
    // The daemon answered and runs (not connecting, not failed, not
    // registering its host name).
    bool running() const;
    // The daemon's connection broke; the handle should be replaced.
    bool failed() const { return m_failed; }
    // Frees the client and everything made on it.
    void close();

    int lastError() const;

private:
    static void stateChanged(AvahiClient *client, AvahiClientState state, void *userdata);

    std::shared_ptr<QtAvahiPoll> m_poll; // outlives the client
    AvahiClient *m_client = nullptr;
    AvahiClientState m_state = AVAHI_CLIENT_FAILURE;
    bool m_failed = false;
    int m_error = 0;
};

} // namespace discovery::avahi
