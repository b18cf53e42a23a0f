// SPDX-License-Identifier: MIT
// Note delivery over real sockets: due notes, mode "N", the note lines, the
// loaded mark and the delivery reports.
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "shell/gapp.h"

#include <zlib.h>

namespace commandstest {
namespace {

using server::SqlValue;

// The usual fetch: mode "A" with an empty id list. The first field is a mere "x", yet the
// logged-in account's notes come back, so the answer follows the login and not this field.
const QByteArray kFull = "getnotes:3.1=" + Record({"x", "A", ""});

// Asks for the due notes except the listed ids, which are joined by dots as in "5.7". An empty
// list leaves out nothing, so ModeN("") fetches as much as kFull does.
QByteArray ModeN(const QString &ids)
{
    return "getnotes:3.1=" + Record({"x", "N", ids});
}

// In most tests anna is the sender and bert the recipient who fetches. The clock stands at
// 2009-03-04 04:06:07 UTC until a test advances it, so due times and loaded stamps can be compared
// with literal texts.
class GetnotesTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        anna = AddUser("anna");
        bert = AddUser("bert");
    }

    // Sends the request and reads the count line and as many note lines.
    QList<QByteArray> Fetch(servertest::TestClient &client, const QByteArray &request = kFull)
    {
        // Failures are recorded here without ending the calling test, which may get back fewer
        // lines than it hoped for or none. A caller that indexes into the result must therefore
        // assert its size first.
        QList<QByteArray> lines;
        const auto count = client.request(request);
        if (!count || !count->startsWith("notecount:3.1=")) {
            ADD_FAILURE() << "no count line: " << count.value_or("<none>").constData();
            return lines;
        }
        // The tag "notecount:3.1=" is 14 characters long, so "notecount:3.1=3" leaves "3".
        const int n = count->mid(14).toInt();
        for (int i = 0; i < n; ++i) {
            // Reads exactly as many lines as were promised. A surplus line would stay in the
            // stream and be taken for the answer to the next request, which is why some tests
            // finish with AnswersNothing.
            const auto line = client.readFrame();
            if (!line) {
                ADD_FAILURE() << "note line " << i << " missing";
                break;
            }
            lines.append(*line);
        }
        return lines;
    }

    // The ids (plain numbers) of a fetch's note lines.
    QList<qint64> FetchIds(servertest::TestClient &client, const QByteArray &request = kFull)
    {
        QList<qint64> ids;
        // Skips the 9 characters of "note:3.1=" and lets the number conversion drop the padding:
        // "note:3.1=000000000000005" gives 5. The order of the lines is kept, so comparing lists
        // also checks the order sent.
        for (const QByteArray &line : Fetch(client, request))
            ids.append(Fields(line).value(0).mid(9).toLongLong());
        return ids;
    }

    // Picks delivery reports out of all stored notes by their theme together with sender id 1.
    // Ordinary notes of the tests come from anna, bert or carl and are not counted.
    QList<Row> Reports()
    {
        QList<Row> reports;
        for (const Row &r : NoteRows()) {
            if (r["theme"] == "Administrator" && r["useridfrom"] == "1")
                reports.append(r);
        }
        return reports;
    }

    qint64 anna = 0;
    qint64 bert = 0;
};

