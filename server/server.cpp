// SPDX-License-Identifier: MIT
#include "server/server.h"

#include "server/client.h"
#include "server/context.h"

namespace server {

// Supplies the common listener with a numbered protocol handler per connection, all sharing one
// login guard, and announces each once accepted.
cServer::cServer(ServerContext &context, QObject *parent) : cListener(context, parent)
{
    ClientTimeoutMs = context.config.clientTimeoutMs;
    m_guard.limits = context.config.login;
}

cServer::~cServer()
{
    // The handlers point to m_guard, which is destroyed before the base class, so they must end
    // here.
    StopListening();
}

QList<cClient *> cServer::ActiveConnections() const
{
    return Live<cClient>();
}

cConnection *cServer::Event_AddSocket()
{
    id = id + 1;
    auto *client = new cClient(context(), this, id, this);
    client->SetLoginGuard(&m_guard);
    return client;
}

void cServer::Accepted(cConnection *connection)
{
    // The unchecked cast holds because Event_AddSocket makes only cClient objects.
    emit clientAccepted(static_cast<cClient *>(connection));
}

} // namespace server
