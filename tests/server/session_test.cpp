// SPDX-License-Identifier: MIT
// The note protocol without a socket: requests run on a session and the
// answers are read from its sink. The login guard of the dispatch table,
// each verb reaching its handler, a request whose commit fails, and a fetch
// answered in parts as the sink has room.
#include "server/context.h"
#include "server/gqord.h"
#include "server/qord_store.h"
#include "server/session.h"
#include "tests/server/server_fixture.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace {

using server::cSession;

// Runs requests straight on a session and checks the frames its sink received, the rows of the
// store and the session's own state. run() empties the sink, hands one request to DoCommand and
// returns what that request wrote; while an answer is pending, ContinueAnswer produces the next
// part. The sink's room governs how much a fetch makes at a time. The session works on the
// fixture's database through a context of its own with group commit off, so a request's commit is
// done when DoCommand returns. One test goes through the listener and a socket instead.
class RecordingSink : public server::cSessionSink {
public:
    void WriteAnswers(const QByteArray &frames) override
    {
        // Splitting at 0x03 leaves an empty piece after the last frame, so only pieces that open
        // with 0x02 are taken: "\x02a\x03\x02b\x03" gives "a" and "b".
        for (const QByteArray &piece : frames.split('\x03')) {
            if (piece.startsWith('\x02'))
                answers.append(piece.mid(1));
        }
    }
    void EndAfterFailedCommit() override { ++ends; }
    qint64 AnswerRoom() const override { return room; }
    // Only counts the call; the tests drive the next part themselves with ContinueAnswer.
    void AnswerStreams() override { ++streams; }

    QList<QByteArray> answers;
    int ends = 0;
    // The largest value acts as a peer that takes everything, so an answer comes whole unless a
    // test lowers it.
    qint64 room = std::numeric_limits<qint64>::max();
    int streams = 0;
};

QByteArray b64(const QByteArray &record)
{
    return record.toBase64();
}

class SessionTest : public servertest::ServerFixture {
protected:
    void SetUp() override
    {
        // The fixture goes first, because SetUpAlone takes the address of the database it opens.
        ServerFixture::SetUp();
        SetUpAlone();
        // A note addressed to the default account, due, not loaded.
        ASSERT_TRUE(db().SQLExecute("INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, "
                                    "creationdate, deliverydate, localnoteid, note) "
                                    "VALUES (1, 1, 1, 1, 'N', '2009-03-01 10:00:00', '0000-00-00 00:00:00', "
                                    "'', 'bm90ZQ==')"));
        // Committed here, so that a rollback inside a test cannot take the note away, and each
        // test starts with no transaction open.
        ASSERT_TRUE(db().Commit());
    }

    QList<QByteArray> run(const QByteArray &request)
    {
        sink.answers.clear();
        session.DoCommand(request);
        return sink.answers;
    }
    QByteArray login(const QByteArray &password)
    {
        // The fields travel as one Base64 text with 0x04 between them. The literals are broken
        // after each \x04 because a hex escape in C++ swallows every hex digit that follows:
        // "\x0430" would be a single escape.
        return "login:3.1=" + b64("admin\x04" + password +
                                  "\x04"
                                  "30\x04"
                                  "0\x04"
                                  "3076\x04Y");
    }
    // Every row of both tables, as text.
    QStringList storeRows()
    {
        // Two of these lists are equal only when no column of any row differs, which lets a test
        // show that a refused request wrote nothing.
        QStringList rows;
        for (const char *sql : {"SELECT * FROM qord1user ORDER BY id", "SELECT * FROM qord1note ORDER BY id"}) {
            const auto result = db().SQLSelect(QString::fromLatin1(sql));
            for (const auto &row : result->rows) {
                QStringList values;
                for (const auto &v : row)
                    values << v.toText();
                rows << values.join('|');
            }
        }
        return rows;
    }

    // Sessions on their own: every request commits alone, at its end.
    server::Config aloneConfig()
    {
        server::Config config = servertest::LoopbackConfig();
        config.groupCommit = false;
        return config;
    }
    void SetUpAlone() { alone.db = &db(); }

