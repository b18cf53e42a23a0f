// SPDX-License-Identifier: MIT
#include "discovery/avahi/avahi_client.h"

#include <avahi-common/error.h>

namespace discovery::avahi {

ClientHandle::ClientHandle(std::shared_ptr<QtAvahiPoll> poll) : m_poll(std::move(poll))
{
    // Flags 0: fail at once when no daemon is on the bus, rather than wait.
    // The callback runs for the first time inside avahi_client_new, before
    // m_client is set; it only records the state.
    int error = 0;
    m_client = avahi_client_new(m_poll->api(), static_cast<AvahiClientFlags>(0), stateChanged, this, &error);
    if (!m_client) {
        m_error = error;
        m_failed = true;
    }
}

ClientHandle::~ClientHandle()
{
    close();
}

void ClientHandle::close()
{
    if (m_client) {
        AvahiClient *c = m_client;
        m_client = nullptr;
        avahi_client_free(c);
    }
}

bool ClientHandle::running() const
{
    return m_client && !m_failed && m_state == AVAHI_CLIENT_S_RUNNING;
}

int ClientHandle::lastError() const
{
    return m_client ? avahi_client_errno(m_client) : m_error;
}

void ClientHandle::stateChanged(AvahiClient *client, AvahiClientState state, void *userdata)
{
    auto *self = static_cast<ClientHandle *>(userdata);
    self->m_state = state;
    if (state == AVAHI_CLIENT_FAILURE) {
        // Not freed here, inside its own callback: the layer replaces the
        // handle at its next use.
        self->m_failed = true;
        self->m_error = avahi_client_errno(client);
    }
}

} // namespace discovery::avahi
