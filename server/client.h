// SPDX-License-Identifier: MIT
// cClient: the socket of one note-protocol connection. It greets note
// clients, sends browsers the redirect page, cuts frames out of what
// arrives (every complete frame of an arrival, in order) and hands each
// request text to its session (cSession), which runs the protocol and gives
// back the answers to send. The connection ends at the latest when its
// time-out fires; the end step (cConnection) commits the store.
//
// Backpressure: before each request it checks how much of its answers the
// peer has not taken yet. Above kMaxUnsentBytes it stops serving and leaves
// the remaining frames in the buffer; it goes on when the peer has read
// enough. A fetch's lines are made only while the unsent bytes (queued here
// and in the kernel) stay under that limit, and more as the peer reads. A
// peer that never reads thus makes the unconsumed input grow, not the
// answers, and the input is cut at kMaxPendingBytes once logged in and at
// kMaxPendingBytesBeforeLogin before (registration and login are small).
//
// Password guessing: when the listener's guard says an address must wait
// for its next password answer, that request waits (on a timer) and every
// later frame of the connection waits behind it, in order.
//
// An allocation that fails while serving the connection ends it; the
// program goes on serving the others.
#pragma once

#include "server/connection.h"
#include "server/frame_reader.h"
#include "server/session.h"

#include <QByteArray>
#include <QTimer>

namespace server {

class cLoginGuard;

class cClient : public cConnection, private cSessionSink {
    Q_OBJECT
public:
    // Connections whose unconsumed bytes pass this are closed.
    static constexpr qsizetype kMaxPendingBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kMaxPendingBytesBeforeLogin = 64 * 1024;
    // The most read from the socket in one go.
    static constexpr qint64 kReadChunkBytes = 1024 * 1024;
    // The kernel's send buffer once an answer streams (it doubles it).
    static constexpr qint64 kKernelQueueBytes = 64 * 1024;
    static constexpr int kRoomRetryMs = 50;
    // No further request is served while more answer bytes than this wait
    // to be sent.
    static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 180000;

    // Constructor: the handler's number.
    explicit cClient(qint32 id, QObject *parent = nullptr);
    ~cClient() override;

    // The protocol state and the command handlers of this connection.
    cSession &session() { return m_session; }
    const cSession &session() const { return m_session; }

    QByteArray thefirstbytes; // the first data received
    bool safari = false;      // taken for a web browser
    bool disconnectaftersendcomplete = false;

    // Received bytes not yet consumed.
    QByteArray bufferreceived() const { return m_frames.pendingBytes(); }

    void RedirectToSite();

    // Where the address's password answers are paced; none: no pacing.
    void SetLoginGuard(cLoginGuard *guard) { m_guard = guard; }

    qint64 HeldBytes() const override;

protected:
    void Connected() override;
    void Ending() override;

private:
    void WriteAnswers(const QByteArray &frames) override;
    void EndAfterFailedCommit() override;
    qint64 AnswerRoom() const override;
    void DataAvailable();
    void ServeFrames();
    void ServeRequests();
    // The next part of a pending fetch answer while there is room.
    void ContinueAnswer();
    void ContinueLater(int delayMs = 0);
    void AnswerStreams() override;
    void AnswersWritten();
    void SendComplete();
    // Runs `work`; a failed allocation inside ends the connection.
    template <typename F> void Guarded(F work);

    cSession m_session;
    FrameReader m_frames;
    bool m_serving = false; // inside ServeFrames
    bool m_continueQueued = false;
    bool m_kernelQueueCapped = false;
    cLoginGuard *m_guard = nullptr;
    // A password request waiting for its turn, before every pending frame.
    QByteArray m_waitingRequest;
    bool m_requestWaits = false;
    QTimer *m_loginWait = nullptr;
};

} // namespace server
