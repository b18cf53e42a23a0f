// SPDX-License-Identifier: MIT
#include "server/connection.h"

#include "server/client_timeout.h"
#include "server/console.h"
#include "server/context.h"
#include "server/listener.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {

namespace {
// One read takes at most this much; an arrival is read in such steps.
constexpr qsizetype kReadStep = 64 * 1024;

QString peerText(int fd, quint16 *port)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return QString();
    const QHostAddress peer(reinterpret_cast<const sockaddr *>(&address));
    if (address.ss_family == AF_INET)
        *port = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        *port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    return peer.toString();
}
} // namespace

cConnection::cConnection(ServerContext &context, Holdings *holdings, QObject *parent)
    : QObject(parent), m_context(context), m_holdings(holdings)
{
}

cConnection::~cConnection()
{
    // Nothing of this object may run from the base class's destruction. The
    // derived part is gone already: its ending ran in its own destructor.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    if (m_accepted && !m_ended) {
        m_ended = true;
        if (Console *c = m_context.console)
            c->UpdateActitivtySubtract();
    }
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool cConnection::Accept(qintptr socketDescriptor, qint64 takenAt, int timeoutMs)
{
    const int fd = int(socketDescriptor);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    m_fd = fd;
    m_peer = peerText(fd, &m_peerPort);
    m_lastRequestAt = takenAt;
    m_accepted = true;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &cConnection::ReadReady);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &cConnection::WriteReady);
    if (timeoutMs > 0)
        timeout = new cClientTimeout(this, timeoutMs);
    if (Console *c = m_context.console)
        c->UpdateActitivtyAdd();
    Connected();
    return true;
}

void cConnection::Disconnect()
{
    ConnectionLost();
}

void cConnection::ConnectionLost()
{
    if (m_ended || !m_accepted)
        return;
    m_ended = true;
    if (timeout) {
        timeout->stop();
        timeout->deleteLater();
        timeout = nullptr;
    }
    if (Console *c = m_context.console)
        c->UpdateActitivtySubtract();
    Ending();
    // The notifiers go before the descriptor they watch.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_outSent = 0;
    emit connectionEnded(this);
    deleteLater();
}

void cConnection::LoseLater()
{
    // A failed send is seen inside whoever wrote; the end step runs from
    // the event loop, where nothing of this connection's work is half done.
    if (m_loseQueued || m_ended)
        return;
    m_loseQueued = true;
    QTimer::singleShot(0, this, &cConnection::ConnectionLost);
}

bool cConnection::UnreadInput() const
{
    int queued = 0;
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &queued) == 0 && queued > 0;
}

void cConnection::ReadReady()
{
    if (m_ended)
        return;
    if (m_closeAfterSend) {
        DropInput();
        return;
    }
    QByteArray bytes;
    bool lost = false;
    while (bytes.size() < m_readLimit) {
        const qsizetype step = std::min<qsizetype>(kReadStep, m_readLimit - bytes.size());
        const qsizetype at = bytes.size();
        bytes.resize(at + step);
        const ssize_t n = ::recv(m_fd, bytes.data() + at, size_t(step), MSG_DONTWAIT);
        if (n <= 0) {
            bytes.resize(at);
            // 0: the peer closed; a reset or another error ends it too.
            lost = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            break;
        }
        bytes.resize(at + n);
        // Less than asked for: the kernel has nothing more right now.
        if (n < step)
            break;
    }
    if (!bytes.isEmpty())
        DataArrived(bytes);
    if (lost)
        ConnectionLost();
}

void cConnection::PauseReading(bool paused)
{
    if (m_readNotifier && !m_ended)
        m_readNotifier->setEnabled(!paused);
}

void cConnection::DropInput()
{
    char sink[4096];
    while (m_fd >= 0 && ::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

void cConnection::Write(const QByteArray &bytes)
{
    if (m_ended || bytes.isEmpty())
        return;
    if (bytesToWrite() == 0) {
        // While nothing waits before them, the bytes go to the kernel at
        // once in one call; what it does not take now is queued.
        const ssize_t n = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == bytes.size())
            return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            LoseLater();
            return;
        }
        m_out = n > 0 ? bytes.mid(n) : bytes;
        m_outSent = 0;
    } else {
        m_out.append(bytes);
    }
    m_writeNotifier->setEnabled(true);
}

bool cConnection::SendQueued()
{
    while (bytesToWrite() > 0) {
        const ssize_t n =
            ::send(m_fd, m_out.constData() + m_outSent, size_t(bytesToWrite()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_outSent += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
    m_out.clear();
    m_outSent = 0;
    return true;
}

void cConnection::WatchRoom()
{
    if (m_ended)
        return;
    m_watchRoom = true;
    m_writeNotifier->setEnabled(true);
}

void cConnection::WriteReady()
{
    if (m_ended)
        return;
    if (!SendQueued()) {
        ConnectionLost();
        return;
    }
    if (bytesToWrite() == 0) {
        m_writeNotifier->setEnabled(false);
        m_watchRoom = false;
        if (m_closeAfterSend) {
            DropInput();
            ConnectionLost();
            return;
        }
    }
    // Some or all of the queue went (or the kernel has room): the peer is
    // reading, so what waited for that may go on.
    BytesWritten();
    ReportHeld();
}

void cConnection::CloseAfterSend()
{
    if (m_ended)
        return;
    m_closeAfterSend = true;
    if (bytesToWrite() == 0) {
        DropInput();
        ConnectionLost();
    }
}

void cConnection::RequestReceived()
{
    m_lastRequestAt = cListener::Now();
}

void cConnection::ReportHeld()
{
    if (m_holdings && !m_ended)
        m_holdings->HeldChanged(this, HeldBytes());
}

} // namespace server
