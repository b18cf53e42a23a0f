// SPDX-License-Identifier: MIT
#include "server/client.h"

#include "platform/installation.h"
#include "server/gqord.h"

#include <sys/socket.h>

namespace server {

cClient::cClient(qint32 number, QObject *parent) : cConnection(parent), m_session(number, this)
{
    connect(this, &QTcpSocket::readyRead, this, &cClient::DataAvailable);
    connect(this, &QTcpSocket::bytesWritten, this, &cClient::AnswersWritten);
}

cClient::~cClient()
{
    if (Live())
        Ending();
}

void cClient::Connected()
{
    disconnectaftersendcomplete = false;
    safari = false;
    m_session.Connected(RemoteAddress());
}

void cClient::Ending()
{
    if (cQORDDatabase *db = gQORDDatabase())
        db->Commit();
}

void cClient::DataAvailable()
{
    if (Ended())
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
        if (!m_session.hello)
            m_session.DoHello();
        ServeFrames();
    }
    if (!Ended() && m_frames.pending() > kMaxPendingBytes)
        Disconnect();
}

void cClient::ServeFrames()
{
    if (m_serving || Ended() || safari)
        return;
    m_serving = true;
    // Every complete frame of the buffer, in order: a pipelined request must
    // not wait for more data that may never come. Only while the peer takes
    // its answers, though: what it has not read stays unserved here.
    QByteArray text;
    while (!Ended() && bytesToWrite() <= kMaxUnsentBytes && m_frames.next(&text))
        m_session.DoCommand(text);
    m_frames.compact();
    m_serving = false;
}

void cClient::AnswersWritten()
{
    if (Ended())
        return;
    if (bytesToWrite() == 0)
        SendComplete();
    // Frames left waiting for the peer to read are served now.
    if (!Ended() && m_session.hello && bytesToWrite() <= kMaxUnsentBytes && !m_frames.empty())
        ServeFrames();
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
    if (!Ended() && state() == ConnectedState)
        write(page);
}

void cClient::SendComplete()
{
    if (disconnectaftersendcomplete && !Ended())
        disconnectFromHost();
}

void cClient::EndAfterFailedCommit()
{
    Disconnect();
}

void cClient::WriteAnswers(const QByteArray &answers)
{
    if (Ended() || state() != ConnectedState)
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

}  // namespace server
