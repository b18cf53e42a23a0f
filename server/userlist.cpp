// SPDX-License-Identifier: MIT
#include "server/userlist.h"

#include "server/userlist_client.h"

#include <unistd.h>

namespace server {

namespace {
QList<cUserListServer *> g_instances;
}

cUserListServer::cUserListServer(QObject *parent) : cListener(parent)
{
    g_instances.append(this);
}

cUserListServer::~cUserListServer()
{
    g_instances.removeOne(this);
    StopListening();
}

QList<cUserListServer *> cUserListServer::Instances()
{
    return g_instances;
}

void cUserListServer::EndLiveConnections()
{
    const QList<cUserListClient *> live = m_active;
    for (cUserListClient *c : live)
        c->Disconnect();
    m_active.clear();
}

cUserListClient *cUserListServer::Event_AddSocket()
{
    id = id + 1;
    return new cUserListClient(id, this);
}

void cUserListServer::Serve(qintptr socketDescriptor)
{
    cUserListClient *client = Event_AddSocket();
    connect(client, &cUserListClient::connectionEnded, this, &cUserListServer::clientEnded);
    if (!client->Accept(socketDescriptor)) {
        ::close(int(socketDescriptor));
        delete client;
        return;
    }
    if (!client->Ended())
        m_active.append(client);
}

void cUserListServer::clientEnded(cUserListClient *client)
{
    m_active.removeOne(client);
    ConnectionEnded();
}

}  // namespace server
