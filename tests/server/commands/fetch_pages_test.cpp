// SPDX-License-Identifier: MIT
// Fetches longer than one page of rows, over real sockets: every note comes
// once, in id order, after an exact count; mode "N" leaves out its ids on
// every page; and while the answer streams, notes posted, deleted or
// changed in the store are met as the count line promised.
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"
#include "server/qord_store.h"

#include <QSet>

namespace commandstest {
namespace {

using servertest::TestClient;

enum class Kind { Fetch, Sync };

class FetchPagesTest : public CommandsTest {
protected:
    void SetUp() override
    {
        // A small room, so that an answer of a few thousand lines streams in
        // many parts, each made only while the client waits for more.
        config.maxUnsentBytes = 16 * 1024;
        CommandsTest::SetUp();
        anna = AddUser("anna");
        bert = AddUser("bert");
    }

    // `count` due notes from anna to bert in one statement; their ids in order.
    QList<qint64> InsertNotes(int count, const QString &text = QStringLiteral("bm90ZSBvZiBhIHBhZ2U="))
    {
        const qint64 before = CountNotes();
        EXPECT_TRUE(db().SQLExecute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
            "INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, "
            "loadeddate, alarmdate, deliverydate, localnoteid, category, theme, themeattributes, note, crc) "
            "SELECT ?, ?, 1, 1, 'N', '2009-03-01 10:00:00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', "
            "'0000-00-00 00:00:00', '0000-00-00 00:00:00', 'L' || i, 'cat', 'theme', 'attrs', ?, '1' FROM n",
            {count, anna, bert, text}));
        EXPECT_TRUE(db().Commit());
        EXPECT_EQ(CountNotes(), before + count);
        QList<qint64> ids;
        const auto rows =
            db().SQLSelect("SELECT id FROM qord1note WHERE useridfrom = ? ORDER BY id DESC LIMIT ?", {anna, count});
        for (const auto &row : rows->rows)
            ids.prepend(row.at(0).toInteger());
        return ids;
    }

    void DeleteNotes(const QList<qint64> &ids)
    {
        for (qint64 id : ids)
            EXPECT_TRUE(db().SQLExecute("DELETE FROM qord1note WHERE id = ?", {id}));
        EXPECT_TRUE(db().Commit());
    }

    // The logged-in account of the kind's answers: bert fetches, anna synchronises.
    std::unique_ptr<TestClient> Reader(Kind kind) { return LoggedIn(kind == Kind::Fetch ? "bert" : "anna"); }

    static QByteArray Request(Kind kind, const QByteArray &listed = QByteArray())
    {
        if (kind == Kind::Sync)
            return "synchronize:3.1=" + Record({"anna", "x"});
        return "getnotes:3.1=" + (listed.isNull() ? Record({"x", "A", ""}) : Record({"x", "N", listed}));
    }
    static QByteArray CountTag(Kind kind) { return kind == Kind::Fetch ? "notecount:3.1=" : "syncnotecount:3.1="; }

    // The count line of the answer to the request just sent.
    int ReadCount(TestClient &client, Kind kind)
    {
        const auto line = client.readFrame();
        if (!line || !line->startsWith(CountTag(kind))) {
            ADD_FAILURE() << "no count line: " << line.value_or("<none>").constData();
            return -1;
        }
        return line->mid(CountTag(kind).size()).toInt();
    }

    // The ids of the next `n` lines (fewer when the connection ends first).
    QList<qint64> ReadIds(TestClient &client, int n)
    {
        QList<qint64> ids;
        for (int i = 0; i < n; ++i) {
            const auto line = client.readFrame();
            if (!line)
                break;
            const QByteArray id = line->split('\x04').value(0);
            ids.append(id.mid(id.indexOf('=') + 1).toLongLong());
        }
        return ids;
    }

