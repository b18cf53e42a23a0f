// SPDX-License-Identifier: MIT
// The note store: creation, reopening, the connection class's transaction
// model, the SQL error log and the stored-password cipher.
#include "platform/terminate.h"
#include "server/gqord.h"
#include "server/pass_checkpoint.h"
#include "server/qord_database.h"
#include "server/server.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"
#include "tests/server/server_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/xattr.h>

using server::cQORDDatabase;
using server::gQORDDatabase;
using server::SqlValue;

namespace {

// Tests the note store at two levels. StoreTest drives the program's global store through
// gQORDDatabaseOpen, gQORDDatabaseClose, gQORDInit and gQORDQuit in a temporary data folder, and
// reads the outcome from the database, the boxes shown and the SQL error log. DatabaseTest adds a
// connection object of its own on the same path, with a table t, and leaves the global store
// closed. DebugLog starts off, so a test that expects log lines switches it on before the step
// that writes them. The test clock stands still unless set, which lets log lines be compared as
// whole strings.
class StoreTest : public testsupport::TempEnvTest {
protected:
    void SetUp() override
    {
        // The preferences come first because the next line sets one of them; TearDown releases
        // them last.
        shell::gPrefInit();
        shell::gPref().SetDebugLog(false);
        data = env.path("data");
        QDir().mkpath(data);
        server::gQORDSetDataFolder(data);
        context.console = &console;
    }
    void TearDown() override
    {
        context.db = nullptr;
        // Tests end with the store open or closed. It is closed only when open, because a close
        // without a store writes a log line while DebugLog is on.
        if (gQORDDatabase())
            server::gQORDDatabaseClose();
        server::gQORDSetDataFolder(QString());
        shell::gPrefRelease();
    }
    // SQLite's side files, -wal and -shm, are this path with the suffix added.
    QString storePath() const { return data + "/qordnotes"; }
    QStringList logLines() const
    {
        // Reads the log of the day the test clock shows. A file that cannot be opened counts as no
        // lines.
        QFile f(server::gQORDLogSqlPath(shell::gAppNowLocal()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Stricter than logLines(): a file of any day counts, even an empty one.
    bool logFolderHasFiles() const { return !QDir(env.path("Log")).entryList(QDir::Files).isEmpty(); }

    QString data;
    servertest::RecordingConsole console;
    server::ServerContext context{servertest::LoopbackConfig()};
};

TEST_F(StoreTest, FirstStartCreatesBothTablesAndTheDefaultAccount)
{
    server::gQORDDatabaseOpen();
    ASSERT_NE(gQORDDatabase(), nullptr);
    EXPECT_TRUE(env.presenter.shown.isEmpty());

    // sqlite_master keeps the text a table was created with, so the tables can be held against the
    // program's own constants. The order by name puts qord1note in row 0 and qord1user in row 1.
    auto tables = gQORDDatabase()->SQLSelect("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                             "AND name LIKE 'qord%' ORDER BY name");
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->rowCount(), 2);
    EXPECT_EQ(tables->rows[0][1].toText(), QString::fromLatin1(server::kQORDCreateNoteTable));
    EXPECT_EQ(tables->rows[1][1].toText(), QString::fromLatin1(server::kQORDCreateUserTable));

    auto users = gQORDDatabase()->SQLSelect("SELECT * FROM qord1user");
    ASSERT_TRUE(users);
    ASSERT_EQ(users->rowCount(), 1);
    const auto &row = users->rows.first();
    EXPECT_EQ(users->columns,
              (QList<QByteArray>{"id", "username", "password", "firstconnection", "lastconnection", "name",
                                 "emailaddress", "lastipnumber", "smsphonenumber", "smscredits"}));
    EXPECT_EQ(row[0], SqlValue(1));
    EXPECT_EQ(row[1].toText(), "admin");
    // The password is stored enciphered, so it is deciphered before the comparison.
    EXPECT_EQ(server::gQORDDecrypt(row[2].toText()), std::optional<QString>(env.settings.defaultAccountPassword));
    EXPECT_EQ(row[3].toText(), "2009-03-04 05:06:07"); // the test clock's local time
    EXPECT_EQ(row[4].toText(), "0000-00-00 00:00:00");
    EXPECT_EQ(row[5].toText(), "Administrator");
    // Compared as a value and not through toText(), so that a NULL cannot pass for an empty text.
    EXPECT_EQ(row[6], SqlValue(""));
    EXPECT_EQ(row[7].toText(), "0.0.0.0");
    EXPECT_EQ(row[8], SqlValue(""));
    EXPECT_EQ(row[9].toReal(), 0.0);
    // Checked apart from the number, so that a NULL read as zero cannot pass for a stored 0.0.
    EXPECT_FALSE(row[9].isNull());
}

TEST_F(StoreTest, OpeningAddsTheLookUpIndexesAndNothingElse)
{
    server::gQORDDatabaseOpen();
    ASSERT_NE(gQORDDatabase(), nullptr);
    // Indexes that SQLite makes by itself for a constraint have no SQL text; the condition on sql
    // leaves them out of the count.
    auto indexes = gQORDDatabase()->SQLSelect("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' "
                                              "AND sql IS NOT NULL ORDER BY name");
    ASSERT_TRUE(indexes);
    ASSERT_EQ(indexes->rowCount(), 2);
    EXPECT_EQ(indexes->rows[0][2].toText(), "CREATE INDEX qord1note_useridto_id ON qord1note (useridto, id)");
    EXPECT_EQ(indexes->rows[1][2].toText(), "CREATE INDEX qord1user_username ON qord1user (username)");

    // The due-notes query and the user look-ups use them.
    const auto plan = [](const QString &sql) {
        // EXPLAIN QUERY PLAN describes the access path without running the query. The two values
        // serve both queries: the first has two placeholders, the second three, of which the last
        // gets no value and reads as NULL.
        auto r = gQORDDatabase()->SQLSelect("EXPLAIN QUERY PLAN " + sql, {1, "x"});
        QString all;
        // A query that failed gives an empty plan, so the checks below fail instead of reading a
        // missing result. The last column of each row is the readable description that names the
        // index.
        for (const auto &row : r.value_or(server::SqlResult{}).rows)
            all += row.last().toText() + '\n';
        return all;
    };
    EXPECT_TRUE(plan("SELECT id FROM qord1note WHERE useridto = ? AND deliverydate <= ? ORDER BY id")
                    .contains("qord1note_useridto_id"));
    EXPECT_TRUE(plan("SELECT id FROM qord1user WHERE username = ? AND ? = ?").contains("qord1user_username"));

    // Reopening keeps them as they are, and the tables stay as created.
    server::gQORDDatabaseClose();
    server::gQORDDatabaseOpen();
    ASSERT_NE(gQORDDatabase(), nullptr);
    auto again = gQORDDatabase()->SQLSelect("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                            "AND sql IS NOT NULL");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rows[0][0], SqlValue(2));
}

TEST_F(StoreTest, StoreWithoutTablesOpensWithoutIndexesAndLogsOnlyWithDebugLog)
{
    // The two rounds differ only in the preference: the opening succeeds in both, and the failed
    // index statements reach the log only in the second.
    for (const bool debugLog : {false, true}) {
        // CreateDatabaseFile refuses a file that exists, so the store of the round before has to
        // go.
        QFile::remove(storePath());
        {
            // A database without the tables, as a failed creation leaves it.
            cQORDDatabase bare;
            bare.DatabaseFile = storePath();
            ASSERT_TRUE(bare.CreateDatabaseFile());
            // A table of another name gives the file contents. Left at zero bytes it would count
            // as an interrupted creation and be filled with the program's tables.
            ASSERT_TRUE(bare.SQLExecute("CREATE TABLE other (x)"));
            bare.Close();
        }
        shell::gPref().SetDebugLog(debugLog);
        server::gQORDDatabaseOpen();
        ASSERT_NE(gQORDDatabase(), nullptr);
        // The failed index statements leave no error standing on the connection.
        EXPECT_EQ(gQORDDatabase()->ErrorCode(), 0);
        auto indexes = gQORDDatabase()->SQLSelect("SELECT count(*) FROM sqlite_master WHERE type = 'index'");
        ASSERT_TRUE(indexes);
        EXPECT_EQ(indexes->rows[0][0], SqlValue(0));
        server::gQORDDatabaseClose();
        shell::gPref().SetDebugLog(false);
        const QStringList lines = logLines();
        if (!debugLog) {
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        // One line for each index, since the first failure does not keep the second statement from
        // being tried. Code 1 is SQLITE_ERROR.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "2009-03-04 05:06:07>   gQORDDatabaseOpen, 1, no such table: main.qord1note, "
                            "sql=CREATE INDEX IF NOT EXISTS qord1note_useridto_id ON qord1note (useridto, id)");
        EXPECT_EQ(lines[1], "2009-03-04 05:06:07>   gQORDDatabaseOpen, 1, no such table: main.qord1user, "
                            "sql=CREATE INDEX IF NOT EXISTS qord1user_username ON qord1user (username)");
    }
}

TEST_F(StoreTest, StoreAndDataFolderAreTheOwnersAlone)
{
    // Qt keeps one hex digit each for owner, user, group and others. 0x7755 lets group and others
    // read and enter the folder, so the open has to take those rights away for the masks with
    // 0x0077 to give 0.
    QFile::setPermissions(data, QFile::Permissions(0x7755));
    server::gQORDDatabaseOpen();
    ASSERT_NE(gQORDDatabase(), nullptr);
    EXPECT_EQ(QFileInfo(storePath()).permissions() & 0x0077, 0) << "group or others can read the store";
    EXPECT_EQ(QFileInfo(data).permissions() & 0x0077, 0);
    EXPECT_TRUE(QFileInfo(storePath()).permissions() & QFile::ReadOwner);
}

TEST_F(StoreTest, NewStoreRecordsCreatorAndTypeWhenTheFileSystemAllows)
{
    server::gQORDDatabaseOpen();
    char info[32] = {};
    const QByteArray path = QFile::encodeName(storePath());
    const ssize_t n = getxattr(path.constData(), "user.com.apple.FinderInfo", info, sizeof info);
    // Only a file system without such attributes skips the test. When the attribute is merely
    // missing, errno is another one and the size check below fails.
    if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "no user extended attributes here";
    // Finder info is always 32 bytes long; the file type and the creator are its first eight.
    ASSERT_EQ(n, 32);
    EXPECT_EQ(QByteArray(info, 8), QByteArray("archWmxr"));
}

TEST_F(StoreTest, SecondStartUsesTheFileUnchanged)
{
    server::gQORDDatabaseOpen();
    // An empty user table is a state that a fresh creation does not give. If the second open
    // created or completed anything, a row would be back.
    ASSERT_TRUE(gQORDDatabase()->SQLExecute("DELETE FROM qord1user"));
    ASSERT_TRUE(gQORDDatabase()->Commit());
    server::gQORDDatabaseClose();

    server::gQORDDatabaseOpen();
    ASSERT_NE(gQORDDatabase(), nullptr);
    auto users = gQORDDatabase()->SQLSelect("SELECT count(*) FROM qord1user");
    ASSERT_TRUE(users);
    EXPECT_EQ(users->rows[0][0], SqlValue(0)) << "the default account came back";
}

TEST_F(StoreTest, ConnectNeverCreatesAFile)
{
    cQORDDatabase db;
    db.DatabaseFile = storePath();
    // Connect takes an existing file only; making one is left to CreateDatabaseFile. Otherwise a
    // mistyped path would quietly become a new, empty store.
    EXPECT_FALSE(db.Connect());
    EXPECT_NE(db.ErrorCode(), 0);
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

// A store of the program's own making with 3,000 notes, closed: the
// starting point of real damage.
QByteArray storeWithNotes(const QString &path)
{
    server::gQORDDatabaseOpen();
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return {};
    db->SQLExecute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                   "INSERT INTO qord1note (useridfrom, useridto, localnoteid, note) "
                   "SELECT 1, 1, 'n' || i, 'the text of note ' || i FROM n");
    db->Commit();
    // Closed before the bytes are read, so that the write-ahead log is copied into the file and
    // the file alone is the whole store.
    server::gQORDDatabaseClose();
    return testsupport::readFile(path);
}

TEST_F(StoreTest, DamagedStoreIsRefusedUnchangedWithTheFileTheReasonAndTheWayBack)
{
    const QByteArray sound = storeWithNotes(storePath());
    ASSERT_GT(sound.size(), 100 * 1024);
    ASSERT_FALSE(QFileInfo::exists(storePath() + "-wal"));
    QByteArray onePageOverwritten = sound;
    // Bytes 16 and 17 of an SQLite file hold the page size, high byte first: 0x10 0x00 reads as
    // 4096.
    const int pageSize = (uchar(sound[16]) << 8) | uchar(sound[17]);
    // The page in the middle, counted from zero: in a file of 50 pages it is number 25, far from
    // the header in page 0.
    const int page = int(sound.size() / pageSize / 2);
    // A fixed pattern, so that each run damages the store alike. Its first byte is (0 * 131 + 7) %
    // 251 = 7, which is none of the b-tree page types 2, 5, 10 and 13, so SQLite rejects the page
    // as soon as it reads it.
    for (int i = 0; i < pageSize; ++i)
        onePageOverwritten[page * pageSize + i] = char((i * 131 + 7) % 251);

    // Also a fixed pattern. It begins with a zero byte instead of SQLite's header text, so the
    // file is not taken for a database at all.
    QByteArray garbage(8192, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 2654435761u) >> 13);

    struct Case {
        const char *name;
        QByteArray contents;
        const char *reason; // SQLite's, in the message
    };
    // The damage is of three kinds: a wrong header, a file cut off behind a good header, and one
    // bad page in an otherwise sound store. The last is noticed only when that page is read, so a
    // look at the header would let it through.
    const Case cases[] = {
        {"garbage bytes", garbage, "file is not a database"},
        {"the 100-byte header alone", sound.left(100), "database disk image is malformed"},
        {"a text file", QByteArray("Notes to self:\n- buy milk\n").repeated(40), "file is not a database"},
        {"one overwritten page of 3,000 notes", onePageOverwritten, "btreeInitPage() returns error code 11"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env.presenter.shown.clear();
        testsupport::writeFile(storePath(), c.contents);
        // Under test the end of the program arrives as an exception, so its exit code can be read
        // and the loop goes on with the next case. Coming back normally is the failure.
        try {
            server::gQORDDatabaseOpen();
            ADD_FAILURE() << "the program went on with a damaged store";
        } catch (const platform::Terminated &t) {
            EXPECT_EQ(t.exitCode, 1);
        }
        // The refused store must not stay behind as the open one, where later code would find it.
        EXPECT_EQ(gQORDDatabase(), nullptr);
        ASSERT_EQ(env.presenter.shown.size(), 1);
        const platform::ModalBox &box = env.presenter.shown.front();
        EXPECT_EQ(box.icon, platform::ModalBox::Icon::Stop);
        EXPECT_TRUE(box.message.contains(storePath())) << box.message.toStdString();
        EXPECT_TRUE(box.message.contains(c.reason)) << box.message.toStdString();
        // The explanation has to name the backup step and also the two side files, because the
        // -wal and -shm files of the old store do not belong to a copy put in its place.
        for (const char *step : {"--backup", "in place of", "qordnotes-wal", "qordnotes-shm"})
            EXPECT_TRUE(box.explanation.contains(step)) << step << ": " << box.explanation.toStdString();
        // A plain == keeps a failing test from printing the bytes of the whole store.
        EXPECT_TRUE(testsupport::readFile(storePath()) == c.contents) << "the file was changed";
        // The refused opening may not leave side files next to the store either.
        EXPECT_EQ(QDir(data).entryList(QDir::Files).join(' ').toStdString(), "qordnotes");
    }
}

TEST_F(StoreTest, EmptyFileOfAnInterruptedCreationIsCreatedAnew)
{
    {
        // Opening for writing is enough to leave a file of zero bytes. Unlike the damaged files
        // above, it holds nothing that could be lost, so it is treated as a store not yet made.
        QFile f(storePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    server::gQORDDatabaseOpen();
    ASSERT_NE(gQORDDatabase(), nullptr);
    auto users = gQORDDatabase()->SQLSelect("SELECT username FROM qord1user");
    ASSERT_TRUE(users);
    ASSERT_EQ(users->rowCount(), 1);
    EXPECT_EQ(users->rows[0][0].toText(), "admin");
}

TEST_F(StoreTest, MissingDataFolderLeavesTheStoreClosed)
{
    server::gQORDSetDataFolder(env.path("no/such/folder"));
    shell::gPref().SetDebugLog(true);
    server::gQORDDatabaseOpen();
    EXPECT_EQ(gQORDDatabase(), nullptr);
    // The folder is not made on the way: a wrong data folder ends in no store, no folder and one
    // log line, not in a new store at an unexpected place.
    EXPECT_FALSE(QFileInfo::exists(env.path("no/such/folder")));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "2009-03-04 05:06:07>   gQORDDatabaseOpen, No connection could be made");
}

TEST_F(StoreTest, FailedCreationRemovesTheHalfMadeFileAndLeavesTheStoreClosed)
{
    // Files may not grow beyond 6000 bytes: the store file is made and set up,
    // but its first table cannot be written.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with EFBIG, and SQLite reports an ordinary error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. With the hard limit unchanged, the process may raise it
    // again without special rights.
    small.rlim_cur = 6000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    shell::gPref().SetDebugLog(true);
    server::gQORDDatabaseOpen();
    // The limit holds for every file the process writes, so it is lifted before the checks and
    // before the second start, which has to write a whole store.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(gQORDDatabase(), nullptr);
    // A half-made file left here would be met by the next start as a store without its tables.
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    ASSERT_EQ(env.presenter.shown.size(), 1);
    EXPECT_FALSE(env.presenter.shown[0].message.isEmpty());
    EXPECT_EQ(logLines(), QStringList{"2009-03-04 05:06:07>   gQORDDatabaseOpen, No connection could be made"});

    // Once the cause is gone, the next start makes the whole store.
    server::gQORDDatabaseOpen();
    ASSERT_NE(gQORDDatabase(), nullptr);
    const auto users = gQORDDatabase()->SQLSelect("SELECT username FROM qord1user");
    ASSERT_TRUE(users);
    EXPECT_EQ(users->rowCount(), 1);
}

TEST_F(StoreTest, FailedFinalCommitAtCloseIsLogged)
{
    server::gQORDDatabaseOpen();
    cQORDDatabase *db = gQORDDatabase();
    ASSERT_NE(db, nullptr);
    // SQLite checks foreign keys only when they are switched on for the connection, and the switch
    // has no effect inside a transaction, so it comes before the first write.
    ASSERT_TRUE(db->SQLExecute("PRAGMA foreign_keys=ON"));
    ASSERT_TRUE(db->SQLExecute("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(db->SQLExecute("CREATE TABLE child (p REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)"));
    ASSERT_TRUE(db->Commit());
    ASSERT_TRUE(db->SQLExecute("INSERT INTO child VALUES (7)")); // breaks only at the commit
    shell::gPref().SetDebugLog(true);
    // Closing commits what is pending. That commit fails with 19, SQLITE_CONSTRAINT, and the store
    // is closed all the same, so the log line is the one trace of the lost row.
    server::gQORDDatabaseClose();
    EXPECT_EQ(gQORDDatabase(), nullptr);
    EXPECT_EQ(logLines(), QStringList{"2009-03-04 05:06:07>   gQORDDatabaseClose, 19, FOREIGN KEY constraint failed"});
}

TEST_F(StoreTest, QuitWithoutAStoreLogsThatNothingWasConnected)
{
    shell::gPref().SetDebugLog(true);
    // The quit runs the close even when no store was opened, and the close logs that it found
    // nothing.
    server::gQORDQuit(context);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "2009-03-04 05:06:07>   gQORDDatabaseClose, No connection available to disconnect");
}

TEST_F(StoreTest, CleanOpenAndCloseLogNothing)
{
    shell::gPref().SetDebugLog(true);
    server::gQORDDatabaseOpen();
    ASSERT_NE(gQORDDatabase(), nullptr);
    // Nothing is pending, and a commit of nothing succeeds, so it must not put a line into the
    // log.
    gQORDDatabase()->Commit();
    server::gQORDQuit(context);
    EXPECT_EQ(gQORDDatabase(), nullptr);
    EXPECT_FALSE(logFolderHasFiles());
}

TEST_F(StoreTest, LogLinesGoToOneFilePerDayInOrder)
{
    // The preference is still off here and the line is written all the same: whether to log is
    // settled before gQORDLogSql is called.
    server::gQORDLogSql("first");
    server::gQORDLogSql("second");
    // The file is chosen by the clock at each call, so one second past midnight the line goes to a
    // new file and the old one stays as it was.
    env.clock.setLocal(QDateTime(QDate(2009, 3, 5), QTime(0, 0, 1)));
    server::gQORDLogSql("next day");

    QFile day1(env.path("Log/VornelSubServerSQLErrorLog 2009-03-04.txt"));
    QFile day2(env.path("Log/VornelSubServerSQLErrorLog 2009-03-05.txt"));
    ASSERT_TRUE(day1.open(QIODevice::ReadOnly));
    ASSERT_TRUE(day2.open(QIODevice::ReadOnly));
    EXPECT_EQ(day1.readAll(), "2009-03-04 05:06:07>   first\n2009-03-04 05:06:07>   second\n");
    EXPECT_EQ(day2.readAll(), "2009-03-05 00:00:01>   next day\n");
}

TEST_F(StoreTest, LogLineIsLostWhenTheFolderCannotBeMadeAndTheLockIsGivenBack)
{
    // A file where the Log folder should be.
    QFile blocker(env.path("Log"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The line is dropped without a failure the caller would see. If this call kept the lock, the
    // next one could not write its line.
    server::gQORDLogSql("lost");
    QFile::remove(env.path("Log"));
    server::gQORDLogSql("kept");
    EXPECT_EQ(logLines(), QStringList{"2009-03-04 05:06:07>   kept"});
}

TEST_F(StoreTest, InitShowsTheConsoleAndSwitchesListeningOnWithRunAtStart)
{
    struct Case {
        bool runAtStart;
        QList<bool> switches;
    };
    for (const Case &c : {Case{false, {}}, Case{true, {true}}}) {
        // The assignment sets the counts back to zero while context.console goes on pointing at
        // the same object.
        console = servertest::RecordingConsole();
        shell::gPref().SetRunAtStart(c.runAtStart);
        server::gQORDInit(context);
        EXPECT_NE(gQORDDatabase(), nullptr);
        EXPECT_EQ(context.db, gQORDDatabase());
        EXPECT_EQ(console.shows, 1);
        EXPECT_EQ(console.switches, c.switches);
        // Closes the store, so the second case goes through a full opening too.
        server::gQORDQuit(context);
    }
}

TEST_F(StoreTest, InitShowsTheConsoleWhenTheStoreFailsToOpen)
{
    server::gQORDSetDataFolder(env.path("missing"));
    shell::gPref().SetRunAtStart(true);
    // A store that does not open stops neither the showing of the console nor the request to
    // listen.
    server::gQORDInit(context);
    EXPECT_EQ(gQORDDatabase(), nullptr);
    EXPECT_EQ(console.shows, 1);
    // The console's switch handler refuses to listen without a store.
    EXPECT_EQ(console.switches, QList<bool>{true});
}

// ---- cipher

TEST_F(StoreTest, CipherRoundTripsAndTrimsBlanks)
{
    // The forms cover an empty password, letters outside ASCII and a text longer than one cipher
    // block.
    const QString forms[] = {"qupex", "", "pässwörd", "a much longer password of more than one block"};
    for (const QString &p : forms) {
        const QString stored = server::gQORDEncrypt(p);
        EXPECT_EQ(server::gQORDEncrypt(p), stored) << "the same password gives the same form";
        EXPECT_FALSE(stored.contains('\n'));
        EXPECT_EQ(server::gQORDDecrypt(stored), std::optional<QString>(p));
    }
    // Blanks at both ends do not survive the round trip, so "  padded  " and "padded" are the same
    // password.
    EXPECT_EQ(server::gQORDDecrypt(server::gQORDEncrypt("  padded  ")), std::optional<QString>("padded"));
    // 16 bytes take 24 characters in Base64, so even a one-letter password is stored as at least
    // that much.
    EXPECT_GE(server::gQORDEncrypt("x").size(), 24);
}

TEST_F(StoreTest, InvalidStoredFormsDoNotDecipher)
{
    // The first is not Base64. The other two are, but four characters decode to three bytes, far
    // less than the shortest stored form. Each must give no value rather than an empty password.
    for (const QString &bad : {QString("not base64!"), QString("AAAA"), QString("YWJj")})
        EXPECT_EQ(server::gQORDDecrypt(bad), std::nullopt) << bad.toStdString();
}

// ---- the connection class

class DatabaseTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base makes the data folder that storePath() lies in. It does not open the global
        // store, so db is the one connection to the file until a test opens another.
        StoreTest::SetUp();
        db.DatabaseFile = storePath();
        ASSERT_TRUE(db.CreateDatabaseFile());
        ASSERT_TRUE(db.SQLExecute("CREATE TABLE t (a INTEGER, b TEXT, c REAL)"));
        // Ends the transaction that the CREATE TABLE began, so that each test starts with nothing
        // pending.
        ASSERT_TRUE(db.Commit());
    }
    // Counts the rows of t as the given connection sees them. The default condition "1" holds for
    // every row, and -1, which no count can be, marks a failed query.
    qint64 countOf(cQORDDatabase &on, const QString &where = "1")
    {
        auto r = on.SQLSelect("SELECT count(*) FROM t WHERE " + where);
        return r ? r->rows[0][0].toInteger() : -1;
    }
    cQORDDatabase db;
};

TEST_F(DatabaseTest, CreateRefusesAnExistingStore)
{
    cQORDDatabase again;
    again.DatabaseFile = storePath();
    EXPECT_FALSE(again.CreateDatabaseFile());
}

TEST_F(DatabaseTest, WritesJoinOneTransactionThatCommitEnds)
{
    EXPECT_FALSE(db.InTransaction());
    // There is no Begin: the first write opens the transaction by itself and the second joins it.
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {1}));
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {2}));
    EXPECT_TRUE(db.InTransaction());
    // A connection sees its own rows before they are committed, so this count says nothing about
    // what other connections can read.
    EXPECT_EQ(countOf(db), 2);
    ASSERT_TRUE(db.Commit());
    EXPECT_FALSE(db.InTransaction());
    // Nothing pending: a no-op that succeeds.
    EXPECT_TRUE(db.Commit());
    EXPECT_EQ(db.ErrorCode(), 0);
    EXPECT_TRUE(db.ErrorMessage().isEmpty());

    // The store holds the file alone, so a later connection sees the work.
    db.Close();
    cQORDDatabase reader;
    reader.DatabaseFile = storePath();
    ASSERT_TRUE(reader.Connect());
    EXPECT_EQ(countOf(reader), 2);
}

TEST_F(DatabaseTest, StoreStaysOpenToOtherReadersWhileOpen)
{
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {1}));
    ASSERT_TRUE(db.Commit());

