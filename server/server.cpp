// SPDX-License-Identifier: MIT
#include "server/server.h"

#include "server/client.h"
#include "server/userlist.h"

#include <unistd.h>

namespace server {

namespace {
QList<cServer *> g_servers;
}

cServer::cServer(QObject *parent) : cListener(parent)
{
    g_servers.append(this);
}

cServer::~cServer()
{
    g_servers.removeOne(this);
    StopListening();
}

void cServer::EndLiveConnections()
{
    const QList<cClient *> live = m_active;
    for (cClient *c : live)
        c->Disconnect();
    m_active.clear();
}

void cServer::EndAllConnections()
{
    for (cServer *s : std::as_const(g_servers))
        s->StopListening();
    for (cUserListServer *s : cUserListServer::Instances())
        s->StopListening();
}

cClient *cServer::Event_AddSocket()
{
    id = id + 1;
    return new cClient(id, this);
}

void cServer::Serve(qintptr socketDescriptor)
{
    cClient *client = Event_AddSocket();
    connect(client, &cClient::connectionEnded, this, &cServer::clientEnded);
    if (!client->Accept(socketDescriptor, ClientTimeoutMs)) {
        ::close(int(socketDescriptor));
        delete client;
        return;
    }
    if (!client->Ended())
        m_active.append(client);
    emit clientAccepted(client);
}

void cServer::clientEnded(cClient *client)
{
    m_active.removeOne(client);
    ConnectionEnded();
}

}  // namespace server