    qint64 anna = 0;
    qint64 bert = 0;
};

class PagesOfBothKinds : public FetchPagesTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(PagesOfBothKinds, EveryNoteComesOnceInIdOrderAfterItsCount)
{
    const QList<qint64> ids = InsertNotes(2000);
    auto client = Reader(GetParam());
    client->sendFrame(Request(GetParam()));
    ASSERT_EQ(ReadCount(*client, GetParam()), 2000);
    EXPECT_EQ(ReadIds(*client, 2000), ids);
    // Nothing follows, and the connection serves the next request.
    EXPECT_TRUE(AnswersNothing(*client, "hello="));
}

// A change of the store after the count line, while the answer streams:
// notes posted meanwhile take the places of notes deleted meanwhile, no
// more; where too few were posted, the connection ends after the lines sent.
struct ChangeCase {
    const char *name;
    int deleted; // the last notes, not sent yet
    int posted;  // new notes afterwards
};

class ChangesWhileStreaming : public FetchPagesTest,
                              public ::testing::WithParamInterface<std::tuple<Kind, ChangeCase>> {};

TEST_P(ChangesWhileStreaming, TheCountIsKeptOrTheConnectionEnds)
{
    const auto [kind, c] = GetParam();
    const QList<qint64> ids = InsertNotes(2000);
    auto client = Reader(kind);
    client->sendFrame(Request(kind));
    ASSERT_EQ(ReadCount(*client, kind), 2000);
    // What streamed so far holds none of the last notes.
    const QList<qint64> first = ReadIds(*client, 10);
    ASSERT_EQ(first, ids.mid(0, 10));

    DeleteNotes(ids.mid(ids.size() - c.deleted));
    const QList<qint64> posted = c.posted ? InsertNotes(c.posted) : QList<qint64>();

    const QList<qint64> rest = ReadIds(*client, 2000 - 10);
    const QList<qint64> expected = ids.mid(10, ids.size() - 10 - c.deleted) + posted.mid(0, c.deleted);
    EXPECT_EQ(rest, expected);
    if (c.posted >= c.deleted) {
        EXPECT_TRUE(AnswersNothing(*client, "hello="));
        // The next answer has every note.
        client->sendFrame(Request(kind));
        EXPECT_EQ(ReadCount(*client, kind), 2000 - c.deleted + c.posted);
    } else {
        EXPECT_TRUE(client->waitForClose()) << "the connection stayed open after a short answer";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PagesOfBothKinds, ::testing::Values(Kind::Fetch, Kind::Sync),
                         [](const auto &info) { return std::string(info.param == Kind::Fetch ? "fetch" : "sync"); });

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangesWhileStreaming,
    ::testing::Combine(::testing::Values(Kind::Fetch, Kind::Sync),
                       ::testing::Values(ChangeCase{"posted", 0, 5}, ChangeCase{"deletedAndPosted", 5, 8},
                                         ChangeCase{"deletedAndFewerPosted", 5, 2}, ChangeCase{"deleted", 5, 0})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param) == Kind::Fetch ? "fetch_" : "sync_") + std::get<1>(info.param).name;
    });

TEST_F(FetchPagesTest, ModeNLeavesOutItsIdsOnEveryPage)
{
    const QList<qint64> ids = InsertNotes(700);
    // Every third id, some twice, and items that are no id's plain text.
    QByteArrayList items;
    QSet<qint64> listed;
    for (int i = 0; i < ids.size(); i += 3) {
        items.append(QByteArray::number(ids[i]));
        listed.insert(ids[i]);
    }
    items.append(QByteArray::number(ids[0]));
    items.append("0" + QByteArray::number(ids[1]));
    items.append("+" + QByteArray::number(ids[2]));
    items.append("");
    items.append("-0");
    items.append("99999999999999999999999");
    QList<qint64> expected;
    for (qint64 id : ids)
        if (!listed.contains(id))
            expected.append(id);

    auto client = Reader(Kind::Fetch);
    client->sendFrame(Request(Kind::Fetch, items.join('.')));
    ASSERT_EQ(ReadCount(*client, Kind::Fetch), expected.size());
    EXPECT_EQ(ReadIds(*client, int(expected.size())), expected);
    EXPECT_TRUE(AnswersNothing(*client, "hello="));
}

TEST_F(FetchPagesTest, LaterPagesSendTheNotesAsTheyAreThen)
{
    const QList<qint64> ids = InsertNotes(2000);
    auto client = Reader(Kind::Fetch);
    client->sendFrame(Request(Kind::Fetch));
    ASSERT_EQ(ReadCount(*client, Kind::Fetch), 2000);
    ASSERT_EQ(ReadIds(*client, 5), ids.mid(0, 5));
    ASSERT_TRUE(
        db().SQLExecute("UPDATE qord1note SET note = 'Y2hhbmdlZA==', theme = 'Blue' WHERE id = ?", {ids.last()}));
    ASSERT_TRUE(db().Commit());
    QByteArray last;
    for (int i = 5; i < 2000; ++i)
        last = client->readFrame().value_or(QByteArray());
    const QStringList f = Fields(last);
    ASSERT_EQ(f.size(), 10);
    EXPECT_EQ(f[0].mid(9).toLongLong(), ids.last());
    EXPECT_EQ(f[5], "Y2hhbmdlZA==");
    EXPECT_EQ(f[6], "Blue");
}

TEST_F(FetchPagesTest, SenderNamesFollowTheAccounts)
{
    InsertNotes(1);
    auto client = Reader(Kind::Fetch);
    ASSERT_EQ(client->request(Request(Kind::Fetch)), "notecount:3.1=1");
    EXPECT_EQ(Fields(client->readFrame().value_or("")).value(1), "anna");
    // The console deletes the sender's account; its note to bert stays.
    ASSERT_TRUE(server::store::DeleteAccount(db(), anna));
    ASSERT_EQ(client->request(Request(Kind::Fetch)), "notecount:3.1=1");
    EXPECT_EQ(Fields(client->readFrame().value_or("")).value(1), "");
}

} // namespace
} // namespace commandstest
