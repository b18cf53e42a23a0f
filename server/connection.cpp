// SPDX-License-Identifier: MIT
#include "server/connection.h"

#include "server/client_timeout.h"
#include "server/console.h"
#include "server/listener.h"

#include <QHostAddress>

namespace server {

cConnection::cConnection(QObject *parent) : QTcpSocket(parent)
{
    // A peer close, a reset and our own close all end up unconnected; the
    // end step runs once for whichever comes first.
    connect(this, &QTcpSocket::disconnected, this, &cConnection::ConnectionLost);
    connect(this, &QTcpSocket::stateChanged, this, [this](SocketState s) {
        if (s == UnconnectedState)
            ConnectionLost();
    });
    connect(this, &QTcpSocket::errorOccurred, this, [this](SocketError) {
        if (state() == UnconnectedState)
            ConnectionLost();
    });
}

cConnection::~cConnection()
{
    // Nothing of this object may run from the base class's destruction. The
    // derived part is gone already: its ending ran in its own destructor.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    if (m_accepted && !m_ended) {
        m_ended = true;
        if (Console *c = console())
            c->UpdateActitivtySubtract();
    }
}

bool cConnection::Accept(qintptr socketDescriptor, int timeoutMs)
{
    if (!setSocketDescriptor(socketDescriptor))
        return false;
    m_accepted = true;
    if (timeoutMs > 0)
        timeout = new cClientTimeout(this, timeoutMs);
    if (Console *c = console())
        c->UpdateActitivtyAdd();
    Connected();
    return true;
}

void cConnection::Disconnect()
{
    if (m_ended)
        return;
    abort();
    ConnectionLost();
}

void cConnection::ConnectionLost()
{
    if (m_ended || !m_accepted)
        return;
    m_ended = true;
    if (timeout) {
        timeout->stop();
        timeout->deleteLater();
        timeout = nullptr;
    }
    if (Console *c = console())
        c->UpdateActitivtySubtract();
    Ending();
    if (state() != UnconnectedState)
        abort();
    emit connectionEnded(this);
    deleteLater();
}

void cConnection::RequestReceived()
{
    m_lastRequestAt = cListener::Now();
}

void cConnection::ReportHeld()
{
    if (m_listener && !m_ended)
        m_listener->HeldChanged(this, HeldBytes());
}

QString cConnection::RemoteAddress() const
{
    const QHostAddress address = peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    return address.toString();
}

} // namespace server
