// SPDX-License-Identifier: MIT
// Note deletion over real sockets.
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"

namespace commandstest {
namespace {

// Checks which notes each deletion command removes, by comparing the ids left in the store. SetUp
// places two notes addressed to bert, one loaded and one not, and one loaded note that bert sent
// to anna; the tests log in as bert, so that last note must survive every request. Ids lists the
// remaining notes in id order, which is also the order of insertion. A deletion that finds nothing
// to remove is answered with ok, so the answer alone does not tell whether a note is gone.
class DeleteTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        anna = AddUser("anna");
        bert = AddUser("bert");
        mineLoaded = InsertNote({.from = anna, .to = bert, .loaded = "Y"});
        mineNew = InsertNote({.from = anna, .to = bert, .loaded = "N"});
        // Marked as loaded, so a bulk deletion that looked at that flag without checking the
        // recipient would be caught.
        sentByMe = InsertNote({.from = bert, .to = anna, .loaded = "Y"});
    }

    QList<qint64> Ids()
    {
        QList<qint64> ids;
        for (const Row &r : NoteRows())
            ids.append(r["id"].toLongLong());
        return ids;
    }

    qint64 anna = 0;
    qint64 bert = 0;
    qint64 mineLoaded = 0;
    qint64 mineNew = 0;
    qint64 sentByMe = 0;
};

// The first field may hold any text, as the id is taken from the second. Repeating the request is
// harmless, and an id padded with zeros to 15 digits still names its note.
TEST_F(DeleteTest, DeleteByIdInFieldTwo)
{
    auto client = LoggedIn("bert");
    const QByteArray request = "deletenote:3.1=" + Record({"anything", QString::number(mineNew)});
    EXPECT_EQ(client->request(request), QByteArray("deletenote:3.1=ok"));
    EXPECT_EQ(Ids(), (QList<qint64>{mineLoaded, sentByMe}));
    EXPECT_EQ(client->request(request), QByteArray("deletenote:3.1=ok")); // again: nothing left to delete
    EXPECT_EQ(Ids(), (QList<qint64>{mineLoaded, sentByMe}));
    EXPECT_EQ(client->request("deletenote:3.1=" +
                              Record({"", QStringLiteral("%1").arg(mineLoaded, 15, 10, QLatin1Char('0'))})),
              QByteArray("deletenote:3.1=ok"));
    EXPECT_EQ(Ids(), QList<qint64>{sentByMe});
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
}

TEST_F(DeleteTest, DeleteOfWhatIsNotAnOwnNoteDeletesNothing)
{
    auto client = LoggedIn("bert");
    const QList<qint64> all = Ids();
    // Covers a note sent by the client, an unknown id, an empty id, letters, an own id in the
    // wrong field and an own id followed by letters. The literal with 999 is split in two because
    // a hex escape takes in all hex digits that follow it.
    for (const QByteArray &args :
         {"x" + QByteArray("\x04") + QByteArray::number(sentByMe),
          QByteArray("x\x04"
                     "999"),
          QByteArray("x\x04"), QByteArray("x\x04letters"), QByteArray::number(mineNew) /* id in field 1 only */,
          "x\x04" + QByteArray::number(mineNew) + "abc"}) {
        EXPECT_EQ(client->request("deletenote:3.1=" + args), QByteArray("deletenote:3.1=ok")) << args.constData();
        EXPECT_EQ(Ids(), all) << args.constData();
    }
}

// One bulk request: the command, the account name sent with it, and the notes that must remain
// afterwards.
struct BulkCase {
    const char *verb;
    const char *name;
    QList<int> left; // indexes into mineLoaded, mineNew, sentByMe
};

