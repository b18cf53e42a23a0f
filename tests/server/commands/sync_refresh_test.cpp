// SPDX-License-Identifier: MIT
// Synchronisation and refresh over real sockets.
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"

namespace commandstest {
namespace {

// Two accounts, anna and bert, exist before each test; notes are then put straight into the store
// or posted by command.
class SyncRefreshTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        anna = AddUser("anna");
        bert = AddUser("bert");
    }

    // The count line and the data lines of a synchronisation.
    QList<QByteArray> Sync(servertest::TestClient &client, const QString &username)
    {
        QList<QByteArray> lines;
        // The name is the first field. The second is there to show that further fields do not
        // disturb the answer.
        const auto count = client.request("synchronize:3.1=" + Record({username, "ignored"}));
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // list, so the failure is added by hand.
        if (!count) {
            ADD_FAILURE() << "no answer";
            return lines;
        }
        lines.append(*count);
        // A refusal such as "error=1300" comes back as the only line; no data lines are waited for
        // after it.
        if (!count->startsWith("syncnotecount:3.1="))
            return lines;
        // "syncnotecount:3.1=" has 18 characters, so mid(18) is the count. A frame that does not
        // come is entered as "<missing>", which keeps the list at count + 1 lines and makes the
        // comparison of that line fail.
        for (int i = 0, n = count->mid(18).toInt(); i < n; ++i)
            lines.append(client.readFrame().value_or("<missing>"));
        return lines;
    }

    qint64 anna = 0;
    qint64 bert = 0;
};

TEST_F(SyncRefreshTest, SyncListsTheNotesTheAccountHasSent)
{
    const qint64 first = InsertNote({.from = anna,
                                     .to = bert,
                                     .loadeddate = "2009-03-02 08:00:00",
                                     .deliverydate = "2009-03-02 07:00:00",
                                     .localnoteid = "."});
    // Sent to anna, not by her, so it must not be listed. The next one, from anna to herself, must
    // be.
    InsertNote({.from = bert, .to = anna, .localnoteid = "B1"});
    const qint64 second = InsertNote({.from = anna, .to = anna, .deliverydate = "", .localnoteid = "A2"});

    auto client = LoggedIn("anna", "secret", 3600); // no dates move
    const QList<QByteArray> lines = Sync(*client, "anna");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "syncnotecount:3.1=2");
    // The id is "0" and twelve digits. The literals are split after each "\x04" because the escape
    // would otherwise take the digits of the date with it.
    EXPECT_EQ(lines[1], "syncnote:3.1=0" + QStringLiteral("%1").arg(first, 12, 10, QLatin1Char('0')).toLatin1() +
                            "\x04"
                            "2009-03-02 08:00:00\x04"
                            "2009-03-02 07:00:00\x04.");
    // An empty delivery date stays empty in this answer, whereas refreshnote sends the no-date
    // text for it.
    EXPECT_EQ(Fields(lines[2]),
              (QStringList{"syncnote:3.1=0" + QStringLiteral("%1").arg(second, 12, 10, QLatin1Char('0')),
                           "0000-00-00 00:00:00", "", "A2"}));
    // "syncnote:3.1=" has 13 characters and the id has 13.
    EXPECT_EQ(Fields(lines[1]).value(0).size(), 13 + 13);
}

TEST_F(SyncRefreshTest, SyncOfAnotherNameOrNoNameCountsZero)
{
    InsertNote({.from = anna, .to = bert});
    InsertNote({.from = bert, .to = anna});
    auto client = LoggedIn("anna");
    // An existing account that is not the one logged in, an unknown name, no name, and the own
    // name in other case: each is answered with a count of zero, not with an error.
    for (const char *name : {"bert", "nobody", "", "Anna"})
        EXPECT_EQ(Sync(*client, name), QList<QByteArray>{"syncnotecount:3.1=0"}) << name;
    EXPECT_TRUE(AnswersNothing(*client, "hello=")); // no data line followed
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
}

