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
#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace server {

namespace {
using namespace commands;

// One selected note, read once from the statement into a single buffer: its
// fields read as the fields of the row's Field record (gSql::RecordSelection)
// would, without joining and splitting it, and without a value per column.
class NoteRow {
public:
    static constexpr int kColumns = kFieldCrc;

    NoteRow() = default;
    NoteRow(const SqlColumn *columns, int count) { assign(columns, count); }

    bool isEmpty() const { return !m_read; }

    // The field's bytes (the decimal text of an integer, nothing for NULL),
    // valid while the row lives.
    QByteArray text(NoteField field) const
    {
        const qsizetype i = qsizetype(field) - 1;
        if (i >= kColumns)
            return QByteArray();
        return QByteArray::fromRawData(m_bytes.constData() + m_begin[i], m_begin[i + 1] - m_begin[i]);
    }
    // A date field as text (Date-time texts are ASCII).
    QString date(NoteField field) const { return DateField(text(field)); }
    // By the program's one integer reading of the field's text.
    qint32 integer(NoteField field) const
    {
        const qsizetype i = qsizetype(field) - 1;
        if (i < kColumns && m_kind[i] == SqlValue::Kind::Integer)
            return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), m_integer[i],
                                 qint64(std::numeric_limits<qint32>::max())));
        return shell::gXmlToInteger(QString::fromLatin1(text(field)));
    }
    qint64 id() const
    {
        const int i = kFieldId - 1;
        return m_kind[i] == SqlValue::Kind::Integer ? m_integer[i] : text(kFieldId).toLongLong();
    }

    // What the row holds, as the stream counts it.
    qint64 bytes() const
    {
        qint64 bytes = 0;
        for (int i = 0; i < kColumns; ++i)
            bytes += m_kind[i] == SqlValue::Kind::Text ? m_begin[i + 1] - m_begin[i] + 16 : 16;
        return bytes;
    }

    // Lets go of every text longer than `limit` (it reads as NULL); true
    // when there was one.
    bool dropTextsLongerThan(qsizetype limit)
    {
        bool dropped = false;
        QByteArray kept;
        std::array<qsizetype, kColumns + 1> begin{};
        for (int i = 0; i < kColumns; ++i) {
            begin[i] = kept.size();
            const qsizetype size = m_begin[i + 1] - m_begin[i];
            if (m_kind[i] == SqlValue::Kind::Text && size > limit) {
                m_kind[i] = SqlValue::Kind::Null;
                dropped = true;
            } else {
                kept.append(m_bytes.constData() + m_begin[i], size);
            }
        }
        begin[kColumns] = kept.size();
        if (dropped) {
            m_bytes = std::move(kept);
            m_begin = begin;
        }
        return dropped;
    }

private:
    void assign(const SqlColumn *columns, int count)
    {
        m_read = true;
        count = std::min(count, int(kColumns));
        // A real is rare (no note column holds one) and its text is made apart.
        std::array<QByteArray, kColumns> reals;
        qsizetype total = 0;
        for (int i = 0; i < count; ++i) {
            const SqlColumn &column = columns[i];
            if (column.kind == SqlValue::Kind::Text)
                total += column.size;
            else if (column.kind == SqlValue::Kind::Integer)
                total += 20; // the longest decimal of a 64-bit integer
            else if (column.kind == SqlValue::Kind::Real)
                total += (reals[i] = gSql::RecordValueText(SqlValue(column.real))).size();
        }
        m_bytes = QByteArray(total, Qt::Uninitialized);
        char *const start = m_bytes.data();
        char *out = start;
        for (int i = 0; i < kColumns; ++i) {
            m_begin[i] = out - start;
            if (i >= count)
                continue;
            const SqlColumn &column = columns[i];
            m_kind[i] = column.kind;
            switch (column.kind) {
            case SqlValue::Kind::Null:
                break;
            case SqlValue::Kind::Integer:
                m_integer[i] = column.integer;
                out = std::to_chars(out, start + total, column.integer).ptr;
                break;
            case SqlValue::Kind::Real:
                out = std::copy_n(reals[i].constData(), reals[i].size(), out);
                break;
            case SqlValue::Kind::Text:
                out = std::copy_n(column.text, column.size, out);
                break;
            }
        }
        m_begin[kColumns] = out - start;
        m_bytes.truncate(out - start);
    }

    QByteArray m_bytes; // every field's text, one after the other
    std::array<qsizetype, kColumns + 1> m_begin{};
    std::array<SqlValue::Kind, kColumns> m_kind{};
    std::array<qint64, kColumns> m_integer{};
    bool m_read = false;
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

