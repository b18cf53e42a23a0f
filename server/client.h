// SPDX-License-Identifier: MIT
// cClient: the socket side of one note-protocol connection. It greets note
// clients, sends browsers the redirect page, cuts frames out of what
// arrives (every complete frame of an arrival, in order) and hands each
// request text to its session (cSession), which runs the protocol and gives
// back the answers to send. The connection ends at the latest when its
// time-out fires.
//
// Backpressure: before each request it checks how much of its answers the
// peer has not taken yet. Above Config::maxUnsentBytes it stops serving and
// leaves the remaining frames in the buffer; it goes on when the peer has
// read enough. A fetch's lines are made only while the unsent bytes (queued
// here and in the kernel) stay under that limit, and more as the peer
// reads. A peer that never reads thus makes the unconsumed input grow, not
// the answers, and the input is cut at Config::maxPendingBytes once logged
// in and at maxPendingBytesBeforeLogin before (registration and login are
// small).
//
// Fairness: one turn of the event loop serves at most Config::turnMaxFrames
// requests and turnMaxBytes of them and their answers (a fetch's first part,
// as much as the peer may be sent before it reads, ends the turn's share),
// or one later part of a fetch's answer of at most turnMaxBytes, and the
// connection reads at most readStepBytes per readiness; what is left goes on at its next turn (a queued call), so a
// flood of frames or a multi-megabyte one costs its sender its own turns,
// and the other connections are served in between. While the frames
// already read are more than a turn serves, nothing more is read: the
// sender waits in the kernel, not in this buffer.
//
// Password guessing: when the listener's guard says an address must wait
// for its next password answer, that request waits (on a timer) and every
// later frame of the connection waits behind it, in order.
//
// An allocation that fails while serving the connection ends it (the
// request's scope has undone its work); the program goes on serving the
// others.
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
    // The kernel's send buffer once an answer streams (it doubles it).
    static constexpr int kKernelQueueBytes = 64 * 1024;
    // Below this much room by the bound of what the kernel holds, it is asked.
    static constexpr qint64 kKernelAskBelow = 64 * 1024;

    // The handler's number; its listener is told what it holds.
    cClient(ServerContext &context, Holdings *holdings, qint32 id, QObject *parent = nullptr);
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
    void DataArrived(const QByteArray &bytes) override;
    void BytesWritten() override;

private:
    void WriteAnswers(const QByteArray &frames) override;
    void EndAfterFailedCommit() override;
    qint64 AnswerRoom() const override;
    void AnswerStreams() override;
    void EndAfterAnswers() override;
    void ServeFrames();
    void ServeRequests();
    // The next part of a pending fetch answer while there is room.
    void ContinueAnswer();
    // A new share of the turn; what is left of it.
    void NewTurn();
    qint64 TurnBytesLeft() const;
    // The rest of the work at the connection's next turn, once.
    void ContinueLater();
    void Turn();
    // What the peer may still be sent before it reads: the answers queued
    // here and what the kernel holds unsent count (one TIOCOUTQ).
    qint64 KernelRoom() const;
    // Once closing, the end comes after the session's last answer is out.
    void CloseWhenAnswered();
    // Runs `work`; a failed allocation inside ends the connection.
    template <typename F> void Guarded(F work);

    cSession m_session;
    FrameReader m_frames;
    bool m_serving = false; // inside ServeFrames
    bool m_continueQueued = false;
    bool m_closing = false;     // ends once its answers are out: nothing more is served
    bool m_turnFull = false;    // the last serving stopped at the turn's share
    int m_turnFrames = 0;       // requests served in this turn
    qint64 m_turnBytes = 0;     // their bytes
    qint64 m_partRoom = -1;     // the room of the part being produced, known already
    qint64 m_answeredBytes = 0; // answer bytes the session has handed over
    // What the kernel was last found to hold unsent, and the counts then.
    struct KernelQueue {
        qint64 queued = 0;
        qint64 answered = 0;
        qint64 toWrite = 0;
    };
    mutable KernelQueue m_kernel;
    bool m_kernelQueueCapped = false;
    cLoginGuard *m_guard = nullptr;
    // A password request waiting for its turn, before every pending frame.
    QByteArray m_waitingRequest;
    bool m_requestWaits = false;
    QTimer *m_loginWait = nullptr;
};

} // namespace server
