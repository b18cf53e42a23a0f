// SPDX-License-Identifier: MIT
#include "server/userlist_client.h"

#include "server/gqord.h"

namespace server {

cUserListClient::cUserListClient(qint32 number, QObject *parent) : cConnection(parent), ID(number)
{
    // What the peer sends is never looked at; it is dropped so that it
    // neither piles up nor turns the close into a reset.
    connect(this, &QTcpSocket::readyRead, this, [this] { readAll(); });
    connect(this, &QTcpSocket::bytesWritten, this, [this] {
        if (bytesToWrite() == 0)
            SendComplete();
    });
}

QByteArray cUserListClient::ListBytes()
{
    QByteArray bytes;
    if (cQORDDatabase *db = gQORDDatabase()) {
        if (const auto result = store::UserListRows(*db)) {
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
    write(ListBytes());
    Ready = true;
}

void cUserListClient::SendComplete()
{
    if (Ready && !Ended())
        disconnectFromHost();
}

} // namespace server
