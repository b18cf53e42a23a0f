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
        bool keys;           // foreign keys enforced, so each request has a savepoint
    };
    const Case cases[] = {
        // Without foreign keys a put takes no savepoint: its one statement,
        // when it fails, is undone whole by SQLite itself.
        {"its statement fails, no savepoint",
         "BEFORE INSERT ON qord1note WHEN NEW.localnoteid = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END", false},
        {"its statement fails",
         "BEFORE INSERT ON qord1note WHEN NEW.localnoteid = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END", true},
        // The insert itself succeeds; only the commit would refuse it, and it
        // must not take the pass's other requests with it.
        {"its commit would fail",
         "AFTER INSERT ON qord1note WHEN NEW.localnoteid = 'bad' BEGIN "
         "INSERT INTO child VALUES (-1); END",
         true},
    };
    setDebugLog(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.keys && !db().ForeignKeysOn())
            DeferredKeys();
        ASSERT_EQ(db().ForeignKeysOn(), c.keys);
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

TEST_F(GroupCommitTest, FailedCommitOfAPassAnswersEachRequestWithItsFailureAnswerAndLogsEach)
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
    // Nothing was stored: each put gets the answer of a failed put, and the
    // connections go on.
    EXPECT_EQ(first->readFrame(), QByteArray("error=1313"));
    EXPECT_EQ(first->readFrame(), QByteArray("error=1313"));
    EXPECT_EQ(second->readFrame(), QByteArray("error=1313"));
    EXPECT_EQ(CountNotes(), 0);
    EXPECT_FALSE(db().InTransaction());
    EXPECT_EQ(HandlerOf(*first)->State().errors, 2);
    servertest::pumpFor(50);
    EXPECT_EQ(console.subtracts, ended);

    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.endsWith(" cClient:M:DoCommand, 19, FOREIGN KEY constraint failed, sql=COMMIT"))
            << line.toStdString();

    // Stored again once the commit can succeed; a connection without a
    // request in that pass is served as before.
    ASSERT_TRUE(db().SQLExecute("DELETE FROM child") && db().Commit());
    EXPECT_EQ(first->request(PutText("again")), QByteArray("putnote:3.1=ok"));
    EXPECT_EQ(bystander->request(PutnoteRequest("bert", "anna", B64("hi"), QString(), QString(), "four")),
              QByteArray("putnote:3.1=ok"));
    EXPECT_EQ(StoredLocalIds(), (QStringList{"again", "four"}));
}

TEST_F(GroupCommitTest, FetchOfAFailedPassStandsUnlessItMayHaveReadAChangeThatWasNotStored)
{
    auto poster = LoggedIn("anna");
    ASSERT_EQ(poster->request(PutText("due")), QByteArray("putnote:3.1=ok"));
    DeferredKeys();
    struct Case {
        const char *what;
        bool durable;       // the refused work pending before the pass is durable
        bool putFirst;      // a put comes before the fetch in the pass
        bool fetchAnswered; // the fetch's notes go out
    };
    const Case cases[] = {
        // Only the marks cannot be stored: the notes stay due.
        {"marks alone", false, false, true},
        // Work from outside the pass, or a put before the fetch, that was
        // never stored may have been read: the fetch has no failure answer.
        {"after durable work", true, false, false},
        {"after durable work and a put", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto fetcher = LoggedIn("anna");
        ASSERT_TRUE(db().Commit());
        ASSERT_TRUE(c.durable ? db().Begin() : db().Begin(server::cQORDDatabase::Sync::Normal));
        ASSERT_TRUE(db().SQLExecute("INSERT INTO child VALUES (-1)"));
        fetcher->send((c.putFirst ? Put("lost") : QByteArray()) + Frame("getnotes:3.1="));
        if (c.putFirst) {
            EXPECT_EQ(fetcher->readFrame(), QByteArray("error=1313"));
        }
        if (c.fetchAnswered) {
            EXPECT_EQ(fetcher->readFrame(), QByteArray("notecount:3.1=1"));
            EXPECT_EQ(Fields(fetcher->readFrame().value_or(QByteArray())).value(5), B64("hi"));
            // Its mark was not stored; the connection goes on, and the
            // note comes again.
            ASSERT_TRUE(db().SQLExecute("DELETE FROM child") && db().Commit());
            EXPECT_EQ(NoteRows().value(0).value("loaded"), "N");
            EXPECT_EQ(fetcher->request("getnotes:3.1="), QByteArray("notecount:3.1=1"));
        } else {
            EXPECT_TRUE(fetcher->waitForClose());
            EXPECT_TRUE(fetcher->received().isEmpty()) << fetcher->received().constData();
        }
        ASSERT_TRUE(db().SQLExecute("DELETE FROM child") && db().Commit());
        EXPECT_FALSE(StoredLocalIds().contains("lost"));
        EXPECT_FALSE(db().InTransaction());
    }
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
