// SPDX-License-Identifier: MIT
#include "server/session.h"

#include "platform/clock.h"
#include "server/commands/command_support.h"
#include "server/console.h"
#include "server/frame_reader.h"
#include "server/gqord.h"
#include "server/group_commit.h"
#include "server/gsql.h"
#include "shell/gapp.h"

#include <utility>

namespace server {

namespace {
const QString kDoCommandTag = QStringLiteral(" cClient:M:DoCommand");

// A system note is refused before anything else, logged in or not.
const char *putnoteRefusal(const QByteArray &arguments)
{
    return commands::IsSystemNoteText(gSql::RecordFieldString(arguments, 3)) ? "error=1314" : "error=1310";
}
} // namespace

// The verbs of the note protocol, compared exactly and in this order. A new
// command only adds its row here, with its login rule.
const QList<cSession::Command> &cSession::Commands()
{
    using enum Login;
    static const QList<Command> table = {
        {"hello", nullptr},
        {"register:3.1", &cSession::DoCommand_register_3_1},
        {"login:3.1", &cSession::DoCommand_login_3_1, Free, nullptr, nullptr, Work::Own}, // one read
        {"newpassword:3.1", &cSession::DoCommand_newpassword_3_1, Needed, "error=1120"},
        {"newcontact:3.1", &cSession::DoCommand_newcontact_3_1, Needed, "error=1120"},
        {"getnotes:3.1", &cSession::DoCommand_getnotes_3_1, Needed, "error=1300", nullptr, Work::Unsynced},
        {"synchronize:3.1", &cSession::DoCommand_synchronize_3_1, Needed, "error=1300"},
        {"putnote:3.1", &cSession::DoCommand_putnote_3_1, Needed, nullptr, &putnoteRefusal},
        {"changenote:3.1", &cSession::DoCommand_changenote_3_1, Needed},
        {"changethemegroup:3.1", &cSession::DoCommand_changethemegroup_3_1, Needed},
        {"refreshnote:3.1", &cSession::DoCommand_refreshnote_3_1, Needed, "error=1300", nullptr,
         Work::Own}, // its mark commits alone, under its own log name
        {"deletenote:3.1", &cSession::DoCommand_deletenote_3_1, Needed, "error=1320"},
        {"deleteallnotes:3.1", &cSession::DoCommand_deleteallnotes_3_1, Needed, "error=1330"},
        {"deleteallloadednotes:3.1", &cSession::DoCommand_deleteallloadednotes_3_1, Needed, "error=1340"},
    };
    return table;
}

cSession::~cSession()
{
    if (m_group)
        m_group->Forget(*this);
}

void cSession::Connected(const QString &peerAddress)
{
    hello = false;
    startingticks = qint32(platform::clock().tickCount());
    ipaddress = peerAddress;
}

void cSession::DoHello()
{
    hello = true;
    const QDateTime now = shell::gAppNowLocal();
    const QDate d = now.date();
    const QTime t = now.time();
    // The product wraps like signed 32-bit arithmetic: each step modulo 2^32.
    quint32 n = quint32(d.year());
    for (int factor : {d.month(), d.day(), t.hour(), t.minute(), t.second()})
        n *= quint32(factor);
    const qint32 number = qint32(n);
    passwordkey = double(number);
    SendAnswer(QByteArrayLiteral("hello=") + QByteArray::number(number));
    networkidok = false;
}

void cSession::DoCommand(const QByteArray &text)
{
    m_inCommand = true;
    lastPasswordCheck = PasswordCheck::None;
    const Request request = SplitRequest(text);
    cQORDDatabase *db = gQORDDatabase();
    // The commands may rely on an open store: without one nothing is run.
    if (db) {
        for (const Command &command : Commands()) {
            if (request.verb == command.verb) {
                Run(command, *db, request.arguments);
                break;
            }
        }
    }
    Finish();
}

void cSession::StartAnswer(std::unique_ptr<AnswerStream> stream)
{
    m_stream = std::move(stream);
    Produce();
    if (m_stream && m_sink)
        m_sink->AnswerStreams();
}

void cSession::ContinueAnswer()
{
    if (!m_stream)
        return;
    m_inCommand = true;
    m_requestFailed = false;
    m_grouped = m_group && m_group->Join(*this, false);
    Produce();
    Finish();
}

void cSession::Produce()
{
    const qint64 room = m_sink ? m_sink->AnswerRoom() : std::numeric_limits<qint64>::max();
    if (m_stream->Produce(*this, room))
        m_stream.reset();
}

qint64 cSession::HeldBytes() const
{
    return (m_stream ? m_stream->HeldBytes() : 0) + m_answers.size();
}

void cSession::Finish()
{
    m_inCommand = false;
    cQORDDatabase *db = gQORDDatabase();
    if (m_grouped) {
        m_grouped = false;
        const bool ok = db && db->EndRequest(!m_requestFailed);
        m_group->Done(*this, ok);
    } else if (m_group && m_group->Open()) {
        // No handler ran (a request that joins never leaves the group
        // closed): nothing to commit, and its answers keep their place.
        FlushAnswers();
    } else if (db && !db->Commit()) {
        DropAnswers(db);
    } else {
        FlushAnswers();
    }
    if (Console *c = console())
        c->Update();
}

void cSession::Run(const Command &command, cQORDDatabase &db, const QByteArray &arguments)
{
    if (!command.handler)
        return;
    if (command.login == Login::Needed && !networkidok) {
        const char *refusal = command.refusalFor ? command.refusalFor(arguments) : command.refusal;
        if (refusal)
            Refuse(refusal);
        return;
    }
    // In a group the request's statements are its part of the pass's
    // transaction.
    m_requestFailed = false;
    m_grouped = m_group && m_group->Join(*this, command.work != Work::Unsynced);
    // Alone its statements share one transaction, ended by the request's
    // commit (or earlier by a command's own), so the store's file locks are
    // taken once per request and not once per statement. Should it not
    // open, every statement runs on its own.
    if (!m_grouped && !db.InTransaction()) {
        if (command.work == Work::Request)
            db.Begin();
        else if (command.work == Work::Unsynced)
            db.BeginUnsynced();
    }
    (this->*command.handler)(arguments);
}

void cSession::SendAnswer(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    m_answers.append(kFrameStart).append(text).append(kFrameEnd);
    if (!m_inCommand)
        FlushAnswers();
}

void cSession::ReleaseAnswers()
{
    m_wait = false;
    FlushAnswers();
}

void cSession::DropAnswers(const cQORDDatabase *db, bool end)
{
    m_wait = false;
    m_answers.clear();
    m_stream.reset();
    if (db)
        LogCommandFailure(kDoCommandTag, *db);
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
    if (m_wait)
        return;
    QByteArray answers = std::exchange(m_answers, QByteArray());
    if (!answers.isEmpty() && m_sink)
        m_sink->WriteAnswers(answers);
}

void cSession::Refuse(const char *answer)
{
    SendAnswer(answer);
    ++errors;
}

void cSession::Failed(const char *answer, const QString &tag, const cQORDDatabase &db)
{
    m_requestFailed = true;
    if (answer)
        SendAnswer(answer);
    LogCommandFailure(tag, db);
    if (answer)
        ++errors;
}

void cSession::LogCommandFailure(const QString &tag, const cQORDDatabase &db)
{
    gQORDLogSqlFailure(QLatin1Char('#') + QString::number(id) + tag, db);
}

void cSession::LogCommandFailure(const QString &tag)
{
    if (const cQORDDatabase *db = gQORDDatabase())
        LogCommandFailure(tag, *db);
}

} // namespace server
