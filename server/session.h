// SPDX-License-Identifier: MIT
// cSession: the note protocol of one connection without its socket. It takes
// request texts (verb "=" arguments), runs their command handlers against
// the store, keeps the connection's login state, and hands the framed
// answers of each request to its sink once the request's work is stored.
//
// Each request runs in a RequestScope of its own, opened here before the
// handler and ended here after it: the handler only says whether its work
// failed (CommandCall::Failed) and never begins or commits anything.
//
// A request's answers go out only after its work is stored: when the end of
// the request cannot keep its work (its commit, or the check of its part of
// a shared transaction, fails), its answers are replaced by the failure
// answer of its command (a change must never be answered as done when it is
// not stored), the failure goes to the SQL error log, and a command without
// such an answer has its connection ended instead; the client asks again.
//
// The dispatch table says for every verb whether it needs a login, what is
// answered without one and what a failed change answers; a handler runs
// only when the guard lets it.
//
// A fetch's answer (getnotes, synchronize) is produced as the peer takes it:
// the count line and the first lines at once, then more lines each time the
// sink has room again (ContinueAnswer), each part in a scope of its own
// that is ended before the part goes to the sink. Until the last line is
// out, no other request is served.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <limits>
#include <memory>

namespace server {

class cQORDDatabase;
class CommandCall;
class Console;
class RequestScope;
class ServerContext;

// Where a session's answers go: the connection's socket, or a test's record.
class cSessionSink {
public:
    virtual ~cSessionSink() = default;
    // One or more whole answer frames (0x02, text, 0x03), in order.
    virtual void WriteAnswers(const QByteArray &frames) = 0;
    // A request's work could not be stored and its command has no answer
    // for that; its answers were dropped.
    virtual void EndAfterFailedCommit() = 0;
    // How many more answer bytes it takes before its peer must read; a
    // fetch builds its lines only while there is room.
    virtual qint64 AnswerRoom() const { return std::numeric_limits<qint64>::max(); }
    // The answer being sent needs more than the part produced so far; told
    // before that part is handed over.
    virtual void AnswerStreams() {}
    // The answer being sent cannot be completed (what it promised is gone
    // from the store): nothing more is served, and the connection ends once
    // the session has handed over every answer it holds and those are out.
    virtual void EndAfterAnswers() {}
};

// The connection's protocol state, under the names the product gives it.
// Only the handlers change it, through their CommandCall.
struct SessionState {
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
};

class cSession {
public:
    cSession(ServerContext &context, qint32 number, cSessionSink *sink = nullptr);
    ~cSession();
    cSession(const cSession &) = delete;
    cSession &operator=(const cSession &) = delete;

    const SessionState &State() const { return m_state; }
    ServerContext &Context() const { return m_context; }

    // The group's side. Answers are held while the open pass holds them
    // (InPass), until its commit. Later answers queue behind held ones;
    // released they go to the sink, dropped (the commit failed) they never
    // go and the sink is told to end the connection. Marks count every byte
    // of answers the session has made.
    bool InPass() const { return m_inPass; }
    // Its answers from now on wait for the open pass.
    void HoldForPass();
    // The pass has ended: the mark of its last answer byte (the hold stays
    // until ReleaseHold).
    quint64 LeavePass();
    // A hold ends: the answers up to the mark may go.
    void ReleaseHold(quint64 mark);
    // Sends what may go now.
    void ReleaseAnswers();
    // The failure's log line is written at once; `end`: the connection is
    // ended now, else by EndAfterDrop (after every line of a pass is out,
    // so each shows the failure).
    void DropAnswers(const cQORDDatabase *db, bool end = true);
    void EndAfterDrop();
    // The request now ending waits for the pass's commit; stands: its
    // answers hold whether or not the pass is stored.
    void WaitsForPass(bool stands);
    // The pass's commit failed, and nothing of it was stored: every request
    // of the pass whose answers do not stand gets its command's answer for
    // a failed change, the failure goes to the SQL error log, and what
    // holds goes out. True when a request has no such answer: the
    // connection must end (EndAfterDrop), its answers from there on dropped.
    bool AnswerFailedPass(const cQORDDatabase *db);

    // The connect step's part of the protocol: no greeting yet, the tick
    // count and the peer's address.
    void Connected(const QString &peerAddress);
    // The greeting, sent at once.
    void DoHello();

    // Runs one request text in a scope of its own and refreshes the
    // console; the answers go to the sink once the request's work is stored.
    void DoCommand(const QByteArray &text);

