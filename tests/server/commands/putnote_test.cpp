// SPDX-License-Identifier: MIT
// Note posting over real sockets: the check order, the recipient aliases,
// the move of client dates to UTC and the stored row.
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"

namespace commandstest {
namespace {

// Posts notes through a client connection and checks three things together: the answer frame, the
// stored row and the handler's error count. Every test starts with the accounts anna and bert, and
// the posting client is logged in as anna except in the cases that need a missing login. Requests
// come from PutnoteRequest, and what was stored is read back through NoteRows, CountNotes or a
// direct SELECT. Two tests also log bert in and fetch with getnotes, to show that the text
// survives the way out as well as in.
class PutnoteTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        anna = AddUser("anna");
        bert = AddUser("bert");
    }
    qint64 anna = 0;
    qint64 bert = 0;
};

TEST_F(PutnoteTest, StoresTheRow)
{
    auto client = LoggedIn("anna");
    ASSERT_EQ(client->request(PutnoteRequest("anna", "bert", B64("hello"), "", "0000-00-00 00:00:00", "L1")),
              QByteArray("putnote:3.1=ok"));
    const QList<Row> rows = NoteRows();
    ASSERT_EQ(rows.size(), 1);
    const Row &r = rows[0];
    EXPECT_EQ(r["useridfrom"].toLongLong(), anna);
    EXPECT_EQ(r["useridto"].toLongLong(), bert);
    EXPECT_EQ(r["priority"], "1");
    EXPECT_EQ(r["type"], "1");
    EXPECT_EQ(r["loaded"], "N");
    EXPECT_EQ(r["creationdate"], NowUTC());
    EXPECT_EQ(r["creationdate"], "2009-03-04 04:06:07");
    EXPECT_EQ(r["modifieddate"], "0000-00-00 00:00:00");
    EXPECT_EQ(r["loadeddate"], "0000-00-00 00:00:00");
    EXPECT_EQ(r["alarmdate"], "");
    EXPECT_EQ(r["deliverydate"], "0000-00-00 00:00:00");
    EXPECT_EQ(r["localnoteid"], "L1");
    EXPECT_EQ(r["theme"], "Yellow");
    EXPECT_EQ(r["category"], "Work");
    EXPECT_EQ(r["themeattributes"], "a=1");
    EXPECT_EQ(r["note"], QString::fromLatin1(B64("hello")));
    EXPECT_EQ(r["crc"], "000000000000042");
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
}

TEST_F(PutnoteTest, FewerFieldsStoreEmptyTexts)
{
    auto client = LoggedIn("anna");
    // Only sender and recipient are sent. Fields missing from the end count as empty and do not
    // make the request fail, and an absent date is stored as "" and not as the zero date.
    ASSERT_EQ(client->request("putnote:3.1=" + Record({"anna", "bert"})), QByteArray("putnote:3.1=ok"));
    const Row r = NoteRows().value(0);
    for (const char *column :
         {"note", "theme", "category", "crc", "themeattributes", "alarmdate", "deliverydate", "localnoteid"})
        EXPECT_EQ(r[column], "") << column;
}

// One request and its expected answer; login chooses between a client logged in as anna and one
// that has only been greeted. Accepted requests fit in as well, with the ok frame as the answer.
struct RefusalCase {
    const char *name;
    bool login;
    const char *from;
    const char *to;
    QByteArray note;
    const char *answer;
};

TEST_F(PutnoteTest, CheckOrder)
{
    AddUser("x@y"); // exists, but a recipient with "@" is never looked up
    const RefusalCase cases[] = {
        {"system text before login", false, "anna", "bert", B64("@DELIVERYREPORTOFLOCALNOTEID@1@"), "error=1314"},
        {"system text with unknown people", true, "ghost", "ghost", B64("@x"), "error=1314"},
        {"not logged in", false, "anna", "bert", B64("hi"), "error=1310"},
        {"unknown sender", true, "ghost", "bert", B64("hi"), "error=1310"},
        {"another account as sender", true, "bert", "anna", B64("hi"), "error=1310"},
        {"sender case differs", true, "Anna", "bert", B64("hi"), "error=1310"},
        {"unknown recipient", true, "anna", "ghost", B64("hi"), "error=1312"},
        {"recipient with @", true, "anna", "x@y", B64("hi"), "error=1312"},
        {"empty recipient", true, "anna", "", B64("hi"), "error=1312"},
        {"unknown sender before unknown recipient", true, "ghost", "ghost", B64("hi"), "error=1310"},
        {"empty note", true, "anna", "bert", "", "putnote:3.1=ok"},
    };
    for (const auto &c : cases) {
        auto client = c.login ? LoggedIn("anna") : connectGreeted();
        const qint64 before = CountNotes();
        EXPECT_EQ(client->request(PutnoteRequest(c.from, c.to, c.note)), QByteArray(c.answer)) << c.name;
        const bool ok = QByteArray(c.answer) == "putnote:3.1=ok";
        EXPECT_EQ(CountNotes(), before + (ok ? 1 : 0)) << c.name;
        EXPECT_EQ(HandlerOf(*client)->State().errors, ok ? 0 : 1) << c.name;
    }
}

