// SPDX-License-Identifier: MIT
// cServer: the note listener. Every accepted connection gets a protocol
// handler of its own (cClient) with the next number of the counter, which
// starts at 1 and is never reset.
//
// Limits: at most MaximumSocketsConnected connections are served at once.
// A connection beyond that is taken from the kernel but not served: its
// descriptor waits in the listener's own queue (nothing is read from it, no
// time-out runs, it is not greeted) and is served, in arrival order, as soon
// as a served connection ends. While connections wait, the listener stops
// accepting, so further clients wait in the kernel's queue, whose length is
// MinimumSocketsAvailable. No connection is dropped; StopListening and the
// destructor close the waiting ones.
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
    // Connections taken from the kernel that wait for a free slot.
    qsizetype WaitingConnections() const { return m_waiting.size(); }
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
    bool slotFree() const;
    void serve(qintptr socketDescriptor);
    void clientEnded(cClient *client);
    void closeWaiting();
    void endConnections();
    void updateAccepting();

    QList<cClient *> m_active;
    // Accepted descriptors not served yet, oldest first.
    QList<qintptr> m_waiting;
};

}  // namespace server
