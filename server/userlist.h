// SPDX-License-Identifier: MIT
// cUserListServer: the user-list listener on the port after the note port.
// Each connection receives one line per account ("name,username" CR) and the
// byte 0x01, then closes. The same limits and the same once-per-ending rule
// for the activity count as the note listener.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QTcpServer>

namespace server {

class cUserListClient;

class cUserListServer : public QTcpServer {
    Q_OBJECT
public:
    explicit cUserListServer(QObject *parent = nullptr);
    ~cUserListServer() override;

    int Port = 0;
    int MaximumSocketsConnected = 100;
    int MinimumSocketsAvailable = 200;
    QHostAddress Address = QHostAddress::Any;

    // Listens on Port; false when Port is outside 1..65535 or taken.
    bool Listen();
    bool ListenOnAnyPort();
    void StopListening();
    bool IsListening() const { return isListening(); }
    QList<cUserListClient *> ActiveConnections() const { return m_active; }

    qint32 id = 0;  // handlers made so far

    // Every live user-list listener (for the quit sequence).
    static QList<cUserListServer *> Instances();
    void EndConnections();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    cUserListClient *Event_AddSocket();
    bool startListening(quint16 port);
    void clientEnded(cUserListClient *client);
    void updateAccepting();

    QList<cUserListClient *> m_active;
};

}  // namespace server
