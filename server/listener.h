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
// order, as soon as a served connection ends. The listener's own queue holds
// at most MinimumSocketsAvailable connections; beyond that it stops
// accepting, so further clients wait in the kernel's queue, whose length is
// MinimumSocketsAvailable too. StopListening and the destructor close the
// waiting ones.
//
// Under pressure: while connections wait, a served connection that has sent
// no complete request for Config::idleUnderPressureMs is ended to make room,
// the longest idle first (a waiting connection's idle time counts from the
// moment it was taken from the kernel). One listener timer does this, and
// only while connections wait: without waiting connections the limit and
// each connection's own time-out are all there is.
//
// Memory: the input its connections hold, the answers they have not sent
// yet and the rows of their fetches (as each reports them: the note
// connections do, the user-list ones, which hold one small list each, do
// not) count against Config::memoryBudget; when the sum would pass it, the
// connection holding the most is ended (at the next turn of the event loop,
// never inside another connection's work). Once the sum has fallen by
// kTrimBytes since its highest, the allocator is told to give its free
// pages back to the system (malloc_trim): glibc returns only the top of its
// heap by itself, and what the connections' buffers leave lies between live
// blocks (90 peers holding a megabyte each left 7 to 36 MiB resident
// after they closed, more after each round, and none with the trim).
#pragma once

#include "server/connection.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTimer>

namespace server {

class ServerContext;

class cListener : public QTcpServer, protected cConnection::Holdings {
    Q_OBJECT
public:
    // Settings, set before every Listen (from the configuration when made).
    int Port = 0;
    int MaximumSocketsConnected = 0;
    int MinimumSocketsAvailable = 0;
    // The address to listen on.
    QHostAddress Address;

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

    // Bytes held by the live connections (input and unsent answers).
    qint64 HeldBytes() const { return m_held; }

    // Milliseconds on the listeners' monotonic clock.
    static qint64 Now();

    // Held bytes gone since their highest that make the allocator give its
    // free pages back; the trim comes this long after, once for many
    // connections ending together, and at most once an interval.
    static constexpr qint64 kTrimBytes = qint64(16) * 1024 * 1024;
    static constexpr int kTrimDelayMs = 100;
    static constexpr int kTrimIntervalMs = 1000;

protected:
    explicit cListener(ServerContext &context, QObject *parent = nullptr);

    // A live connection's held bytes are now `bytes`.
    void HeldChanged(cConnection *connection, qint64 bytes) override;
    ServerContext &context() const { return m_context; }

    // Makes the handler for the next connection: `id` = `id` + 1, and a
    // handler with that number.
    virtual cConnection *Event_AddSocket() = 0;
    // The time-out of the connections it serves (0: none).
    virtual int ConnectionTimeoutMs() const { return 0; }
    // Told of every handler right after its connect step.
    virtual void Accepted(cConnection *) {}

    // The handlers whose connections are live, each as its own class.
    template <typename T> QList<T *> Live() const
    {
        QList<T *> live;
        live.reserve(m_active.size());
        for (cConnection *c : m_active)
            live.append(static_cast<T *>(c));
        return live;
    }
    qsizetype LiveConnections() const { return m_active.size(); }

private:
    struct Waiting {
        qintptr descriptor;
        qint64 takenAt; // Now() when taken from the kernel
    };

    void incomingConnection(qintptr socketDescriptor) final;
    bool startListening(quint16 port);
    bool slotFree() const;
    void closeWaiting();
    void updateAccepting();
    // Gives the accepted connection a handler and runs its connect step; a
    // handler that is still live afterwards counts against the limit. The
    // descriptor is the handler's (or closed) after.
    void Serve(Waiting waiting);
    void EndLiveConnections();
    // A live handler has ended: the waiting connections take the free slots.
    void ConnectionEnded(cConnection *connection);
    // The pressure timer: armed while connections wait, for the moment the
    // longest idle served connection reaches the idle limit.
    void updatePressureTimer();
    void EndIdleUnderPressure();
    void EndLargestHolders();
    // The held bytes went down: a trim once they fell far enough.
    void HeldFell();
    void Trim();

    ServerContext &m_context;
    QList<cConnection *> m_active;
    // Accepted descriptors not served yet, oldest first.
    QList<Waiting> m_waiting;
    QTimer m_pressure;
    QTimer m_budget;
    QTimer m_trim;
    QHash<cConnection *, qint64> m_holding; // connections holding bytes
    qint64 m_held = 0;
    qint64 m_heldPeak = 0;  // the highest m_held since the last trim
    qint64 m_lastTrim = -1; // Now() at the last trim
};

} // namespace server
