// SPDX-License-Identifier: MIT
// Synchronisation (the notes the logged-in account has sent, with their
// delivery state) and refresh (one note addressed to it, sent again and
// marked loaded).
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/commands/note_columns.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

#include <QByteArrayList>
#include <memory>
#include <utility>

namespace server {

namespace {
using namespace commands;

qint64 RowId(const QByteArray &row)
{
    return gSql::RecordFieldString(row, kFieldId).toLongLong();
}

// A stored date read and written back as a Date-time text.
QByteArray Rewritten(const QByteArray &row, NoteField field)
{
    return StoredDateRewritten(DateField(gSql::RecordFieldString(row, field))).toLatin1();
}

QByteArray SyncLine(const QByteArray &row)
{
    return "syncnote:3.1=" + gSql::RecordJoin({
                                 NoteId13(RowId(row)).toLatin1(),
                                 gSql::RecordFieldString(row, kFieldLoadedDate),
                                 gSql::RecordFieldString(row, kFieldDeliveryDate),
                                 gSql::RecordFieldString(row, kFieldLocalNoteId),
                             });
}

class LinesStream : public cSession::AnswerStream {
public:
    explicit LinesStream(QByteArrayList lines) : m_lines(std::move(lines))
    {
        for (const QByteArray &line : std::as_const(m_lines))
            m_held += line.size();
    }
    qint64 HeldBytes() const override { return m_held; }
    bool Produce(cSession &session, qint64 room) override
    {
        do {
            const QByteArray line = std::exchange(m_lines[m_next++], QByteArray());
            m_held -= line.size();
            session.SendAnswer(line);
        } while (m_next < m_lines.size() && session.PendingAnswerBytes() < room);
        return m_next >= m_lines.size();
    }

private:
    QByteArrayList m_lines;
    qsizetype m_next = 0;
    qint64 m_held = 0;
};

QByteArray RefreshLine(const QByteArray &row)
{
    // The delivery date goes out as stored, only no date at all as the
    // no-date text.
    QByteArray deliverydate = gSql::RecordFieldString(row, kFieldDeliveryDate);
    if (deliverydate.isEmpty())
        deliverydate = kNoDate;
    return "refreshnote:3.1=" + gSql::RecordJoin({
                                    NoteId13(RowId(row)).toLatin1(),
                                    gSql::RecordFieldString(row, kFieldType),
                                    Rewritten(row, kFieldModifiedDate),
                                    RestoreQuotes(gSql::RecordFieldString(row, kFieldNote)),
                                    deliverydate,
                                    gSql::RecordFieldString(row, kFieldLocalNoteId),
                                    Rewritten(row, kFieldAlarmDate),
                                });
}
} // namespace

void cSession::DoCommand_synchronize_3_1(const QByteArray &arguments)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);

    // Only the logged-in account's own list: any other name selects nothing.
    QByteArrayList rows;
    cQORDDatabase *db = gQORDDatabase();
    if (db && gSql::SQLSelect_UserID(username) == networkid)
        gSql::RecordRows(rows, store::SentNotes(*db, networkid));

    SendAnswer("syncnotecount:3.1=" + QByteArray::number(rows.size()));
    if (rows.isEmpty())
        return;
    // The lines are short: all are made now, the rows dropped, and the
    // frames go out as the peer takes them.
    for (QByteArray &row : rows)
        row = SyncLine(row);
    StartAnswer(std::make_unique<LinesStream>(std::move(rows)));
}

void cSession::DoCommand_refreshnote_3_1(const QByteArray &arguments)
{
    // The id is the number the whole argument text begins with.
    const qint32 noteId = gSql::RecordFieldInteger(arguments, 1);

    QByteArrayList rows;
    if (cQORDDatabase *db = gQORDDatabase())
        gSql::RecordRows(rows, store::NoteTo(*db, noteId, networkid));
    for (const QByteArray &row : std::as_const(rows)) {
        SendAnswer(RefreshLine(row));
        gSql::SQLUpdate_NoteLoaded(RowId(row), 0, QByteArray());
    }
}

} // namespace server
