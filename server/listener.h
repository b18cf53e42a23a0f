// SPDX-License-Identifier: MIT
// cListener: what the note listener and the user-list listener share: the
// listening settings, listening on and off, and the connection limit with
// its waiting queue, and the list of live handlers. Each listener makes its
// own handlers.
//
// Limits: at most MaximumSocketsConnected connections are served at once
// (0 or less: no limit). Qt keeps accepting until the kernel's queue is
// empty, whatever the limit: pausing takes effect only at the next
// readiness. So a connection beyond the limit is taken from the kernel but
// not served: its descriptor waits in the listener's own queue (nothing is
// read from it or written to it, no time-out runs) and is served, in arrival
// order, as soon as a served connection ends. While connections wait, the
// listener stops accepting, so further clients wait in the kernel's queue,
// whose length is MinimumSocketsAvailable. No connection is dropped;
// StopListening and the destructor close the waiting ones.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QTcpServer>

namespace server {

class cConnection;

class cListener : public QTcpServer {
    Q_OBJECT
public:
    // Settings, set before every Listen.
    int Port = 0;
    int MaximumSocketsConnected = 100;
    int MinimumSocketsAvailable = 200;
    // The address to listen on (every address unless set).
    QHostAddress Address = QHostAddress::Any;

    // Handlers made so far (the last number given): the first is 1, and the
    // counter is never reset.
    qint32 id = 0;

    // Listens on Port; false when Port is outside 1..65535 or taken.
    bool Listen();
    // Listens on a port the system picks (tests and benchmarks); the port
    // is serverPort() afterwards.
    bool ListenOnAnyPort();
    // Stops listening, closes the waiting connections and ends every live one.
    // Derived destructors call it while their handlers still exist.
    void StopListening();
    bool IsListening() const { return isListening(); }

    // Connections taken from the kernel that wait for a free slot.
    qsizetype WaitingConnections() const { return m_waiting.size(); }

protected:
    explicit cListener(QObject *parent = nullptr);

    // Makes the handler for the next connection: `id` = `id` + 1, and a
    // handler with that number.
    virtual cConnection *Event_AddSocket() = 0;
    // The time-out of the connections it serves (0: none).
    virtual int ConnectionTimeoutMs() const { return 0; }
    // Told of every handler right after its connect step.
    virtual void Accepted(cConnection *) {}

    // The handlers whose connections are live, each as its own class.
    template <typename T>
    QList<T *> Live() const
    {
        QList<T *> live;
        live.reserve(m_active.size());
        for (cConnection *c : m_active)
            live.append(static_cast<T *>(c));
        return live;
    }
    qsizetype LiveConnections() const { return m_active.size(); }

private:
    void incomingConnection(qintptr socketDescriptor) final;
    bool startListening(quint16 port);
    bool slotFree() const;
    void closeWaiting();
    void updateAccepting();
    // Gives the accepted connection a handler and runs its connect step; a
    // handler that is still live afterwards counts against the limit. The
    // descriptor is the handler's (or closed) after.
    void Serve(qintptr socketDescriptor);
    void EndLiveConnections();
    // A live handler has ended: the waiting connections take the free slots.
    void ConnectionEnded(cConnection *connection);

    QList<cConnection *> m_active;
    // Accepted descriptors not served yet, oldest first.
    QList<qintptr> m_waiting;
};

}  // namespace server