TEST_F(SyncRefreshTest, BeforeLoginBothAreRefused)
{
    const qint64 id = InsertNote({.from = anna, .to = bert});
    auto client = connectGreeted();
    EXPECT_EQ(client->request("synchronize:3.1=anna"), QByteArray("error=1300"));
    EXPECT_EQ(client->request("refreshnote:3.1=" + QByteArray::number(id)), QByteArray("error=1300"));
    // Each refusal counts as one error of the connection.
    EXPECT_EQ(HandlerOf(*client)->State().errors, 2);
    EXPECT_EQ(NoteRow(id)->value("loaded"), "N");
}

TEST_F(SyncRefreshTest, RefreshSendsTheNoteAndMarksItLoaded)
{
    const qint64 id = InsertNote({.from = anna,
                                  .to = bert,
                                  .modifieddate = "2009-03-03 03:03:03",
                                  .alarmdate = "2009-12-31 23:30:00",
                                  .deliverydate = "2030-01-01 00:00:00", // not due yet: refreshed all the same
                                  .localnoteid = "L5",
                                  .note = "x%34%y%39%z",
                                  .type = 4});
    // The client is an hour off UTC, yet the dates must come as stored. A moved alarm would show
    // at once: 2009-12-31 23:30:00 would become 2010-01-01 00:30:00.
    auto client = LoggedIn("bert", "secret", 3600, "Y");
    const auto line = client->request("refreshnote:3.1=" + QByteArray::number(id));
    ASSERT_TRUE(line);
    // The order of the fields is id, type, modified date, text, delivery date, local id, alarm
    // date. In the text %34% and %39% have become the quote characters with those codes.
    EXPECT_EQ(Fields(*line),
              (QStringList{"refreshnote:3.1=0" + QStringLiteral("%1").arg(id, 12, 10, QLatin1Char('0')), "4",
                           "2009-03-03 03:03:03", "x\"y'z", "2030-01-01 00:00:00", "L5", "2009-12-31 23:30:00"}));
    // Read after the answer has arrived. Unlike getnotes, which replaces the local id by "." when
    // it reports a delivery, refreshing changes only the loaded mark and its date among the values
    // checked here.
    const Row r = *NoteRow(id);
    EXPECT_EQ(r["loaded"], "Y");
    EXPECT_EQ(r["loadeddate"], NowUTC());
    EXPECT_EQ(r["localnoteid"], "L5"); // no delivery report from a refresh
    EXPECT_EQ(CountNotes(), 1);
    EXPECT_TRUE(AnswersNothing(*client, "hello=")); // one line, no count line
}

TEST_F(SyncRefreshTest, RefreshSendsNoDatesAsNoDate)
{
    // An empty delivery date is what a post without one stores.
    const qint64 id = InsertNote(
        {.from = anna, .to = bert, .modifieddate = "", .alarmdate = "0000-00-00 00:00:00", .deliverydate = ""});
    auto client = LoggedIn("bert");
    const QStringList f = Fields(client->request("refreshnote:3.1=" + QByteArray::number(id)).value_or(""));
    ASSERT_EQ(f.size(), 7);
    EXPECT_EQ(f[2], "0000-00-00 00:00:00");
    EXPECT_EQ(f[4], "0000-00-00 00:00:00");
    EXPECT_EQ(f[6], "0000-00-00 00:00:00");
}

TEST_F(SyncRefreshTest, RefreshSendsADeliveryDateAsStored)
{
    // Only the empty text becomes the no-date text; the delivery date is not
    // read as a date.
    for (const char *stored : {"0000-00-00 00:00:00", "2009-13-45 99:99:99", "soon"}) {
        // Each text gets a note and a login of its own, so no pass depends on the one before.
        const qint64 id = InsertNote({.from = anna, .to = bert, .deliverydate = stored});
        auto client = LoggedIn("bert");
        const QStringList f = Fields(client->request("refreshnote:3.1=" + QByteArray::number(id)).value_or(""));
        ASSERT_EQ(f.size(), 7) << stored;
        EXPECT_EQ(f[4], stored);
    }
}

