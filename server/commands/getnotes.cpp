// SPDX-License-Identifier: MIT
// Note delivery: the due notes of the logged-in account, each marked loaded
// (and, where the sender asked, reported) when its line is produced. The
// lines are produced as the peer takes them, each part's marks committed
// before the part goes out, so a peer that reads nothing leaves at most the
// first part marked.
//
// The notes are read in pages by id (keyset pages on the index by recipient
// and id), so a fetch holds one page of rows however many notes are due.
// The count line comes first and is exact when the fetch begins: notes that
// fit in the first page are counted there; for more, the store counts them,
// and no note above the highest id counted is read, so a note posted
// meanwhile waits for the next fetch. Where notes were deleted meanwhile
// (from another connection of the account), notes posted meanwhile take
// their places; when none are left, the connection ends after the lines
// sent (the client asks again; every note is still there to fetch).
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/commands/handlers.h"
#include "server/context.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"
#include "shell/gxml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace server::commands {

namespace {

// Rows a page reads at most: the window a fetch holds.
constexpr int kPageRows = 64;
// A text longer than this is let go by a row kept beyond the first part's
// bytes, and read again when the row's line is made.
constexpr qsizetype kLongText = 256;
// A page's buffer, reused from page to page, keeps at most this much room:
// one long note's room is given back once it has gone.
constexpr qsizetype kKeptRoom = 64 * 1024;

// The fields of a due note other than its id, its sender and its mark, as
// texts.
using TextField = store::DueNote::Field;
using enum store::DueNote::Field;
constexpr int kTextFields = store::DueNote::kFields;

// One page of due notes, read from the statement into one buffer that the
// next page reuses: each field's text as the Field record gives its column
// (an integer in decimal, a real with five decimals, NULL as nothing).
class DuePage {
public:
    struct Row {
        qint64 id = 0;
        qint32 from = 0;        // the sender's account, by the program's integer reading
        bool markedNow = false; // it carries the fetch's mark already
        bool reread = false;    // its long texts were let go: read the row again for its line
        std::array<qsizetype, kTextFields + 1> begin{};
    };

    void clear()
    {
        // A page of long notes does not keep its room for the pages after it.
        if (m_bytes.capacity() > kKeptRoom)
            m_bytes = QByteArray();
        m_used = 0;
        m_rows.clear();
        m_next = 0;
    }
    bool empty() const { return m_rows.empty(); }
    bool done() const { return m_next >= qsizetype(m_rows.size()); }
    const Row &first() const { return m_rows.front(); }
    const Row &last() const { return m_rows.back(); }
    template <typename Pred> void removeIf(Pred pred) { std::erase_if(m_rows, pred); }
    const Row &next() { return m_rows[size_t(m_next++)]; }
    qsizetype size() const { return qsizetype(m_rows.size()); }
    // The bytes of the texts held of the rows not produced yet, from the
    // next on, up to about `most`: what their lines take beside the line's
    // own fields (`perLine` each).
    qsizetype bytesToProduce(qsizetype perLine, qsizetype most) const
    {
        qsizetype bytes = 0;
        for (size_t r = size_t(m_next); r < m_rows.size() && bytes < most; ++r)
            bytes += m_rows[r].begin[kTextFields] - m_rows[r].begin[0] + perLine;
        return std::min(bytes, most);
    }

    QByteArrayView text(const Row &row, TextField field) const
    {
        return QByteArrayView(m_bytes.constData() + row.begin[field], row.begin[field + 1] - row.begin[field]);
    }