TEST_F(PutnoteTest, NoteTextThatIsNoBase64OfUtf8IsStoredAsSent)
{
    auto client = LoggedIn("anna");
    const QByteArrayList notes{
        "aGk",   // no padding
        "a*Gk=", // a character that is no Base64
        "####",
        QByteArray("\xff\xfehi").toBase64(), // Base64 of bytes that are no UTF-8
        "caf\xE9",                           // plain Latin-1
        "\xFF\xFE\x01",
        // Plain text that names a report: no Base64 character decodes to "@".
        "@DELIVERYREPORTOFLOCALNOTEID@1@",
        B64(QString(80, QLatin1Char('x'))).insert(76, "\r\n"), // line breaks inside Base64
    };
    for (const QByteArray &note : notes)
        EXPECT_EQ(client->request(PutnoteRequest("anna", "bert", note)), QByteArray("putnote:3.1=ok"))
            << note.toHex().constData();
    // Ordering by id gives the order of sending, so the lists can be compared whole. A failed
    // SELECT yields an empty list and thus a failed comparison, not a null access.
    const QList<QByteArray> stored = [&] {
        QList<QByteArray> texts;
        const auto r = db().SQLSelect("SELECT note FROM qord1note ORDER BY id");
        for (const auto &row : r ? r->rows : QList<server::SqlRow>())
            texts.append(row[0].toUtf8());
        return texts;
    }();
    EXPECT_EQ(stored, notes);

    auto recipient = LoggedIn("bert");
    EXPECT_EQ(recipient->request("getnotes:3.1="), "notecount:3.1=" + QByteArray::number(notes.size()));
    for (const QByteArray &note : notes) {
        const QByteArrayList fields = recipient->readFrame().value_or("").split('\x04');
        // Stops the test before fields[5] could be read past the end of a short or missing frame.
        ASSERT_EQ(fields.size(), 10);
        EXPECT_EQ(fields[5], note) << "the note comes back byte for byte";
    }
}

TEST_F(PutnoteTest, SystemTextIsWhatALenientReaderReadsAsOne)
{
    auto client = LoggedIn("anna");
    struct Case {
        QByteArray note;
        bool system;
    };
    // What counts is the first decoded byte. "QA==" gives the bits 010000 00, which is 0x40 or
    // "@", while "QQ==" gives 010000 01, which is "A". A lone "Q" carries only six bits and so
    // decodes to nothing. A space before the "@" is enough to make the text an ordinary note.
    const Case cases[] = {
        {B64("@DELIVERYREPORTOFLOCALNOTEID@1@"), true},
        {"QA==", true},  // "@"
        {"QA", true},    // unpadded
        {" Q*A=", true}, // what is no Base64 is skipped
        {"QP8=", true},  // "@" and a byte that is no UTF-8
        {"Q\r\nEA", true},
        {B64(" @"), false},
        {"QQ==", false}, // "A"
        {"Q", false},    // too short for one byte
        {"", false},
    };
    for (const Case &c : cases) {
        const qint64 before = CountNotes();
        EXPECT_EQ(client->request(PutnoteRequest("anna", "bert", c.note)),
                  QByteArray(c.system ? "error=1314" : "putnote:3.1=ok"))
            << c.note.constData();
        EXPECT_EQ(CountNotes(), before + (c.system ? 0 : 1)) << c.note.constData();
    }
}