    // Another connection (a backup tool) reads what is committed, also while
    // a change is pending here, and does not keep this one from writing.
    cQORDDatabase reader;
    reader.DatabaseFile = storePath();
    ASSERT_TRUE(reader.Connect()) << reader.ErrorMessage().toStdString();
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {2}));
    // With a write-ahead log a reader sees the last commit: the second row is still pending in db,
    // so the reader counts 1 until the commit below.
    EXPECT_EQ(countOf(reader), 1);
    ASSERT_TRUE(db.Commit());
    EXPECT_EQ(countOf(reader), 2);
    // The reader closes first, because SQLite removes the -wal and -shm files when the last
    // connection goes.
    reader.Close();

    // Closed, no write-ahead log is left.
    db.Close();
    EXPECT_FALSE(QFileInfo::exists(storePath() + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(storePath() + "-shm"));
}

TEST_F(DatabaseTest, UnsyncedTransactionRestoresFullSyncHoweverItEnds)
{
    auto syncLevel = [this] {
        auto r = db.SQLSelect("PRAGMA synchronous");
        return r ? r->rows[0][0].toInteger() : -1;
    };
    // Pending work is committed, synced, before the unsynced transaction.
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {1}));
    ASSERT_TRUE(db.Begin(cQORDDatabase::Sync::Normal));
    EXPECT_EQ(syncLevel(), 1); // NORMAL
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {2}));
    ASSERT_TRUE(db.Rollback());
    // A level left at NORMAL would let later commits return before their log is synced, although
    // they had not asked for that.
    EXPECT_EQ(syncLevel(), 2); // FULL
    // Begin had committed the first row, so the rollback took only the second.
    EXPECT_EQ(countOf(db), 1);
    ASSERT_TRUE(db.Commit());

    ASSERT_TRUE(db.Begin(cQORDDatabase::Sync::Normal));
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {3}));
    ASSERT_TRUE(db.Commit());
    EXPECT_EQ(syncLevel(), 2);
    ASSERT_TRUE(db.Commit());
    // The rows with 1 and 3 are left; 2 was rolled back.
    EXPECT_EQ(countOf(db), 2);

    // Work after it is synced again.
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {4}));
    EXPECT_EQ(syncLevel(), 2);
    ASSERT_TRUE(db.Commit());
}

