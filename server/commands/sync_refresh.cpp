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
#include <limits>
#include <memory>
#include <utility>

namespace server::commands {

namespace {

// A stored date read and written back as a Date-time text.
QByteArray Rewritten(const QByteArray &stored)
{
    return StoredDateRewritten(QByteArrayView(stored));
}

// Lines a page holds at most: the window a synchronisation holds.
constexpr int kPageRows = 256;

// The notes an account has sent, after the count line, read in pages by id:
// the count is exact when the answer begins (notes that fit in the first
// page are counted there, more by the store, and none above the highest id
// counted is sent). Notes deleted meanwhile (by their recipients) give
// their places to notes sent meanwhile; when there are none, the connection
// ends after the lines sent and the client asks again.
class SentNotesStream : public cSession::AnswerStream {
public:
    explicit SentNotesStream(qint32 account) : m_account(account) {}

    // Reads the first page and counts; false when a query failed.
    bool Begin(cQORDDatabase &db)
    {
        if (!ReadPage(db))
            return false;
        if (m_exhausted) {
            m_count = m_lines.size();
            return true;
        }
        const auto counted = store::CountSentNotes(db, m_account);
        if (!counted)
            return false;
        m_count = counted->count;
        m_to = counted->maxId;
        return true;
    }
    qint64 Count() const { return m_count; }

    qint64 HeldBytes() const override { return m_held; }

    bool Produce(CommandCall &call, qint64 room) override
    {
        do {
            if (m_next >= m_lines.size() && !NextLines(call.db())) {
                call.EndAfterAnswers();
                return true;
            }
            call.Answer(m_lines.at(m_next++));
            ++m_sent;
        } while (m_sent < m_count && call.PendingAnswerBytes() < room);
        return m_sent >= m_count;
    }

private:
    bool ReadPage(cQORDDatabase &db)
    {
        m_lines.clear();
        m_next = 0;
        m_held = 0;
        int stepped = 0;
        qint64 last = 0;
        const bool ok =
            store::VisitSentNotePage(db, m_account, m_from, m_to, kPageRows, [&](const store::SentNote &note) {
                ++stepped;
                last = note.id;
                QByteArray line("syncnote:3.1=");
                AppendNoteId13(line, note.id);
                line.append(gSql::kFieldSeparator).append(note.loadeddate);
                line.append(gSql::kFieldSeparator).append(note.deliverydate);
                line.append(gSql::kFieldSeparator).append(note.localnoteid);
                m_held += line.size();
                m_lines.append(std::move(line));
            });
        if (!ok)
            return false;
        m_exhausted = stepped < kPageRows || last == std::numeric_limits<qint64>::max();
        if (!m_exhausted)
            m_from = last + 1;
        return true;
    }

    // Lines to send; false when none are left or a query failed.
    bool NextLines(cQORDDatabase &db)
    {
        while (m_next >= m_lines.size()) {
            if (m_exhausted) {
                // Every id counted is read: the ones above it now.
                if (m_to == std::numeric_limits<qint64>::max())
                    return false;
                m_from = m_to + 1;
                m_to = std::numeric_limits<qint64>::max();
                m_exhausted = false;
            }
            if (!ReadPage(db))
                return false;
        }
        return true;
    }

    const qint32 m_account;
    qint64 m_from = std::numeric_limits<qint64>::min();
    qint64 m_to = std::numeric_limits<qint64>::max();
    bool m_exhausted = false;
    QByteArrayList m_lines; // the page
    qsizetype m_next = 0;
    qint64 m_held = 0;
    qint64 m_count = 0;
    qint64 m_sent = 0;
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
    // A failed query sends no line.
    auto stream = std::make_unique<SentNotesStream>(account);
    const qint64 count =
        store::AccountId(call.db(), username) == account && stream->Begin(call.db()) ? stream->Count() : 0;
    call.Answer("syncnotecount:3.1=" + QByteArray::number(count));
    if (count > 0)
        call.StartAnswer(std::move(stream));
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