    // A fetch's answer is not complete yet.
    bool AnswerPending() const { return m_stream != nullptr; }
    // The next part of the pending answer, as much as the sink has room for
    // (at least one line), in a scope of its own, handed to the sink.
    void ContinueAnswer();
    // Bytes the pending answer still holds.
    qint64 HeldBytes() const;

    // What the last request's password check gave.
    enum class PasswordCheck { None, Passed, Failed };
    PasswordCheck LastPasswordCheck() const { return m_lastPasswordCheck; }

    // The rest of a fetch's answer, produced line by line.
    class AnswerStream {
    public:
        virtual ~AnswerStream() = default;
        // Sends lines through the call while the request's answers stay
        // under `room` bytes (at least one line); true once the last is out.
        virtual bool Produce(CommandCall &call, qint64 room) = 0;
        virtual qint64 HeldBytes() const = 0;
    };
    // The SQL error log line of a failed command statement, written only when
    // DebugLog is on: "#<id><tag>, <code>, <message>, sql=<statement>" with
    // the statement as prepared. It does not count errors.
    void LogCommandFailure(const QString &tag, const cQORDDatabase &db) const;

    // Bytes of answers waiting for the request's end or the pass's commit.
    qsizetype PendingAnswerBytes() const { return m_answers.size(); }
    // One answer frame sent outside any request: 0x02, the text, 0x03, at
    // once. An empty text sends nothing.
    void SendAnswer(const QByteArray &text);

    // The work of a command: what it needs of its row of the table.
    enum class Login { Free, Needed };
    // The transaction a request's statements run in when it runs alone:
    // one for the whole request, synced at its commit; one that is not
    // synced (the fetch, whose only writes are its loaded marks); or none
    // (each change of the command is a unit of its own).
    enum class Work { Request, Unsynced, Own };
    using Handler = void (*)(CommandCall &call, const QByteArray &arguments);
    struct Command {
        const char *verb;
        Handler handler = nullptr; // nullptr: the verb is known and gets no answer
        Login login = Login::Free;
        // The answer without a login (counted as an error); nullptr: none.
        const char *refusal = nullptr;
        // Where the answer without a login depends on the arguments.
        const char *(*refusalFor)(const QByteArray &arguments) = nullptr;
        Work work = Work::Request;
        // A change that could not be stored: the answer ("" for a command
        // that answers nothing then) and the name its SQL error log line
        // goes under. No answer at all (nullptr): the connection is ended.
        const char *failed = nullptr;
        const char *failedLog = " cClient:M:DoCommand";
        // The log name stands alone, not after the handler's number.
        bool failedLogPlain = false;
        // Its answers stand even when its work cannot be stored (a fetch:
        // its notes then stay due and come again).
        bool answersStand = false;
        // A change of the accounts: the console's list is loaded again.
        bool listsAccounts = false;
        // It changes the store with one statement at most, which SQLite
        // undoes whole when it fails: inside a pass it needs no savepoint.
        bool oneStatement = false;
    };
    // The dispatch table in comparison order.
    static const QList<Command> &Commands();

private:
    friend class CommandCall;

    // False when no handler ran (a verb without one, or refused).
    bool Run(const Command &command, const QByteArray &arguments);
    void FlushAnswers();
    // The end of every request and of every part of an answer: the scope
    // ends, then the answers go to the sink, wait for the pass's commit, or
    // give way to the failure answer.
    void Finish(RequestScope &scope, const Command &command);
    void Produce(CommandCall &call);
    void Answer(QByteArrayView text);
    char *AnswerInPlace(qsizetype size);
    void ReserveAnswers(qsizetype bytes);
    void Refuse(const char *answer);
    // The command's change failed: its failure answer and the log line.
    void Failed(const Command &command, const cQORDDatabase &db);
    void LogFailure(const Command &command, const cQORDDatabase &db);

    // A user name's account id as looked up last, while no account was
    // added or deleted since (positive ids only: a name that is missing
    // now may be registered any moment).
    struct KnownAccount {
        QByteArray name;
        qint32 id = 0;
        quint64 seen = 0;
    };
    qint32 AccountIdOf(cQORDDatabase &db, const QByteArray &name, KnownAccount &known);
    // The user names of account ids as looked up since no account was added
    // or deleted (an id without an account too: only a new account gives it
    // one). A fetch's notes come from a few senders.
    struct KnownNames {
        QHash<qint32, QByteArray> names;
        quint64 seen = 0;
    };
    static constexpr qsizetype kKnownNames = 256;
    QByteArray UserNameOf(cQORDDatabase &db, qint32 id);