TEST_F(DatabaseTest, SavepointUndoesOnlyItsOwnPart)
{
    ASSERT_TRUE(db.Begin());
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {1}));
    ASSERT_TRUE(db.Savepoint("part"));
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {2}));
    // Undoes the row with 2 and nothing before it. The name may then be used again, as the next
    // savepoint shows.
    ASSERT_TRUE(db.RollbackToSavepoint("part"));
    EXPECT_TRUE(db.InTransaction()) << "the transaction around it ended";
    ASSERT_TRUE(db.Savepoint("part"));
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {3}));
    ASSERT_TRUE(db.ReleaseSavepoint("part"));
    EXPECT_TRUE(db.InTransaction());
    // The commit ends any savepoint along with the transaction, which is why the name is unknown
    // at the end of the test.
    ASSERT_TRUE(db.Commit());
    auto r = db.SQLSelect("SELECT a FROM t ORDER BY a");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 2);
    EXPECT_EQ(r->rows[0][0], SqlValue(1));
    EXPECT_EQ(r->rows[1][0], SqlValue(3));
    EXPECT_FALSE(db.RollbackToSavepoint("part")) << "no such savepoint";
}

TEST_F(DatabaseTest, FailedStatementLeavesNoPartialChange)
{
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (1), (2), (3)"));
    ASSERT_TRUE(db.Commit());
    // The update works through the rows in turn: 1 and 2 have become 10 and 20 when 3 would become
    // 30 and the trigger refuses. So there are changes already made that must be undone.
    ASSERT_TRUE(db.SQLExecute("CREATE TRIGGER refuse BEFORE UPDATE ON t WHEN NEW.a = 30 "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(db.Commit());
    EXPECT_FALSE(db.SQLExecute("UPDATE t SET a = a * 10"));
    EXPECT_EQ(db.ErrorCode(), 19);
    EXPECT_EQ(db.ErrorMessage(), "refused");
    EXPECT_EQ(db.LastStatementSQL(), "UPDATE t SET a = a * 10");
    // RAISE(ABORT) takes back the whole statement, so this commit succeeds and has no row of the
    // failed update to keep.
    EXPECT_TRUE(db.Commit());
    EXPECT_EQ(countOf(db, "a >= 10"), 0);
}

TEST_F(DatabaseTest, FailedTransactionStepIsTheStatementOfTheError)
{
    ASSERT_TRUE(db.SQLExecute("PRAGMA foreign_keys=ON"));
    ASSERT_TRUE(db.SQLExecute("CREATE TABLE p (id INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(db.SQLExecute("CREATE TABLE k (p INTEGER REFERENCES p (id) DEFERRABLE INITIALLY DEFERRED)"));
    ASSERT_TRUE(db.Commit());

    // The statement succeeds; only the commit checks the deferred key.
    ASSERT_TRUE(db.SQLExecute("INSERT INTO k (p) VALUES (?)", {7}));
    EXPECT_EQ(db.LastStatementSQL(), "INSERT INTO k (p) VALUES (?)");
    EXPECT_FALSE(db.Commit());
    EXPECT_EQ(db.ErrorCode(), 19);
    EXPECT_EQ(db.ErrorMessage(), "FOREIGN KEY constraint failed");
    // The error belongs to the commit, so the last statement names it. The insert before it had
    // succeeded and would mislead whoever reads the error.
    EXPECT_EQ(db.LastStatementSQL(), "COMMIT");
    EXPECT_FALSE(db.InTransaction()) << "the failed work is rolled back";
    EXPECT_EQ(db.SQLSelect("SELECT count(*) FROM k")->rows[0][0].toInteger(), 0);

    // A step that succeeds leaves the last statement as it was.
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {1}));
    ASSERT_TRUE(db.Commit());
    EXPECT_EQ(db.LastStatementSQL(), "INSERT INTO t (a) VALUES (?)");
    ASSERT_TRUE(db.Begin());
    // Releasing an unknown name fails in SQLite, and here too the failed step takes the place of
    // the last statement.
    EXPECT_FALSE(db.ReleaseSavepoint("nosuch"));
    EXPECT_EQ(db.LastStatementSQL(), "RELEASE nosuch");
    EXPECT_TRUE(db.Rollback());
}

TEST_F(DatabaseTest, RollbackUndoesAnExplicitTransaction)
{
    ASSERT_TRUE(db.Begin());
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {7}));
    ASSERT_TRUE(db.Rollback());
    EXPECT_EQ(countOf(db), 0);
    EXPECT_TRUE(db.Rollback()) << "nothing pending";

    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {1}));
    ASSERT_TRUE(db.Begin()) << "pending implicit work is committed first";
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {2}));
    ASSERT_TRUE(db.Rollback());
    // Begin committed the row with 1; only the row with 2 belonged to the explicit transaction.
    EXPECT_EQ(countOf(db), 1);
}

