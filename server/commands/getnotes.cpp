// SPDX-License-Identifier: MIT
// Note delivery: the due notes of the logged-in account, each marked loaded
// (and, where the sender asked, reported) when its line is produced. The
// lines are produced as the peer takes them, each part's marks committed
// before the part goes out, so a peer that reads nothing leaves at most the
// first part marked.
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
#include <memory>
#include <optional>
#include <utility>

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
    const SqlRow *m_row; // a row of the fetch's result, which outlives it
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

qint64 RowBytes(const SqlRow &row)
{
    qint64 bytes = 0;
    for (const SqlValue &v : row)
        bytes += v.kind() == SqlValue::Kind::Text ? v.toUtf8().size() + 16 : 16;
    return bytes;
}

// The rest of one fetch. The rows are read whole at the start: what the
// fetch sends does not change while it marks its notes. Only the rows of
// about the first part keep their long texts, though; the others keep their
// short fields and read the row again when their line is made (a note its
// own account deleted meanwhile from another connection goes out as read at
// the start, without its long texts).
class DueNotesStream : public cSession::AnswerStream {
public:
    // A text longer than this is read again when its line is made.
    static constexpr qsizetype kLongText = 256;

    DueNotesStream(QList<SqlRow> rows, QString now, qint64 keepBytes) : m_rows(std::move(rows)), m_now(std::move(now))
    {
        m_reread.resize(m_rows.size());
        qint64 kept = 0;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            SqlRow &row = m_rows[i];
            if (kept < keepBytes) {
                kept += RowBytes(row);
                continue;
            }
            for (SqlValue &v : row) {
                if (v.kind() == SqlValue::Kind::Text && v.toUtf8().size() > kLongText) {
                    v = SqlValue();
                    m_reread[i] = true;
                }
            }
        }
        for (const SqlRow &row : std::as_const(m_rows))
            m_held += RowBytes(row);
    }

    qint64 HeldBytes() const override { return m_held; }

    bool Produce(cSession &session, qint64 room) override
    {
        cQORDDatabase *db = gQORDDatabase();
        if (!db)
            return true;
        // All marks of a part are one transaction, each mark with its report
        // under a savepoint of its own. Its commit does not wait for the
        // disk: no one is told of a mark, and a mark lost in a crash only
        // makes the next fetch mark the note again (with its report, which is
        // lost with it and so asked again, never lost or doubled). When it
        // cannot begin, every mark commits on its own.
        // The first part joins the request's own unsynced transaction.
        const bool batch = db->InUnsyncedTransaction() || db->BeginUnsynced();
        if (!batch)
            gQORDLogSqlFailure(QStringLiteral("SQLUpdate_NoteLoaded"), *db);

        // A mark with a report is made right after its line; the marks
        // without one, the most, are made together after the part's last line.
        QList<qint64> plainMarks;
        do {
            const qsizetype i = m_next++;
            SqlRow row = std::exchange(m_rows[i], SqlRow());
            m_held -= RowBytes(row);
            if (m_reread[i]) {
                QList<SqlRow> again;
                if (auto current = store::NoteTo(*db, NoteRow(row).id(), session.networkid))
                    again = std::move(current->rows);
                if (!again.isEmpty())
                    row = std::move(again.first());
            }
            const NoteRow note(row);
            const qint64 id = note.id();
            session.SendAnswer(NoteLine(note, session.cpusecondsfromgmt, m_names));

            const QByteArray localnoteid = note.text(kFieldLocalNoteId);
            if (!localnoteid.isEmpty() && localnoteid != "." &&
                session.allowreceiveconfirmation == QLatin1String("Y")) {
                gSql::SQLUpdate_NoteLoaded(id, note.integer(kFieldUserIdFrom), localnoteid, m_now);
            } else if (note.text(kFieldLoaded) != "Y" || note.date(kFieldLoadedDate) != m_now) {
                // A note fetched again within the same second carries this
                // very mark already.
                plainMarks.append(id);
            }
        } while (m_next < m_rows.size() && session.PendingAnswerBytes() < room);
        gSql::SQLUpdate_NotesLoaded(plainMarks, m_now);
        if (batch && !db->Commit())
            gQORDLogSqlFailure(QStringLiteral("SQLUpdate_NoteLoaded"), *db);
        return m_next >= m_rows.size();
    }

private:
    QList<SqlRow> m_rows;
    QList<bool> m_reread;
    qsizetype m_next = 0;
    QString m_now;
    UserNames m_names;
    qint64 m_held = 0;
};
} // namespace

void cSession::DoCommand_getnotes_3_1(const QByteArray &arguments)
{
    const QByteArray mode = gSql::RecordFieldString(arguments, 2);
    const QByteArray idList = gSql::RecordFieldString(arguments, 3);

    cQORDDatabase *db = gQORDDatabase();
    const QString now = NowUTCText();

    // A failed query (or no open store) sends no note.
    std::optional<SqlResult> result = db ? store::DueNotes(*db, networkid, now) : std::optional<SqlResult>();
    QList<SqlRow> rows;
    if (result)
        rows = std::move(result->rows);
    result.reset();
    // Mode "N": every row whose id (plain decimal) is one of the
    // "."-separated items is left out.
    if (mode == "N") {
        const QByteArrayList items = idList.split('.');
        rows.removeIf([&items](const SqlRow &row) { return items.contains(NoteRow(row).text(kFieldId)); });
    }

    SendAnswer("notecount:3.1=" + QByteArray::number(rows.size()));
    if (rows.isEmpty() || !db)
        return;
    const qint64 room = m_sink ? m_sink->AnswerRoom() : std::numeric_limits<qint64>::max();
    StartAnswer(std::make_unique<DueNotesStream>(std::move(rows), now, room));
}

} // namespace server
