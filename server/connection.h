// SPDX-License-Identifier: MIT
// cConnection: what every accepted connection of the two listeners shares.
// It takes over the accepted descriptor, counts itself on the console's
// activity display, runs the time-out where it has one, and passes exactly
// once through the end step, whichever way the connection ends (peer close,
// reset, time-out, listening stopped, our own close): timer released,
// activity count down by one, the derived class's own ending, the ended
// signal, and deletion later (never inside a slot of its own).
#pragma once

#include <QTcpSocket>

namespace server {

class cClientTimeout;
class cListener;

class cConnection : public QTcpSocket {
    Q_OBJECT
public:
    ~cConnection() override;

    // Takes over an accepted connection and runs the connect step; with a
    // period above 0 the time-out starts now. False when the descriptor
    // cannot be taken (the socket is then closed without any step).
    bool Accept(qintptr socketDescriptor, int timeoutMs = 0);
    // Ends the connection at once (time-out, limits); runs the end step.
    void Disconnect();
    // True once the connection has passed the end step.
    bool Ended() const { return m_ended; }

    // The peer's address as text; plain IPv4 for IPv4 peers.
    QString RemoteAddress() const;

    // The connection's time-out; nullptr without one and once ended.
    cClientTimeout *timeout = nullptr;

    // When the peer last completed a request (cListener::Now()); at first,
    // when the connection was taken from the kernel.
    qint64 LastRequestAt() const { return m_lastRequestAt; }
    // Bytes of input and unsent answers this connection holds.
    virtual qint64 HeldBytes() const { return bytesToWrite(); }

signals:
    // Emitted once, from the end step.
    void connectionEnded(server::cConnection *connection);

protected:
    explicit cConnection(QObject *parent = nullptr);

    // The derived class's part of the connect step, after the count.
    virtual void Connected() {}
    // The derived class's part of the end step, after the count.
    virtual void Ending() {}
    // Accepted and not ended yet: a derived destructor runs its own ending
    // when this holds.
    bool Live() const { return m_accepted && !m_ended; }
    // The peer completed a request just now.
    void RequestReceived();
    // Tells the listener what HeldBytes() is now.
    void ReportHeld();

private:
    friend class cListener;

    void ConnectionLost();

    bool m_ended = false;
    bool m_accepted = false;
    cListener *m_listener = nullptr;
    qint64 m_lastRequestAt = 0;
};

} // namespace server
