// SPDX-License-Identifier: MIT
// cUserListClient: one user-list connection. Writes the account list and
// the end byte at connect, closes once everything has been sent, and never
// reads what the peer sends. It has no time-out.
#pragma once

#include "server/connection.h"

namespace server {

class cUserListClient : public cConnection {
    Q_OBJECT
public:
    explicit cUserListClient(qint32 number, QObject *parent = nullptr);

    bool Ready = false; // the whole list and the end byte are queued
    qint32 ID = 0;

    // The bytes sent for the current user table (one line per account, 0x01).
    static QByteArray ListBytes();

protected:
    void Connected() override;

private:
    void SendComplete();
};

} // namespace server
