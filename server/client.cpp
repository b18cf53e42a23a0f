// SPDX-License-Identifier: MIT
#include "server/client.h"

#include "platform/installation.h"
#include "server/context.h"
#include "server/listener.h"
#include "server/login_guard.h"

#include <algorithm>
#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace server {

cClient::cClient(ServerContext &context, Holdings *holdings, qint32 number, QObject *parent)
    : cConnection(context, holdings, parent), m_session(context, number, this)
{
    SetReadLimit(context.config.readStepBytes);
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
            // With a turn queued the frames wait for it: one share a turn.
            if (!m_continueQueued) {
                NewTurn();
                ServeFrames();
            }
        }
        const Config &config = context().config;
        const qsizetype limit =
            m_session.State().networkidok ? config.maxPendingBytes : config.maxPendingBytesBeforeLogin;
        if (!Ended() && m_frames.pending() > limit)
            Disconnect();
    });
}

void cClient::NewTurn()
{
    m_turnFrames = 0;
    m_turnBytes = 0;
}

qint64 cClient::TurnBytesLeft() const
{
    return context().config.turnMaxBytes - m_turnBytes;
}

void cClient::ServeFrames()
{
    if (m_serving || Ended() || safari || m_closing)
        return;
    m_serving = true;
    m_turnFull = false;
    ServeRequests();
    m_frames.compact();
    m_serving = false;
    if (m_session.AnswerPending())
        ContinueLater();
    // Frames enough for the next turn wait here; more would only pile up.
    PauseReading(m_turnFull && m_frames.pending() >= context().config.readStepBytes);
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
    // Every complete frame of the buffer, in order, up to the turn's share
    // (the rest at the next turn): a pipelined request must not wait for
    // more data that may never come. Only while the peer takes its answers,
    // though: what it has not read stays unserved here, and so does
    // everything after a fetch whose answer is not out yet.
    const Config &config = context().config;
    const qint64 maxUnsent = config.maxUnsentBytes;
    QByteArray text;
    while (!Ended() && !m_closing && !m_session.AnswerPending() && bytesToWrite() <= maxUnsent) {
        if (m_turnFrames >= config.turnMaxFrames || TurnBytesLeft() <= 0) {
            // This turn's share is served: the rest at the next one.
            m_turnFull = true;
            ContinueLater();
            return;
        }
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
                    connect(m_loginWait, &QTimer::timeout, this, [this] {
                        Guarded([this] {
                            NewTurn();
                            ServeFrames();
                        });
                    });
                }
                m_loginWait->start(int(wait));
                return;
            }
        }
        m_requestWaits = false;
        m_waitingRequest.clear();
        ++m_turnFrames;
        const qint64 answeredBefore = m_answeredBytes + m_session.PendingAnswerBytes();
        m_session.DoCommand(text);
        // The request's bytes and its answers' count against the turn's share.
        m_turnBytes += text.size() + 2 + m_answeredBytes + m_session.PendingAnswerBytes() - answeredBefore;
        CloseWhenAnswered();
        if (paced)
            m_guard->Answered(address, m_session.LastPasswordCheck() == cSession::PasswordCheck::Failed,
                              cListener::Now());
    }
}

qint64 cClient::KernelRoom() const
{
    // What the kernel holds unsent counts too: the peer has not taken it.
    // It is at most what it held when last asked and every byte it was
    // given since (what it holds only ever shrinks by the peer's taking), so
    // the kernel is asked (TIOCOUTQ) only when that bound leaves less room
    // than a part may need: a peer that reads its answers is asked about
    // once a megabyte of them. Once an answer streams the kernel holds at
    // most its small send buffer.
    const Config &config = context().config;
    const qint64 given = (m_answeredBytes - m_kernel.answered) - (bytesToWrite() - m_kernel.toWrite);
    const qint64 room = config.maxUnsentBytes - bytesToWrite() - (m_kernel.queued + given);
    if (room >= std::max<qint64>(config.turnMaxBytes, kKernelAskBelow))
        return room;
    int queued = 0;
    if (::ioctl(descriptor(), TIOCOUTQ, &queued) != 0)
        queued = 0;
    m_kernel = {.queued = queued, .answered = m_answeredBytes, .toWrite = bytesToWrite()};
    return config.maxUnsentBytes - bytesToWrite() - queued;
}

qint64 cClient::AnswerRoom() const
{
    // A later part is at most the turn's share, its room asked once before.
    // The first part goes with its request, as much as the peer may be sent
    // before it reads: whatever a peer that reads nothing leaves marked is
    // marked in that one turn, and no later turn marks more.
    if (m_partRoom >= 0)
        return m_partRoom;
    return KernelRoom();
}

void cClient::ContinueLater()
{
    // Queued, so that other connections get their turn in between.
    if (m_continueQueued || Ended())
        return;
    m_continueQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_continueQueued = false;
            Guarded([this] { Turn(); });
        },
        Qt::QueuedConnection);
}

void cClient::Turn()
{
    NewTurn();
    if (m_session.AnswerPending())
        ContinueAnswer();
    else if (!m_frames.empty() || m_requestWaits)
        ServeFrames();
}

void cClient::ContinueAnswer()
{
    if (Ended() || m_serving || m_closing || !m_session.AnswerPending())
        return;
    // Without room the connection waits until the kernel's send buffer
    // has room again, which comes back here.
    const qint64 room = KernelRoom();
    if (room <= 0) {
        WatchRoom();
        return;
    }
    m_serving = true;
    m_partRoom = std::min(room, std::max<qint64>(TurnBytesLeft(), 1));
    m_session.ContinueAnswer();
    m_partRoom = -1;
    m_turnBytes = context().config.turnMaxBytes;
    m_serving = false;
    CloseWhenAnswered();
    // The rest at the next turn, once there is room for it.
    if (m_session.AnswerPending() || !m_frames.empty() || m_requestWaits)
        ContinueLater();
}

void cClient::BytesWritten()
{
    Guarded([this] {
        // A queued turn goes on from where this one stopped.
        if (m_continueQueued)
            return;
        NewTurn();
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
    m_answeredBytes += page.size();
    Write(page);
    CloseAfterSend();
}

void cClient::EndAfterFailedCommit()
{
    Disconnect();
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

void cClient::WriteAnswers(const QByteArray &answers)
{
    m_answeredBytes += answers.size();
    Write(answers);
    CloseWhenAnswered();
}

} // namespace server