    RecordingSink sink;
    // Declared before the session, which is built on it and on the sink's address. Its db is
    // filled in later by SetUpAlone, once the store is open.
    server::ServerContext alone{aloneConfig()};
    cSession session{alone, 7, &sink};
};

// A request sent without a login and the one frame it must bring. A null answer means silence, and
// then no error may be counted either.
struct GuardCase {
    const char *request;
    const char *answer; // nullptr: no answer
};

// Each request would act on the default account's data if it were logged in.
const GuardCase kGuardCases[] = {
    {"newpassword:3.1=YWRtaW4EcXVwZXgEbmV3", "error=1120"},
    {"newcontact:3.1=admin\x04New\x04n@example.test", "error=1120"},
    {"getnotes:3.1=admin", "error=1300"},
    {"synchronize:3.1=admin", "error=1300"},
    {"putnote:3.1=admin\x04"
     "admin\x04"
     "bm90ZQ==\x04t\x04"
     "c\x04"
     "000000000000001\x04"
     "a\x04\x04\x04"
     "7",
     "error=1310"},
    {"putnote:3.1=admin\x04"
     "admin\x04"
     "QHg=\x04t\x04"
     "c\x04"
     "000000000000001\x04"
     "a\x04\x04\x04"
     "7",
     "error=1314"},
    {"changenote:3.1=1\x04"
     "bmV3\x04t\x04"
     "c\x04"
     "000000000000002\x04",
     nullptr},
    {"changethemegroup:3.1=1\x04t\x04"
     "c",
     nullptr},
    {"refreshnote:3.1=1", "error=1300"},
    {"deletenote:3.1=x\x04"
     "1",
     "error=1320"},
    {"deleteallnotes:3.1=admin", "error=1330"},
    {"deleteallloadednotes:3.1=admin", "error=1340"},
};

TEST_F(SessionTest, RequestNeedingALoginIsRefusedBeforeLoginForEveryVerb)
{
    // A failed login has found the account, so the session knows its id,
    // but it is not logged in.
    ASSERT_EQ(run(login("wrong")), QList<QByteArray>{"error=1113"});
    ASSERT_EQ(session.State().networkid, 1);
    ASSERT_FALSE(session.State().networkidok);
    const QStringList before = storeRows();

    // Gathers the verbs tried, to be held against the dispatch table at the end: a verb added
    // there without a case here makes the test fail.
    QSet<QByteArray> covered;
    for (const GuardCase &c : kGuardCases) {
        const QByteArray request(c.request);
        // The key is the text before '=', version included, as the table writes it:
        // "getnotes:3.1=admin" gives "getnotes:3.1".
        covered.insert(request.left(request.indexOf('=')));
        // Read anew for each request, since a refusal with an answer raises the counter by one and
        // a silent refusal leaves it as it was.
        const qint32 errors = session.State().errors;
        const QList<QByteArray> expected = c.answer ? QList<QByteArray>{c.answer} : QList<QByteArray>{};
        EXPECT_EQ(run(request), expected) << c.request;
        EXPECT_EQ(session.State().errors, errors + (c.answer ? 1 : 0)) << c.request;
        EXPECT_EQ(storeRows(), before) << c.request;
    }
    // Every verb that needs a login has a case, and only those.
    for (const cSession::Command &command : cSession::Commands())
        EXPECT_EQ(covered.contains(command.verb), command.login == cSession::Login::Needed) << command.verb;
    // A refusal is an ordinary answer and never takes the path of a failed commit.
    EXPECT_EQ(sink.ends, 0);
}

