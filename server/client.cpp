// SPDX-License-Identifier: MIT
#include "server/client.h"

#include "platform/installation.h"
#include "server/context.h"
#include "server/listener.h"
#include "server/login_guard.h"

#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace server {

cClient::cClient(ServerContext &context, Holdings *holdings, qint32 number, QObject *parent)
    : cConnection(context, holdings, parent), m_session(context, number, this)
{
}

cClient::~cClient() = default;

template <typename F> void cClient::Guarded(F work)
{
    try {
        work();
    } catch (const std::bad_alloc &) {
        // The request in hand was undone by its scope on the way out, and
        // what this connection holds is given back; the others go on.
        m_serving = false;
        Disconnect();
    }
    ReportHeld();
}

qint64 cClient::HeldBytes() const
{
    return m_frames.held() + bytesToWrite() + m_session.HeldBytes() + m_waitingRequest.size();
}

void cClient::Connected()
{
    disconnectaftersendcomplete = false;
    safari = false;
    m_session.Connected(RemoteAddress());
}

void cClient::DataArrived(const QByteArray &bytes)
{
    Guarded([&] {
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
            if (!m_session.State().hello)
                m_session.DoHello();
            ServeFrames();
        }
        const Config &config = context().config;
        const qsizetype limit =
            m_session.State().networkidok ? config.maxPendingBytes : config.maxPendingBytesBeforeLogin;
        if (!Ended() && m_frames.pending() > limit)
            Disconnect();
    });
}

void cClient::ServeFrames()
{
    if (m_serving || Ended() || safari || m_closing)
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
    const int bytes = kKernelQueueBytes;
    ::setsockopt(descriptor(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void cClient::ServeRequests()
{
    // Every complete frame of the buffer, in order: a pipelined request must
    // not wait for more data that may never come. Only while the peer takes
    // its answers, though: what it has not read stays unserved here, and so
    // does everything after a fetch whose answer is not out yet.
    const qint64 maxUnsent = context().config.maxUnsentBytes;
    QByteArray text;
    while (!Ended() && !m_closing && !m_session.AnswerPending() && bytesToWrite() <= maxUnsent) {
        if (m_requestWaits) {
            text = m_waitingRequest;
        } else if (!m_frames.next(&text)) {
            return;
        }
        const QString &address = m_session.State().ipaddress;
        const bool paced = m_guard && IsPasswordCheck(text);
        if (paced) {
            const qint64 wait = m_guard->WaitMs(address, cListener::Now());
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
        CloseWhenAnswered();
        if (paced)
            m_guard->Answered(address, m_session.LastPasswordCheck() == cSession::PasswordCheck::Failed,
                              cListener::Now());
    }
}

qint64 cClient::AnswerRoom() const
{
    // What the kernel holds unsent counts too: the peer has not taken it.
    // Once an answer streams that is at most its small send buffer.
    int queued = 0;
    if (::ioctl(descriptor(), TIOCOUTQ, &queued) != 0)
        queued = 0;
    return context().config.maxUnsentBytes - bytesToWrite() - queued;
}

void cClient::ContinueLater()
{
    // Queued, so that other connections get their turn between the parts.
    if (m_continueQueued || Ended())
        return;
    m_continueQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_continueQueued = false;
        Guarded([this] { ContinueAnswer(); });
    });
}

void cClient::ContinueAnswer()
{
    if (Ended() || m_serving || m_closing || !m_session.AnswerPending())
        return;
    // Without room the connection waits until the kernel's send buffer
    // has room again, which comes back here.
    if (AnswerRoom() <= 0) {
        WatchRoom();
        return;
    }
    m_serving = true;
    m_session.ContinueAnswer();
    m_serving = false;
    CloseWhenAnswered();
    if (m_session.AnswerPending()) {
        // The kernel may have taken the whole part at once: nothing is left
        // queued whose sending would come back here.
        if (bytesToWrite() == 0)
            ContinueLater();
        return;
    }
    // The answer is out: the requests behind it.
    if (!Ended() && (!m_frames.empty() || m_requestWaits))
        ServeFrames();
}

void cClient::BytesWritten()
{
    Guarded([this] {
        if (m_session.AnswerPending()) {
            ContinueAnswer();
            return;
        }
        // Frames left waiting for the peer to read are served now.
        if (!Ended() && m_session.State().hello && bytesToWrite() <= context().config.maxUnsentBytes &&
            (!m_frames.empty() || m_requestWaits))
            ServeFrames();
    });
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
    if (Ended())
        return;
    Write(page);
    CloseAfterSend();
}

void cClient::EndAfterFailedCommit()
{
    Disconnect();
}

void cClient::WriteAnswers(const QByteArray &answers)
{
    Write(answers);
    CloseWhenAnswered();
}

void cClient::EndAfterAnswers()
{
    // Told inside the request's work: the end comes once it is over.
    m_closing = true;
}

void cClient::CloseWhenAnswered()
{
    // The answers the session still holds go first (those of the cut
    // answer's last part, and any waiting for the pass's commit).
    if (m_closing && !Ended() && m_session.PendingAnswerBytes() == 0)
        CloseAfterSend();
}

} // namespace server
