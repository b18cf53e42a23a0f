// SPDX-License-Identifier: MIT
#include "server/listener.h"

#include "server/connection.h"

#include <unistd.h>

#include <utility>

namespace server {

cListener::cListener(QObject *parent) : QTcpServer(parent) {}

bool cListener::Listen()
{
    if (Port < 1 || Port > 65535)
        return false;
    return startListening(quint16(Port));
}

bool cListener::ListenOnAnyPort()
{
    return startListening(0);
}

bool cListener::startListening(quint16 port)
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

void cListener::StopListening()
{
    close();
    // The waiting ones first: a slot freed below must not serve them.
    closeWaiting();
    EndLiveConnections();
}

void cListener::closeWaiting()
{
    const QList<qintptr> waiting = std::exchange(m_waiting, {});
    for (qintptr descriptor : waiting)
        ::close(int(descriptor));
}

bool cListener::slotFree() const
{
    return MaximumSocketsConnected <= 0 || LiveConnections() < MaximumSocketsConnected;
}

void cListener::incomingConnection(qintptr socketDescriptor)
{
    // The limit is kept here, and what is beyond it waits, in order, for a
    // free slot.
    if (!slotFree() || !m_waiting.isEmpty()) {
        m_waiting.append(socketDescriptor);
        updateAccepting();
        return;
    }
    Serve(socketDescriptor);
    updateAccepting();
}

void cListener::Serve(qintptr socketDescriptor)
{
    cConnection *connection = Event_AddSocket();
    connect(connection, &cConnection::connectionEnded, this, &cListener::ConnectionEnded);
    if (!connection->Accept(socketDescriptor, ConnectionTimeoutMs())) {
        ::close(int(socketDescriptor));
        delete connection;
        return;
    }
    if (!connection->Ended())
        m_active.append(connection);
    Accepted(connection);
}

void cListener::EndLiveConnections()
{
    const QList<cConnection *> live = std::exchange(m_active, {});
    for (cConnection *c : live)
        c->Disconnect();
}

void cListener::ConnectionEnded(cConnection *connection)
{
    m_active.removeOne(connection);
    // Serve() counts only what stays live, so this ends.
    while (!m_waiting.isEmpty() && slotFree())
        Serve(m_waiting.takeFirst());
    updateAccepting();
}

void cListener::updateAccepting()
{
    if (!isListening())
        return;
    if (!slotFree() || !m_waiting.isEmpty())
        pauseAccepting();
    else
        resumeAccepting();
}

}  // namespace server
