// SPDX-License-Identifier: MIT
#include "server/server.h"

#include "server/client.h"
#include "server/userlist.h"

#include <unistd.h>

#include <utility>

namespace server {

namespace {
QList<cServer *> g_servers;
}

cServer::cServer(QObject *parent) : QTcpServer(parent)
{
    g_servers.append(this);
}

cServer::~cServer()
{
    g_servers.removeOne(this);
    close();
    closeWaiting();
    endConnections();
}

bool cServer::Listen()
{
    if (Port < 1 || Port > 65535)
        return false;
    return startListening(quint16(Port));
}

bool cServer::ListenOnAnyPort()
{
    return startListening(0);
}

bool cServer::startListening(quint16 port)
{
    if (isListening())
        close();
    // Clients beyond the connection limit wait in the kernel's queue.
    if (MinimumSocketsAvailable > 0)
        setListenBacklogSize(MinimumSocketsAvailable);
    if (!listen(Address, port))
        return false;
    updateAccepting();
    return true;
}

void cServer::StopListening()
{
    close();
    // The waiting ones first: a slot freed below must not serve them.
    closeWaiting();
    endConnections();
}

void cServer::closeWaiting()
{
    const QList<qintptr> waiting = std::exchange(m_waiting, {});
    for (qintptr descriptor : waiting)
        ::close(int(descriptor));
}

void cServer::endConnections()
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

bool cServer::slotFree() const
{
    return MaximumSocketsConnected <= 0 || m_active.size() < MaximumSocketsConnected;
}

void cServer::incomingConnection(qintptr socketDescriptor)
{
    // Qt keeps accepting until the kernel's queue is empty, whatever the
    // limit: pausing takes effect only at the next readiness. So the limit is
    // kept here, and what is beyond it waits, in order, for a free slot.
    if (!slotFree() || !m_waiting.isEmpty()) {
        m_waiting.append(socketDescriptor);
        updateAccepting();
        return;
    }
    serve(socketDescriptor);
}

void cServer::serve(qintptr socketDescriptor)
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
    updateAccepting();
    emit clientAccepted(client);
}

void cServer::clientEnded(cClient *client)
{
    m_active.removeOne(client);
    // serve() appends only what stays live, so this ends.
    while (!m_waiting.isEmpty() && slotFree())
        serve(m_waiting.takeFirst());
    updateAccepting();
}

void cServer::updateAccepting()
{
    if (!isListening())
        return;
    if (!slotFree() || !m_waiting.isEmpty())
        pauseAccepting();
    else
        resumeAccepting();
}

}  // namespace server
