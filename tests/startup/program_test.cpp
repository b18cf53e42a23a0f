// SPDX-License-Identifier: MIT
// The built program as a black box, offscreen: it serves clients, quits in
// order on signals, and refuses a damaged store.
#include "tests/startup/program_harness.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

using namespace programtest;

namespace {

// Runs the built program as a child process, talks to it over TCP as a note client, ends it with a
// signal or lets it refuse to start, and then inspects what it left on disk. The usual path is
// writePreferences, start, waitListening, traffic, endWith; the preferences have to be written
// before the start that reads them. Restarts within a test reuse the same folder, so the store one
// run leaves is what the next one finds. Store contents are read directly from the file, mostly
// after the exit, which checks what was saved and not just what was answered.
TEST_F(ProgramTest, ServesClientsAndQuitsInOrderOnSignals)
{
    writePreferences(true);
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();

    NoteClient client;
    ASSERT_TRUE(client.connectTo(port));
    // The literal is split after \x04 because a hex escape takes in every hex digit that follows:
    // "\x04Alice" would be read as the escape \x04A and lose the field separator. Before "secret"
    // no split is needed, since s is no hex digit.
    client.send("register:3.1=alice\x04secret\x04"
                "Alice Liddell\x04"
                "alice@example.test");
    // The greeting is the first frame on a connection and has to be taken before the reply to the
    // registration. The pattern allows a sign and also a missing number, so "hello=-18000" and
    // "hello=" both match.
    EXPECT_TRUE(QRegularExpression("^hello=-?\\d*$").match(QString::fromLatin1(client.nextFrame())).hasMatch());
    EXPECT_EQ(client.nextFrame(), "register:3.1=ok");
    client.send("register:3.1=alice\x04other\x04"
                "A\x04"
                "a@example.test");
    // The user name alone makes the clash: the password, full name and mail address differ from
    // the first registration. The refusal leaves the connection open, as does the failed login
    // after it, for the same client then logs in.
    EXPECT_EQ(client.nextFrame(), "error=1100");
    client.send(loginText("alice", "wrong"));
    EXPECT_EQ(client.nextFrame(), "error=1113");
    client.send(loginText("alice", "secret"));
    EXPECT_EQ(client.nextFrame(), "login:3.1=ok");

    // The list comes from the second listener, one port above the note port. A record is the full
    // name, a comma and the user name, ended by \r, with \x01 closing the list. The Administrator
    // record was never registered here; the program made that account itself.
    EXPECT_EQ(userList(port + 1), QByteArray("Administrator,admin\rAlice Liddell,alice\r\x01"));

    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    EXPECT_TRUE(errors.contains("The server could not be advertised")) << errors.constData();

    // The files of the quit: the preferences as they were, the window
    // positions, and a store that was closed (no write-ahead log left).
    QFile prefs(configFolder() + "/Preferences");
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const QByteArray prefsText = prefs.readAll();
    EXPECT_TRUE(prefsText.contains("<BonjourName>Black Box</BonjourName>")) << prefsText.constData();
    EXPECT_TRUE(prefsText.contains(QStringLiteral("<BonjourPort>%1</BonjourPort>").arg(port).toUtf8()));
    EXPECT_TRUE(prefsText.contains("<RunAtStart>True</RunAtStart>"));
    QFile coord(configFolder() + "/WindowCoord");
    ASSERT_TRUE(coord.open(QIODevice::ReadOnly));
    EXPECT_TRUE(coord.readAll().contains("windowcoord"));
    ASSERT_TRUE(QFileInfo::exists(storeFile()));
    EXPECT_FALSE(QFileInfo::exists(storeFile() + "-wal"));

    EXPECT_EQ(sqlite(storeFile(), "PRAGMA integrity_check;"), "ok");
    // Only alice has connected, so only her row carries the loopback address, while admin keeps
    // 0.0.0.0. Her login leaves lastconnection at its zero value.
    EXPECT_EQ(sqlite(storeFile(), "SELECT id, username, name, emailaddress, lastipnumber, lastconnection "
                                  "FROM qord1user ORDER BY id;"),
              "1|admin|Administrator||0.0.0.0|0000-00-00 00:00:00\n"
              "2|alice|Alice Liddell|alice@example.test|127.0.0.1|0000-00-00 00:00:00");
    const QString stored = sqlite(storeFile(), "SELECT password FROM qord1user WHERE username = 'alice';");
    EXPECT_FALSE(stored.isEmpty());
    // The stored password is compared only with the clear text. Together with the check for
    // emptiness this catches a password that was dropped as well as one written as typed.
    EXPECT_NE(stored, "secret");
    EXPECT_EQ(sqlite(storeFile(), "SELECT count(*) FROM qord1note;"), "0");

    // A second start opens the same store: the account is still there and
    // no default account is added again.
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    NoteClient again;
    ASSERT_TRUE(again.connectTo(port));
    again.send(loginText("alice", "secret"));
    EXPECT_TRUE(again.nextFrame().startsWith("hello="));
    EXPECT_EQ(again.nextFrame(), "login:3.1=ok");
    ASSERT_EQ(endWith(SIGINT), 0) << errors.constData();
    // The two are admin and alice; a default account added once more by the second start would
    // make three.
    EXPECT_EQ(sqlite(storeFile(), "SELECT count(*) FROM qord1user;"), "2");
}

TEST_F(ProgramTest, WithRunAtStartOffTheStoreIsMadeButNothingListens)
{
    writePreferences(false);
    start();
    ASSERT_TRUE(waitForError("The server could not be advertised")) << errors.constData();
    // The window opens with the store; then nothing more is to come.
    QDeadlineTimer opened(kWaitMs);
    // The loop also ends when the time is up, without failing by itself; a store that never
    // appeared shows in the account query after the quit.
    while (!QFileInfo::exists(storeFile()) && !opened.hasExpired())
        QThread::msleep(50);
    // The pause gives a listener that should not be there time to open. Without it the probe could
    // be refused merely because it came too early.
    QThread::msleep(500);

    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(2000));

