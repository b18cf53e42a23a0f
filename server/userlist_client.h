// SPDX-License-Identifier: MIT
// cUserListClient: one user-list connection. Writes the account list and
// the end byte at connect, closes once everything has been sent, and never
// reads what the peer sends. It has no time-out.
#pragma once

#include "server/connection.h"

namespace server {

class cQORDDatabase;

class cUserListClient : public cConnection {
    Q_OBJECT
public:
    cUserListClient(ServerContext &context, qint32 number, QObject *parent = nullptr);

    bool Ready = false; // the whole list and the end byte are queued
    qint32 ID = 0;

    // The bytes sent for the store's user table (one line per account, 0x01).
    static QByteArray ListBytes(cQORDDatabase *db);

protected:
    void Connected() override;
    // What the peer sends is never looked at; it is dropped so that it
    // neither piles up nor turns the close into a reset.
    void DataArrived(const QByteArray &) override {}
};

} // namespace server
