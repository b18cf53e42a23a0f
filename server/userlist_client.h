// SPDX-License-Identifier: MIT
// cUserListClient: one user-list connection. Writes the account list and
// the end byte at connect, closes once everything has been sent, and never
// reads what the peer sends.
#pragma once

#include <QTcpSocket>

namespace server {

class cUserListClient : public QTcpSocket {
    Q_OBJECT
public:
    explicit cUserListClient(qint32 number, QObject *parent = nullptr);
    ~cUserListClient() override;

    // Takes over an accepted connection and sends the list. False when the
    // descriptor cannot be taken.
    bool Accept(qintptr socketDescriptor);
    // Ends the connection at once; runs the lost step.
    void Disconnect();

    bool Ready = false;  // the whole list and the end byte are queued
    qint32 ID = 0;

    // The bytes sent for the current user table (one line per account, 0x01).
    static QByteArray ListBytes();

    bool Ended() const { return m_ended; }

signals:
    void connectionEnded(server::cUserListClient *client);

private:
    void Connected();
    void SendComplete();
    void ConnectionLost();

    bool m_ended = false;
    bool m_accepted = false;
};

}  // namespace server