    ASSERT_EQ(endWith(SIGHUP), 0) << errors.constData();
    EXPECT_EQ(sqlite(storeFile(), "SELECT username FROM qord1user;"), "admin");
    QFile coord(configFolder() + "/WindowCoord");
    ASSERT_TRUE(coord.open(QIODevice::ReadOnly));
    // The text stops after the third number, so the fourth is left open.
    EXPECT_TRUE(coord.readAll().contains("<server coord=\"40,60,297,"));
}

TEST_F(ProgramTest, BrokenInstallationSettingsAreRefusedAtStart)
{
    // An existing store, then a start with a cipher key that is no key: the
    // program must not greet anyone and then die at the first login.
    writePreferences(true);
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    // The store has to exist by now, or the second start would only show how a new installation is
    // refused.
    ASSERT_TRUE(QFileInfo::exists(storeFile()));

    const QString broken = programWithInstallation("cipherKey = short\n"
                                                   "defaultAccountPassword = qupex\n"
                                                   "productSiteAddress = http://site.test/\n"
                                                   "makerWebAddress = http://maker.test/\n");
    ASSERT_FALSE(broken.isEmpty());
    start(program, broken);
    // No signal is sent: the program has to end by itself. NormalExit then rules out a crash, and
    // the nonzero code rules out an ordinary quit.
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    errors += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(errors.contains("installation settings")) << errors.constData();
    EXPECT_TRUE(errors.contains("cipherKey")) << errors.constData();
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST_F(ProgramTest, SecondProgramOnTheSameDataFolderIsRefused)
{
    writePreferences(true);
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();

    // The second program gets a QProcess of its own, so the fixture's one keeps running and its
    // output stays apart from the newcomer's.
    QProcess second;
    start(second, programPath());
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    const QByteArray secondErrors = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(secondErrors.contains("already serves")) << secondErrors.constData();

    // The first goes on serving.
    NoteClient client;
    ASSERT_TRUE(client.connectTo(port));
    client.send(loginText("admin", "qupex"));
    EXPECT_TRUE(client.nextFrame().startsWith("hello="));
    EXPECT_EQ(client.nextFrame(), "login:3.1=ok");
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();

    // Once it has quit, the folder is free again.
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
}

TEST_F(ProgramTest, StoreCanBeBackedUpWhileTheProgramServes)
{
    writePreferences(true);
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    NoteClient client;
    ASSERT_TRUE(client.connectTo(port));
    client.send(loginText("admin", "qupex"));
    ASSERT_TRUE(client.nextFrame().startsWith("hello="));
    ASSERT_EQ(client.nextFrame(), "login:3.1=ok");
    int posted = 0;
    // The reply is awaited before the count goes up, and a failed ASSERT_EQ leaves the lambda
    // first, so posted counts acknowledged notes only. The running number in the last field makes
    // each request differ.
    auto post = [&] {
        client.send("putnote:3.1=admin\x04"
                    "admin\x04"
                    "bm90ZQ==\x04t\x04"
                    "c\x04"
                    "000000000000001\x04"
                    "a\x04\x04\x04" +
                    QByteArray::number(posted));
        ASSERT_EQ(client.nextFrame(), "putnote:3.1=ok");
        ++posted;
    };
    for (int i = 0; i < 20; ++i)
        post();

    // The backup runs while notes keep arriving.
    const QString copy = dir.filePath("copy.db");
    QProcess backup;
    backup.start(QStringLiteral("sqlite3"), {storeFile(), QStringLiteral(".backup '%1'").arg(copy)});
    ASSERT_TRUE(backup.waitForStarted(kWaitMs));
    // All 20 notes posted so far were acknowledged before the backup started, so the copy must
    // hold at least these.
    const int before = posted;
    // The second condition keeps the posting going for at least 20 more notes even when the backup
    // is done at once, so posted ends at 40 or more.
    while (backup.state() != QProcess::NotRunning || posted < before + 20) {
        post();
        // QProcess notices the end of its child only when it gets to process events. No event loop
        // is run here for it, so this call, which does not wait, is what lets state() change and
        // the loop end.
        backup.waitForFinished(0);
    }
    backup.waitForFinished(kWaitMs);
    EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().constData();
    EXPECT_EQ(sqlite(copy, "PRAGMA integrity_check;"), "ok");
    const int copied = sqlite(copy, "SELECT count(*) FROM qord1note;").toInt();
    // The copy shows the store at some moment during the posting. With 20 notes before and 45 at
    // the end, any count from 20 to 45 is right; the integrity check shows that it is whole.
    EXPECT_GE(copied, before);
    EXPECT_LE(copied, posted);

    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    EXPECT_EQ(sqlite(storeFile(), "SELECT count(*) FROM qord1note;").toInt(), posted);
}

TEST_F(ProgramTest, DamagedStoreIsNeitherServedNorChanged)
{
    // A store of the program's own making, filled with 3,000 notes.
    writePreferences(true);
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    QProcess fill;
    // The rows are written with the program stopped, and the recursive query counts i from 1 to
    // 3000, giving the ids n1 to n3000. That spreads the store over many pages, so one in the
    // middle can be damaged.
    fill.start(QStringLiteral("sqlite3"),
               {storeFile(), QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                            "3000) INSERT INTO qord1note (useridfrom, useridto, localnoteid, note) "
                                            "SELECT 1, 1, 'n' || i, 'the text of note ' || i FROM n;")});
    ASSERT_TRUE(fill.waitForFinished(kWaitMs));
    ASSERT_EQ(fill.exitCode(), 0) << fill.readAllStandardError().constData();
    QFile store(storeFile());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray sound = store.readAll();
    store.close();
    // With no write-ahead log beside it, the main file holds the whole store, and the bytes just
    // read are a complete copy to damage and to restore.
    ASSERT_FALSE(QFileInfo::exists(storeFile() + "-wal"));
    // SQLite keeps the page size big-endian in bytes 16 and 17 of the header: 0x10 0x00 gives
    // 4096. The casts keep a byte above 0x7f from turning negative.
    const int pageSize = (uchar(sound[16]) << 8) | uchar(sound[17]);
    QByteArray onePageOverwritten = sound;
    // Integer division picks the start of a page near the middle: 101 pages of 4096 bytes give 50
    // * 4096 = 204800. Exactly one page is replaced, so the length stays the same and the header
    // page is untouched.
    onePageOverwritten.replace(int(sound.size() / pageSize / 2) * pageSize, pageSize, QByteArray(pageSize, '\x5a'));

    struct Case {
        const char *name;
        QByteArray contents;
    };
    // The damage goes from plain to hidden. The last case keeps a sound header and the right
    // length, so a look at the start of the file is not enough to find it.
    const Case cases[] = {
        {"garbage bytes", QByteArray("\xde\xad\xbe\xef\x01\x02\x03\x04").repeated(1024)},
        {"the 100-byte header alone", sound.left(100)},
        {"a text file", QByteArray("Notes to self:\n- buy milk\n").repeated(40)},
        {"one overwritten page of 3,000 notes", onePageOverwritten},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(c.contents);
        store.close();
        start();
        ASSERT_TRUE(program.waitForFinished(kWaitMs));
        errors += program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(program.exitCode(), 0);
        EXPECT_TRUE(errors.contains(("The note store " + storeFile() + " is damaged").toUtf8())) << errors.constData();
        EXPECT_TRUE(errors.contains("--backup")) << errors.constData();
        ASSERT_TRUE(store.open(QIODevice::ReadOnly));
        // Comparing inside EXPECT_TRUE makes a failure print one sentence instead of the bytes of
        // a whole store.
        EXPECT_TRUE(store.readAll() == c.contents) << "the store was changed";
        store.close();
        EXPECT_FALSE(QFileInfo::exists(storeFile() + "-wal"));
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_FALSE(probe.waitForConnected(500));
    }

    // With the sound copy back in its place the program serves again.
    ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    store.write(sound);
    store.close();
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    // The full count shows that the refused starts left nothing behind in the folder that keeps a
    // sound store from being served.
    EXPECT_EQ(sqlite(storeFile(), "SELECT count(*) FROM qord1note;"), "3000");
}

} // namespace