TEST_F(PutnoteTest, RecipientAliasesNameTheAdministrator)
{
    auto client = LoggedIn("anna");
    // The administrator account does not exist yet, so even a valid alias ends as an unknown
    // recipient.
    for (const char *alias : {"support", "SuPPort", "BUG", "wish", "SmsManager"})
        EXPECT_EQ(client->request(PutnoteRequest("anna", alias, B64("hi"))), QByteArray("error=1312")) << alias;

    const qint64 admin = AddUser("administrator");
    for (const char *alias : {"support", "SuPPort", "BUG", "wish", "SmsManager", "administrator"})
        EXPECT_EQ(client->request(PutnoteRequest("anna", alias, B64("hi"))), QByteArray("putnote:3.1=ok")) << alias;
    // Aliases match in any case, but the account name itself must match exactly, and an alias must
    // be the whole name: "supports" is not "support".
    EXPECT_EQ(client->request(PutnoteRequest("anna", "Administrator", B64("hi"))), QByteArray("error=1312"));
    EXPECT_EQ(client->request(PutnoteRequest("anna", "supports", B64("hi"))), QByteArray("error=1312"));
    for (const Row &r : NoteRows())
        EXPECT_EQ(r["useridto"].toLongLong(), admin);
    // Six accepted posts and none from the refused ones; without this count the loop above would
    // also pass on an empty table.
    EXPECT_EQ(CountNotes(), 6);
}

// The offset is in seconds east of UTC and is subtracted from what was sent: 12:00 at 3600 is
// stored as 11:00, and 21:00 at -18000 as 02:00 the next day.
struct ShiftCase {
    qint32 offset;
    const char *sent;
    const char *stored;
};

TEST_F(PutnoteTest, ClientDatesMoveToUTC)
{
    const ShiftCase cases[] = {
        {3600, "2009-03-04 12:00:00", "2009-03-04 11:00:00"},
        {3600, "2009-03-05 00:30:00", "2009-03-04 23:30:00"},   // back over midnight
        {3600, "2010-01-01 00:30:00", "2009-12-31 23:30:00"},   // and over the year's end
        {-18000, "2009-03-04 21:00:00", "2009-03-05 02:00:00"}, // five hours west: later
        {-18000, "2009-12-31 22:15:00", "2010-01-01 03:15:00"},
        {-18000, "2008-02-28 20:00:00", "2008-02-29 01:00:00"}, // leap day
        {3600, "0000-00-00 00:00:00", "0000-00-00 00:00:00"},   // no date is never moved
        {3600, "", ""},
        {0, "2009-03-04 12:00:00", "2009-03-04 12:00:00"},
    };
    for (const auto &c : cases) {
        // The offset belongs to the login, so each case needs its own connection.
        auto client = LoggedIn("anna", "secret", c.offset);
        ASSERT_EQ(client->request(PutnoteRequest("anna", "bert", B64("hi"), c.sent, c.sent)),
                  QByteArray("putnote:3.1=ok"));
        const Row r = NoteRows().last();
        EXPECT_EQ(r["alarmdate"], c.stored) << c.offset << " " << c.sent;
        EXPECT_EQ(r["deliverydate"], c.stored) << c.offset << " " << c.sent;
    }
}

TEST_F(PutnoteTest, QuotesInTheNoteFieldAreStoredEscaped)
{
    // A well-formed Base64 text holds no quote; a note text that holds them
    // is stored with its quotes escaped and sent back with them restored.
    auto client = LoggedIn("anna");
    EXPECT_EQ(client->request(PutnoteRequest("anna", "bert", "ab\"cd'\"")), QByteArray("putnote:3.1=ok"));
    // Each quote becomes its decimal ASCII code between percent signs, 34 for the double and 39
    // for the single one. The "%%" near the end is one escape closing and the next opening.
    EXPECT_EQ(NoteRows().value(0)["note"], "ab%34%cd%39%%34%");
    auto recipient = LoggedIn("bert");
    EXPECT_EQ(recipient->request("getnotes:3.1="), QByteArray("notecount:3.1=1"));
    EXPECT_EQ(recipient->readFrame().value_or("").split('\x04').value(5), QByteArray("ab\"cd'\""));
}

TEST_F(PutnoteTest, FailedInsertAnswers1313)
{
    auto client = LoggedIn("anna");
    setDebugLog(true);
    InjectFault("INSERT", "qord1note");
    EXPECT_EQ(client->request(PutnoteRequest("anna", "bert", B64("hi"))), QByteArray("error=1313"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
    EXPECT_EQ(CountNotes(), 0);
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("#%1 cClient:M:DoCommand_putnote_3_1b, 19, injected fault, "
                                                 "sql=INSERT INTO qord1note")
                                      .arg(HandlerOf(*client)->State().id)))
        << lines[0].toStdString();

    ClearFault("INSERT", "qord1note");
    EXPECT_EQ(client->request(PutnoteRequest("anna", "bert", B64("hi"))), QByteArray("putnote:3.1=ok"));
}

} // namespace
} // namespace commandstest
