// SPDX-License-Identifier: MIT
#include "server/userlist_client.h"

#include "server/console.h"
#include "server/gqord.h"

namespace server {

namespace {
const char *const kListQuery = "SELECT name, username FROM qord1user";
}

cUserListClient::cUserListClient(qint32 number, QObject *parent) : QTcpSocket(parent), ID(number)
{
    // What the peer sends is never looked at; it is dropped so that it
    // neither piles up nor turns the close into a reset.
    connect(this, &QTcpSocket::readyRead, this, [this] { readAll(); });
    connect(this, &QTcpSocket::bytesWritten, this, [this] {
        if (bytesToWrite() == 0)
            SendComplete();
    });
    connect(this, &QTcpSocket::disconnected, this, &cUserListClient::ConnectionLost);
    connect(this, &QTcpSocket::stateChanged, this, [this](SocketState s) {
        if (s == UnconnectedState)
            ConnectionLost();
    });
}

cUserListClient::~cUserListClient()
{
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    if (m_accepted && !m_ended) {
        m_ended = true;
        if (Console *c = console())
            c->UpdateActitivtySubtract();
    }
}

bool cUserListClient::Accept(qintptr socketDescriptor)
{
    if (!setSocketDescriptor(socketDescriptor))
        return false;
    m_accepted = true;
    Connected();
    return true;
}

QByteArray cUserListClient::ListBytes()
{
    QByteArray bytes;
    if (cQORDDatabase *db = gQORDDatabase()) {
        if (const auto result = db->SQLSelect(QString::fromLatin1(kListQuery))) {
            for (const SqlRow &row : result->rows) {
                bytes += row.value(0).toUtf8();
                bytes += ',';
                bytes += row.value(1).toUtf8();
                bytes += '\r';
            }
        }
    }
    bytes += '\x01';
    return bytes;
}

void cUserListClient::Connected()
{
    if (Console *c = console())
        c->UpdateActitivtyAdd();
    if (cQORDDatabase *db = gQORDDatabase()) {
        if (const auto result = db->SQLSelect(QString::fromLatin1(kListQuery))) {
            for (const SqlRow &row : result->rows)
                write(row.value(0).toUtf8() + ',' + row.value(1).toUtf8() + '\r');
        }
    }
    write("\x01", 1);
    Ready = true;
}

void cUserListClient::SendComplete()
{
    if (Ready && !m_ended)
        disconnectFromHost();
}

void cUserListClient::Disconnect()
{
    if (m_ended)
        return;
    abort();
    ConnectionLost();
}

void cUserListClient::ConnectionLost()
{
    if (m_ended || !m_accepted)
        return;
    m_ended = true;
    if (Console *c = console())
        c->UpdateActitivtySubtract();
    if (state() != UnconnectedState)
        abort();
    emit connectionEnded(this);
    deleteLater();
}

}  // namespace server