TEST_F(DatabaseTest, ValuesAreBoundNeverPasted)
{
    // Pasted into the statement, this text would close its literal and drop the table. Bound as a
    // value, it comes back character for character.
    const QString hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {1, hostile, 2.5}));
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {SqlValue(), QString(""), SqlValue()}));
    ASSERT_TRUE(db.Commit());
    auto r = db.SQLSelect("SELECT a, b, c FROM t ORDER BY rowid");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 2);
    EXPECT_EQ(r->rows[0], (server::SqlRow{SqlValue(1), SqlValue(hostile), SqlValue(2.5)}));
    EXPECT_TRUE(r->rows[1][0].isNull());
    EXPECT_EQ(r->rows[1][1], SqlValue("")) << "an empty text binds as text, not NULL";
    EXPECT_EQ(db.LastRowID(), 2);
}

TEST_F(DatabaseTest, PreparedStatementsAreReusedWithFreshBindings)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a, b) VALUES (?, ?)", {i, QString::number(i)}));
    // Fewer values than before: the rest reads as NULL, not as the last binding.
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a, b) VALUES (?, ?)", {9}));
    auto r = db.SQLSelect("SELECT b FROM t WHERE a = ?", {9});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 1);
    EXPECT_TRUE(r->rows[0][0].isNull());
    // The five rows of the loop and the one with 9.
    EXPECT_EQ(countOf(db), 6);
}

