// SPDX-License-Identifier: MIT
#include "server/userlist.h"

#include "server/userlist_client.h"

namespace server {

cUserListServer::cUserListServer(ServerContext &context, QObject *parent) : cListener(context, parent) {}

cUserListServer::~cUserListServer()
{
    StopListening();
}

QList<cUserListClient *> cUserListServer::ActiveConnections() const
{
    return Live<cUserListClient>();
}

cConnection *cUserListServer::Event_AddSocket()
{
    id = id + 1;
    // Its connections report nothing they hold: one small list each.
    return new cUserListClient(context(), id, this);
}

} // namespace server
