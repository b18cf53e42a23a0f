// SPDX-License-Identifier: MIT
// Note delivery: the due notes of the logged-in account, each marked loaded
// (and, where the sender asked, reported) after its line has gone out.
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/commands/note_columns.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"
#include "shell/gxml.h"

#include <QByteArrayList>
#include <QHash>
#include <limits>
#include <optional>

namespace server {

namespace {
using namespace commands;

// One selected note. Its fields read as the fields of the row's Field
// record (gSql::RecordSelection) would, without joining and splitting it.
class NoteRow {
public:
    explicit NoteRow(const SqlRow &row) : m_row(&row) {}

    const SqlValue &value(NoteField field) const
    {
        static const SqlValue kNone;
        const qsizetype i = qsizetype(field) - 1;
        return i < m_row->size() ? m_row->at(i) : kNone;
    }
    // The field's bytes.
    QByteArray text(NoteField field) const { return gSql::RecordValueText(value(field)); }
    // A date field as text (Date-time texts are ASCII).
    QString date(NoteField field) const { return DateField(text(field)); }
    // By the program's one integer reading of the field's text.
    qint32 integer(NoteField field) const
    {
        const SqlValue &v = value(field);
        if (v.kind() == SqlValue::Kind::Integer)
            return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), v.toInteger(),
                                 qint64(std::numeric_limits<qint32>::max())));
        return shell::gXmlToInteger(QString::fromLatin1(text(field)));
    }
    qint64 id() const
    {
        const SqlValue &v = value(kFieldId);
        return v.kind() == SqlValue::Kind::Integer ? v.toInteger() : text(kFieldId).toLongLong();
    }

private:
    const SqlRow *m_row;  // a row of the fetch's result, which outlives it
};

// The user names of one fetch, each looked up once: its notes come from a
// few senders and all go to one account.
class UserNames {
public:
    const QByteArray &of(qint32 id)
    {
        auto it = m_names.constFind(id);
        if (it == m_names.constEnd())
            it = m_names.insert(id, gSql::SQLSelect_UserUsername(id));
        return it.value();
    }

private:
    QHash<qint32, QByteArray> m_names;
};

// The "note:3.1=" line, written field by field, each text as stored.
QByteArray NoteLine(const NoteRow &row, qint32 cpusecondsfromgmt, UserNames &names)
{
    const QByteArray note = RestoreQuotes(row.text(kFieldNote));
    const QString alarm = row.date(kFieldAlarmDate);

    QByteArray line;
    line.reserve(note.size() + 256);
    auto field = [&line](const QByteArray &bytes) { line.append(bytes).append(gSql::kFieldSeparator); };
    line.append("note:3.1=");
    field(NoteId15(row.id()).toLatin1());
    field(names.of(row.integer(kFieldUserIdFrom)));
    field(names.of(row.integer(kFieldUserIdTo)));
    field(StoredDateToClient(row.date(kFieldCreationDate), cpusecondsfromgmt).toLatin1());
    field(row.text(kFieldPriority));
    field(note);
    field(row.text(kFieldTheme));
    field(row.text(kFieldCategory));
    field(row.text(kFieldThemeAttributes));
    line.append(shell::gXmlIsNoDate(alarm) ? QByteArray(kNoDate)
                                           : StoredDateToClient(alarm, cpusecondsfromgmt).toLatin1());
    return line;
}
}  // namespace

void cSession::DoCommand_getnotes_3_1(const QByteArray &arguments)
{
    const QByteArray mode = gSql::RecordFieldString(arguments, 2);
    const QByteArray idList = gSql::RecordFieldString(arguments, 3);

    cQORDDatabase *db = gQORDDatabase();
    const QString now = NowUTCText();

    // The rows are read whole before the first line goes out: what this
    // fetch sends does not change while it marks its notes. A failed query
    // (or no open store) sends no note.
    const std::optional<SqlResult> result =
        db ? store::DueNotes(*db, networkid, now) : std::optional<SqlResult>();
    QList<NoteRow> rows;
    if (result) {
        rows.reserve(result->rows.size());
        for (const SqlRow &row : result->rows)
            rows.append(NoteRow(row));
    }
    // Mode "N": every row whose id (plain decimal) is one of the
    // "."-separated items is left out.
    if (mode == "N") {
        const QByteArrayList items = idList.split('.');
        rows.removeIf([&items](const NoteRow &row) { return items.contains(row.text(kFieldId)); });
    }

    SendAnswer("notecount:3.1=" + QByteArray::number(rows.size()));
    if (rows.isEmpty() || !db)
        return;

    // All marks of the fetch are one transaction, each mark with its report
    // under a savepoint of its own. Its commit does not wait for the disk:
    // no one is told of a mark, and a mark lost in a crash only makes the
    // next fetch mark the note again (with its report, which is lost with
    // it and so asked again, never lost or doubled). When it cannot begin,
    // every mark commits on its own.
    const bool batch = db->InUnsyncedTransaction() || db->BeginUnsynced();
    if (!batch)
        gQORDLogSqlFailure(QStringLiteral("SQLUpdate_NoteLoaded"), *db);

    // A mark with a report is made right after its line; the marks without
    // one, the most, are made together after the last line.
    UserNames names;
    QList<qint64> plainMarks;
    plainMarks.reserve(rows.size());
    for (const NoteRow &row : std::as_const(rows)) {
        const qint64 id = row.id();
        SendAnswer(NoteLine(row, cpusecondsfromgmt, names));

        const QByteArray localnoteid = row.text(kFieldLocalNoteId);
        if (!localnoteid.isEmpty() && localnoteid != "." &&
            allowreceiveconfirmation == QLatin1String("Y")) {
            gSql::SQLUpdate_NoteLoaded(id, row.integer(kFieldUserIdFrom), localnoteid, now);
        } else {
            plainMarks.append(id);
        }
    }
    gSql::SQLUpdate_NotesLoaded(plainMarks, now);
    if (batch && !db->Commit())
        gQORDLogSqlFailure(QStringLiteral("SQLUpdate_NoteLoaded"), *db);
}

}  // namespace server
