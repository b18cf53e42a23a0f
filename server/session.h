// SPDX-License-Identifier: MIT
// cSession: the note protocol of one connection without its socket. It takes
// request texts (verb "=" arguments), runs their command handlers against
// the store, keeps the connection's login state, and hands the framed
// answers of each request to its sink once the request's work is committed.
//
// A request's answers go out only after the commit that ends it: when that
// commit fails, the answers are dropped (a change must never be answered as
// done when it is not stored), the failure goes to the SQL error log, and
// the sink is told to end the connection; the client asks again.
//
// The dispatch table says for every verb whether it needs a login and what
// is answered without one; a handler runs only when the guard lets it.
//
// A fetch's answer (getnotes, synchronize) is produced as the peer takes it:
// the count line and the first lines at once, then more lines each time the
// sink has room again (ContinueAnswer), each part committed before it goes
// to the sink. Until the last line is out, no other request is served.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <limits>
#include <memory>

namespace server {

class cGroupCommit;
class cQORDDatabase;

// Where a session's answers go: the connection's socket, or a test's record.
class cSessionSink {
public:
    virtual ~cSessionSink() = default;
    // One or more whole answer frames (0x02, text, 0x03), in order.
    virtual void WriteAnswers(const QByteArray &frames) = 0;
    // The commit that ended a request failed; its answers were dropped.
    virtual void EndAfterFailedCommit() = 0;
    // How many more answer bytes it takes before its peer must read; a
    // fetch builds its lines only while there is room.
    virtual qint64 AnswerRoom() const { return std::numeric_limits<qint64>::max(); }
    // The answer being sent needs more than the part produced so far; told
    // before that part is handed over.
    virtual void AnswerStreams() {}
};

class cSession {
public:
    explicit cSession(qint32 number = 0, cSessionSink *sink = nullptr) : id(number), m_sink(sink) {}
    ~cSession();
    cSession(const cSession &) = delete;
    cSession &operator=(const cSession &) = delete;

    void SetSink(cSessionSink *sink) { m_sink = sink; }
    // The group its requests' changes are committed with; none: each
    // request commits on its own.
    void SetGroup(cGroupCommit *group) { m_group = group; }

    // The group's side: while the answers wait for its commit, later ones
    // queue behind them; released they go to the sink, dropped (the commit
    // failed) they never go and the sink is told to end the connection.
    bool AnswersWait() const { return m_wait; }
    void WaitForCommit(bool wait) { m_wait = wait; }
    void ReleaseAnswers();
    // The failure's log line is written at once; `end`: the connection is
    // ended now, else by EndAfterDrop (after every line of a pass is out,
    // so each shows the failure).
    void DropAnswers(const cQORDDatabase *db, bool end = true);
    void EndAfterDrop();

    // The connection's state; the command handlers read and write these.
    bool quit = false;                // used by no operation
    qint32 id = 0;                    // the handler's number, in the SQL error log lines
    QString cryptkey;                 // used by no operation
    qint32 startingticks = 0;         // tick count at connect
    qint32 secondsfromgmt = 0;        // copy of cpusecondsfromgmt by a good login
    bool hello = false;               // greeting sent
    bool networkidok = false;         // logged in
    QString ipaddress;                // peer address at connect
    QString prgversion;               // login field 5
    qint32 cpusecondsfromgmt = 0;     // login field 4
    qint32 saveonserverdays = 0;      // login field 3
    qint32 errors = 0;                // error answers sent
    QString stamp;                    // used by no operation
    bool isadmin = false;             // never set
    double passwordkey = 0.0;         // the greeting number
    QString allowreceiveconfirmation; // login field 6
    qint32 networkid = 0;             // user id of the last login's user name

    // The connect step's part of the protocol: no greeting yet, the tick
    // count and the peer's address.
    void Connected(const QString &peerAddress);
    // The greeting, sent at once.
    void DoHello();

    // Runs one request text, then commits the store (or leaves that to its
    // group) and refreshes the console; the answers go to the sink after
    // the commit.
    void DoCommand(const QByteArray &text);