    // Takes the note with id `id`, each field written in place as it is
    // read; a text longer than kLongText only when `keepLong`. The bytes it
    // holds of it.
    qint64 append(const store::DueNote &n, qint64 id, bool keepLong)
    {
        Row &row = m_rows.emplace_back();
        row.id = id;
        row.from = integer(n.useridfrom());
        const SqlColumn marked = n.markedNow();
        row.markedNow = marked.kind == SqlValue::Kind::Integer && marked.integer == 1;
        const qsizetype at = m_used;
        std::array<SqlColumn, kTextFields> fields;
        n.fields(fields);
        for (int f = 0; f < kTextFields; ++f) {
            row.begin[f] = m_used;
            const SqlColumn &c = fields[size_t(f)];
            switch (c.kind) {
            case SqlValue::Kind::Null:
                break;
            case SqlValue::Kind::Integer: {
                // The longest decimal of a 64-bit integer.
                char *out = room(20);
                m_used += std::to_chars(out, out + 20, c.integer).ptr - out;
                break;
            }
            case SqlValue::Kind::Real: {
                // A real is rare (no note column holds one) and its text is made apart.
                const QByteArray text = gSql::FieldText(c);
                put(text.constData(), text.size());
                break;
            }
            case SqlValue::Kind::Text:
                if (c.size > kLongText && !keepLong)
                    row.reread = true;
                else
                    put(c.text, c.size);
                break;
            }
        }
        row.begin[kTextFields] = m_used;
        return m_used - at + qint64(sizeof(Row));
    }

    // Lets go of the rows whose lines are made, when they hold much: the
    // first part's rows keep their long texts, the page's rest does not.
    void dropDone()
    {
        if (m_next == 0 || done() || m_rows[size_t(m_next)].begin[0] <= kKeptRoom)
            return;
        const qsizetype from = m_rows[size_t(m_next)].begin[0];
        m_bytes = QByteArray(m_bytes.constData() + from, m_used - from);
        m_used -= from;
        m_rows.erase(m_rows.begin(), m_rows.begin() + m_next);
        for (Row &row : m_rows)
            for (qsizetype &begin : row.begin)
                begin -= from;
        m_next = 0;
    }

    void reserve() { m_rows.reserve(kPageRows); }
    qint64 heldBytes() const { return m_bytes.capacity() + qint64(m_rows.capacity() * sizeof(Row)); }

private:
    // By the program's one integer reading of the field's text.
    static qint32 integer(const SqlColumn &c)
    {
        if (c.kind == SqlValue::Kind::Integer)
            return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), c.integer,
                                 qint64(std::numeric_limits<qint32>::max())));
        return shell::gXmlToInteger(QString::fromLatin1(gSql::FieldText(c)));
    }

    // Room for `n` more bytes after those held; where they go. The first
    // room is about what a page of short notes takes.
    char *room(qsizetype n)
    {
        if (m_used + n > m_bytes.size())
            m_bytes.resize(std::max({m_used + n, 2 * m_bytes.size(), kFirstRoom}));
        return m_bytes.data() + m_used;
    }
    static constexpr qsizetype kFirstRoom = 4096;
    void put(const char *bytes, qsizetype n)
    {
        std::copy_n(bytes, n, room(n));
        m_used += n;
    }

    QByteArray m_bytes;   // every field's text, row after row, in room beyond them
    qsizetype m_used = 0; // the bytes of m_bytes that hold texts
    std::vector<Row> m_rows;
    qsizetype m_next = 0;
};