// A due note is waiting, so a fetch that ran before the login check would have a line to send and
// a mark to write. Both are checked, besides the error counter of the connection.
TEST_F(GetnotesTest, BeforeLoginOnlyTheRefusal)
{
    InsertNote({.from = anna, .to = bert});
    auto client = connectGreeted();
    EXPECT_EQ(client->request(kFull), QByteArray("error=1300"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
    EXPECT_TRUE(AnswersNothing(*client, "hello=")); // nothing else followed the refusal
    EXPECT_EQ(NoteRows().value(0)["loaded"], "N");
}

TEST_F(GetnotesTest, NoDueNoteGivesTheCountZeroInBothModes)
{
    // Keeps the store from being empty, so that the zero count shows the choice by recipient and
    // not just a lack of notes.
    InsertNote({.from = anna, .to = anna}); // another account's note
    auto client = LoggedIn("bert");
    EXPECT_EQ(client->request(kFull), QByteArray("notecount:3.1=0"));
    EXPECT_EQ(client->request(ModeN("1")), QByteArray("notecount:3.1=0"));
    EXPECT_TRUE(AnswersNothing(*client, "hello="));
}

// A note is due from the very second of its delivery date, not one second before, and an empty
// delivery date counts as due at once.
TEST_F(GetnotesTest, DueBoundaryIsNowInUTC)
{
    const qint64 now = InsertNote({.from = anna, .to = bert, .deliverydate = NowUTC()});
    const qint64 later = InsertNote({.from = anna, .to = bert, .deliverydate = "2009-03-04 04:06:08"});
    const qint64 empty = InsertNote({.from = anna, .to = bert, .deliverydate = ""});
    // The literal date of the second note is meant to lie one second ahead, which holds only while
    // the test clock starts here. Should the start time change, this stops the test before it
    // gives misleading results.
    ASSERT_EQ(NowUTC(), "2009-03-04 04:06:07");
    auto client = LoggedIn("bert");
    EXPECT_EQ(FetchIds(*client), (QList<qint64>{now, empty}));
    // A note that is not due is neither sent nor marked.
    EXPECT_EQ(NoteRow(later)->value("loaded"), "N");
    env.clock.advance(1);
    // One second later the middle note joins in at its place by id, and the two already delivered
    // come again with it.
    EXPECT_EQ(FetchIds(*client), (QList<qint64>{now, later, empty}));
}

TEST_F(GetnotesTest, NowInUTCComesFromTheUTCClockNotTheStartUpOffset)
{
    // The offset taken at start-up is stale after a daylight-saving change;
    // the due test and the loaded stamp follow the UTC clock all the same.
    const qint32 saved = shell::gAppServerSecondsFromGMT;
    // Two hours off, so that either way of applying it would show: a "now" of 06:06:07 would also
    // send the second note, and one of 02:06:07 would send neither.
    shell::gAppServerSecondsFromGMT = 7200;
    const qint64 due = InsertNote({.from = anna, .to = bert, .deliverydate = "2009-03-04 04:06:07"});
    const qint64 notYet = InsertNote({.from = anna, .to = bert, .deliverydate = "2009-03-04 04:06:08"});
    auto client = LoggedIn("bert");
    EXPECT_EQ(FetchIds(*client), QList<qint64>{due});
    EXPECT_EQ(NoteRow(due)->value("loadeddate"), "2009-03-04 04:06:07");
    EXPECT_EQ(NoteRow(notYet)->value("loaded"), "N");
    // The offset is a global that outlives the test, so it is put back for the tests that run
    // after it in the same process.
    shell::gAppServerSecondsFromGMT = saved;
}

// One request's mode word and id list, and the ids expected back in the order sent.
struct ModeCase {
    const char *mode;
    const char *ids;
    QList<qint64> sent;
};

TEST_F(GetnotesTest, ModeNLeavesOutTheListedIds)
{
    // Fixed ids let the lists below be written as literals.
    for (qint64 id : {5, 6, 7})
        InsertNote({.id = id, .from = anna, .to = bert});
    // Order, repeats and a trailing dot in the list make no difference, and an id that matches no
    // note is ignored. Listing every note gives a count of zero. Only the exact word "N" makes the
    // list count: with "A", "n" or an empty mode all three notes come.
    const ModeCase cases[] = {
        {"N", "5.7", {6}},
        {"N", "7.5", {6}},
        {"N", "5.5.7", {6}},
        {"N", "5.7.", {6}},
        {"N", "00000000000005", {5, 6, 7}}, // ids compare as plain decimal texts
        {"N", "000000000000005", {5, 6, 7}},
        {"N", "6", {5, 7}},
        {"N", "", {5, 6, 7}},
        {"N", "8", {5, 6, 7}},
        {"N", "5.6.7", {}},
        {"A", "5.7", {5, 6, 7}},
        {"", "5.7", {5, 6, 7}},
        {"n", "5.7", {5, 6, 7}}, // the mode word is exact
    };
    // One connection serves all the cases. That works because a fetch does not use notes up: those
    // marked by an earlier case are sent again in the next.
    auto client = LoggedIn("bert");
    for (const auto &c : cases) {
        EXPECT_EQ(FetchIds(*client, "getnotes:3.1=" + Record({"x", c.mode, c.ids})), c.sent)
            << "mode " << c.mode << " ids " << c.ids;
    }
}

TEST_F(GetnotesTest, NoteLineFields)
{
    // Both dates lie half an hour before midnight, so the client's hour carries creation into the
    // next day and the alarm into the next year. The note text holds the stored forms of the two
    // quote characters.
    const qint64 id = InsertNote({.from = anna,
                                  .to = bert,
                                  .creationdate = "2009-03-04 23:30:00",
                                  .alarmdate = "2009-12-31 23:30:00",
                                  .category = "Work",
                                  .theme = "Yellow",
                                  .themeattributes = "a=1",
                                  .note = "ab%34%cd%39%ef",
                                  .priority = 3});
    auto client = LoggedIn("bert", "secret", 3600);
    const QList<QByteArray> lines = Fetch(*client);
    ASSERT_EQ(lines.size(), 1);
    const QStringList f = Fields(lines[0]);
    ASSERT_EQ(f.size(), 10);
    // The id is padded with zeros to 15 digits: 5 goes out as "000000000000005".
    EXPECT_EQ(f[0], "note:3.1=" + QStringLiteral("%1").arg(id, 15, 10, QLatin1Char('0')));
    EXPECT_EQ(f[0].size(), 9 + 15);
    EXPECT_EQ(f[1], "anna");
    EXPECT_EQ(f[2], "bert");
    EXPECT_EQ(f[3], "2009-03-05 00:30:00");
    EXPECT_EQ(f[4], "3");
    // In the store a quote stands as its decimal character code between percent signs: %34%
    // becomes the double quote and %39% the apostrophe.
    EXPECT_EQ(f[5], "ab\"cd'ef");
    EXPECT_EQ(f[6], "Yellow"); // theme before category
    EXPECT_EQ(f[7], "Work");
    EXPECT_EQ(f[8], "a=1");
    EXPECT_EQ(f[9], "2010-01-01 00:30:00");
}

TEST_F(GetnotesTest, NoteLineFieldsGoOutAsStored)
{
    // Values that the program would not store itself, as another writer may
    // have left them: each text goes out byte for byte, numbers as texts.
    const qint64 id = InsertNote({.from = anna, .to = bert});
    // Written by a direct statement, so the values reach the columns without passing through the
    // program's own way of storing a note.
    ASSERT_TRUE(db().SQLExecute("UPDATE qord1note SET priority = ?, note = ?, theme = ?, category = ?, "
                                "themeattributes = ? WHERE id = ?",
                                {2.5, QByteArray("caf\xE9 %34%\xC3\xA9%39%"), QByteArray("\xEF\xBB\xBFYellow"),
                                 QByteArray("W\xC3\xB6rk \xF0\x9F\x93\x8C"), SqlValue(nullptr), id}));
    ASSERT_TRUE(db().Commit());
    auto client = LoggedIn("bert");
    const QList<QByteArray> lines = Fetch(*client);
    ASSERT_EQ(lines.size(), 1);
    // Splits the raw bytes instead of using Fields, whose QString result could not hold the lone
    // E9 byte unchanged: it is not valid UTF-8, and the test is about exact bytes.
    const QList<QByteArray> f = lines[0].split('\x04');
    ASSERT_EQ(f.size(), 10);
    EXPECT_EQ(f[4], "2.50000");
    EXPECT_EQ(f[5], "caf\xE9 \"\xC3\xA9'"); // not UTF-8: as it is, quotes restored
    EXPECT_EQ(f[6], "\xEF\xBB\xBFYellow");  // a leading byte order mark stays
    EXPECT_EQ(f[7], "W\xC3\xB6rk \xF0\x9F\x93\x8C");
    // A NULL becomes an empty field but keeps its place, so the line still has ten fields.
    EXPECT_EQ(f[8], "");
}

// Every field of a line from each kind of stored value, several rows to a
// page: a number in decimal, a real with five decimals, NULL and the empty
// text as nothing (as no date for a date), a text byte for byte. The text
// columns store a number as its text; the priority keeps it a number.
TEST_F(GetnotesTest, EachFieldGoesOutByTheKindOfItsValue)
{
    // One row of the test: `value` goes into the priority and all four text columns, `date` into
    // both date columns, and the last two members are what the client should then receive.
    struct KindCase {
        SqlValue value;
        SqlValue date;
        QByteArray priority; // as sent
        QByteArray text;     // as sent from a text column
    };
    // The real number shows the difference between the columns: 2.5 kept as a number in the
    // priority is sent as "2.50000", while a text column already holds the text "2.5" and sends
    // just that.
    const KindCase cases[] = {
        {SqlValue(nullptr), SqlValue(nullptr), "", ""},
        {SqlValue(qint64(-42)), SqlValue(qint64(2009)), "-42", "-42"},
        {SqlValue(2.5), SqlValue(2.5), "2.50000", "2.5"},
        {QByteArray(""), QByteArray(""), "", ""},
        {QByteArray("W\xC3\xB6rk \xE9"), QByteArray("2009-03-04 23:30:00"), "W\xC3\xB6rk \xE9", "W\xC3\xB6rk \xE9"},
        {QByteArray(300, 'x'), QByteArray("2009-12-31 23:30:00"), QByteArray(300, 'x'), QByteArray(300, 'x')},
    };
    constexpr qint32 kOffset = 3600;
    QList<qint64> ids;
    for (const KindCase &c : cases) {
        const qint64 id = InsertNote({.from = anna, .to = bert});
        ASSERT_TRUE(db().SQLExecute("UPDATE qord1note SET priority = ?, note = ?, theme = ?, category = ?, "
                                    "themeattributes = ?, creationdate = ?, alarmdate = ? WHERE id = ?",
                                    {c.value, c.value, c.value, c.value, c.value, c.date, c.date, id}));
        ids.append(id);
    }
    // The rows are committed together and fetched once, so values of different kinds follow each
    // other in one answer, and anything left over from one row would show in the next.
    ASSERT_TRUE(db().Commit());
    auto client = LoggedIn("bert", "secret", kOffset);
    const QList<QByteArray> lines = Fetch(*client);
    // Must hold before the loop, which uses the index of a line to look up its case and its id.
    ASSERT_EQ(lines.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const KindCase &c = cases[i];
        const QList<QByteArray> f = lines[i].split('\x04');
        ASSERT_EQ(f.size(), 10) << i;
        EXPECT_EQ(f[0].mid(9).toLongLong(), ids[i]);
        // The expected date comes from the server's own conversion, since the stored values
        // include NULL, numbers and empty text. What this checks is that the line agrees with that
        // function; the conversion itself is checked against literal dates in
        // DatesMoveIntoTheClientsTime.
        const QByteArray date =
            server::commands::StoredDateToClient(QByteArrayView(server::gSql::RecordValueText(c.date)), kOffset);
        EXPECT_EQ(f[3], date) << i;
        EXPECT_EQ(f[9], date) << i;
        EXPECT_EQ(f[4], c.priority) << i;
        // Note, theme, category and theme attributes, in the order of the line.
        for (int field : {5, 6, 7, 8})
            EXPECT_EQ(f[field], c.text) << i << " field " << field;
    }
}

// The offset is in seconds, added to the stored UTC date to give the date sent.
struct ClientTimeCase {
    qint32 offset;
    const char *stored;
    const char *sent;
};

TEST_F(GetnotesTest, DatesMoveIntoTheClientsTime)
{
    // The sums cross a day or a year in both directions: 01:00 on 1 January less two hours is
    // 23:00 on 31 December, and 20:00 plus 19800 seconds, five and a half hours, is 01:30 on the
    // next day. Offset 0 must leave the text as it is.
    const ClientTimeCase cases[] = {
        {3600, "2009-03-04 23:30:00", "2009-03-05 00:30:00"},  {-7200, "2009-03-04 23:30:00", "2009-03-04 21:30:00"},
        {-7200, "2010-01-01 01:00:00", "2009-12-31 23:00:00"}, {19800, "2009-12-31 20:00:00", "2010-01-01 01:30:00"},
        {0, "2009-03-04 23:30:00", "2009-03-04 23:30:00"},
    };
    for (const auto &c : cases) {
        const qint64 id = InsertNote({.from = anna, .to = bert, .creationdate = c.stored, .alarmdate = c.stored});
        // A new login for each case, because the client states its offset when it logs in.
        auto client = LoggedIn("bert", "secret", c.offset);
        const QList<QByteArray> lines = Fetch(*client, ModeN(""));
        ASSERT_FALSE(lines.isEmpty());
        // The notes of earlier cases are still stored and come again. Lines go by id, so the
        // newest note is the last one.
        const QStringList f = Fields(lines.last());
        EXPECT_EQ(f[0].mid(9).toLongLong(), id);
        EXPECT_EQ(f[3], c.sent) << c.offset;
        EXPECT_EQ(f[9], c.sent) << c.offset;
    }
}

TEST_F(GetnotesTest, NoAlarmIsSentAsNoDate)
{
    InsertNote({.from = anna, .to = bert, .alarmdate = ""});
    InsertNote({.from = anna, .to = bert, .alarmdate = "0000-00-00 00:00:00"});
    // With an offset other than zero, a "no date" value that was wrongly shifted like a real date
    // would show.
    auto client = LoggedIn("bert", "secret", 3600);
    for (const QByteArray &line : Fetch(*client))
        EXPECT_EQ(Fields(line).value(9), "0000-00-00 00:00:00");
}

TEST_F(GetnotesTest, NotesOfOtherAccountsNeverGoOutAndOrderIsById)
{
    const qint64 first = InsertNote(
        {.from = anna, .to = bert, .creationdate = "2009-03-03 00:00:00", .deliverydate = "2009-03-03 00:00:00"});
    InsertNote({.from = bert, .to = anna});
    // Its dates are years older than those of the first note although its id is higher, so an
    // order by either date would turn the two around.
    const qint64 third = InsertNote(
        {.from = anna, .to = bert, .creationdate = "2001-01-01 00:00:00", .deliverydate = "2001-01-01 00:00:00"});
    auto client = LoggedIn("bert");
    EXPECT_EQ(FetchIds(*client), (QList<qint64>{first, third}));
}

TEST_F(GetnotesTest, DeliveredNotesAreSentAgainAndMarkedEachTime)
{
    const qint64 id = InsertNote({.from = anna, .to = bert});
    // The last argument is the client's wish for confirmations; "N" keeps delivery reports out of
    // this test.
    auto client = LoggedIn("bert", "secret", 0, "N");
    EXPECT_EQ(FetchIds(*client), QList<qint64>{id});
    EXPECT_EQ(NoteRow(id)->value("loaded"), "Y");
    EXPECT_EQ(NoteRow(id)->value("loadeddate"), "2009-03-04 04:06:07");
    env.clock.advance(60);
    EXPECT_EQ(FetchIds(*client), QList<qint64>{id});
    // The second delivery writes the stamp anew, so it tells the latest fetch and not the first.
    EXPECT_EQ(NoteRow(id)->value("loadeddate"), "2009-03-04 04:07:07");
    // Listing the id in mode "N" is how a client avoids getting a note it already has.
    EXPECT_EQ(FetchIds(*client, ModeN(QString::number(id))), QList<qint64>{});
}

TEST_F(GetnotesTest, DeletedSendersNameIsEmpty)
{
    InsertNote({.from = anna, .to = bert});
    // Removes only the account's row, so the note stays behind with a sender id that no longer
    // leads to a name.
    ASSERT_TRUE(db().SQLExecute("DELETE FROM qord1user WHERE id = ?", {anna}));
    ASSERT_TRUE(db().Commit());
    auto client = LoggedIn("bert");
    const QList<QByteArray> lines = Fetch(*client);
    ASSERT_EQ(lines.size(), 1);
    const QStringList f = Fields(lines[0]);
    ASSERT_EQ(f.size(), 10);
    EXPECT_EQ(f[1], "");
    EXPECT_EQ(f[2], "bert");
}

TEST_F(GetnotesTest, DeliveryReportIsPostedExactlyOnce)
{
    {
        auto sender = LoggedIn("anna");
        ASSERT_EQ(sender->request(PutnoteRequest("anna", "bert", B64("hi"), "", "", "L1")),
                  QByteArray("putnote:3.1=ok"));
    }
    // The posted note is the only one in the store at this point, so the first row is the one to
    // follow.
    const qint64 note = NoteRows().value(0)["id"].toLongLong();
    auto client = LoggedIn("bert", "secret", 0, "Y");
    EXPECT_EQ(FetchIds(*client), QList<qint64>{note});
    // The single dot replaces the sender's local id once the report is posted. Later fetches find
    // no id to report on, and that is what keeps the report from being posted twice.
    EXPECT_EQ(NoteRow(note)->value("localnoteid"), ".");
    EXPECT_EQ(NoteRow(note)->value("loaded"), "Y");

    QList<Row> reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    const Row &r = reports[0];
    const QByteArray text = "@DELIVERYREPORTOFLOCALNOTEID@L1@";
    EXPECT_GT(r["id"].toLongLong(), note);
    EXPECT_EQ(r["useridfrom"], "1");
    EXPECT_EQ(r["useridto"].toLongLong(), anna);
    EXPECT_EQ(r["priority"], "1");
    EXPECT_EQ(r["type"], "1");
    EXPECT_EQ(r["loaded"], "N");
    EXPECT_EQ(r["creationdate"], NowUTC());
    EXPECT_EQ(r["deliverydate"], NowUTC());
    EXPECT_EQ(r["modifieddate"], "0000-00-00 00:00:00");
    EXPECT_EQ(r["loadeddate"], "0000-00-00 00:00:00");
    EXPECT_EQ(r["alarmdate"], "0000-00-00 00:00:00");
    EXPECT_EQ(r["localnoteid"], "");
    EXPECT_EQ(r["themeattributes"], "");
    EXPECT_EQ(r["theme"], "Administrator");
    EXPECT_EQ(r["category"], "VornelServer");
    EXPECT_EQ(r["note"], QString::fromLatin1(text.toBase64()));
    // The checksum covers the Base64 text as stored, not the decoded report, and is kept as a
    // signed 32-bit number.
    const auto crc = static_cast<qint32>(
        ::crc32(0, reinterpret_cast<const Bytef *>(text.toBase64().constData()), uInt(text.toBase64().size())));
    EXPECT_EQ(r["crc"].toLongLong(), crc);
    // The number is padded to 15 characters, and a negative one has a character more for its sign.
    EXPECT_EQ(r["crc"].size(), crc < 0 ? 16 : 15);

    // Later fetches send the note again but ask for no further report.
    EXPECT_EQ(FetchIds(*client), QList<qint64>{note});
    EXPECT_EQ(Reports().size(), 1);

    // The sender gets the report from the default account and it asks for none.
    auto sender = LoggedIn("anna", "secret", 0, "Y");
    // The report is itself a note with a sender, fetched here by a client that wants
    // confirmations. Its empty local id stops it from asking for a report of its own, or reports
    // would go back and forth without end.
    const QList<QByteArray> lines = Fetch(*sender);
    ASSERT_EQ(lines.size(), 1);
    const QStringList f = Fields(lines[0]);
    EXPECT_EQ(f[1], "admin");
    EXPECT_EQ(f[2], "anna");
    EXPECT_EQ(QByteArray::fromBase64(f[5].toLatin1()), text);
    EXPECT_EQ(f[6], "Administrator");
    EXPECT_EQ(f[7], "VornelServer");
    EXPECT_EQ(Reports().size(), 1);
}

// A note's local id, the client's confirmation setting, and whether fetching the note should post
// a report.
struct ReportCase {
    const char *localnoteid;
    const char *confirm;
    bool reported;
};

TEST_F(GetnotesTest, ReportNeedsALocalIdAndConfirmations)
{
    // A report needs both a real local id, neither empty nor the dot of a note already reported,
    // and the exact setting "Y"; a small "y" does not count.
    const ReportCase cases[] = {
        {"L1", "Y", true},  {"L1", "N", false}, {"L1", "", false},
        {"L1", "y", false}, {"", "Y", false},   {".", "Y", false},
    };
    for (const auto &c : cases) {
        // Reports of earlier cases stay in the store, so each case looks at the increase.
        const int before = Reports().size();
        const qint64 id = InsertNote({.from = anna, .to = bert, .localnoteid = c.localnoteid});
        auto client = LoggedIn("bert", "secret", 0, c.confirm);
        Fetch(*client, ModeN(""));
        EXPECT_EQ(Reports().size(), before + (c.reported ? 1 : 0)) << c.localnoteid << "/" << c.confirm;
        EXPECT_EQ(NoteRow(id)->value("localnoteid"), c.reported ? "." : c.localnoteid);
        EXPECT_EQ(NoteRow(id)->value("loaded"), "Y");
        // The note has to go before the next case. One left with "L1" after a login without
        // confirmations would be reported at the next login with "Y", and the case with an empty
        // local id would then see a report it does not expect.
        ASSERT_TRUE(db().SQLExecute("DELETE FROM qord1note WHERE id = ?", {id}));
        ASSERT_TRUE(db().Commit());
    }
}

TEST_F(GetnotesTest, NoteFetchedWithoutConfirmationsStillAsksLater)
{
    const qint64 id = InsertNote({.from = anna, .to = bert, .localnoteid = "L7"});
    {
        // This fetch marks the note as loaded but leaves "L7" in place. It is the local id, not
        // the loaded mark, that decides whether a report is still owed.
        auto client = LoggedIn("bert", "secret", 0, "N");
        Fetch(*client);
    }
    EXPECT_EQ(Reports().size(), 0);
    auto client = LoggedIn("bert", "secret", 0, "Y");
    Fetch(*client);
    EXPECT_EQ(Reports().size(), 1);
    EXPECT_EQ(NoteRow(id)->value("localnoteid"), ".");
}

TEST_F(GetnotesTest, FailedReportLeavesTheNoteAskingAgain)
{
    const qint64 id = InsertNote({.from = anna, .to = bert, .localnoteid = "L1"});
    setDebugLog(true);
    // Set only after the note is in, because the test's own insert goes to the same table and
    // would be refused as well.
    InjectFault("INSERT", "qord1note");
    auto client = LoggedIn("bert", "secret", 0, "Y");
    EXPECT_EQ(FetchIds(*client), QList<qint64>{id}); // the line goes out all the same
    const Row r = *NoteRow(id);
    EXPECT_EQ(r["loaded"], "N"); // mark and report are rolled back together
    EXPECT_EQ(r["localnoteid"], "L1");
    EXPECT_EQ(Reports().size(), 0);
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(">   gNote.Note2UserDeliveryReport, 19, injected fault, sql=INSERT INTO qord1note"))
        << lines[0].toStdString();

    // No separate retry is needed: the rollback left the note as it was before, so an ordinary
    // fetch marks it and posts the report. The fetch after that finds the dot and posts nothing.
    ClearFault("INSERT", "qord1note");
    EXPECT_EQ(FetchIds(*client), QList<qint64>{id});
    EXPECT_EQ(Reports().size(), 1);
    EXPECT_EQ(NoteRow(id)->value("localnoteid"), ".");
    EXPECT_EQ(FetchIds(*client), QList<qint64>{id});
    EXPECT_EQ(Reports().size(), 1);
}

TEST_F(GetnotesTest, FailedReportUndoesOnlyItsOwnNotesMark)
{
    const qint64 carl = AddUser("carl");
    const qint64 first = InsertNote({.from = anna, .to = bert, .localnoteid = "La"});
    // The note whose report fails lies between two that succeed, so the test shows both that
    // earlier marks are kept and that later notes are still handled.
    const qint64 second = InsertNote({.from = carl, .to = bert, .localnoteid = "Lc"});
    const qint64 third = InsertNote({.from = anna, .to = bert});
    // Only the report to carl is refused.
    ASSERT_TRUE(db().SQLExecute(QStringLiteral("CREATE TRIGGER refuse_carl BEFORE INSERT ON qord1note "
                                               "WHEN NEW.useridto = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                    .arg(carl)));
    ASSERT_TRUE(db().Commit());
    auto client = LoggedIn("bert", "secret", 0, "Y");
    // A failed report does not hold back the lines: all three notes go out.
    EXPECT_EQ(FetchIds(*client), (QList<qint64>{first, second, third}));

    EXPECT_EQ(NoteRow(first)->value("loaded"), "Y");
    EXPECT_EQ(NoteRow(first)->value("localnoteid"), ".");
    EXPECT_EQ(NoteRow(second)->value("loaded"), "N") << "the refused report's mark stayed";
    EXPECT_EQ(NoteRow(second)->value("localnoteid"), "Lc");
    EXPECT_EQ(NoteRow(third)->value("loaded"), "Y");
    ASSERT_EQ(Reports().size(), 1);
    EXPECT_EQ(Reports()[0]["useridto"].toLongLong(), anna);

    // Once the store takes it, the missing report follows, and only that one.
    ASSERT_TRUE(db().SQLExecute("DROP TRIGGER refuse_carl"));
    ASSERT_TRUE(db().Commit());
    EXPECT_EQ(FetchIds(*client), (QList<qint64>{first, second, third}));
    EXPECT_EQ(NoteRow(second)->value("localnoteid"), ".");
    const QList<Row> reports = Reports();
    // The first note already carries its dot and is not reported again, so the only addition is
    // the report to carl.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0]["useridto"].toLongLong(), anna);
    EXPECT_EQ(reports[1]["useridto"].toLongLong(), carl);
}

TEST_F(GetnotesTest, MarksOfAFetchAreCommittedAndLeaveTheStoreSyncedFull)
{
    const qint64 a = InsertNote({.from = anna, .to = bert, .localnoteid = "La"});
    const qint64 b = InsertNote({.from = anna, .to = bert});
    auto client = LoggedIn("bert", "secret", 0, "Y");
    EXPECT_EQ(FetchIds(*client), (QList<qint64>{a, b}));
    // A transaction left open by the fetch would take in whatever this connection changes next,
    // and a later rollback would undo the marks with it.
    EXPECT_FALSE(db().InTransaction()) << "the marks were left pending";
    auto sync = db().SQLSelect("PRAGMA synchronous");
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->rows[0][0].toInteger(), 2); // FULL, for the answered changes that follow
    EXPECT_EQ(NoteRow(a)->value("loaded"), "Y");
    EXPECT_EQ(NoteRow(a)->value("loadeddate"), NowUTC());
    EXPECT_EQ(NoteRow(b)->value("loadeddate"), NowUTC());
    EXPECT_EQ(Reports().size(), 1);
    EXPECT_EQ(Reports()[0]["creationdate"], NowUTC());
}

// The mark comes before the report, and when it fails no report may be posted: the sender would be
// told of a delivery that the store does not show.
TEST_F(GetnotesTest, FailedMarkPostsNoReport)
{
    const qint64 id = InsertNote({.from = anna, .to = bert, .localnoteid = "L1"});
    setDebugLog(true);
    InjectFault("UPDATE", "qord1note");
    auto client = LoggedIn("bert", "secret", 0, "Y");
    EXPECT_EQ(FetchIds(*client), QList<qint64>{id});
    EXPECT_EQ(NoteRow(id)->value("loaded"), "N");
    EXPECT_EQ(Reports().size(), 0);
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(">   SQLUpdate_NoteLoaded, 19, injected fault, sql=UPDATE qord1note SET"))
        << lines[0].toStdString();
    // A failure of the store is logged but does not count as an error of the client.
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
}

TEST_F(GetnotesTest, LongLocalIdGivesAWrappedReportText)
{
    const QString local(40, QLatin1Char('z'));
    InsertNote({.from = anna, .to = bert, .localnoteid = local});
    auto client = LoggedIn("bert");
    Fetch(*client);
    const QList<Row> reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    // The report text is 29 + 40 + 1 = 70 bytes, which makes 96 characters of Base64. That is over
    // the line length of 76, so 20 characters go to a second line; the report for "L1" has only 44
    // and stays on one.
    const QByteArray flat = ("@DELIVERYREPORTOFLOCALNOTEID@" + local + "@").toUtf8().toBase64();
    ASSERT_GT(flat.size(), 76);
    const QByteArray wrapped = flat.left(76) + "\r\n" + flat.mid(76);
    EXPECT_EQ(reports[0]["note"].toLatin1(), wrapped);
    // The checksum is taken over the wrapped text, line break included.
    const auto crc =
        static_cast<qint32>(::crc32(0, reinterpret_cast<const Bytef *>(wrapped.constData()), uInt(wrapped.size())));
    EXPECT_EQ(reports[0]["crc"].toLongLong(), crc);
}

// The marks of many notes at once, in chunks: exactly the listed notes of
// the recipient that do not carry this mark yet are written, whatever lies
// between them.
TEST_F(GetnotesTest, ManyMarksWriteTheListedNotesOfTheRecipientAlone)
{
    // The first four members describe a note and whether it is on the list; `written` says whether
    // the update should touch its row.
    struct Kind {
        qint64 to;
        bool listed;
        QString loaded;
        QString loadeddate;
        bool written;
    };
    const QString now = NowUTC();
    const QString noDate = QStringLiteral("0000-00-00 00:00:00");
    // A note carries this mark already only if it is both loaded and stamped with this very time.
    // An older stamp, or the right stamp on a note not marked as loaded, is still written.
    const Kind kinds[] = {
        {bert, true, "N", noDate, true},
        {bert, false, "N", noDate, false}, // between listed ones: not sent
        {anna, true, "N", noDate, false},  // another recipient's
        {bert, true, "Y", "2001-01-01 00:00:00", true},
        {bert, true, "Y", now, false}, // carries this mark already
        {bert, true, "N", now, true},
    };
    // Ties a stored note to its kind. The pointer goes into the array above, which lives until the
    // end of the test.
    struct Made {
        qint64 id;
        const Kind *kind;
    };
    QList<Made> made;
    QList<qint64> listed;
    // Enough rounds for several chunks; the list in no particular order.
    for (int round = 0; round < 8; ++round) {
        for (const Kind &k : kinds) {
            const qint64 id = InsertNote({.from = anna, .to = k.to, .loaded = k.loaded, .loadeddate = k.loadeddate});
            made.append({id, &k});
            // Even rounds put the id at the front and odd rounds at the end, so the list is not
            // sorted.
            if (k.listed)
                listed.insert(round % 2 ? listed.size() : 0, id);
        }
    }
    // Five listed notes in each of eight rounds make 40, which must fill more than two chunks. If
    // the chunk size is raised past that, this fails and the number of rounds has to grow with it.
    ASSERT_GT(listed.size(), 2 * server::store::kMarkChunk);
    // The column values cannot show that a row was rewritten with the same content, so the
    // connection's count of changed rows is compared too: three kinds written in eight rounds make
    // 24.
    const qint64 changesBefore = db().TotalChanges();
    EXPECT_TRUE(server::gSql::SQLUpdate_NotesLoaded(db(), qint32(bert), listed, now));
    EXPECT_FALSE(db().InTransaction());
    qint64 written = 0;
    for (const Made &m : made) {
        const std::optional<Row> row = NoteRow(m.id);
        ASSERT_TRUE(row);
        // This differs from `written`: a listed note of bert that had the mark beforehand ends up
        // marked without having been written.
        const bool marked = m.kind->listed && m.kind->to == bert;
        EXPECT_EQ(row->value("loaded"), marked ? QStringLiteral("Y") : m.kind->loaded) << m.id;
        EXPECT_EQ(row->value("loadeddate"), marked ? now : m.kind->loadeddate) << m.id;
        written += m.kind->written ? 1 : 0;
    }
    EXPECT_EQ(db().TotalChanges() - changesBefore, written);
}

TEST_F(GetnotesTest, NoteLoadedUpdateByAccountId)
{
    const qint64 a = InsertNote({.from = anna, .to = bert, .localnoteid = "La"});
    const qint64 b = InsertNote({.from = anna, .to = bert, .localnoteid = "Lb"});
    const qint64 c = InsertNote({.from = anna, .to = bert, .localnoteid = "Lc"});

    // With account 0 and no local id only the mark is written, and the note keeps its local id.
    EXPECT_TRUE(server::gSql::SQLUpdate_NoteLoaded(db(), a, 0, QByteArray()));
    EXPECT_EQ(NoteRow(a)->value("loaded"), "Y");
    EXPECT_EQ(NoteRow(a)->value("localnoteid"), "La");
    EXPECT_EQ(Reports().size(), 0);

    // A local id without a positive account id still turns into the dot, but there is nobody to
    // report to and no report is posted.
    EXPECT_TRUE(server::gSql::SQLUpdate_NoteLoaded(db(), b, -4, "Lb"));
    EXPECT_EQ(NoteRow(b)->value("localnoteid"), ".");
    EXPECT_EQ(Reports().size(), 0);

    // With both a local id and a real account, the dot is set and the report goes to that account.
    EXPECT_TRUE(server::gSql::SQLUpdate_NoteLoaded(db(), c, qint32(anna), "Lc"));
    EXPECT_EQ(NoteRow(c)->value("localnoteid"), ".");
    ASSERT_EQ(Reports().size(), 1);
    EXPECT_EQ(Reports()[0]["useridto"].toLongLong(), anna);
}

} // namespace
} // namespace commandstest