    // A fetch's answer is not complete yet.
    bool AnswerPending() const { return m_stream != nullptr; }
    // The next part of the pending answer, as much as the sink has room for
    // (at least one line), committed and handed to the sink.
    void ContinueAnswer();
    // Bytes the pending answer still holds.
    qint64 HeldBytes() const;

    // What the last request's password check gave.
    enum class PasswordCheck { None, Passed, Failed };
    PasswordCheck lastPasswordCheck = PasswordCheck::None;

    // The rest of a fetch's answer, produced line by line.
    class AnswerStream {
    public:
        virtual ~AnswerStream() = default;
        // Sends lines through SendAnswer while the request's answers stay
        // under `room` bytes (at least one line); true once the last is out.
        virtual bool Produce(cSession &session, qint64 room) = 0;
        virtual qint64 HeldBytes() const = 0;
    };
    // Makes the stream the request's pending answer and sends its first part.
    void StartAnswer(std::unique_ptr<AnswerStream> stream);
    // Bytes of answers waiting for the request's commit.
    qsizetype PendingAnswerBytes() const { return m_answers.size(); }
    // One answer frame: 0x02, the text, 0x03. An empty text sends nothing.
    // Inside a request it waits for the request's commit; outside, it goes
    // at once. Answers are bytes: stored texts go out as they were received.
    void SendAnswer(const QByteArray &text);
    void SendAnswer(const char *text) { SendAnswer(QByteArray(text)); }

    // An error answer: sent and counted in `errors`.
    void Refuse(const char *answer);
    // A failed insert, update or delete: its error answer first (none for
    // the commands that give none), then the SQL error log line with the
    // command's tag, then the count (only when an answer was sent).
    void Failed(const char *answer, const QString &tag, const cQORDDatabase &db);

    // The SQL error log line of a failed command statement, written only when
    // DebugLog is on: "#<id><tag>, <code>, <message>, sql=<statement>" with
    // the statement as prepared. It does not count errors.
    void LogCommandFailure(const QString &tag, const cQORDDatabase &db);
    void LogCommandFailure(const QString &tag); // on gQORDDatabase()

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

    using Handler = void (cSession::*)(const QByteArray &arguments);
    enum class Login { Free, Needed };
    // The transaction a request's statements run in: one for the whole
    // request, synced at its commit; one that is not synced (the fetch,
    // whose only writes are its loaded marks); or none (each change of the
    // command commits on its own).
    enum class Work { Request, Unsynced, Own };
    struct Command {
        const char *verb;
        Handler handler; // nullptr: the verb is known and gets no answer
        Login login = Login::Free;
        // The answer without a login (counted as an error); nullptr: none.
        const char *refusal = nullptr;
        // Where the answer without a login depends on the arguments.
        const char *(*refusalFor)(const QByteArray &arguments) = nullptr;
        Work work = Work::Request;
    };
    // The dispatch table in comparison order.
    static const QList<Command> &Commands();

private:
    void Run(const Command &command, cQORDDatabase &db, const QByteArray &arguments);
    void FlushAnswers();
    // The end of every request and of every part of an answer: commit, then
    // the answers to the sink (or dropped when the commit failed).
    void Finish();
    void Produce();

    // A user name's account id as looked up last, while no account was
    // added or deleted since (positive ids only: a name that is missing
    // now may be registered any moment).
    struct KnownAccount {
        QByteArray name;
        qint32 id = 0;
        quint64 seen = 0;
    };
    qint32 AccountIdOf(const QByteArray &name, KnownAccount &known);
    KnownAccount m_sender;
    KnownAccount m_recipient;

    cSessionSink *m_sink = nullptr;
    cGroupCommit *m_group = nullptr;
    std::unique_ptr<AnswerStream> m_stream;
    bool m_inCommand = false;
    bool m_grouped = false;       // the request runs in the group's transaction
    bool m_requestFailed = false; // a change of the request failed: undo it
    bool m_wait = false;          // answers wait for the group's commit
    QByteArray m_answers;         // frames of the request being served, not sent yet
};

} // namespace server