// The name must equal that of the logged-in account exactly: "Bert", "anna" and an empty name
// delete nothing, yet are answered with ok. For deleteallloadednotes with "bert", the notes left
// are 1, which is not loaded, and 2, which is addressed to anna.
TEST_F(DeleteTest, BulkDeletions)
{
    const BulkCase cases[] = {
        {"deleteallnotes:3.1", "bert", {2}},         {"deleteallloadednotes:3.1", "bert", {1, 2}},
        {"deleteallnotes:3.1", "anna", {0, 1, 2}},   {"deleteallloadednotes:3.1", "anna", {0, 1, 2}},
        {"deleteallnotes:3.1", "nobody", {0, 1, 2}}, {"deleteallnotes:3.1", "Bert", {0, 1, 2}},
        {"deleteallloadednotes:3.1", "", {0, 1, 2}},
    };
    for (const auto &c : cases) {
        // Clears the notes from SetUp and from the previous round, so each case starts with the
        // same three.
        ASSERT_TRUE(db().SQLExecute("DELETE FROM qord1note"));
        ASSERT_TRUE(db().Commit());
        // The elements of a braced list are evaluated from left to right, so the ids ascend and
        // the positions match the indexes in left.
        const QList<qint64> made{InsertNote({.from = anna, .to = bert, .loaded = "Y"}),
                                 InsertNote({.from = anna, .to = bert, .loaded = "N"}),
                                 InsertNote({.from = bert, .to = anna, .loaded = "Y"})};
        auto client = LoggedIn("bert");
        EXPECT_EQ(client->request(QByteArray(c.verb) + "=" + Record({c.name, "ignored"})), QByteArray(c.verb) + "=ok")
            << c.verb << " " << c.name;
        QList<qint64> expected;
        for (int i : c.left)
            expected.append(made[i]);
        EXPECT_EQ(Ids(), expected) << c.verb << " " << c.name;
        EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
    }
}

// Each command has its own refusal code, and each refusal adds one to the session's error count,
// hence 3 at the end.
TEST_F(DeleteTest, BeforeLoginEachIsRefused)
{
    auto client = connectGreeted();
    const QList<qint64> all = Ids();
    EXPECT_EQ(client->request("deletenote:3.1=" + Record({"", QString::number(mineNew)})), QByteArray("error=1320"));
    EXPECT_EQ(client->request("deleteallnotes:3.1=bert"), QByteArray("error=1330"));
    EXPECT_EQ(client->request("deleteallloadednotes:3.1=bert"), QByteArray("error=1340"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 3);
    EXPECT_EQ(Ids(), all);
}

struct FaultCase {
    QByteArray request;
    const char *answer;
    // The part of the log line between the session's id and the error, with its leading blank.
    const char *tag;
};

TEST_F(DeleteTest, StoreFailures)
{
    auto client = LoggedIn("bert");
    setDebugLog(true);
    // The trigger fires when a row is about to be deleted, and each of the three requests matches
    // at least one. As the refused statement is undone, the notes are still there for the next
    // request.
    InjectFault("DELETE", "qord1note");
    const FaultCase cases[] = {
        {"deletenote:3.1=" + Record({"", QString::number(mineNew)}), "error=1321",
         " cClient:M:DoCommand_deletenote_3_1"},
        {"deleteallnotes:3.1=bert", "error=1331", " cClient:M:DoCommand_deleteallnotes_3_1"},
        {"deleteallloadednotes:3.1=bert", "error=1341", " cClient:M:DoCommand_deleteallloadednotes_3_1"},
    };
    const QList<qint64> all = Ids();
    int errors = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(client->request(c.request), QByteArray(c.answer));
        // The count rises by one with each failure on the same connection.
        EXPECT_EQ(HandlerOf(*client)->State().errors, ++errors);
        EXPECT_EQ(Ids(), all);
    }
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // For a session with id 7 the first line must contain ">   #7
        // cClient:M:DoCommand_deletenote_3_1, 19, injected fault, sql=DELETE FROM qord1note WHERE
        // ".
        EXPECT_TRUE(lines[i].contains(QStringLiteral(">   #%1%2, 19, injected fault, sql=DELETE FROM qord1note WHERE ")
                                          .arg(HandlerOf(*client)->State().id)
                                          .arg(QLatin1String(cases[i].tag))))
            << lines[i].toStdString();
    }
}

} // namespace
} // namespace commandstest