TEST_F(SessionTest, EveryVerbReachesItsOwnHandler)
{
    const QByteArray password = env.settings.defaultAccountPassword.toUtf8();
    // The cases run in this order on one session and build on each other: register makes zed, to
    // whom putnote later writes, login opens the verbs after it, and the notes are deleted last.
    // The password was read above because newpassword changes the stored one.
    const struct {
        QByteArray request;
        QByteArray firstAnswer; // empty: no answer
    } cases[] = {
        {"hello=", ""},
        {"register:3.1=zed\x04pw\x04Zed\x04z@example.test", "register:3.1=ok"},
        {login(password), "login:3.1=ok"},
        {"newpassword:3.1=" + b64("admin\x04" + password + "\x04new"), "newpassword:3.1=ok"},
        {"newcontact:3.1=admin\x04New\x04n@example.test", "newcontact:3.1=ok"},
        {"synchronize:3.1=admin", "syncnotecount:3.1=1"},
        {"refreshnote:3.1=1", "refreshnote:3.1=0000000000001\x04"
                              "1"},
        {"getnotes:3.1=admin", "notecount:3.1=1"},
        {"putnote:3.1=admin\x04zed\x04"
         "bm90ZQ==\x04t\x04"
         "c\x04"
         "000000000000001\x04"
         "a\x04\x04\x04"
         "7",
         "putnote:3.1=ok"},
        {"changenote:3.1=1\x04"
         "bmV3\x04t\x04"
         "c\x04"
         "000000000000002\x04",
         "changenote:3.1=ok"},
        {"changethemegroup:3.1=1\x04t\x04"
         "c",
         "changethemegroup:3.1=ok"},
        {"deletenote:3.1=x\x04"
         "1",
         "deletenote:3.1=ok"},
        {"deleteallnotes:3.1=admin", "deleteallnotes:3.1=ok"},
        {"deleteallloadednotes:3.1=admin", "deleteallloadednotes:3.1=ok"},
    };
    QSet<QByteArray> covered;
    for (const auto &c : cases) {
        covered.insert(c.request.left(c.request.indexOf('=')));
        const QList<QByteArray> answers = run(c.request);
        if (c.firstAnswer.isEmpty()) {
            EXPECT_TRUE(answers.isEmpty()) << c.request.constData();
            continue;
        }
        ASSERT_FALSE(answers.isEmpty()) << c.request.constData();
        // Only the start of the first frame is compared, because a fetch sends more frames after
        // it and some answers carry more fields.
        EXPECT_TRUE(answers.first().startsWith(c.firstAnswer)) << answers.first().constData();
    }
    for (const cSession::Command &command : cSession::Commands())
        EXPECT_TRUE(covered.contains(command.verb)) << command.verb;
    // Proves that no request raised the error counter, which a matching first frame alone would
    // not show.
    EXPECT_EQ(session.State().errors, 0);
}

TEST_F(SessionTest, AnswersOfARequestWhoseCommitFailsAreDroppedAndLogged)
{
    ASSERT_EQ(run(login(env.settings.defaultAccountPassword.toUtf8())), QList<QByteArray>{"login:3.1=ok"});
    // Armed after the login and before the pending insert: that insert succeeds but leaves a
    // broken deferred key behind, so the commit at the end of the next request fails.
    injectCommitFault("INSERT", "qord1user");
    setDebugLog(true);
    // Work pending when the request ends cannot be committed.
    ASSERT_TRUE(db().SQLExecute("INSERT INTO qord1user (username) VALUES ('pending')"));
    // The synchronize does nothing wrong itself. Its answer is dropped because the commit at its
    // end covers the pending insert as well.
    EXPECT_TRUE(run("synchronize:3.1=admin").isEmpty());
    EXPECT_EQ(sink.ends, 1);
    // The failed commit rolled everything back: the pending row is gone and no transaction is left
    // open for the next request.
    EXPECT_FALSE(db().InTransaction());
    EXPECT_FALSE(server::store::UserNameExists(db(), QByteArray("pending")));
    // 19 is SQLITE_CONSTRAINT and #7 is the id this session was built with. The statement logged
    // is the COMMIT, not the insert that broke the key.
    EXPECT_EQ(sqlLogLines(), QStringList{"2009-03-04 05:06:07>   #7 cClient:M:DoCommand, 19, FOREIGN KEY constraint "
                                         "failed, sql=COMMIT"});
    // The next request is served as usual.
    EXPECT_EQ(run("synchronize:3.1=admin").value(0), "syncnotecount:3.1=1");
}

