// SPDX-License-Identifier: MIT
// Note changes and re-theming over real sockets.
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"

namespace commandstest {
namespace {

// Drives note changes and re-theming through a live connection and checks the stored rows
// afterwards. SetUp registers two accounts and puts one note in each direction straight into the
// store; the tests log in as bert, so the note addressed to bert is the one that may change and
// the note bert sent must stay as it is. Change and Retheme build the requests, and NoteRow or
// NoteRows read back what the store holds. A request that matches no note is still answered with
// ok, so the row, not the answer, shows whether anything changed.
class ChangenoteTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        anna = AddUser("anna");
        bert = AddUser("bert");
        own = InsertNote({.from = anna, .to = bert, .alarmdate = "2009-05-05 05:05:05", .note = "b2xk"});
        foreign = InsertNote({.from = bert, .to = anna, .alarmdate = "2009-05-05 05:05:05", .note = "b2xk"});
    }

    // The fixed values all differ from those the inserted notes start with (text b2xk, theme
    // "theme", category "cat"), so a field that was not written shows up in the row.
    static QByteArray Change(const QString &id, const QString &alarm = QStringLiteral("2009-03-04 12:00:00"))
    {
        return "changenote:3.1=" + Record({id, "bmV3", "Blue", "Home", "000000000000099", alarm});
    }
    static QByteArray Retheme(const QString &id) { return "changethemegroup:3.1=" + Record({id, "Green", "Play"}); }

    qint64 anna = 0;
    qint64 bert = 0;
    qint64 own = 0;
    qint64 foreign = 0;
};

TEST_F(ChangenoteTest, ChangesAnOwnNote)
{
    auto client = LoggedIn("bert", "secret", 3600);
    // Moves the clock after login, so the expected modifieddate is the moment of the change and
    // not that of the login.
    env.clock.advance(10);
    EXPECT_EQ(client->request(Change(QString::number(own))), QByteArray("changenote:3.1=ok"));
    const Row r = *NoteRow(own);
    EXPECT_EQ(r["note"], "bmV3");
    EXPECT_EQ(r["theme"], "Blue");
    EXPECT_EQ(r["category"], "Home");
    EXPECT_EQ(r["crc"], "000000000000099");
    // The login gave an offset of 3600 seconds, which is subtracted from the client's local time:
    // 12:00:00 becomes 11:00:00.
    EXPECT_EQ(r["alarmdate"], "2009-03-04 11:00:00"); // moved to UTC
    EXPECT_EQ(r["modifieddate"], "2009-03-04 04:06:17");
    EXPECT_EQ(r["localnoteid"], "");
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
}

// With an offset of -18000 seconds, five hours are added on the way to UTC, so 22:00:00 on 31
// December is stored as 03:00:00 on 1 January of the next year. The empty text and the all-zero
// date are stored without any shift, and a date without a time counts as midnight and becomes
// 05:00:00.
TEST_F(ChangenoteTest, AlarmDateForms)
{
    auto client = LoggedIn("bert", "secret", -18000);
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"0000-00-00 00:00:00", "0000-00-00 00:00:00"},
        {"2009-12-31 22:00:00", "2010-01-01 03:00:00"},
        {"2009-03-04", "2009-03-04 05:00:00"}, // read field by field, no validation
    };
    for (const auto &[sent, stored] : cases) {
        EXPECT_EQ(client->request(Change(QString::number(own), sent)), QByteArray("changenote:3.1=ok"));
        EXPECT_EQ(NoteRow(own)->value("alarmdate"), stored) << sent;
    }
}

// Fields left out of the request overwrite the stored values with empty text instead of keeping
// them. The note starts with a value in each of the five columns, so an empty one proves the
// write.
TEST_F(ChangenoteTest, OnlyFieldOneStoresEmptyTexts)
{
    auto client = LoggedIn("bert");
    EXPECT_EQ(client->request("changenote:3.1=" + QByteArray::number(own)), QByteArray("changenote:3.1=ok"));
    const Row r = *NoteRow(own);
    for (const char *column : {"note", "theme", "category", "crc", "alarmdate"})
        EXPECT_EQ(r[column], "") << column;
}

TEST_F(ChangenoteTest, NoteTextIsStoredWithoutQuoteEscapes)
{
    auto client = LoggedIn("bert");
    EXPECT_EQ(client->request("changenote:3.1=" + Record({QString::number(own), "a\"b'c"})),
              QByteArray("changenote:3.1=ok"));
    EXPECT_EQ(NoteRow(own)->value("note"), "a\"b'c");
    // Reading the note back through refreshnote, where the text is the fourth field, shows that
    // the quotes are not escaped on the way out either.
    EXPECT_EQ(client->request("refreshnote:3.1=" + QByteArray::number(own)).value_or("").split('\x04').value(3),
              QByteArray("a\"b'c"));
}

