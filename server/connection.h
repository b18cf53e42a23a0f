// SPDX-License-Identifier: MIT
// cConnection: what every accepted connection of the two listeners shares.
// It owns the accepted descriptor outright: it reads what arrives when the
// descriptor is readable, and every byte it sends goes through one write
// queue (Write): straight to the kernel while nothing waits before it, the
// rest queued and sent as the descriptor becomes writable again; a drained
// queue (and, on request, room in the kernel's send buffer) is told to the
// derived class, which streams its next part from there.
//
// It counts itself on the console's activity display, runs the time-out
// where it has one, and passes exactly once through the end step, whichever
// way the connection ends (peer close, reset, time-out, listening stopped,
// our own close): timer released, activity count down by one, the derived
// class's own ending, the ended signal, and deletion later (never inside a
// slot of its own).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace server {

class cClientTimeout;
class ServerContext;

class cConnection : public QObject {
    Q_OBJECT
public:
    // Who is told how much a live connection holds (its listener).
    class Holdings {
    public:
        virtual void HeldChanged(cConnection *connection, qint64 bytes) = 0;

    protected:
        ~Holdings() = default;
    };

    ~cConnection() override;

    // Takes over an accepted connection and runs the connect step; with a
    // period above 0 the time-out starts now. `takenAt`: when it was taken
    // from the kernel (cListener::Now()), the start of its idle time. False
    // when the descriptor cannot be taken (it is then left to the caller).
    bool Accept(qintptr socketDescriptor, qint64 takenAt, int timeoutMs = 0);
    // Ends the connection at once (time-out, limits); runs the end step.
    void Disconnect();
    // True once the connection has passed the end step.
    bool Ended() const { return m_ended; }

    // The peer's address as text; plain IPv4 for IPv4 peers.
    QString RemoteAddress() const { return m_peer; }
    quint16 RemotePort() const { return m_peerPort; }
    // The descriptor; -1 once ended.
    int descriptor() const { return m_fd; }
    // True when the kernel holds input for it that has not been read yet.
    bool UnreadInput() const;

    // The connection's time-out; nullptr without one and once ended.
    cClientTimeout *timeout = nullptr;

    // When the peer last completed a request (cListener::Now()); at first,
    // when the connection was taken from the kernel.
    qint64 LastRequestAt() const { return m_lastRequestAt; }
    // Bytes of input and unsent answers this connection holds.
    virtual qint64 HeldBytes() const { return bytesToWrite(); }
    // Bytes queued here that the kernel has not taken yet.
    qint64 bytesToWrite() const { return m_out.size() - m_outSent; }

signals:
    // Emitted once, from the end step.
    void connectionEnded(server::cConnection *connection);

protected:
    cConnection(ServerContext &context, Holdings *holdings, QObject *parent = nullptr);

    // The derived class's part of the connect step, after the count.
    virtual void Connected() {}
    // The derived class's part of the end step, after the count.
    virtual void Ending() {}
    // One arrival of bytes, read from the descriptor.
    virtual void DataArrived(const QByteArray &bytes) = 0;
    // Queued bytes have gone to the kernel (some or all: bytesToWrite()
    // tells), or, after WatchRoom, the kernel's send buffer has room again.
    virtual void BytesWritten() {}

    // Sends the bytes after everything sent before; never blocks. A failure
    // ends the connection from the event loop, not from inside this call.
    void Write(const QByteArray &bytes);
    // Tells BytesWritten() once the kernel's send buffer has room, even when
    // nothing is queued here.
    void WatchRoom();
    // Ends the connection once everything queued is out; what the peer sends
    // meanwhile is dropped, so that the close is not turned into a reset.
    void CloseAfterSend();
    // Input is read at most this much per readiness, so one connection
    // cannot take the event loop for long.
    void SetReadLimit(qint64 bytes) { m_readLimit = bytes; }
    // Paused, nothing more is read (the peer's sending waits in the
    // kernel's buffers) until reading goes on.
    void PauseReading(bool paused);

    // Accepted and not ended yet: a derived destructor runs its own ending
    // when this holds.
    bool Live() const { return m_accepted && !m_ended; }
    // The peer completed a request just now.
    void RequestReceived();
    // Tells the listener what HeldBytes() is now.
    void ReportHeld();

    ServerContext &context() const { return m_context; }

private:
    void ConnectionLost();
    void LoseLater();
    void ReadReady();
    void WriteReady();
    void DropInput();
    bool SendQueued();

    ServerContext &m_context;
    Holdings *m_holdings = nullptr;
    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_out; // the write queue, sent up to m_outSent
    qsizetype m_outSent = 0;
    qint64 m_readLimit = 1024 * 1024;
    QString m_peer;
    quint16 m_peerPort = 0;
    bool m_ended = false;
    bool m_accepted = false;
    bool m_closeAfterSend = false;
    bool m_watchRoom = false;
    bool m_loseQueued = false;
    qint64 m_lastRequestAt = 0;
};

} // namespace server
