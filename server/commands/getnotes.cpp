// SPDX-License-Identifier: MIT
// Note delivery: the due notes of the logged-in account, each marked loaded
// (and, where the sender asked, reported) when its line is produced. The
// lines are produced as the peer takes them, each part's marks committed
// before the part goes out, so a peer that reads nothing leaves at most the
// first part marked.
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/commands/handlers.h"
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

namespace server::commands {

namespace {

// The fields of a due note, in the order NoteRow keeps them.
enum DueField : int {
    kFieldId,
    kFieldUserIdFrom,
    kFieldUserIdTo,
    kFieldPriority,
    kFieldLoaded,
    kFieldCreationDate,
    kFieldLoadedDate,
    kFieldAlarmDate,
    kFieldLocalNoteId,
    kFieldCategory,
    kFieldTheme,
    kFieldThemeAttributes,
    kFieldNote,
    kDueFields
};

// One due note, read once from the statement into a single buffer: its
// fields read as the fields of the row's Field record (gSql::RecordSelection)
// would, without joining and splitting it, and without a value per column.
class NoteRow {
public:
    static constexpr int kColumns = kDueFields;

    NoteRow() = default;
    explicit NoteRow(const store::DueNote &n)
    {
        const SqlColumn *columns[kColumns] = {
            &n.id,        &n.useridfrom,  &n.useridto, &n.priority, &n.loaded,          &n.creationdate, &n.loadeddate,
            &n.alarmdate, &n.localnoteid, &n.category, &n.theme,    &n.themeattributes, &n.note};
        assign(columns);
    }

    bool isEmpty() const { return !m_read; }

    // The field's bytes (the decimal text of an integer, nothing for NULL),
    // valid while the row lives.
    QByteArray text(DueField field) const
    {
        const qsizetype i = qsizetype(field);
        return QByteArray::fromRawData(m_bytes.constData() + m_begin[i], m_begin[i + 1] - m_begin[i]);
    }
    // A date field as text (Date-time texts are ASCII).
    QString date(DueField field) const { return DateField(text(field)); }
    // By the program's one integer reading of the field's text.
    qint32 integer(DueField field) const
    {
        const qsizetype i = qsizetype(field);
        if (m_kind[i] == SqlValue::Kind::Integer)
            return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), m_integer[i],
                                 qint64(std::numeric_limits<qint32>::max())));
        return shell::gXmlToInteger(QString::fromLatin1(text(field)));
    }
    qint64 id() const
    {
        const int i = kFieldId;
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
    void assign(const SqlColumn *const (&columns)[kColumns])
    {
        m_read = true;
        // A real is rare (no note column holds one) and its text is made apart.
        std::array<QByteArray, kColumns> reals;
        qsizetype total = 0;
        for (int i = 0; i < kColumns; ++i) {
            const SqlColumn &column = *columns[i];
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
            const SqlColumn &column = *columns[i];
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
    const QByteArray &of(cQORDDatabase &db, qint32 id)
    {
        auto it = m_names.constFind(id);
        if (it == m_names.constEnd())
            it = m_names.insert(id, gSql::SQLSelect_UserUsername(db, id));
        return it.value();
    }

private:
    QHash<qint32, QByteArray> m_names;
};

// The "note:3.1=" line, written field by field, each text as stored, into
// one buffer sized for it.
QByteArray NoteLine(const NoteRow &row, qint32 cpusecondsfromgmt, cQORDDatabase &db, UserNames &names)
{
    static constexpr QByteArrayView kHead("note:3.1=");
    const QByteArray note = RestoreQuotes(row.text(kFieldNote));
    const QString alarm = row.date(kFieldAlarmDate);
    const QByteArray fields[] = {
        NoteId15(row.id()).toLatin1(),
        names.of(db, row.integer(kFieldUserIdFrom)),
        names.of(db, row.integer(kFieldUserIdTo)),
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

    bool Produce(CommandCall &call, qint64 room) override
    {
        // The marks of a part are made in the request's scope: unsynced,
        // since no one is told of a mark, and a mark lost in a crash only
        // makes the next fetch mark the note again (with its report, which is
        // lost with it and so asked again, never lost or doubled). Each mark
        // with its report is a unit of its own.
        cQORDDatabase &db = call.db();
        const SessionState &s = call.state();
        // A mark with a report is made right after its line; the marks
        // without one, the most, are made together after the part's last line.
        QList<qint64> plainMarks;
        do {
            const qsizetype i = m_next++;
            NoteRow note = std::exchange(m_rows[i], NoteRow());
            m_held -= note.bytes();
            if (m_reread[i]) {
                NoteRow again;
                store::VisitDueNote(db, note.id(), s.networkid, [&again](const store::DueNote &n) {
                    if (again.isEmpty())
                        again = NoteRow(n);
                });
                if (!again.isEmpty())
                    note = std::move(again);
            }
            const qint64 id = note.id();
            call.Answer(NoteLine(note, s.cpusecondsfromgmt, db, m_names));

            const QByteArray localnoteid = note.text(kFieldLocalNoteId);
            if (!localnoteid.isEmpty() && localnoteid != "." && s.allowreceiveconfirmation == QLatin1String("Y")) {
                gSql::SQLUpdate_NoteLoaded(db, id, note.integer(kFieldUserIdFrom), localnoteid, m_now);
            } else if (note.text(kFieldLoaded) != "Y" || note.date(kFieldLoadedDate) != m_now) {
                // A note fetched again within the same second carries this
                // very mark already.
                plainMarks.append(id);
            }
        } while (m_next < m_rows.size() && call.PendingAnswerBytes() < room);
        gSql::SQLUpdate_NotesLoaded(db, plainMarks, m_now);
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

void DoCommand_getnotes_3_1(CommandCall &call, const QByteArray &arguments)
{
    const QByteArray mode = gSql::RecordFieldString(arguments, 2);
    const QByteArray idList = gSql::RecordFieldString(arguments, 3);
    const QString now = NowUTCText();

    // A failed query sends no note.
    QList<NoteRow> rows;
    rows.reserve(16);
    if (!store::VisitDueNotes(call.db(), call.state().networkid, now,
                              [&rows](const store::DueNote &n) { rows.emplaceBack(n); }))
        rows.clear();
    // Mode "N": every row whose id (plain decimal) is one of the
    // "."-separated items is left out.
    if (mode == "N") {
        const QByteArrayList items = idList.split('.');
        rows.removeIf([&items](const NoteRow &row) { return items.contains(row.text(kFieldId)); });
    }

    call.Answer("notecount:3.1=" + QByteArray::number(rows.size()));
    if (rows.isEmpty())
        return;
    call.StartAnswer(std::make_unique<DueNotesStream>(std::move(rows), now, call.AnswerRoom()));
}

} // namespace server::commands