TEST_F(ChangenoteTest, RethemeChangesOnlyThemeAndCategory)
{
    auto client = LoggedIn("bert");
    const Row before = *NoteRow(own);
    env.clock.advance(10);
    EXPECT_EQ(client->request(Retheme(QString::number(own))), QByteArray("changethemegroup:3.1=ok"));
    // Comparing the whole row, not just the two columns, also proves that modifieddate keeps its
    // all-zero value although the clock has moved on.
    Row expected = before;
    expected["theme"] = "Green";
    expected["category"] = "Play";
    EXPECT_EQ(*NoteRow(own), expected);
}

// One way to write the id in a request; changes tells whether bert's note is expected to be
// altered by it.
struct IdCase {
    const char *name;
    QString id;
    bool changes;
};

// An id counts when it consists of digits alone, with leading zeros allowed: note 1 may be sent as
// 000000000000001, but not as "+1", " 1" or "1abc". Each form goes through both commands, and the
// note addressed to anna must keep its theme and text throughout.
TEST_F(ChangenoteTest, WhichIdsNameTheNote)
{
    auto client = LoggedIn("bert");
    const IdCase cases[] = {
        {"own", QString::number(own), true},
        {"leading zeros", QStringLiteral("%1").arg(own, 15, 10, QLatin1Char('0')), true},
        {"another account's note", QString::number(foreign), false},
        {"missing", "999", false},
        {"trailing letters", QString::number(own) + "abc", false},
        {"leading blank", " " + QString::number(own), false},
        {"sign", "+" + QString::number(own), false},
        {"empty", "", false},
        {"beyond 64 bits", "99999999999999999999999", false},
    };
    for (const auto &c : cases) {
        const QList<Row> before = NoteRows();
        EXPECT_EQ(client->request(Retheme(c.id)), QByteArray("changethemegroup:3.1=ok")) << c.name;
        EXPECT_EQ(NoteRow(own)->value("theme") == "Green", c.changes) << c.name;
        EXPECT_EQ(NoteRow(foreign)->value("theme"), "theme") << c.name;
        EXPECT_EQ(client->request(Change(c.id)), QByteArray("changenote:3.1=ok")) << c.name;
        EXPECT_EQ(NoteRow(own)->value("note") == "bmV3", c.changes) << c.name;
        EXPECT_EQ(NoteRow(foreign)->value("note"), "b2xk") << c.name;
        // Put the own note back for the next case.
        ASSERT_TRUE(db().SQLExecute("UPDATE qord1note SET theme = 'theme', note = 'b2xk' WHERE id = ?", {own}));
        // Without this reset the first matching case would leave "Green" and "bmV3" behind, and
        // the later cases that expect no change would fail.
        ASSERT_TRUE(db().Commit());
    }
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
}

TEST_F(ChangenoteTest, BeforeLoginNothingIsAnswered)
{
    auto client = connectGreeted();
    const QList<Row> before = NoteRows();
    EXPECT_TRUE(AnswersNothing(*client, Change(QString::number(own))));
    EXPECT_TRUE(AnswersNothing(*client, Retheme(QString::number(own))));
    EXPECT_EQ(NoteRows(), before);
}

TEST_F(ChangenoteTest, FailingUpdateIsSilentAndLogged)
{
    auto client = LoggedIn("bert");
    setDebugLog(true);
    // The fault is set after the login and the notes' insertion, so it hits just the two update
    // requests.
    InjectFault("UPDATE", "qord1note");
    const QList<Row> before = NoteRows();
    EXPECT_TRUE(AnswersNothing(*client, Change(QString::number(own))));
    EXPECT_TRUE(AnswersNothing(*client, Retheme(QString::number(own))));
    EXPECT_EQ(NoteRows(), before);
    // A failed change is neither answered nor counted as an error of the session, unlike a failed
    // deletion, which does both.
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);

    // One log line per refused statement, in the order the requests were sent, each naming the
    // session's id and the command that failed.
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 2);
    const int id = HandlerOf(*client)->State().id;
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral(
            ">   #%1 cClient:M:DoCommand_changenote_3_1, 19, injected fault, sql=UPDATE qord1note SET note = ?")
            .arg(id)))
        << lines[0].toStdString();
    EXPECT_TRUE(
        lines[1].contains(QStringLiteral(">   #%1 cClient:M:DoCommand_changethemegroup_3_1, 19, injected fault, "
                                         "sql=UPDATE qord1note SET theme = ?")
                              .arg(id)))
        << lines[1].toStdString();
}

} // namespace
} // namespace commandstest