    ServerContext &m_context;
    SessionState m_state;
    PasswordCheck m_lastPasswordCheck = PasswordCheck::None;
    KnownAccount m_sender;
    KnownAccount m_recipient;
    KnownNames m_names;

    cSessionSink *m_sink = nullptr;
    std::unique_ptr<AnswerStream> m_stream;
    const Command *m_streamCommand = nullptr; // the command whose answer streams
    bool m_inCommand = false;
    bool m_requestFailed = false; // a change of the request failed: undo it
    bool m_inPass = false;        // answers wait for the open pass's commit
    int m_holds = 0;              // the open pass holding answers
    quint64 m_releasedUpTo = 0;   // the mark up to which answers may go while held
    quint64 m_sent = 0;           // the mark of the first byte of m_answers
    QByteArray m_answers;         // frames not sent yet, this request's from m_requestStart
    qsizetype m_requestStart = 0;
    // The requests whose answers wait for the pass's commit: the marks of
    // their frames, and what replaces them when it fails.
    struct WaitingRequest {
        quint64 begin = 0;
        quint64 end = 0;
        const Command *command = nullptr;
        bool stands = false;
    };
    QList<WaitingRequest> m_waitingRequests;
    const Command *m_command = nullptr; // the command of the request running
};

// What a command handler has of its session for one request: the store in
// the request's scope, the connection's state, and the answers.
class CommandCall {
public:
    cQORDDatabase &db() const { return m_db; }
    // The connection's state: the login reads and writes it.
    SessionState &state() const { return m_session.m_state; }
    const cSession::Command &command() const { return m_command; }
    ServerContext &context() const { return m_session.m_context; }

    // One answer frame of the request; it goes out once the request's work
    // is stored. An empty text sends nothing.
    void Answer(const QByteArray &text) { m_session.Answer(text); }
    void Answer(const char *text) { m_session.Answer(QByteArrayView(text)); }
    // The same for a text the caller keeps (a line made in a buffer of its own).
    void Answer(QByteArrayView text) { m_session.Answer(text); }
    // One answer frame of `size` text bytes (at least one), framed in place:
    // where the caller writes its text, every byte of it, before the next
    // answer.
    char *AnswerInPlace(qsizetype size) { return m_session.AnswerInPlace(size); }
    // Room for about `bytes` more answer bytes, so that the answers of a
    // part are written without growing the buffer line by line.
    void ReserveAnswers(qsizetype bytes) { m_session.ReserveAnswers(bytes); }
    // An error answer: sent and counted in the state's errors.
    void Refuse(const char *answer) { m_session.Refuse(answer); }
    // The command's change failed (the store's error says why): the
    // request's work is undone at its end, and its command's failure answer
    // and log line follow.
    void Failed() { m_session.Failed(m_command, m_db); }
    // The SQL error log line of a failed statement under the command's own
    // name, written only when DebugLog is on; no answer, no error count.
    void LogFailure() { m_session.LogFailure(m_command, m_db); }
    // A password check was made: whether it passed.
    void PasswordChecked(bool passed)
    {
        m_session.m_lastPasswordCheck = passed ? cSession::PasswordCheck::Passed : cSession::PasswordCheck::Failed;
    }

    // Makes the stream the request's pending answer and sends its first part.
    void StartAnswer(std::unique_ptr<cSession::AnswerStream> stream);
    // The pending answer cannot be completed: the stream ends with the part
    // it is producing, and the connection ends once the answers made so far
    // are out (the client asks again).
    void EndAfterAnswers()
    {
        if (m_session.m_sink)
            m_session.m_sink->EndAfterAnswers();
    }
    // How many more answer bytes the peer may be sent before it reads.
    qint64 AnswerRoom() const;
    // Bytes of answers not sent yet.
    qsizetype PendingAnswerBytes() const { return m_session.PendingAnswerBytes(); }

    // The account ids of the sender and the recipient of a posted note, as
    // looked up last while no account came or went.
    qint32 SenderId(const QByteArray &name) { return m_session.AccountIdOf(m_db, name, m_session.m_sender); }
    qint32 RecipientId(const QByteArray &name) { return m_session.AccountIdOf(m_db, name, m_session.m_recipient); }
    // The user name of an account id, empty when there is no such account,
    // as looked up last while no account came or went.
    QByteArray UserName(qint32 id) { return m_session.UserNameOf(m_db, id); }

private:
    friend class cSession;
    CommandCall(cSession &session, const cSession::Command &command, cQORDDatabase &db)
        : m_session(session), m_command(command), m_db(db)
    {
    }

    cSession &m_session;
    const cSession::Command &m_command;
    cQORDDatabase &m_db;
};

} // namespace server