TEST_F(DatabaseTest, FailedQueriesAndStatementsReportTheirError)
{
    EXPECT_EQ(db.SQLSelect("SELECT nosuch FROM t"), std::nullopt);
    EXPECT_NE(db.ErrorCode(), 0);
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
    EXPECT_EQ(db.LastStatementSQL(), "SELECT nosuch FROM t");
    EXPECT_TRUE(db.SQLSelect("SELECT a FROM t").has_value());
    // A query that succeeds clears the error of the one before, so the code speaks for the last
    // call and not for an earlier failure.
    EXPECT_EQ(db.ErrorCode(), 0);
    EXPECT_TRUE(db.ErrorMessage().isEmpty());
    EXPECT_FALSE(db.SQLExecute("INSERT INTO t (a) VALUES (?)", {1, 2})) << "more values than placeholders";
    EXPECT_NE(db.ErrorCode(), 0);
}

TEST_F(DatabaseTest, ClosedConnectionFailsEverything)
{
    db.Close();
    EXPECT_FALSE(db.IsConnected());
    EXPECT_FALSE(db.SQLExecute("INSERT INTO t (a) VALUES (1)"));
    EXPECT_EQ(db.SQLSelect("SELECT 1"), std::nullopt);
    // On an open connection a commit with nothing pending succeeds; without a connection it
    // reports failure, so a caller cannot take lost work for stored work.
    EXPECT_FALSE(db.Commit());
    // A second close must pass without harm, as the connection is already gone.
    db.Close();
}