// The ids listed by mode "N" from `low` to `high`: each "."-separated item
// that is an id's plain decimal text (the only text a row's id is compared
// as), sorted, each once. A megabyte of items is read in about a
// millisecond; only ids within the due notes' range are kept.
std::vector<qint64> ListedIds(QByteArrayView list, qint64 low, qint64 high)
{
    std::vector<qint64> ids;
    const char *c = list.data();
    const char *const end = c + list.size();
    while (c <= end) {
        const char *item = c;
        while (c < end && *c != '.')
            ++c;
        // Plain decimal: an optional minus, no leading zero (but "0"), at
        // most 19 digits; the value must fit.
        const char *digits = item < c && *item == '-' ? item + 1 : item;
        const qsizetype n = c - digits;
        bool plain = n >= 1 && n <= 19 && (n == 1 || *digits != '0') && !(digits > item && n == 1 && *digits == '0');
        quint64 value = 0;
        for (const char *d = digits; plain && d < c; ++d) {
            if (*d < '0' || *d > '9')
                plain = false;
            else
                value = value * 10 + quint64(*d - '0');
        }
        const bool negative = digits > item;
        if (plain && value <= (negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                        : quint64(std::numeric_limits<qint64>::max()))) {
            const qint64 id = negative ? qint64(0 - value) : qint64(value);
            if (id >= low && id <= high)
                ids.push_back(id);
        }
        ++c;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The rest of one fetch after its count line.
class DueNotesStream : public cSession::AnswerStream {
public:
    // `reports`: the client asks for delivery reports (its state cannot
    // change while the answer streams: its next request waits for the end).
    DueNotesStream(qint32 account, const NowUTC &now, bool reports)
        : m_account(account), m_now(now.text), m_nowBytes(now.bytes), m_reports(reports)
    {
    }

    // Reads the first page, keeping long texts for about `keepBytes`, and
    // counts the notes, leaving out those `listed` (mode "N"); false when a
    // query failed.
    bool Begin(cQORDDatabase &db, qint64 keepBytes, const QByteArray *listed)
    {
        if (!ReadPage(db, keepBytes))
            return false;
        if (m_page.empty())
            return true;
        const bool onePage = m_range.Exhausted();
        std::optional<store::NoteCount> counted;
        if (!onePage) {
            // More than a page: the store counts them, each as the pages
            // will read it.
            counted = store::CountDueNotes(db, m_account, m_nowBytes);
            if (!counted)
                return false;
            m_range.CountedUpTo(counted->maxId);
        }
        if (listed) {
            m_listed = ListedIds(*listed, m_page.first().id, onePage ? m_page.last().id : counted->maxId);
            m_page.removeIf([this](const DuePage::Row &row) { return Listed(row.id); });
        }
        if (onePage) {
            m_count = m_page.size();
            return true;
        }
        if (m_listed.empty()) {
            m_count = counted->count;
            return true;
        }
        m_count = 0;
        return store::VisitDueNoteIds(db, m_account, m_nowBytes, [this](qint64 id) {
            if (id <= m_range.To() && !Listed(id))
                ++m_count;
        });
    }

    qint64 Count() const { return m_count; }

    qint64 HeldBytes() const override
    {
        return m_page.heldBytes() + m_again.heldBytes() +
               qint64(m_listed.capacity() * sizeof(qint64) + size_t(m_marks.capacity()) * sizeof(qint64));
    }

    bool Produce(CommandCall &call, qint64 room) override
    {
        // The marks of a part are made in the request's scope: unsynced,
        // since no one is told of a mark, and a mark lost in a crash only
        // makes the next fetch mark the note again (with its report, which is
        // lost with it and so asked again, never lost or doubled). Each mark
        // with its report is a unit of its own.
        cQORDDatabase &db = call.db();
        // A mark with a report is made right after its line; the marks
        // without one, the most, are made together after the part's last line.
        m_marks.clear();
        // The part's lines are written into room made for them at once.
        const qint64 free = room - call.PendingAnswerBytes();
        if (free > 0)
            call.ReserveAnswers(m_page.bytesToProduce(kLineRoom + m_sender.size() + m_recipient.size(), free));
        bool cut = false;
        do {
            if (m_page.done() && !NextRows(db, room - call.PendingAnswerBytes())) {
                // The notes counted are gone and none came in their place.
                call.EndAfterAnswers();
                cut = true;
                break;
            }
            const DuePage::Row &listed = m_page.next();
            const DuePage *page = &m_page;
            const DuePage::Row *row = &listed;
            if (listed.reread) {
                // A note its own account deleted meanwhile from another
                // connection goes out as read at first, without its long texts.
                m_again.clear();
                store::VisitDueNote(db, listed.id, m_account, m_nowBytes, [this, &listed](const store::DueNote &n) {
                    if (m_again.empty())
                        m_again.append(n, listed.id, true);
                });
                if (!m_again.empty()) {
                    page = &m_again;
                    row = &m_again.first();
                }
            }
            WriteLine(call, *page, *row);
            ++m_sent;

            const QByteArrayView localnoteid = page->text(*row, kLocalNoteId);
            if (m_reports && !localnoteid.isEmpty() && localnoteid != QByteArrayView(".")) {
                gSql::SQLUpdate_NoteLoaded(db, row->id, row->from, localnoteid.toByteArray(), m_now);
            } else if (!row->markedNow) {
                // A note fetched again within the same second carries this
                // very mark already.
                m_marks.append(row->id);
            }
        } while (m_sent < m_count && call.PendingAnswerBytes() < room);
        gSql::SQLUpdate_NotesLoaded(db, m_account, m_marks, m_now);
        m_page.dropDone();
        return cut || m_sent >= m_count;
    }

private:
    // The ids still to read, page by page.
    class IdRange {
    public:
        qint64 From() const { return m_from; }
        qint64 To() const { return m_to; }
        bool Exhausted() const { return m_exhausted; }
        // A page of `limit` rows stepped `rows`, the last with id `last`.
        void Stepped(int rows, int limit, qint64 last)
        {
            m_exhausted = rows < limit || last == std::numeric_limits<qint64>::max();
            if (!m_exhausted)
                m_from = last + 1;
        }
        void CountedUpTo(qint64 highest) { m_to = highest; }
        // Every id counted is read: the ones above it now (posted
        // meanwhile); false when there are none to read.
        bool Widen()
        {
            if (m_to == std::numeric_limits<qint64>::max())
                return false;
            m_from = m_to + 1;
            m_to = std::numeric_limits<qint64>::max();
            m_exhausted = false;
            return true;
        }

    private:
        qint64 m_from = std::numeric_limits<qint64>::min();
        qint64 m_to = std::numeric_limits<qint64>::max();
        bool m_exhausted = false;
    };

    bool Listed(qint64 id) const { return std::binary_search(m_listed.begin(), m_listed.end(), id); }

    // The next page of the range; false when its query failed.
    bool ReadPage(cQORDDatabase &db, qint64 keepBytes)
    {
        m_page.clear();
        m_page.reserve();
        int stepped = 0;
        qint64 last = 0;
        qint64 kept = 0;
        const bool ok = store::VisitDueNotePage(db, m_account, m_nowBytes, m_range.From(), m_range.To(), kPageRows,
                                                m_reports ? store::LocalIds::Read : store::LocalIds::Left,
                                                [&](const store::DueNote &n) {
                                                    ++stepped;
                                                    // The row id: always an integer.
                                                    last = n.id().integer;
                                                    if (!m_listed.empty() && Listed(last))
                                                        return;
                                                    kept += m_page.append(n, last, kept < keepBytes);
                                                });
        if (!ok)
            return false;
        m_range.Stepped(stepped, kPageRows, last);
        return true;
    }

    // Rows to produce from; false when none are left or a query failed.
    bool NextRows(cQORDDatabase &db, qint64 keepBytes)
    {
        while (m_page.done()) {
            if (m_range.Exhausted() && !m_range.Widen())
                return false;
            if (!ReadPage(db, keepBytes))
                return false;
        }
        return true;
    }

    // The "note:3.1=" line, written field by field into its frame, each text
    // as stored and each date as the client's.
    void WriteLine(CommandCall &call, const DuePage &page, const DuePage::Row &row)
    {
        const qint32 offset = call.state().cpusecondsfromgmt;
        // Notes come mostly from one sender, all to the account.
        if (m_recipient.isNull())
            m_recipient = call.UserName(m_account);
        if (row.from != m_senderId || m_sender.isNull()) {
            m_sender = call.UserName(row.from);
            m_senderId = row.from;
        }
        char id[kNoteIdRoom];
        const qsizetype idSize = WriteNoteId15(row.id, id);
        QByteArray note;
        QByteArrayView noteText = page.text(row, kNote);
        if (std::memchr(noteText.data(), '%', size_t(noteText.size()))) {
            note = RestoreQuotes(noteText.toByteArray());
            noteText = note;
        }
        const QByteArrayView priority = page.text(row, kPriority);
        const QByteArrayView theme = page.text(row, kTheme);
        const QByteArrayView category = page.text(row, kCategory);
        const QByteArrayView attributes = page.text(row, kThemeAttributes);
        const qsizetype size = kHead.size() + idSize + m_sender.size() + m_recipient.size() + priority.size() +
                               noteText.size() + theme.size() + category.size() + attributes.size() +
                               2 * kDateTextSize + kSeparators;
        char *const line = call.AnswerInPlace(size);
        char *out = line;
        const auto put = [&out](QByteArrayView field) { out = std::copy_n(field.data(), field.size(), out); };
        const auto next = [&out] { *out++ = gSql::kFieldSeparator; };
        put(kHead);
        put(QByteArrayView(id, idSize));
        next();
        put(m_sender);
        next();
        put(m_recipient);
        next();
        StoredDateToClient(page.text(row, kCreationDate), offset, out);
        out += kDateTextSize;
        next();
        put(priority);
        next();
        put(noteText);
        next();
        put(theme);
        next();
        put(category);
        next();
        put(attributes);
        next();
        StoredDateToClient(page.text(row, kAlarmDate), offset, out);
        Q_ASSERT(out + kDateTextSize == line + size);
    }

    static constexpr QByteArrayView kHead{"note:3.1="};
    // Between the line's ten fields.
    static constexpr qsizetype kSeparators = 9;
    // What a line takes beside its stored texts and its names: the head,
    // the id, the dates, the separators and the frame.
    static constexpr qsizetype kLineRoom = kHead.size() + 15 + 2 * kDateTextSize + kSeparators + 2;

    const qint32 m_account;
    const QString m_now;
    const QByteArray m_nowBytes;
    const bool m_reports;         // a note with a local id is reported when its line is made
    std::vector<qint64> m_listed; // mode "N": left out
    IdRange m_range;
    DuePage m_page;
    DuePage m_again; // one row read again
    qint64 m_count = 0;
    qint64 m_sent = 0;
    QList<qint64> m_marks;
    QByteArray m_recipient; // the account's user name
    QByteArray m_sender;    // the user name of m_senderId
    qint32 m_senderId = 0;
};
} // namespace

void DoCommand_getnotes_3_1(CommandCall &call, const QByteArray &arguments)
{
    // Mode "N": every note whose id (plain decimal) is one of the
    // "."-separated items is left out.
    const bool leaveOut = gSql::RecordFieldString(arguments, 2) == "N";
    const QByteArray listed = leaveOut ? gSql::RecordFieldString(arguments, 3) : QByteArray();
    auto stream = std::make_unique<DueNotesStream>(call.state().networkid, NowUTCTexts(),
                                                   call.state().allowreceiveconfirmation == QLatin1String("Y"));
    // The first page keeps its long texts for about as much as the peer may
    // be sent before it reads. A failed query sends no note.
    const bool read = stream->Begin(call.db(), call.context().config.maxUnsentBytes, leaveOut ? &listed : nullptr);
    const qint64 count = read ? stream->Count() : 0;
    static constexpr QByteArrayView kCountHead("notecount:3.1=");
    char countLine[kCountHead.size() + 20];
    const char *end = std::to_chars(std::copy_n(kCountHead.data(), kCountHead.size(), countLine),
                                    countLine + sizeof(countLine), count)
                          .ptr;
    call.Answer(QByteArrayView(countLine, end - countLine));
    if (count > 0)
        call.StartAnswer(std::move(stream));
}

} // namespace server::commands
