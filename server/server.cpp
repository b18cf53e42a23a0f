// SPDX-License-Identifier: MIT
#include "server/server.h"

#include "server/client.h"
#include "server/userlist.h"

namespace server {

namespace {
QList<cServer *> g_servers;
}

cServer::cServer(QObject *parent) : cListener(parent)
{
    g_servers.append(this);
}

// Listening stops inside the body because m_guard, whose address every client was given, is
// destroyed only after the body ends.
cServer::~cServer()
{
    g_servers.removeOne(this);
    StopListening();
}

void cServer::EndAllConnections()
{
    for (cServer *s : std::as_const(g_servers))
        s->StopListening();
    for (cUserListServer *s : cUserListServer::Instances())
        s->StopListening();
}

QList<cClient *> cServer::ActiveConnections() const
{
    return Live<cClient>();
}

cConnection *cServer::Event_AddSocket()
{
    id = id + 1;
    auto *client = new cClient(id, this);
    // Set again at each accept, so a changed limits.login reaches the shared guard with the next
    // connection.
    m_guard.limits = limits.login;
    client->SetLoginGuard(&m_guard);
    return client;
}

void cServer::Accepted(cConnection *connection)
{
    // The cast holds because Event_AddSocket creates only cClient objects.
    emit clientAccepted(static_cast<cClient *>(connection));
}

} // namespace server