// The "note:3.1=" line, written field by field, each text as stored, into
// one buffer sized for it.
QByteArray NoteLine(const NoteRow &row, qint32 cpusecondsfromgmt, UserNames &names)
{
    static constexpr QByteArrayView kHead("note:3.1=");
    const QByteArray note = RestoreQuotes(row.text(kFieldNote));
    const QString alarm = row.date(kFieldAlarmDate);
    const QByteArray fields[] = {
        NoteId15(row.id()).toLatin1(),
        names.of(row.integer(kFieldUserIdFrom)),
        names.of(row.integer(kFieldUserIdTo)),
        StoredDateToClient(row.date(kFieldCreationDate), cpusecondsfromgmt).toLatin1(),
        row.text(kFieldPriority),
        note,
        row.text(kFieldTheme),
        row.text(kFieldCategory),
        row.text(kFieldThemeAttributes),
        shell::gXmlIsNoDate(alarm) ? QByteArray(kNoDate) : StoredDateToClient(alarm, cpusecondsfromgmt).toLatin1(),
    };
    constexpr qsizetype kCount = qsizetype(std::size(fields));
    qsizetype size = kHead.size() + kCount - 1;
    for (const QByteArray &field : fields)
        size += field.size();

    QByteArray line(size, Qt::Uninitialized);
    char *out = std::copy_n(kHead.data(), kHead.size(), line.data());
    for (qsizetype i = 0; i < kCount; ++i) {
        if (i > 0)
            *out++ = gSql::kFieldSeparator;
        out = std::copy_n(fields[i].constData(), fields[i].size(), out);
    }
    return line;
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

    DueNotesStream(QList<NoteRow> rows, QString now, qint64 keepBytes) : m_rows(std::move(rows)), m_now(std::move(now))
    {
        m_reread.resize(m_rows.size());
        qint64 kept = 0;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            NoteRow &row = m_rows[i];
            if (kept < keepBytes)
                kept += row.bytes();
            else
                m_reread[i] = row.dropTextsLongerThan(kLongText);
        }
        for (const NoteRow &row : std::as_const(m_rows))
            m_held += row.bytes();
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
            NoteRow note = std::exchange(m_rows[i], NoteRow());
            m_held -= note.bytes();
            if (m_reread[i]) {
                NoteRow again;
                store::VisitNoteTo(*db, note.id(), session.networkid, [&again](const SqlColumn *columns, int count) {
                    if (again.isEmpty())
                        again = NoteRow(columns, count);
                });
                if (!again.isEmpty())
                    note = std::move(again);
            }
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
    QList<NoteRow> m_rows;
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
    QList<NoteRow> rows;
    rows.reserve(16);
    if (db && !store::VisitDueNotes(*db, networkid, now,
                                    [&rows](const SqlColumn *columns, int count) { rows.emplaceBack(columns, count); }))
        rows.clear();
    // Mode "N": every row whose id (plain decimal) is one of the
    // "."-separated items is left out.
    if (mode == "N") {
        const QByteArrayList items = idList.split('.');
        rows.removeIf([&items](const NoteRow &row) { return items.contains(row.text(kFieldId)); });
    }

    SendAnswer("notecount:3.1=" + QByteArray::number(rows.size()));
    if (rows.isEmpty() || !db)
        return;
    const qint64 room = m_sink ? m_sink->AnswerRoom() : std::numeric_limits<qint64>::max();
    StartAnswer(std::make_unique<DueNotesStream>(std::move(rows), now, room));
}

} // namespace server
