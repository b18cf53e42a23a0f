// SPDX-License-Identifier: MIT
// cServer: the note listener. Every accepted connection gets a protocol
// handler of its own (cClient) with the next number of the counter, which
// starts at 1 and is never reset.
//
// Limits: with MaximumSocketsConnected connections at once the listener stops
// accepting until one ends; further clients wait in the kernel's queue,
// whose length is MinimumSocketsAvailable. No connection is dropped.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QTcpServer>

namespace server {

class cClient;

class cServer : public QTcpServer {
    Q_OBJECT
public:
    explicit cServer(QObject *parent = nullptr);
    ~cServer() override;  // ends every live connection

    // Settings, set before every Listen.
    int Port = 0;
    int MaximumSocketsConnected = 100;
    int MinimumSocketsAvailable = 200;
    // The address to listen on (every address unless set).
    QHostAddress Address = QHostAddress::Any;
    // The time-out of every new connection, in milliseconds.
    int ClientTimeoutMs = 180000;

    // Listens on Port; false when Port is outside 1..65535 or taken.
    bool Listen();
    // Listens on a port the system picks (tests and benchmarks); the port
    // is serverPort() afterwards.
    bool ListenOnAnyPort();
    // Stops listening and ends every live connection.
    void StopListening();
    bool IsListening() const { return isListening(); }

    // The handlers whose connections are live.
    QList<cClient *> ActiveConnections() const { return m_active; }
    // Handlers made so far (the last number given).
    qint32 id = 0;

    // Stops every note listener and user-list listener of the program and
    // ends their live connections (before the store closes).
    static void EndAllConnections();

signals:
    void clientAccepted(server::cClient *client);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    cClient *Event_AddSocket();
    bool startListening(quint16 port);
    void clientEnded(cClient *client);
    void endConnections();
    void updateAccepting();

    QList<cClient *> m_active;
};

}  // namespace server
