// SPDX-License-Identifier: MIT
// cClient: the protocol handler of one note-protocol connection.
//
// It greets note clients, sends browsers the redirect page, cuts frames out
// of what arrives (every complete frame of an arrival, in order), dispatches
// each request to its command handler, and ends the connection at the latest
// when its time-out fires.
//
// Backpressure: before each request it checks how much of its answers the
// peer has not taken yet. Above kMaxUnsentBytes it stops serving and leaves
// the remaining frames in the buffer; it goes on when the peer has read
// enough. A peer that never reads thus makes the unconsumed input grow, not
// the answers, and the input is cut at kMaxPendingBytes. One request's
// answers are always sent whole: the check lies between requests. Every way a connection ends (peer close, reset,
// time-out, page sent, listening stopped, too much unconsumed data) passes
// exactly once through the connection-lost step: activity count down by one,
// timer released, store committed, handler deleted later.
#pragma once

#include "server/frame_reader.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

namespace server {

class cClientTimeout;
class cQORDDatabase;

class cClient : public QTcpSocket {
    Q_OBJECT
public:
    // Connections whose unconsumed bytes pass this are closed.
    static constexpr qsizetype kMaxPendingBytes = 16 * 1024 * 1024;
    // No further request is served while more answer bytes than this wait
    // to be sent.
    static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 180000;

    // Constructor: the handler's number.
    explicit cClient(qint32 id, QObject *parent = nullptr);
    ~cClient() override;

    // Takes over an accepted connection and runs the connect step. The
    // time-out starts now with the given period. False when the descriptor
    // cannot be taken (the socket is then closed without any step).
    bool Accept(qintptr socketDescriptor, int timeoutMs = kDefaultTimeoutMs);

    // The connection's state; the command handlers read and write these.
    bool quit = false;                 // used by no operation
    qint32 id = 0;                     // the handler's number
    QString cryptkey;                  // used by no operation
    qint32 startingticks = 0;          // tick count at connect
    qint32 secondsfromgmt = 0;         // copy of cpusecondsfromgmt by a good login
    QByteArray thefirstbytes;          // the first data received
    bool hello = false;                // greeting sent
    bool networkidok = false;          // logged in
    QString ipaddress;                 // peer address at connect
    QString prgversion;                // login field 5
    qint32 cpusecondsfromgmt = 0;      // login field 4
    qint32 saveonserverdays = 0;       // login field 3
    qint32 errors = 0;                 // error answers sent
    QString stamp;                     // used by no operation
    bool isadmin = false;              // never set
    cClientTimeout *timeout = nullptr; // the connection's time-out
    bool safari = false;               // taken for a web browser
    bool disconnectaftersendcomplete = false;
    double passwordkey = 0.0;          // the greeting number
    QString allowreceiveconfirmation;  // login field 6
    qint32 networkid = 0;              // user id of the last login's user name

    // Received bytes not yet consumed.
    QByteArray bufferreceived() const { return m_frames.pendingBytes(); }

    // Runs one request text (verb "=" arguments), then commits the store and
    // refreshes the console.
    void DoCommand(const QByteArray &text);
    // One answer frame: 0x02, the text, 0x03. An empty text sends nothing.
    // The frames of one request go out together once it is done (after its
    // commit); outside a request at once.
    // Answers are bytes: the stored texts go out as they were received.
    void SendAnswer(const QByteArray &text);
    void SendAnswer(const char *text) { SendAnswer(QByteArray(text)); }
    void DoHello();
    void RedirectToSite();
    // Ends the connection at once (time-out, limits); runs the lost step.
    void Disconnect();

    // The peer's address as text; plain IPv4 for IPv4 peers.
    QString RemoteAddress() const;

    // The SQL error log line of a failed command statement, written only when
    // DebugLog is on: "#<id><tag>, <code>, <message>, sql=<statement>" with
    // the statement as prepared. Call it right after the statement failed;
    // it does not count errors.
    void LogCommandFailure(const QString &tag, const cQORDDatabase &db);
    void LogCommandFailure(const QString &tag);  // on gQORDDatabase()

    // The wire-cipher hooks; nothing calls them: frames travel in clear.
    void TarnixCryptInitX(const QString &) {}
    QString TarnixCryptEncodeX(const QString &text) { return text; }
    QString TarnixCryptDecodeX(const QString &text) { return text; }

    // The command handlers, each given the arguments of its request.
    void DoCommand_register_3_1(const QByteArray &arguments);
    void DoCommand_login_3_1(const QByteArray &arguments);
    void DoCommand_newpassword_3_1(const QByteArray &arguments);
    void DoCommand_newcontact_3_1(const QByteArray &arguments);
    void DoCommand_getnotes_3_1(const QByteArray &arguments);
    void DoCommand_synchronize_3_1(const QByteArray &arguments);
    void DoCommand_putnote_3_1(const QByteArray &arguments);
    void DoCommand_changenote_3_1(const QByteArray &arguments);
    void DoCommand_changethemegroup_3_1(const QByteArray &arguments);
    void DoCommand_refreshnote_3_1(const QByteArray &arguments);
    void DoCommand_deletenote_3_1(const QByteArray &arguments);
    void DoCommand_deleteallnotes_3_1(const QByteArray &arguments);
    void DoCommand_deleteallloadednotes_3_1(const QByteArray &arguments);

    using Handler = void (cClient::*)(const QByteArray &arguments);
    struct Command {
        const char *verb;
        Handler handler;  // nullptr: the verb is known and gets no answer
    };
    // The dispatch table in comparison order.
    static const QList<Command> &Commands();

    // True once the connection has passed the lost step.
    bool Ended() const { return m_ended; }

signals:
    // Emitted once, from the connection-lost step.
    void connectionEnded(server::cClient *client);

private:
    void Connected(int timeoutMs);
    void DataAvailable();
    void ServeFrames();
    void AnswersWritten();
    void FlushAnswers();
    void SendComplete();
    void ConnectionLost();

    FrameReader m_frames;
    bool m_ended = false;
    bool m_accepted = false;
    bool m_serving = false;  // inside ServeFrames
    bool m_inCommand = false;  // inside DoCommand
    QByteArray m_answers;    // frames of the request being served, not sent yet
};

}  // namespace server