TEST_F(DatabaseTest, CloseCommitsWhatIsPending)
{
    ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a) VALUES (5)"));
    db.Close();
    // The same object can connect again after a close. Only what reached the file can be counted
    // now.
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(countOf(db), 1);
}

// A commit that has returned is on the disk, not only in the page cache:
// WAL with synchronous=FULL syncs the log at every commit. (The crash test
// shows that answers wait for the commit.)
TEST_F(DatabaseTest, JournalIsWalAndSyncIsFull)
{
    auto mode = db.SQLSelect("PRAGMA journal_mode");
    auto sync = db.SQLSelect("PRAGMA synchronous");
    ASSERT_TRUE(mode && sync);
    EXPECT_EQ(mode->rows[0][0].toText(), "wal");
    EXPECT_EQ(sync->rows[0][0], SqlValue(2)); // FULL
}

// The log's writes are gathered into one per commit; another process's
// connection (SQLite's own layer, as the sqlite3 tool or a backup) must see
// every commit complete the moment it has returned, synced or not, small,
// past the unix layer's 128 KiB per write and past the gathering bound.
TEST_F(DatabaseTest, EveryCommitIsInTheLogForOtherProcessesWhenItReturns)
{
    // No file layer is named, so this connection goes through SQLite's default one and sees what
    // the files hold, not what db has in memory.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(storePath()).constData(), &other, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    auto seen = [other](qint64 &rows, qint64 &bytes) {
        // Prepared and finalized within each call: a statement left unfinished would hold on to
        // its snapshot and hide the commits that follow.
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(other, "SELECT count(*), total(length(b)) FROM t", -1, &st, nullptr) != SQLITE_OK)
            return false;
        const bool ok = sqlite3_step(st) == SQLITE_ROW;
        rows = sqlite3_column_int64(st, 0);
        bytes = sqlite3_column_int64(st, 1);
        sqlite3_finalize(st);
        return ok;
    };
    // Sixty texts of 3,000 bytes make 180,000, past 128 KiB (131,072); eight hundred make
    // 2,400,000. The small commit at the end runs after the large ones, so anything they left
    // behind in the gathered writes would show there.
    struct Case {
        cQORDDatabase::Sync sync;
        int rows;
        int textBytes;
    } cases[] = {
        {cQORDDatabase::Sync::Full, 1, 10},     {cQORDDatabase::Sync::Normal, 1, 10},
        {cQORDDatabase::Sync::Full, 60, 3000},  {cQORDDatabase::Sync::Normal, 60, 3000},
        {cQORDDatabase::Sync::Full, 800, 3000}, {cQORDDatabase::Sync::Normal, 800, 3000},
        {cQORDDatabase::Sync::Full, 1, 10},
    };
    qint64 rows = 0, bytes = 0;
    for (const Case &c : cases) {
        ASSERT_TRUE(db.Begin(c.sync));
        for (int i = 0; i < c.rows; ++i)
            ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a, b) VALUES (?, ?)", {i, QString(c.textBytes, QChar('x'))}));
        ASSERT_TRUE(db.Commit());
        // The rows of earlier cases stay in the table, so the expected totals run on from case to
        // case.
        rows += c.rows;
        bytes += qint64(c.rows) * c.textBytes;
        // Started at -1, so that a read that fills in nothing cannot match a total.
        qint64 seenRows = -1, seenBytes = -1;
        ASSERT_TRUE(seen(seenRows, seenBytes)) << sqlite3_errmsg(other);
        EXPECT_EQ(seenRows, rows) << c.rows << " rows";
        EXPECT_EQ(seenBytes, bytes) << c.rows << " rows";
    }
    sqlite3_stmt *check = nullptr;
    // Row counts can be right while the structure is broken, so SQLite checks the pages as the
    // other connection reads them.
    ASSERT_EQ(sqlite3_prepare_v2(other, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close_v2(other);
    // Without this file layer registered, the commits above would have gone through SQLite's own
    // writes and shown nothing about gathered ones.
    EXPECT_NE(sqlite3_vfs_find("vss-log-writes"), nullptr);
}

TEST_F(DatabaseTest, CheckpointsOnTheirThreadLetTheLogStartAgainAndLoseNothing)
{
    const QString log = storePath() + "-wal";
    const QString text(900, QChar('n'));
    server::cPassCheckpoint checkpoints;
    ASSERT_TRUE(checkpoints.TakeCheckpoints(db, 40));
    qint64 rows = 0;
    auto commit = [&](int n) {
        ASSERT_TRUE(db.Begin(cQORDDatabase::Sync::Full));
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a, b) VALUES (?, ?)", {int(rows + i), text}));
        ASSERT_TRUE(db.Commit());
        rows += n;
    };
    // The thread's checkpoint ends before the next pass: the loop's own one
    // after it copies the rest, and the log starts again at the next commit.
    int starts = 0, last = 0;
    auto noteStart = [&] {
        // A page count below the one after the commit before means that the log was begun anew: 44
        // followed by 5 adds one start.
        starts += checkpoints.LogPages() < last;
        last = checkpoints.LogPages();
    };
    qint64 longest = 0;
    for (int pass = 0; pass < 120; ++pass) {
        commit(4);
        noteStart();
        longest = std::max(longest, QFileInfo(log).size());
        if (checkpoints.CheckpointDue())
            checkpoints.Checkpoint();
        // The wait keeps the thread's copying apart from the next commit. The second loop leaves
        // it out, to let the two overlap.
        checkpoints.WaitForCheckpoints();
    }
    EXPECT_GE(starts, 5);
    // A log frame is a page of 4,096 bytes and a header of 24, together 4,120. Eighty of them are
    // 329,600 bytes, twice the 40 given to TakeCheckpoints; without restarts 120 passes would go
    // far beyond that.
    EXPECT_LT(longest, qint64(80) * 4120) << "the log kept growing";
    // Passes that do not wait for the thread: their transactions begin
    // while it copies, yet the log starts again; and a stop while it copies.
    starts = 0;
    for (int pass = 0; pass < 150; ++pass) {
        commit(3);
        noteStart();
        if (checkpoints.CheckpointDue())
            checkpoints.Checkpoint();
    }
    EXPECT_GE(starts, 3);
    // Stopped before the close, possibly in the middle of a copy. The store is then reopened on a
    // new connection, to count what reached the files.
    checkpoints.Stop();
    ASSERT_TRUE(db.Close());
    cQORDDatabase again;
    again.DatabaseFile = storePath();
    ASSERT_TRUE(again.Connect());
    EXPECT_EQ(countOf(again), rows);
    // Counts the rows whose text has its full length, so a row that came back damaged does not
    // pass as present.
    EXPECT_EQ(countOf(again, "length(b) = 900"), rows);
}

