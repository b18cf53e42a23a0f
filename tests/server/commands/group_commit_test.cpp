// SPDX-License-Identifier: MIT
// The changes of one pass of the event loop are committed together, and the
// pass's answers go out after that commit: a request failing inside a pass
// of several, a commit of the whole pass that fails, and a pipelined client
// whose later request reads what its earlier one wrote in the same pass.
// The frames of one pass are sent in one write before the event loop runs,
// so the server finds them all in one pass.
#include "server/group_commit.h"
#include "server/session.h"
#include "tests/server/commands/commands_fixture.h"

#include <gtest/gtest.h>

namespace commandstest {
namespace {

using server::cGroupCommit;

QByteArray Frame(const QByteArray &text)
{
    return '\x02' + text + '\x03';
}

class GroupCommitTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        anna = AddUser("anna");
        ASSERT_TRUE(host->context.group.Active());
    }

    static QByteArray PutText(const QString &localId)
    {
        return PutnoteRequest("anna", "anna", B64("hi"), QString(), QString(), localId);
    }
    static QByteArray Put(const QString &localId) { return Frame(PutText(localId)); }
    QStringList StoredLocalIds()
    {
        QStringList ids;
        for (const Row &row : NoteRows())
            ids.append(row.value("localnoteid"));
        return ids;
    }
    // Deferred foreign keys on, with the table whose rows break one.
    void DeferredKeys()
    {
        ASSERT_TRUE(db().Commit());
        ASSERT_TRUE(db().SQLExecute("PRAGMA foreign_keys=ON"));
        ASSERT_TRUE(db().SQLExecute("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
        ASSERT_TRUE(db().SQLExecute(
            "CREATE TABLE child (parent INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)"));
        ASSERT_TRUE(db().Commit());
    }

    qint64 anna = 0;
};

TEST_F(GroupCommitTest, OnlyTheFailingRequestOfAPassIsUndoneAndAnsweredWithItsError)
{
    struct Case {
        const char *what;
        const char *trigger; // on a note whose local id is "bad"
    };
    const Case cases[] = {
        {"its statement fails", "BEFORE INSERT ON qord1note WHEN NEW.localnoteid = 'bad' BEGIN "
                                "SELECT RAISE(ABORT, 'refused'); END"},
        // The insert itself succeeds; only the commit would refuse it, and it
        // must not take the pass's other requests with it.
        {"its commit would fail", "AFTER INSERT ON qord1note WHEN NEW.localnoteid = 'bad' BEGIN "
                                  "INSERT INTO child VALUES (-1); END"},
    };
    DeferredKeys();
    setDebugLog(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db().SQLExecute("DELETE FROM qord1note"));
        ASSERT_TRUE(db().SQLExecute("DROP TRIGGER IF EXISTS bad_note"));
        ASSERT_TRUE(db().SQLExecute(QStringLiteral("CREATE TRIGGER bad_note ") + QString::fromLatin1(c.trigger)));
        ASSERT_TRUE(db().Commit());
        auto client = LoggedIn("anna");
        const quint64 commits = host->context.group.Commits();

        client->send(Put("first") + Put("bad") + Put("last"));
        EXPECT_EQ(client->readFrame(), QByteArray("putnote:3.1=ok"));
        EXPECT_EQ(client->readFrame(), QByteArray("error=1313"));
        EXPECT_EQ(client->readFrame(), QByteArray("putnote:3.1=ok"));
        EXPECT_EQ(host->context.group.Commits(), commits + 1) << "not one pass";
        EXPECT_EQ(StoredLocalIds(), (QStringList{"first", "last"}));
        EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
        // The connection goes on.
        EXPECT_EQ(client->request(PutText("later")), QByteArray("putnote:3.1=ok"));
        EXPECT_FALSE(db().InTransaction());
    }
}

TEST_F(GroupCommitTest, FailedCommitOfAPassAnswersNoneOfItEndsItsConnectionsAndLogsEach)
{
    AddUser("bert");
    auto first = LoggedIn("anna");
    auto second = LoggedIn("bert");
    auto bystander = LoggedIn("bert");
    DeferredKeys();
    setDebugLog(true);
    // Work left pending outside any request that its commit refuses: the
    // pass takes it in, and so cannot be committed.
    ASSERT_TRUE(db().SQLExecute("INSERT INTO child VALUES (-1)"));
    const int ended = console.subtracts;

    first->send(Put("one") + Put("two"));
    second->send(Frame(PutnoteRequest("bert", "anna", B64("hi"), QString(), QString(), "three")));
    EXPECT_TRUE(first->waitForClose());
    EXPECT_TRUE(second->waitForClose());
    EXPECT_TRUE(first->received().isEmpty()) << first->received().constData();
    EXPECT_TRUE(second->received().isEmpty()) << second->received().constData();
    ASSERT_TRUE(servertest::pumpUntil([&] { return console.subtracts == ended + 2; }));
    EXPECT_EQ(CountNotes(), 0);
    EXPECT_FALSE(db().InTransaction());

    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.endsWith(" cClient:M:DoCommand, 19, FOREIGN KEY constraint failed, sql=COMMIT"))
            << line.toStdString();

    // A connection without a request in that pass is served as before.
    EXPECT_EQ(bystander->request(PutnoteRequest("bert", "anna", B64("hi"), QString(), QString(), "four")),
              QByteArray("putnote:3.1=ok"));
    EXPECT_EQ(StoredLocalIds(), QStringList{"four"});
}

TEST_F(GroupCommitTest, PipelinedFetchReadsTheNoteItsConnectionPostedInTheSamePass)
{
    auto client = LoggedIn("anna");
    const quint64 commits = host->context.group.Commits();
    client->send(Put("mine") + Frame("getnotes:3.1="));
    EXPECT_EQ(client->readFrame(), QByteArray("putnote:3.1=ok"));
    EXPECT_EQ(client->readFrame(), QByteArray("notecount:3.1=1"));
    const QStringList line = Fields(client->readFrame().value_or(QByteArray()));
    ASSERT_EQ(line.size(), 10);
    EXPECT_EQ(line[1], "anna");
    EXPECT_EQ(line[5], B64("hi"));
    EXPECT_EQ(host->context.group.Commits(), commits + 1) << "not one pass";
    EXPECT_EQ(NoteRows().value(0).value("loaded"), "Y");
}

TEST_F(GroupCommitTest, PassThatChangesNothingAnswersWithoutCommitting)
{
    auto client = LoggedIn("anna");
    const quint64 commits = host->context.group.Commits();
    client->send(Frame(LoginRequest("anna", "secret")) + Frame("synchronize:3.1=anna"));
    EXPECT_EQ(client->readFrame(), QByteArray("login:3.1=ok"));
    EXPECT_EQ(client->readFrame(), QByteArray("syncnotecount:3.1=0"));
    EXPECT_EQ(host->context.group.Commits(), commits);
}

} // namespace
} // namespace commandstest
