// SPDX-License-Identifier: MIT
#include "server/client.h"

#include "platform/clock.h"
#include "platform/installation.h"
#include "server/client_timeout.h"
#include "server/console.h"
#include "server/gqord.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"

#include <QHostAddress>

#include <sys/socket.h>
#include <utility>

namespace server {

cClient::cClient(qint32 number, QObject *parent) : QTcpSocket(parent), id(number)
{
    connect(this, &QTcpSocket::readyRead, this, &cClient::DataAvailable);
    connect(this, &QTcpSocket::bytesWritten, this, &cClient::AnswersWritten);
    // A peer close, a reset and our own close all end up unconnected; the
    // lost step runs once for whichever comes first.
    connect(this, &QTcpSocket::disconnected, this, &cClient::ConnectionLost);
    connect(this, &QTcpSocket::stateChanged, this, [this](SocketState s) {
        if (s == UnconnectedState)
            ConnectionLost();
    });
    connect(this, &QTcpSocket::errorOccurred, this, [this](SocketError) {
        if (state() == UnconnectedState)
            ConnectionLost();
    });
}

cClient::~cClient()
{
    // Nothing of this object may run from the base class's destruction.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    if (m_accepted && !m_ended) {
        m_ended = true;
        if (Console *c = console())
            c->UpdateActitivtySubtract();
        if (cQORDDatabase *db = gQORDDatabase())
            db->Commit();
    }
}

bool cClient::Accept(qintptr socketDescriptor, int timeoutMs)
{
    if (!setSocketDescriptor(socketDescriptor))
        return false;
    m_accepted = true;
    Connected(timeoutMs);
    return true;
}

void cClient::Connected(int timeoutMs)
{
    timeout = new cClientTimeout(this, timeoutMs);
    if (Console *c = console())
        c->UpdateActitivtyAdd();
    disconnectaftersendcomplete = false;
    safari = false;
    hello = false;
    startingticks = qint32(platform::clock().tickCount());
    ipaddress = RemoteAddress();
}

void cClient::DataAvailable()
{
    if (m_ended)
        return;
    const QByteArray bytes = readAll();
    m_frames.append(bytes);

    if (thefirstbytes.isEmpty() && !m_frames.empty()) {
        thefirstbytes = m_frames.pendingBytes();
        if (thefirstbytes.at(0) != kFrameStart) {
            RedirectToSite();
            safari = true;
        }
    }
    if (!safari) {
        if (!hello)
            DoHello();
        ServeFrames();
    }
    if (!m_ended && m_frames.pending() > kMaxPendingBytes)
        Disconnect();
}

void cClient::ServeFrames()
{
    if (m_serving || m_ended || safari)
        return;
    m_serving = true;
    // Every complete frame of the buffer, in order: a pipelined request must
    // not wait for more data that may never come. Only while the peer takes
    // its answers, though: what it has not read stays unserved here.
    QByteArray text;
    while (!m_ended && bytesToWrite() <= kMaxUnsentBytes && m_frames.next(&text))
        DoCommand(text);
    m_frames.compact();
    m_serving = false;
}

void cClient::AnswersWritten()
{
    if (m_ended)
        return;
    if (bytesToWrite() == 0)
        SendComplete();
    // Frames left waiting for the peer to read are served now.
    if (!m_ended && hello && bytesToWrite() <= kMaxUnsentBytes && !m_frames.empty())
        ServeFrames();
}

void cClient::DoHello()
{
    hello = true;
    const QDateTime now = shell::gAppNowLocal();
    const QDate d = now.date();
    const QTime t = now.time();
    // The product wraps like signed 32-bit arithmetic: each step modulo 2^32.
    quint32 n = quint32(d.year());
    for (int factor : {d.month(), d.day(), t.hour(), t.minute(), t.second()})
        n *= quint32(factor);
    const qint32 number = qint32(n);
    passwordkey = double(number);
    SendAnswer(QByteArrayLiteral("hello=") + QByteArray::number(number));
    networkidok = false;
}

void cClient::RedirectToSite()
{
    disconnectaftersendcomplete = true;
    QByteArray page;
    page += "HTTP/1.1 200 OK";
    page += "\r\n\r\n\r\n";
    page += "<html><head><title>VornelServer</title>";
    page += "<meta http-equiv=\"refresh\" content=\"1;url=";
    page += platform::installation().productSiteAddress.toUtf8();
    page += "\">";
    page += "</head><body></body></html>";
    if (!m_ended && state() == ConnectedState)
        write(page);
}

void cClient::SendComplete()
{
    if (disconnectaftersendcomplete && !m_ended)
        disconnectFromHost();
}

void cClient::Disconnect()
{
    if (m_ended)
        return;
    abort();
    ConnectionLost();
}

void cClient::ConnectionLost()
{
    if (m_ended || !m_accepted)
        return;
    m_ended = true;
    if (timeout) {
        timeout->stop();
        timeout->deleteLater();
        timeout = nullptr;
    }
    if (Console *c = console())
        c->UpdateActitivtySubtract();
    if (cQORDDatabase *db = gQORDDatabase())
        db->Commit();
    if (state() != UnconnectedState)
        abort();
    emit connectionEnded(this);
    deleteLater();
}

void cClient::DoCommand(const QByteArray &text)
{
    m_inCommand = true;
    const Request request = SplitRequest(text);
    // The commands may rely on an open store: without one nothing is run.
    if (gQORDDatabase()) {
        for (const Command &command : Commands()) {
            if (request.verb == command.verb) {
                if (command.handler)
                    (this->*command.handler)(request.arguments);
                break;
            }
        }
    }
    if (cQORDDatabase *db = gQORDDatabase())
        db->Commit();
    m_inCommand = false;
    FlushAnswers();
    if (Console *c = console())
        c->Update();
}

void cClient::SendAnswer(const QByteArray &text)
{
    if (text.isEmpty() || m_ended || state() != ConnectedState)
        return;
    m_answers.append(kFrameStart).append(text).append(kFrameEnd);
    if (!m_inCommand)
        FlushAnswers();
}

void cClient::FlushAnswers()
{
    const QByteArray answers = std::exchange(m_answers, QByteArray());
    if (answers.isEmpty() || m_ended || state() != ConnectedState)
        return;
    // While nothing waits before them, the answers go to the kernel at once
    // in one call; what it does not take now is queued and sent as the peer
    // reads (and counts for the backpressure). Going through the queue every
    // time would cost two switches of its write watch per request. A failure
    // here is left to the queued write, which reports it and ends the
    // connection.
    qsizetype sent = 0;
    if (bytesToWrite() == 0) {
        const ssize_t n = ::send(int(socketDescriptor()), answers.constData(), size_t(answers.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent = qsizetype(n);
    }
    if (sent < answers.size())
        write(answers.constData() + sent, answers.size() - sent);
}

QString cClient::RemoteAddress() const
{
    const QHostAddress address = peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    return address.toString();
}

void cClient::LogCommandFailure(const QString &tag, const cQORDDatabase &db)
{
    if (!shell::gPref().DebugLog())
        return;
    gQORDLogSql(QLatin1Char('#') + QString::number(id) + tag + QStringLiteral(", ") +
                QString::number(db.ErrorCode()) + QStringLiteral(", ") + db.ErrorMessage() +
                QStringLiteral(", sql=") + db.LastStatementSQL());
}

void cClient::LogCommandFailure(const QString &tag)
{
    if (const cQORDDatabase *db = gQORDDatabase())
        LogCommandFailure(tag, *db);
}

}  // namespace server
