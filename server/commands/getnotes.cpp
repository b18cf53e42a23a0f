// SPDX-License-Identifier: MIT
// Note delivery: the due notes of the logged-in account, each marked loaded
// (and, where the sender asked, reported) after its line has gone out.
#include "server/client.h"
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/commands/note_columns.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "shell/gxml.h"

#include <QHash>
#include <QStringList>
#include <limits>
#include <optional>

namespace server {

namespace {
using namespace commands;

const QString kSelectDue = QStringLiteral("SELECT ") + QLatin1String(kNoteColumns) +
                           QStringLiteral(" FROM qord1note WHERE useridto = ? AND deliverydate <= ? ORDER BY id");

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
    QString text(NoteField field) const { return gSql::RecordValueText(value(field)); }
    QByteArray utf8(NoteField field) const { return gSql::RecordValueUtf8(value(field)); }
    // By the program's one integer reading of the field's text.
    qint32 integer(NoteField field) const
    {
        const SqlValue &v = value(field);
        if (v.kind() == SqlValue::Kind::Integer)
            return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), v.toInteger(),
                                 qint64(std::numeric_limits<qint32>::max())));
        return shell::gXmlToInteger(text(field));
    }
    qint64 id() const
    {
        const SqlValue &v = value(kFieldId);
        return v.kind() == SqlValue::Kind::Integer ? v.toInteger() : text(kFieldId).toLongLong();
    }

private:
    const SqlRow *m_row;  // a row of the fetch's result, which outlives it
};

// The user names of one fetch as UTF-8, each looked up once: its notes come
// from a few senders and all go to one account.
class UserNames {
public:
    const QByteArray &of(qint32 id)
    {
        auto it = m_names.constFind(id);
        if (it == m_names.constEnd())
            it = m_names.insert(id, gSql::SQLSelect_UserUsername(id).toUtf8());
        return it.value();
    }

private:
    QHash<qint32, QByteArray> m_names;
};

// The "note:3.1=" line, written as UTF-8 field by field.
QByteArray NoteLine(const NoteRow &row, qint32 cpusecondsfromgmt, UserNames &names)
{
    QByteArray note = row.utf8(kFieldNote);
    // Restored in the same order as RestoreQuotes; both patterns are ASCII,
    // which never occurs inside the bytes of another UTF-8 character.
    if (note.contains('%')) {
        note.replace("%34%", "\"");
        note.replace("%39%", "'");
    }
    const QString alarm = row.text(kFieldAlarmDate);

    QByteArray line;
    line.reserve(note.size() + 256);
    auto field = [&line](const QByteArray &bytes) { line.append(bytes).append(gSql::kFieldSeparator); };
    line.append("note:3.1=");
    field(NoteId15(row.id()).toLatin1());
    field(names.of(row.integer(kFieldUserIdFrom)));
    field(names.of(row.integer(kFieldUserIdTo)));
    field(StoredDateToClient(row.text(kFieldCreationDate), cpusecondsfromgmt).toUtf8());
    field(row.utf8(kFieldPriority));
    field(note);
    field(row.utf8(kFieldTheme));
    field(row.utf8(kFieldCategory));
    field(row.utf8(kFieldThemeAttributes));
    line.append(shell::gXmlIsNoDate(alarm) ? QByteArray(kNoDate)
                                           : StoredDateToClient(alarm, cpusecondsfromgmt).toUtf8());
    return line;
}
}  // namespace

void cClient::DoCommand_getnotes_3_1(const QByteArray &arguments)
{
    const QString args = QString::fromUtf8(arguments);
    const QString mode = gSql::RecordFieldString(args, 2);
    const QString idList = gSql::RecordFieldString(args, 3);

    if (!networkidok) {
        SendAnswer("error=1300");
        ++errors;
        return;
    }
    cQORDDatabase *db = gQORDDatabase();
    const QString now = NowUTCText();

    // The rows are read whole before the first line goes out: what this
    // fetch sends does not change while it marks its notes. A failed query
    // (or no open store) sends no note.
    const std::optional<SqlResult> result =
        db ? db->SQLSelect(kSelectDue, {networkid, now}) : std::optional<SqlResult>();
    QList<NoteRow> rows;
    if (result) {
        rows.reserve(result->rows.size());
        for (const SqlRow &row : result->rows)
            rows.append(NoteRow(row));
    }
    // Mode "N": every row whose id (plain decimal) is one of the
    // "."-separated items is left out.
    if (mode == QLatin1String("N")) {
        const QStringList items = idList.split(QLatin1Char('.'));
        rows.removeIf([&items](const NoteRow &row) { return items.contains(row.text(kFieldId)); });
    }

    SendAnswer(QStringLiteral("notecount:3.1=") + QString::number(rows.size()));
    if (rows.isEmpty() || !db)
        return;

    // All marks of the fetch are one transaction, each mark with its report
    // under a savepoint of its own. Its commit does not wait for the disk:
    // no one is told of a mark, and a mark lost in a crash only makes the
    // next fetch mark the note again (with its report, which is lost with
    // it and so asked again, never lost or doubled). When it cannot begin,
    // every mark commits on its own.
    const bool batch = db->BeginUnsynced();
    if (!batch)
        LogHelperFailure(QStringLiteral("SQLUpdate_NoteLoaded"), *db);

    // A mark with a report is made right after its line; the marks without
    // one, the most, are made together after the last line.
    UserNames names;
    QList<qint64> plainMarks;
    plainMarks.reserve(rows.size());
    for (const NoteRow &row : std::as_const(rows)) {
        const qint64 id = row.id();
        SendAnswer(NoteLine(row, cpusecondsfromgmt, names));

        const QString localnoteid = row.text(kFieldLocalNoteId);
        if (!localnoteid.isEmpty() && localnoteid != QLatin1String(".") &&
            allowreceiveconfirmation == QLatin1String("Y")) {
            gSql::SQLUpdate_NoteLoaded(id, row.integer(kFieldUserIdFrom), localnoteid, now);
        } else {
            plainMarks.append(id);
        }
    }
    gSql::SQLUpdate_NotesLoaded(plainMarks, now);
    if (batch && !db->Commit())
        LogHelperFailure(QStringLiteral("SQLUpdate_NoteLoaded"), *db);
}

}  // namespace server
