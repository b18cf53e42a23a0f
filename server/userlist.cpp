// SPDX-License-Identifier: MIT
#include "server/userlist.h"

#include "server/userlist_client.h"

namespace server {

namespace {
// Listeners join this list in their constructor and leave it in their destructor, so Instances()
// returns a copy that names just the ones alive at that moment.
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

QList<cUserListClient *> cUserListServer::ActiveConnections() const
{
    return Live<cUserListClient>();
}

cConnection *cUserListServer::Event_AddSocket()
{
    // Raised before use, so two connections of one listener get different numbers.
    id = id + 1;
    return new cUserListClient(id, this);
}

} // namespace server
