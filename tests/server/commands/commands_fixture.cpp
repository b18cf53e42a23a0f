// SPDX-License-Identifier: MIT
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"
#include "server/qord_database.h"
#include "server/server.h"

#include <QDateTime>

namespace commandstest {

using servertest::TestClient;

// Builds protocol requests, prepares accounts and notes, and reads back rows for the command
// tests. Accounts are made by a real register request over a connection of their own, while notes
// go straight into the store, so a test can choose any column value without passing through
// putnote. Both the row readers and the fault triggers use the fixture's database handle, and
// set-up writes are committed at once. HandlerOf and AnswersNothing look at the serving side: the
// first finds the session behind a client, the second detects a missing answer by sending a second
// request.
QByteArray Record(const QStringList &fields)
{
    return fields.join(QChar(0x04)).toUtf8();
}

// Nothing is converted here, whereas Record would send the single Latin-1 byte E9 as the two UTF-8
// bytes C3 A9. Neither escapes the separator, so a field that contains 0x04 would count as two.
QByteArray RawRecord(const QByteArrayList &fields)
{
    return fields.join('\x04');
}

QByteArray B64(const QString &text)
{
    return text.toUtf8().toBase64();
}

// Decoding as UTF-8 replaces invalid bytes, so a test that compares raw bytes has to split the
// QByteArray itself.
QStringList Fields(const QByteArray &line)
{
    return QString::fromUtf8(line).split(QChar(0x04));
}

QByteArray CommandsTest::Register(const QString &username, const QString &password, const QString &name,
                                  const QString &email)
{
    auto client = connectGreeted();
    const auto answer = client->request("register:3.1=" + Record({username, password, name, email}));
    // The placeholder text keeps a missing answer apart from an empty one and shows up readably in
    // a failed comparison.
    return answer.value_or(QByteArray("<no answer>"));
}

qint64 CommandsTest::AddUser(const QString &username, const QString &password)
{
    EXPECT_EQ(Register(username, password), "register:3.1=ok") << username.toStdString();
    const auto row = UserRow(username);
    EXPECT_TRUE(row.has_value());
    // A failed registration marks the test as failed but does not stop it; without a row the id is
    // 0.
    return row ? row->value("id").toLongLong() : 0;
}

// The six fields are joined first and then encoded as a whole, so the separators do not appear in
// the frame itself.
QByteArray CommandsTest::LoginRequest(const QString &username, const QString &password, qint32 offset,
                                      const QString &version, const QString &confirm)
{
    return "login:3.1=" +
           B64(QStringList{username, password, QStringLiteral("30"), QString::number(offset), version, confirm}.join(
               QChar(0x04)));
}

std::unique_ptr<TestClient> CommandsTest::LoggedIn(const QString &username, const QString &password, qint32 offset,
                                                   const QString &confirm)
{
    auto client = connectGreeted();
    EXPECT_EQ(client->request(LoginRequest(username, password, offset, QStringLiteral("3076"), confirm)),
              QByteArray("login:3.1=ok"))
        << username.toStdString();
    // The connection is returned even when the login was refused; the expectation above has then
    // already failed the test.
    return client;
}

QByteArray CommandsTest::PutnoteRequest(const QString &from, const QString &to, const QByteArray &note,
                                        const QString &alarm, const QString &delivery, const QString &localnoteid)
{
    // Goes through RawRecord because the note may hold bytes that are not valid UTF-8; the text
    // arguments are encoded one by one.
    return "putnote:3.1=" + RawRecord({from.toUtf8(), to.toUtf8(), note, "Yellow", "Work", "000000000000042", "a=1",
                                       alarm.toUtf8(), delivery.toUtf8(), localnoteid.toUtf8()});
}

qint64 CommandsTest::InsertNote(const NoteValues &s)
{
    // The values are bound by position, so their order must match the column list of the statement
    // below, which is not the order of the members in NoteValues. A null id lets the store assign
    // one.
    const server::SqlValues values{s.id ? server::SqlValue(*s.id) : server::SqlValue(nullptr),
                                   s.from,
                                   s.to,
                                   s.priority,
                                   s.type,
                                   s.loaded,
                                   s.creationdate,
                                   s.modifieddate,
                                   s.loadeddate,
                                   s.alarmdate,
                                   s.deliverydate,
                                   s.localnoteid,
                                   s.category,
                                   s.theme,
                                   s.themeattributes,
                                   s.note,
                                   s.crc};
    const bool ok = db().SQLExecute(
        "INSERT INTO qord1note (id, useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, "
        "loadeddate, alarmdate, deliverydate, localnoteid, category, theme, themeattributes, note, crc) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        values);
    EXPECT_TRUE(ok) << db().ErrorMessage().toStdString();
    // Read directly after the insert, before another insert can replace it.
    const qint64 id = db().LastRowID();
    EXPECT_TRUE(db().Commit());
    return id;
}

namespace {
// A failed select gives an empty list, just like one that found nothing, so NoteRow and UserRow
// return no value in both cases and CountNotes returns 0.
QList<Row> rowsOf(const std::optional<server::SqlResult> &result)
{
    QList<Row> rows;
    if (!result)
        return rows;
    for (const auto &r : result->rows) {
        Row row;
        for (int c = 0; c < result->columns.size(); ++c)
            row.insert(QString::fromUtf8(result->columns[c]), r[c].toText());
        rows.append(row);
    }
    return rows;
}
} // namespace

std::optional<Row> CommandsTest::NoteRow(qint64 id)
{
    const auto rows = rowsOf(db().SQLSelect("SELECT * FROM qord1note WHERE id = ?", {id}));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<Row> CommandsTest::NoteRows()
{
    return rowsOf(db().SQLSelect("SELECT * FROM qord1note ORDER BY id"));
}

std::optional<Row> CommandsTest::UserRow(const QString &username)
{
    const auto rows = rowsOf(db().SQLSelect("SELECT * FROM qord1user WHERE username = ?", {username}));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

qint64 CommandsTest::CountNotes()
{
    return NoteRows().size();
}

// For UPDATE on qord1note this creates the trigger fault_update_qord1note. SQLite runs it once per
// affected row, so a statement that matches no row still succeeds; a test needs a matching row to
// see the fault. ABORT undoes the statement, leaving the rows unchanged. The name is fixed per
// operation and table, so the same fault must be cleared before it can be injected again.
void CommandsTest::InjectFault(const QString &op, const QString &table)
{
    const QString sql = QStringLiteral("CREATE TRIGGER fault_%1_%2 BEFORE %1 ON %2 BEGIN "
                                       "SELECT RAISE(ABORT, 'injected fault'); END")
                            .arg(op.toLower(), table);
    ASSERT_TRUE(db().SQLExecute(sql)) << db().ErrorMessage().toStdString();
    // Once committed, the trigger outlasts a rollback that follows a refused statement.
    ASSERT_TRUE(db().Commit());
}

void CommandsTest::ClearFault(const QString &op, const QString &table)
{
    ASSERT_TRUE(db().SQLExecute(QStringLiteral("DROP TRIGGER fault_%1_%2").arg(op.toLower(), table)));
    ASSERT_TRUE(db().Commit());
}

server::cSession *CommandsTest::HandlerOf(TestClient &client)
{
    // The client's local port is the remote port seen by the handler at the other end, which pairs
    // the two.
    const quint16 port = client.socket().localPort();
    for (server::cClient *handler : listener->ActiveConnections()) {
        if (handler->RemotePort() == port)
            return &handler->session();
    }
    ADD_FAILURE() << "no handler serves the client";
    return nullptr;
}

// Relies on answers arriving in the order of the requests. If the first request were answered, its
// frame, say "changenote:3.1=ok", would be read here in place of the probe's answer and the result
// would be false.
bool CommandsTest::AnswersNothing(TestClient &client, const QByteArray &request)
{
    client.sendFrame(request);
    const auto answer = client.request("synchronize:3.1=");
    // Silence after the probe proves nothing about the first request, so it counts as a failure.
    if (!answer)
        return false;
    return answer->startsWith("syncnotecount:3.1=") || *answer == "error=1300";
}

QString CommandsTest::NowUTC() const
{
    // The same layout as the stored date columns, so the two can be compared as plain text.
    return env.clock.utcNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace commandstest