TEST_F(SyncRefreshTest, RefreshMarkWhoseCommitFailsIsLoggedWithTheCommit)
{
    const qint64 id = InsertNote({.from = anna, .to = bert});
    // Makes the COMMIT fail after the UPDATE itself has gone through, the case in which an error
    // shows up only at the end of the transaction.
    injectCommitFault("UPDATE", "qord1note");
    setDebugLog(true);
    auto client = LoggedIn("bert");
    // The client still gets its line, but the mark is not kept: the note stays "N".
    EXPECT_TRUE(client->request("refreshnote:3.1=" + QByteArray::number(id)).has_value());
    EXPECT_EQ(NoteRow(id)->value("loaded"), "N");
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    // The line names the statement's tag but carries the error of the COMMIT; 19 is SQLite's
    // constraint error. Only the end is compared because the time stands in front.
    EXPECT_TRUE(lines[0].endsWith(">   SQLUpdate_NoteLoaded, 19, FOREIGN KEY constraint failed, sql=COMMIT"))
        << lines[0].toStdString();
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
}

TEST_F(SyncRefreshTest, RefreshIdIsTheLeadingNumber)
{
    InsertNote({.id = 42, .from = anna, .to = bert});
    auto client = LoggedIn("bert");
    // Reading stops at the first character that is no digit, so letters or a second field behind
    // the number do no harm. The last literal is split because "\x047" would be a single
    // character.
    for (const char *args : {"42", "42abc", "000000000000042",
                             "42\x04"
                             "7"}) {
        const auto line = client->request(QByteArray("refreshnote:3.1=") + args);
        ASSERT_TRUE(line) << args;
        EXPECT_TRUE(line->startsWith("refreshnote:3.1=0000000000042\x04")) << args;
    }
}

TEST_F(SyncRefreshTest, RefreshOfNothingOrAForeignNoteIsSilent)
{
    // Bert has sent this note but is not its recipient, and only the recipient can refresh it.
    const qint64 foreign = InsertNote({.from = bert, .to = anna});
    auto client = LoggedIn("bert");
    // Note 42 is really there for bert. If blanks or letters before the number were skipped, " 42"
    // or "x42" would find it and send an answer.
    InsertNote({.id = 42, .from = anna, .to = bert});
    // An argument that does not begin with the number reads as the id 0.
    for (const QByteArray &args : {QByteArray::number(foreign), QByteArray("999"), QByteArray("abc"), QByteArray(""),
                                   QByteArray("-1"), QByteArray(" 42"), QByteArray("\t42"), QByteArray("x42")})
        EXPECT_TRUE(AnswersNothing(*client, "refreshnote:3.1=" + args)) << args.constData();
    EXPECT_EQ(NoteRow(foreign)->value("loaded"), "N");
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
}

TEST_F(SyncRefreshTest, SyncShowsTheDeliveryState)
{
    {
        auto sender = LoggedIn("anna");
        ASSERT_EQ(sender->request(PutnoteRequest("anna", "bert", B64("hi"), "", "", "L9")),
                  QByteArray("putnote:3.1=ok"));
    }
    auto sender = LoggedIn("anna");
    // Before delivery the note has no loaded date and still has the sender's own id. value(1)
    // gives an empty line if the list is too short, so the comparison fails instead of reading
    // past the end.
    EXPECT_EQ(Fields(Sync(*sender, "anna").value(1)).mid(1), (QStringList{"0000-00-00 00:00:00", "", "L9"}));
    {
        auto recipient = LoggedIn("bert", "secret", 0, "Y");
        ASSERT_EQ(recipient->request("getnotes:3.1=").value_or(""), QByteArray("notecount:3.1=1"));
        // The data line follows the count line and has to be read too before the state is looked
        // at again.
        ASSERT_TRUE(recipient->readFrame());
    }
    // The same connection of the sender now sees the delivery: the loaded date is set and the
    // local id has become ".".
    EXPECT_EQ(Fields(Sync(*sender, "anna").value(1)).mid(1), (QStringList{NowUTC(), "", "."}));
}

} // namespace
} // namespace commandstest
