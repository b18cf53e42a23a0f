// SPDX-License-Identifier: MIT
#include "server/userlist.h"

#include "server/userlist_client.h"

#include <unistd.h>

namespace server {

namespace {
QList<cUserListServer *> g_instances;
}

cUserListServer::cUserListServer(QObject *parent) : QTcpServer(parent)
{
    g_instances.append(this);
}

cUserListServer::~cUserListServer()
{
    g_instances.removeOne(this);
    close();
    EndConnections();
}

QList<cUserListServer *> cUserListServer::Instances()
{
    return g_instances;
}

bool cUserListServer::Listen()
{
    if (Port < 1 || Port > 65535)
        return false;
    return startListening(quint16(Port));
}

bool cUserListServer::ListenOnAnyPort()
{
    return startListening(0);
}

bool cUserListServer::startListening(quint16 port)
{
    if (isListening())
        close();
    if (MinimumSocketsAvailable > 0)
        setListenBacklogSize(MinimumSocketsAvailable);
    if (!listen(Address, port))
        return false;
    updateAccepting();
    return true;
}

void cUserListServer::StopListening()
{
    close();
    EndConnections();
}

void cUserListServer::EndConnections()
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

void cUserListServer::incomingConnection(qintptr socketDescriptor)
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
    updateAccepting();
}

void cUserListServer::clientEnded(cUserListClient *client)
{
    m_active.removeOne(client);
    updateAccepting();
}

void cUserListServer::updateAccepting()
{
    if (!isListening())
        return;
    if (MaximumSocketsConnected > 0 && m_active.size() >= MaximumSocketsConnected)
        pauseAccepting();
    else
        resumeAccepting();
}

}  // namespace server
