// SPDX-License-Identifier: MIT
#include "server/client.h"

#include "platform/installation.h"
#include "server/gqord.h"
#include "server/group_commit.h"
#include "server/listener.h"
#include "server/login_guard.h"

#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace server {

cClient::cClient(qint32 number, QObject *parent) : cConnection(parent), m_session(number, this)
{
    m_session.SetGroup(cGroupCommit::Instance());
    // One arrival is read in bounded parts, so a flood is cut at its limit
    // without first being taken whole.
    setReadBufferSize(kReadChunkBytes);
    connect(this, &QTcpSocket::readyRead, this, [this] { Guarded([this] { DataAvailable(); }); });
    connect(this, &QTcpSocket::bytesWritten, this, [this] { Guarded([this] { AnswersWritten(); }); });
}

template <typename F> void cClient::Guarded(F work)
{
    try {
        work();
    } catch (const std::bad_alloc &) {
        // The request in hand is undone and what this connection holds is
        // given back; the others go on. (One request is served at a time,
        // so an open transaction is this request's.)
        m_serving = false;
        if (cQORDDatabase *db = gQORDDatabase()) {
            // In a pass's shared transaction only the request's part; the
            // pass's other work stays for its commit.
            const cGroupCommit *group = cGroupCommit::Instance();
            if (db->InRequest())
                db->EndRequest(false);
            else if (!(group && group->Open()))
                db->Rollback();
        }
        Disconnect();
    }
    ReportHeld();
}

qint64 cClient::HeldBytes() const
{
    return m_frames.held() + bytesToWrite() + m_session.HeldBytes() + m_waitingRequest.size();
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
    // The pass's transaction is the group's to commit.
    const cGroupCommit *group = cGroupCommit::Instance();
    if (group && group->Open())
        return;
    if (cQORDDatabase *db = gQORDDatabase())
        db->Commit();
}

void cClient::DataAvailable()
{
    if (Ended())
        return;
    const QByteArray bytes = readAll();
    m_frames.append(bytes);
    if (bytes.contains(kFrameEnd))
        RequestReceived();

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
    const qsizetype limit = m_session.networkidok ? kMaxPendingBytes : kMaxPendingBytesBeforeLogin;
    if (!Ended() && m_frames.pending() > limit)
        Disconnect();
}

void cClient::ServeFrames()
{
    if (m_serving || Ended() || safari)
        return;
    m_serving = true;
    ServeRequests();
    m_frames.compact();
    m_serving = false;
    if (m_session.AnswerPending())
        ContinueLater();
}

void cClient::AnswerStreams()
{
    // The kernel's send buffer grows to megabytes on its own, and what it
    // takes counts as taken: an answer that needs more than its first part
    // keeps that buffer small, so a peer that reads nothing leaves little
    // more than the first part produced (and marked).
    if (m_kernelQueueCapped)
        return;
    m_kernelQueueCapped = true;
    const int bytes = int(kKernelQueueBytes);
    ::setsockopt(int(socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void cClient::ServeRequests()
{
    // Every complete frame of the buffer, in order: a pipelined request must
    // not wait for more data that may never come. Only while the peer takes
    // its answers, though: what it has not read stays unserved here, and so
    // does everything after a fetch whose answer is not out yet.
    QByteArray text;
    while (!Ended() && !m_session.AnswerPending() && bytesToWrite() <= kMaxUnsentBytes) {
        if (m_requestWaits) {
            text = m_waitingRequest;
        } else if (!m_frames.next(&text)) {
            return;
        }
        const bool paced = m_guard && IsPasswordCheck(text);
        if (paced) {
            const qint64 wait = m_guard->WaitMs(m_session.ipaddress, cListener::Now());
            if (wait > 0) {
                m_waitingRequest = text;
                m_requestWaits = true;
                if (!m_loginWait) {
                    m_loginWait = new QTimer(this);
                    m_loginWait->setSingleShot(true);
                    connect(m_loginWait, &QTimer::timeout, this, [this] { Guarded([this] { ServeFrames(); }); });
                }
                m_loginWait->start(int(wait));
                return;
            }
        }
        m_requestWaits = false;
        m_waitingRequest.clear();
        m_session.DoCommand(text);
        if (paced)
            m_guard->Answered(m_session.ipaddress, m_session.lastPasswordCheck == cSession::PasswordCheck::Failed,
                              cListener::Now());
    }
}

qint64 cClient::AnswerRoom() const
{
    // What the kernel holds unsent counts too: the peer has not taken it.
    // Once an answer streams that is at most its small send buffer, so the
    // room never stays shut while nothing is queued here.
    int queued = 0;
    if (::ioctl(int(socketDescriptor()), TIOCOUTQ, &queued) != 0)
        queued = 0;
    return kMaxUnsentBytes - bytesToWrite() - queued;
}

void cClient::ContinueLater(int delayMs)
{
    // Queued, so that other connections get their turn between the parts.
    if (m_continueQueued || Ended())
        return;
    m_continueQueued = true;
    QTimer::singleShot(delayMs, this, [this] {
        m_continueQueued = false;
        Guarded([this] { ContinueAnswer(); });
    });
}

void cClient::ContinueAnswer()
{
    if (Ended() || m_serving || !m_session.AnswerPending())
        return;
    // Without room the next bytesWritten comes back here. Only what the
    // kernel took before the answer began can shut it with nothing queued
    // here; that drains without a signal, so it is looked at again soon.
    if (AnswerRoom() <= 0) {
        if (bytesToWrite() == 0)
            ContinueLater(kRoomRetryMs);
        return;
    }
    m_serving = true;
    m_session.ContinueAnswer();
    m_serving = false;
    if (m_session.AnswerPending()) {
        // The kernel may have taken the whole part at once: no bytesWritten
        // follows then.
        if (bytesToWrite() == 0)
            ContinueLater();
        return;
    }
    // The answer is out: the requests behind it.
    if (!Ended() && (!m_frames.empty() || m_requestWaits))
        ServeFrames();
}

void cClient::AnswersWritten()
{
    if (Ended())
        return;
    if (bytesToWrite() == 0)
        SendComplete();
    if (m_session.AnswerPending()) {
        ContinueAnswer();
        return;
    }
    // Frames left waiting for the peer to read are served now.
    if (!Ended() && m_session.hello && bytesToWrite() <= kMaxUnsentBytes && (!m_frames.empty() || m_requestWaits))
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
        const ssize_t n =
            ::send(int(socketDescriptor()), answers.constData(), size_t(answers.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent = qsizetype(n);
    }
    if (sent < answers.size())
        write(answers.constData() + sent, answers.size() - sent);
}

} // namespace server