TEST_F(DatabaseTest, NoCheckpointWritesIntoAStoreFoundDamaged)
{
    server::cPassCheckpoint checkpoints;
    ASSERT_TRUE(checkpoints.TakeCheckpoints(db, 1));
    ASSERT_TRUE(db.Begin());
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(db.SQLExecute("INSERT INTO t (a, b) VALUES (?, ?)", {i, QString(200, QChar('d'))}));
    ASSERT_TRUE(db.Commit());
    // Copies the rows from the log into the store file, so that the table has pages there to
    // overwrite.
    checkpoints.Checkpoint();
    checkpoints.WaitForCheckpoints();
    // A commit left in the log, then the table's pages overwritten in the
    // store file and read again from there.
    ASSERT_TRUE(db.SQLExecute("CREATE TABLE u (x)"));
    ASSERT_TRUE(db.Commit());
    ASSERT_TRUE(checkpoints.CheckpointDue());
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Starts at byte 16,384, behind the first four pages, so the header and the schema page stay
    // readable and the damage is met only when the table is read.
    for (qint64 at = 4 * 4096; at + 4096 <= file.size(); at += 4096) {
        file.seek(at);
        file.write(QByteArray(4096, '\xff'));
    }
    file.flush();
    // Makes SQLite drop its cached pages. Otherwise the query below would be answered from memory
    // and never meet the overwritten file.
    ASSERT_TRUE(db.SQLExecute("PRAGMA shrink_memory"));
    EXPECT_FALSE(db.SQLSelect("SELECT total(length(b)) FROM t"));
    // The connection learns of the damage from the failed read, so that query has to come before
    // this check.
    ASSERT_TRUE(db.Damaged());
    file.seek(0);
    // Taken while the commit that made table u is still in the log. A checkpoint would have
    // something to copy, so a write into the file would show.
    const QByteArray damaged = file.readAll();

    checkpoints.Checkpoint();
    checkpoints.WaitForCheckpoints();
    // Asked once more after the thread has come to rest, since a step that follows a finished copy
    // could write as well.
    checkpoints.Checkpoint();
    file.seek(0);
    EXPECT_TRUE(file.readAll() == damaged) << "a checkpoint wrote into the damaged store";
}

} // namespace