TEST_F(SessionTest, ConnectionWhoseRequestCannotBeCommittedEndsWithoutTheAnswer)
{
    // The greeting has been read already, so whatever is left in received() at the end would be an
    // answer.
    auto client = connectGreeted();
    injectCommitFault("INSERT", "qord1user");
    // Left pending on the store the service uses, so the commit after the login request fails,
    // whatever the login itself would have answered.
    ASSERT_TRUE(db().SQLExecute("INSERT INTO qord1user (username) VALUES ('pending')"));
    client->sendFrame("login:3.1=");
    EXPECT_TRUE(client->waitForClose());
    EXPECT_TRUE(client->received().isEmpty()) << client->received().constData();
    // The console may hear of the end later than the client sees the close, so the loop is pumped
    // until the count arrives.
    ASSERT_TRUE(servertest::pumpUntil([&] { return console.subtracts == 1; }));
}

TEST_F(SessionTest, FetchAnswerIsProducedInPartsAndMarksOnlyWhatWasProduced)
{
    // At 2,000 characters, one such line is longer than the 1,500 bytes of room set further down.
    const QString text(2000, QLatin1Char('t'));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(
            db().SQLExecute("INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, "
                            "deliverydate, localnoteid, note) VALUES (1, 1, 1, 1, 'N', '2009-03-01 10:00:00', "
                            "'0000-00-00 00:00:00', '', ?)",
                            {text}));
    ASSERT_TRUE(db().Commit());
    auto loaded = [&] {
        return db().SQLSelect("SELECT COUNT(*) FROM qord1note WHERE loaded = 'Y'")->rows.at(0).at(0).toInteger();
    };
    const QByteArray fetch = "getnotes:3.1=admin\x04"
                             "A\x04";
    const QByteArray sync = "synchronize:3.1=admin";

    // The whole answers at once, from a session whose sink always has room.
    RecordingSink wholeSink;
    cSession whole{alone, 8, &wholeSink};
    whole.DoCommand(login(env.settings.defaultAccountPassword.toUtf8()));
    wholeSink.answers.clear();
    whole.DoCommand(fetch);
    whole.DoCommand(sync);
    EXPECT_FALSE(whole.AnswerPending());
    EXPECT_EQ(wholeSink.streams, 0);
    // A count line and six notes for the fetch, then the same for the synchronize: the short note
    // from SetUp and the five long ones.
    ASSERT_EQ(wholeSink.answers.size(), 1 + 6 + 1 + 6);
    // The fetch marked the notes as loaded. They are set back so that the second session starts
    // from the same rows, without which the two sets of answers could not match.
    ASSERT_TRUE(db().SQLExecute("UPDATE qord1note SET loaded = 'N'"));
    ASSERT_TRUE(db().Commit());

    // Room for less than one long line at a time: one line per part.
    ASSERT_EQ(run(login(env.settings.defaultAccountPassword.toUtf8())), QList<QByteArray>{"login:3.1=ok"});
    // Room decides whether another line is begun, not whether it fits: a long line goes out
    // although it alone exceeds 1,500 bytes, and then the part ends.
    sink.room = 1500;
    QList<QByteArray> parts = run(fetch);
    // The count line, the short first note and the first long one.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_TRUE(session.AnswerPending());
    EXPECT_EQ(sink.streams, 1);
    EXPECT_EQ(loaded(), 2) << "a note is marked when its line is produced, not before";
    EXPECT_FALSE(db().InTransaction()) << "each part is committed before it goes out";
    // Four passes are expected, one for each long note still to come. The bound of 20 keeps a
    // session that never finishes from hanging the test.
    for (int part = 0; session.AnswerPending() && part < 20; ++part) {
        sink.answers.clear();
        session.ContinueAnswer();
        EXPECT_EQ(sink.answers.size(), 1);
        parts += sink.answers;
        // parts holds the count line and the notes so far, so its size less one is the number of
        // notes produced: after the first pass 4 lines and 3 notes marked.
        EXPECT_EQ(loaded(), parts.size() - 1);
        EXPECT_FALSE(db().InTransaction());
    }
    EXPECT_FALSE(session.AnswerPending());
    // The number of lines in a part is not checked here; only the joined result is compared.
    sink.room = 60;
    parts += run(sync);
    while (session.AnswerPending()) {
        sink.answers.clear();
        session.ContinueAnswer();
        parts += sink.answers;
    }
    // Byte for byte the answers given whole.
    EXPECT_EQ(parts, wholeSink.answers);
    EXPECT_EQ(session.HeldBytes(), 0);
}

