// SPDX-License-Identifier: MIT
#include "server/session.h"

#include "platform/clock.h"
#include "server/commands/command_support.h"
#include "server/commands/handlers.h"
#include "server/console.h"
#include "server/context.h"
#include "server/frame_reader.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/request_scope.h"
#include "shell/gapp.h"

#include <algorithm>
#include <utility>

namespace server {

namespace {
// A system note is refused before anything else, logged in or not.
const char *putnoteRefusal(const QByteArray &arguments)
{
    // Only the argument text is read, so this works for a peer without a login. Both results are
    // string literals, so the pointer stays valid for Refuse, which also counts the error.
    return commands::IsSystemNoteText(gSql::RecordFieldString(arguments, 3)) ? "error=1314" : "error=1310";
}

RequestScope::Kind scopeKind(cSession::Work work)
{
    // Own leaves the switch and shares the final return, so a value added to Work without a case
    // here would also run as Units.
    switch (work) {
    case cSession::Work::Request:
        return RequestScope::Kind::Durable;
    case cSession::Work::Unsynced:
        return RequestScope::Kind::Marks;
    case cSession::Work::Own:
        break;
    }
    return RequestScope::Kind::Units;
}
} // namespace

// The verbs of the note protocol, compared exactly and in this order. A new
// command adds its row here and its handler in commands/.
const QList<cSession::Command> &cSession::Commands()
{
    using enum Login;
    using namespace commands;
    // The rows are built once and must stay where they are: m_command, m_streamCommand and the
    // waiting requests of a pass keep pointers to them after the request has returned. In a row, a
    // `failed` of "" means a silent failure, while leaving it out ends the connection unless
    // answersStand is set.
    static const QList<Command> table = {
        {.verb = "hello"},
        {.verb = "register:3.1",
         .handler = &DoCommand_register_3_1,
         .failed = "error=1101",
         .failedLog = " cClient:M:DoCommand_register_3_1",
         .listsAccounts = true,
         .oneStatement = true},
        // One read.
        {.verb = "login:3.1", .handler = &DoCommand_login_3_1, .work = Work::Own},
        {.verb = "newpassword:3.1",
         .handler = &DoCommand_newpassword_3_1,
         .login = Needed,
         .refusal = "error=1120",
         .failed = "error=1121",
         .failedLog = "SQLUpdate_UserPassword",
         .failedLogPlain = true,
         .oneStatement = true},
        {.verb = "newcontact:3.1",
         .handler = &DoCommand_newcontact_3_1,
         .login = Needed,
         .refusal = "error=1120",
         .failed = "error=1121",
         .failedLog = "SQLUpdate_UserContact",
         .failedLogPlain = true,
         .oneStatement = true},
        // Its marks are made again by the next fetch when they are lost.
        {.verb = "getnotes:3.1",
         .handler = &DoCommand_getnotes_3_1,
         .login = Needed,
         .refusal = "error=1300",
         .work = Work::Unsynced,
         .failedLog = "SQLUpdate_NoteLoaded",
         .failedLogPlain = true,
         .answersStand = true},
        {.verb = "synchronize:3.1",
         .handler = &DoCommand_synchronize_3_1,
         .login = Needed,
         .refusal = "error=1300",
         .oneStatement = true},
        {.verb = "putnote:3.1",
         .handler = &DoCommand_putnote_3_1,
         .login = Needed,
         .refusalFor = &putnoteRefusal,
         .failed = "error=1313",
         .failedLog = " cClient:M:DoCommand_putnote_3_1b",
         .oneStatement = true},
        {.verb = "changenote:3.1",
         .handler = &DoCommand_changenote_3_1,
         .login = Needed,
         .failed = "",
         .failedLog = " cClient:M:DoCommand_changenote_3_1",
         .oneStatement = true},
        {.verb = "changethemegroup:3.1",
         .handler = &DoCommand_changethemegroup_3_1,
         .login = Needed,
         .failed = "",
         .failedLog = " cClient:M:DoCommand_changethemegroup_3_1",
         .oneStatement = true},
        // Its mark is a unit of its own, logged under its own name.
        {.verb = "refreshnote:3.1",
         .handler = &DoCommand_refreshnote_3_1,
         .login = Needed,
         .refusal = "error=1300",
         .work = Work::Own},
        {.verb = "deletenote:3.1",
         .handler = &DoCommand_deletenote_3_1,
         .login = Needed,
         .refusal = "error=1320",
         .failed = "error=1321",
         .failedLog = " cClient:M:DoCommand_deletenote_3_1",
         .oneStatement = true},
        {.verb = "deleteallnotes:3.1",
         .handler = &DoCommand_deleteallnotes_3_1,
         .login = Needed,
         .refusal = "error=1330",
         .failed = "error=1331",
         .failedLog = " cClient:M:DoCommand_deleteallnotes_3_1",
         .oneStatement = true},
        {.verb = "deleteallloadednotes:3.1",
         .handler = &DoCommand_deleteallloadednotes_3_1,
         .login = Needed,
         .refusal = "error=1340",
         .failed = "error=1341",
         .failedLog = " cClient:M:DoCommand_deleteallloadednotes_3_1",
         .oneStatement = true},
    };
    return table;
}

cSession::cSession(ServerContext &context, qint32 number, cSessionSink *sink) : m_context(context), m_sink(sink)
{
    m_state.id = number;
}

cSession::~cSession()
{
    // The group is handed this session by Finish, so it has to let go of it here, while the
    // members still exist.
    m_context.group.Forget(*this);
}

void cSession::Connected(const QString &peerAddress)
{
    m_state.hello = false;
    m_state.startingticks = qint32(platform::clock().tickCount());
    m_state.ipaddress = peerAddress;
}

void cSession::DoHello()
{
    m_state.hello = true;
    const QDateTime now = shell::gAppNowLocal();
    const QDate d = now.date();
    const QTime t = now.time();
    // The product wraps like signed 32-bit arithmetic: each step modulo 2^32.
    quint32 n = quint32(d.year());
    // At 2024-12-31 23:59:59 the full product is 60281674464; taking off 14 times 2^32 leaves
    // 152132320, which is the number sent. Unsigned arithmetic is needed because signed overflow
    // is undefined in C++.
    for (int factor : {d.month(), d.day(), t.hour(), t.minute(), t.second()})
        n *= quint32(factor);
    const qint32 number = qint32(n);
    m_state.passwordkey = double(number);
    SendAnswer(QByteArrayLiteral("hello=") + QByteArray::number(number));
    // A new greeting ends an earlier login: commands that need one are refused until the next good
    // login.
    m_state.networkidok = false;
}

void cSession::DoCommand(const QByteArray &text)
{
    // Cleared before the text is even split, so a record that runs no handler reports None and not
    // the result of an earlier login.
    m_lastPasswordCheck = PasswordCheck::None;
    const Request request = SplitRequest(text);
    // The commands rely on an open store: without one nothing is run, nor
    // with one found damaged (its serving is ending).
    if (m_context.db && !m_context.db->Damaged()) {
        const Command *found = nullptr;
        for (const Command &command : Commands()) {
            if (request.verb == command.verb) {
                found = &command;
                break;
            }
        }
        // Run gives false for a verb without a handler and for a refused command as well as the
        // unknown verb caught here. A refusal is already in m_answers by then, so when the Record
        // scope cannot end well the refusal is dropped too and the connection ends.
        if (!found || !Run(*found, request.arguments)) {
            // A record that runs no command ends as every record ends.
            RequestScope scope(m_context, *this, RequestScope::Kind::Record);
            if (!scope.End(true))
                DropAnswers(scope.db());
        }
    }
    FlushAnswers();
    m_context.group.CheckStore();
    if (Console *c = m_context.console)
        c->Update();
}

bool cSession::Run(const Command &command, const QByteArray &arguments)
{
    if (!command.handler)
        return false;
    if (command.login == Login::Needed && !m_state.networkidok) {
        const char *refusal = command.refusalFor ? command.refusalFor(arguments) : command.refusal;
        // A command with neither refusal nor refusalFor, such as changenote, is passed over
        // silently and counts no error.
        if (refusal)
            Refuse(refusal);
        return false;
    }
    // While this is set FlushAnswers returns at once, so nothing a handler answers can reach the
    // sink before Finish has ended the scope.
    m_inCommand = true;
    m_requestFailed = false;
    // An index into m_answers, not a mark: answers still held for earlier requests lie before it
    // and must survive when this request's own are cut off.
    m_requestStart = m_answers.size();
    // An allocation that fails inside leaves through here: the scope undoes
    // the request's work on the way out, and the session is ready for the
    // connection to end.
    struct Leave {
        // Declared before the scope and so destroyed after it: the flag still blocks sending while
        // the scope unwinds. On the normal path Finish has already cleared it.
        cSession &s;
        ~Leave() { s.m_inCommand = false; }
    } leave{*this};
    m_command = &command;
    RequestScope scope(m_context, *this, scopeKind(command.work), command.oneStatement);
    CommandCall call(*this, command, *scope.db());
    command.handler(call, arguments);
    Finish(scope, command);
    return true;
}

void cSession::ContinueAnswer()
{
    // m_stream and m_streamCommand are set and cleared together, so a pending stream is enough to
    // know that the command pointer is valid.
    if (!m_stream || !m_context.db || m_context.db->Damaged())
        return;
    // Bound to the table row before producing, because Produce clears m_streamCommand after the
    // last line while Finish still needs the command.
    const Command &command = *m_streamCommand;
    m_command = &command;
    m_inCommand = true;
    m_requestFailed = false;
    m_requestStart = m_answers.size();
    struct Leave {
        cSession &s;
        ~Leave() { s.m_inCommand = false; }
    } leave{*this};
    // Later parts run as Marks whatever the command's own row says: synchronize opens with a
    // Durable scope and continues with this kind.
    RequestScope scope(m_context, *this, RequestScope::Kind::Marks);
    CommandCall call(*this, command, *scope.db());
    Produce(call);
    Finish(scope, command);
    FlushAnswers();
    m_context.group.CheckStore();
    if (Console *c = m_context.console)
        c->Update();
}

void CommandCall::StartAnswer(std::unique_ptr<cSession::AnswerStream> stream)
{
    // Both members must be in place before Produce, which calls through m_stream without a test.
    m_session.m_stream = std::move(stream);
    m_session.m_streamCommand = &m_command;
    m_session.Produce(*this);
    // A stream that is still there after the first part has more to send. The sink hears of it
    // before any bytes arrive, since the running command holds back the flush.
    if (m_session.m_stream && m_session.m_sink)
        m_session.m_sink->AnswerStreams();
}

qint64 CommandCall::AnswerRoom() const
{
    return m_session.m_sink ? m_session.m_sink->AnswerRoom() : std::numeric_limits<qint64>::max();
}

void cSession::Produce(CommandCall &call)
{
    if (m_stream->Produce(call, call.AnswerRoom())) {
        m_stream.reset();
        m_streamCommand = nullptr;
    }
}

qint64 cSession::HeldBytes() const
{
    // Counts every unsent answer of the session, including those of earlier requests that wait for
    // a pass, and not only the stream's own.
    return (m_stream ? m_stream->HeldBytes() : 0) + m_answers.size();
}

void cSession::Finish(RequestScope &scope, const Command &command)
{
    // Cleared before the scope ends and the group is told, since FlushAnswers sends nothing while
    // it is set.
    m_inCommand = false;
    cQORDDatabase *db = scope.db();
    const bool changed = scope.Changed();
    bool ok = scope.End(!m_requestFailed);
    if (db && db->Damaged()) {
        // Nothing read from a damaged file is answered; the serving ends
        // (cGroupCommit::CheckStore).
        DropAnswers(nullptr, false);
        m_context.group.CheckStore();
        return;
    }
    if (!ok && !m_requestFailed && db) {
        // Its work could not be kept: its answers give way to the answer of
        // a failed change, or go anyway where they stand without it.
        if (command.answersStand) {
            LogFailure(command, *db);
            ok = true;
        } else if (command.failed) {
            // Only this request's frames go. With 120 bytes held from before and 30 of its own,
            // the buffer is cut to 120, and the 12-byte frame of "error=1313" then makes it 132.
            m_answers.truncate(m_requestStart);
            m_stream.reset();
            m_streamCommand = nullptr;
            // This also sets m_requestFailed, so although ok becomes true below, the account list
            // is not reloaded and the group is told that nothing changed.
            Failed(command, *db);
            ok = true;
        }
    }
    if (ok && changed && !m_requestFailed && command.listsAccounts) {
        if (Console *c = m_context.console; c && c->PageShown() == 2)
            c->DoLoadList();
    }
    // A grouped request leaves the fate of its answers to the group. Otherwise they stay in
    // m_answers for the caller's FlushAnswers, or are dropped here when neither a failure answer
    // nor answersStand covers them.
    if (scope.Grouped()) {
        m_context.group.Done(*this, ok, changed && !m_requestFailed, command.answersStand);
    } else if (!ok) {
        DropAnswers(db);
    }
}

void cSession::Answer(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    std::copy_n(text.data(), text.size(), AnswerInPlace(text.size()));
}

char *cSession::AnswerInPlace(qsizetype size)
{
    Q_ASSERT(size > 0);
    // The frame written in place: a fetch answers many lines.
    const qsizetype at = m_answers.size();
    // For 8 text bytes at offset 20 the buffer grows to 30: start byte at 20, text at 21 to 28,
    // end byte at 29. The next answer may move the buffer, so the returned pointer is good only
    // until then.
    m_answers.resize(at + size + 2);
    char *out = m_answers.data() + at;
    out[0] = kFrameStart;
    out[size + 1] = kFrameEnd;
    return out + 1;
}

void cSession::ReserveAnswers(qsizetype bytes)
{
    if (m_answers.capacity() - m_answers.size() < bytes)
        m_answers.reserve(m_answers.size() + bytes);
}

void cSession::SendAnswer(const QByteArray &text)
{
    Answer(text);
    if (!m_inCommand)
        FlushAnswers();
}

void cSession::ReleaseAnswers()
{
    FlushAnswers();
}

void cSession::HoldForPass()
{
    m_inPass = true;
    // A count and not a flag: LeavePass keeps the hold until ReleaseHold, so a session can join a
    // new pass while an earlier one still holds its answers.
    ++m_holds;
}

quint64 cSession::LeavePass()
{
    m_inPass = false;
    // AnswerFailedPass works from this list and changes the length of m_answers, so it has to run
    // before the pass is left; afterwards it would find no requests and the mark would be out of
    // date.
    m_waitingRequests.clear();
    return m_sent + quint64(m_answers.size());
}

void cSession::ReleaseHold(quint64 mark)
{
    // DropAnswers sets the count to zero, and a release for a hold taken before that may still
    // arrive.
    if (m_holds > 0)
        --m_holds;
    m_releasedUpTo = std::max(m_releasedUpTo, mark);
    FlushAnswers();
}

void cSession::WaitsForPass(bool stands)
{
    // Stored as marks because indexes shift when earlier answers are sent. It must run before the
    // next flush, which resets m_requestStart.
    m_waitingRequests.append({m_sent + quint64(m_requestStart), m_sent + quint64(m_answers.size()), m_command, stands});
}

bool cSession::AnswerFailedPass(const cQORDDatabase *db)
{
    const QList<WaitingRequest> requests = std::exchange(m_waitingRequests, {});
    QByteArray answers;
    // Answers outside any request of the pass stand (those of earlier
    // passes among them: the pass's are held, so none was sent).
    qsizetype from = 0;
    bool end = false;
    bool failed = false;
    for (const WaitingRequest &r : requests) {
        // With m_sent at 100, a request marked 150 to 180 lies at 50 to 80 in the buffer.
        const qsizetype begin = qsizetype(r.begin - m_sent);
        const qsizetype until = qsizetype(r.end - m_sent);
        answers.append(m_answers.constData() + from, begin - from);
        from = until;
        if (r.stands) {
            answers.append(m_answers.constData() + begin, until - begin);
            continue;
        }
        failed = true;
        if (!r.command || !r.command->failed) {
            // Nothing after this request is kept, not even later answers that would stand, so the
            // peer never sees an answer beyond the gap.
            end = true;
            break;
        }
        if (*r.command->failed) {
            answers.append(kFrameStart).append(r.command->failed).append(kFrameEnd);
            ++m_state.errors;
        }
    }
    if (!end) {
        answers.append(m_answers.constData() + from, m_answers.size() - from);
    } else {
        m_stream.reset();
        m_streamCommand = nullptr;
    }
    m_answers = std::move(answers);
    // One line for the whole pass under the general tag, however many of its requests failed.
    if (failed && db)
        LogCommandFailure(QStringLiteral(" cClient:M:DoCommand"), *db);
    return end;
}

void cSession::DropAnswers(const cQORDDatabase *db, bool end)
{
    // Dropped bytes count as gone: no mark reaches the bytes that follow.
    m_inPass = false;
    m_holds = 0;
    m_waitingRequests.clear();
    // With 300 bytes sent and 40 dropped, the next answer starts at mark 340, so a late release
    // for a mark up to 340 frees none of it.
    m_sent += quint64(m_answers.size());
    m_releasedUpTo = std::max(m_releasedUpTo, m_sent);
    m_answers.clear();
    m_stream.reset();
    m_streamCommand = nullptr;
    if (db)
        LogCommandFailure(QStringLiteral(" cClient:M:DoCommand"), *db);
    if (end)
        EndAfterDrop();
}

void cSession::EndAfterDrop()
{
    if (m_sink)
        m_sink->EndAfterFailedCommit();
}

void cSession::FlushAnswers()
{
    if (m_inCommand || m_answers.isEmpty())
        return;
    QByteArray answers;
    if (m_holds == 0) {
        answers = std::exchange(m_answers, QByteArray());
    } else {
        // Only what no hold covers any more.
        const qsizetype free = m_releasedUpTo > m_sent
                                   ? qsizetype(std::min<quint64>(m_releasedUpTo - m_sent, quint64(m_answers.size())))
                                   : 0;
        if (free == 0)
            return;
        // With m_sent at 500, a release up to 580 and 120 bytes waiting, 80 go out and 40 stay
        // queued in order.
        answers = m_answers.left(free);
        m_answers.remove(0, free);
    }
    // The counters are brought up to date before the sink is called, so a call back into the
    // session finds them matching the shortened buffer.
    m_sent += quint64(answers.size());
    m_requestStart = 0;
    if (m_sink)
        m_sink->WriteAnswers(answers);
}

void cSession::Refuse(const char *answer)
{
    Answer(answer);
    ++m_state.errors;
}

void cSession::Failed(const Command &command, const cQORDDatabase &db)
{
    m_requestFailed = true;
    const QByteArray answer(command.failed ? command.failed : "");
    Answer(answer);
    LogFailure(command, db);
    if (!answer.isEmpty())
        ++m_state.errors;
}

void cSession::LogFailure(const Command &command, const cQORDDatabase &db)
{
    // The tags logged with a number begin with a space, which gives "#7
    // cClient:M:DoCommand_putnote_3_1b" for session 7; the plain ones stand without it.
    const QString tag = QString::fromLatin1(command.failedLog);
    if (command.failedLogPlain)
        gQORDLogSqlFailure(tag, db);
    else
        LogCommandFailure(tag, db);
}

void cSession::LogCommandFailure(const QString &tag, const cQORDDatabase &db) const
{
    gQORDLogSqlFailure(QLatin1Char('#') + QString::number(m_state.id) + tag, db);
}

QByteArray cSession::UserNameOf(cQORDDatabase &db, qint32 id)
{
    const quint64 now = db.AccountsChanged();
    // The whole cache is emptied when an account came or went, or once it holds 256 names, which
    // bounds its size without tracking use.
    if (m_names.seen != now || m_names.names.size() >= kKnownNames) {
        m_names.names.clear();
        m_names.seen = now;
    }
    auto it = m_names.names.constFind(id);
    if (it == m_names.names.constEnd())
        it = m_names.names.insert(id, gSql::SQLSelect_UserUsername(db, id));
    return it.value();
}

qint32 cSession::AccountIdOf(cQORDDatabase &db, const QByteArray &name, KnownAccount &known)
{
    const quint64 now = db.AccountsChanged();
    // An id that is not positive is stored below but never served from here, so a missing name is
    // looked up again each time.
    if (known.id > 0 && known.seen == now && known.name == name)
        return known.id;
    const qint32 id = store::AccountId(db, name);
    known = {name, id, now};
    return id;
}

} // namespace server