namespace {

TEST_F(DatabaseTest, TextBuiltAtEveryCallAddsNoCacheEntry)
{
    ASSERT_TRUE(db.SQLSelect("SELECT count(*) FROM t WHERE a = ?", {1}));
    const qsizetype entries = db.CacheEntries();
    for (int i = 0; i < 300; ++i) {
        // Joined at run time, so each round brings a new string in new memory. The cache has to
        // find the statement by its text and not by its address.
        const QString built = QStringLiteral("SELECT count(*) FROM t") + QStringLiteral(" WHERE a = ?");
        ASSERT_TRUE(db.SQLSelect(built, {i}));
    }
    EXPECT_EQ(db.CacheEntries(), entries);
}

TEST_F(DatabaseTest, ManyDistinctStatementsStayCorrect)
{
    // More distinct texts than the statement cache keeps, inside one transaction.
    ASSERT_TRUE(db.Begin());
    // The number is pasted into the text to make six hundred different statements, and 1 is bound
    // to each.
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(db.SQLExecute(QStringLiteral("INSERT INTO t (a) VALUES (%1 + ?)").arg(i), {1})) << i;
    ASSERT_TRUE(db.Commit());
    EXPECT_EQ(countOf(db), 600);
    auto r = db.SQLSelect("SELECT sum(a) FROM t");
    ASSERT_TRUE(r);
    // Row i holds i + 1: the numbers 0 to 599 add up to 179,700 and the six hundred ones bring it
    // to 180,300. A statement run with another one's text would change the sum though not the
    // count.
    EXPECT_EQ(r->rows[0][0], SqlValue(qint64(600 * 599 / 2 + 600)));
}

} // namespace
