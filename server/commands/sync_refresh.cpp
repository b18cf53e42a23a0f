// SPDX-License-Identifier: MIT
// Synchronisation (the notes the logged-in account has sent, with their
// delivery state) and refresh (one note addressed to it, sent again and
// marked loaded).
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/commands/handlers.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

#include <QByteArrayList>
#include <memory>
#include <utility>

namespace server::commands {

namespace {

// A stored date read and written back as a Date-time text.
QByteArray Rewritten(const QByteArray &stored)
{
    return StoredDateRewritten(DateField(stored)).toLatin1();
}

QByteArray SyncLine(const store::SentNote &note)
{
    return "syncnote:3.1=" +
           gSql::RecordJoin({NoteId13(note.id).toLatin1(), note.loadeddate, note.deliverydate, note.localnoteid});
}

class LinesStream : public cSession::AnswerStream {
public:
    explicit LinesStream(QByteArrayList lines) : m_lines(std::move(lines))
    {
        for (const QByteArray &line : std::as_const(m_lines))
            m_held += line.size();
    }
    qint64 HeldBytes() const override { return m_held; }
    bool Produce(CommandCall &call, qint64 room) override
    {
        do {
            const QByteArray line = std::exchange(m_lines[m_next++], QByteArray());
            m_held -= line.size();
            call.Answer(line);
        } while (m_next < m_lines.size() && call.PendingAnswerBytes() < room);
        return m_next >= m_lines.size();
    }

private:
    QByteArrayList m_lines;
    qsizetype m_next = 0;
    qint64 m_held = 0;
};

QByteArray RefreshLine(const store::RefreshedNote &note)
{
    // The delivery date goes out as stored, only no date at all as the
    // no-date text.
    const QByteArray deliverydate = note.deliverydate.isEmpty() ? QByteArray(kNoDate) : note.deliverydate;
    return "refreshnote:3.1=" + gSql::RecordJoin({
                                    NoteId13(note.id).toLatin1(),
                                    note.type,
                                    Rewritten(note.modifieddate),
                                    RestoreQuotes(note.note),
                                    deliverydate,
                                    note.localnoteid,
                                    Rewritten(note.alarmdate),
                                });
}
} // namespace

void DoCommand_synchronize_3_1(CommandCall &call, const QByteArray &arguments)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);
    const qint32 account = call.state().networkid;

    // Only the logged-in account's own list: any other name selects nothing.
    QByteArrayList lines;
    if (store::AccountId(call.db(), username) == account) {
        // The lines are short: all are made now, the rows dropped, and the
        // frames go out as the peer takes them.
        for (const store::SentNote &note : store::SentNotes(call.db(), account).value_or(QList<store::SentNote>()))
            lines.append(SyncLine(note));
    }
    call.Answer("syncnotecount:3.1=" + QByteArray::number(lines.size()));
    if (!lines.isEmpty())
        call.StartAnswer(std::make_unique<LinesStream>(std::move(lines)));
}

void DoCommand_refreshnote_3_1(CommandCall &call, const QByteArray &arguments)
{
    // The id is the number the whole argument text begins with.
    const qint32 noteId = gSql::RecordFieldInteger(arguments, 1);
    if (const auto note = store::NoteTo(call.db(), noteId, call.state().networkid)) {
        call.Answer(RefreshLine(*note));
        gSql::SQLUpdate_NoteLoaded(call.db(), note->id, 0, QByteArray());
    }
}

} // namespace server::commands