TEST_F(SessionTest, AFetchHoldsOnePageOfRowsWhateverTheNumberOfNotes)
{
    // Three thousand notes more for the default account, a hundred bytes of
    // text each: all their rows together are far more than a page.
    ASSERT_TRUE(db().SQLExecute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 3000) "
                                "INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, "
                                "deliverydate, localnoteid, note) SELECT 1, 1, 1, 1, 'N', '2009-03-01 10:00:00', "
                                "'0000-00-00 00:00:00', '', ? FROM n",
                                {QByteArray(100, 'n')}));
    ASSERT_TRUE(db().Commit());
    ASSERT_EQ(run(login(env.settings.defaultAccountPassword.toUtf8())), QList<QByteArray>{"login:3.1=ok"});
    // Little room makes the fetch stop many times, so the bytes it holds can be sampled between
    // the parts.
    sink.room = 4096;
    QList<QByteArray> lines = run("getnotes:3.1=admin\x04"
                                  "A\x04");
    ASSERT_EQ(lines.value(0), "notecount:3.1=3001");
    qint64 held = session.HeldBytes();
    EXPECT_GT(held, 0) << "a pending fetch counts what it holds";
    for (int part = 0; session.AnswerPending() && part < 10000; ++part) {
        sink.answers.clear();
        session.ContinueAnswer();
        lines += sink.answers;
        // Keeps the peak, since a value read at the end would be zero. The added texts alone come
        // to 3,000 x 100 = 300,000 bytes, well above the 64 KiB allowed.
        held = std::max(held, session.HeldBytes());
    }
    EXPECT_FALSE(session.AnswerPending());
    ASSERT_EQ(lines.size(), 1 + 3001);
    // The first field of a line is the note's id. 3,001 different ids show that no note came twice
    // and none was skipped at a page boundary, which the number of lines alone would not.
    QSet<QByteArray> ids;
    for (qsizetype i = 1; i < lines.size(); ++i)
        ids.insert(lines[i].left(lines[i].indexOf('\x04')));
    EXPECT_EQ(ids.size(), 3001);
    // A page of rows and one line: a small part of the 3,001 rows' bytes.
    EXPECT_LT(held, 64 * 1024) << "the fetch held " << held << " bytes";
    EXPECT_EQ(session.HeldBytes(), 0);
}

TEST_F(SessionTest, AFetchLetsGoOfTheLongNotesWhoseLinesItMade)
{
    // Forty notes of 100 KB: the first part takes what fits in the room,
    // the rest waits for the peer.
    ASSERT_TRUE(db().SQLExecute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 40) "
                                "INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, "
                                "deliverydate, localnoteid, note) SELECT 1, 1, 1, 1, 'N', '2009-03-01 10:00:00', "
                                "'0000-00-00 00:00:00', '', ? FROM n",
                                {QByteArray(100 * 1000, 'n')}));
    ASSERT_TRUE(db().Commit());
    ASSERT_EQ(run(login(env.settings.defaultAccountPassword.toUtf8())), QList<QByteArray>{"login:3.1=ok"});
    // 1,048,576 bytes hold about ten texts of 100,000, so the first part ends long before the
    // forty notes are through.
    sink.room = 1024 * 1024;
    const QList<QByteArray> first = run("getnotes:3.1=admin\x04"
                                        "A\x04");
    ASSERT_TRUE(session.AnswerPending());
    // Six frames or more are the count line, the short note and at least four long ones, so
    // several long texts have been made when the held bytes are measured.
    ASSERT_GT(first.size(), 5);
    // What waits is the short fields of the rest, not the texts sent.
    EXPECT_LT(session.HeldBytes() - session.PendingAnswerBytes(), 200 * 1000);
    QList<QByteArray> lines = first;
    while (session.AnswerPending()) {
        sink.answers.clear();
        session.ContinueAnswer();
        lines += sink.answers;
    }
    ASSERT_EQ(lines.size(), 1 + 41);
    for (qsizetype i = 2; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].split('\x04').value(5).size(), 100 * 1000) << "line " << i;
}

} // namespace
