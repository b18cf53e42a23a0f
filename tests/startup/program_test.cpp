// SPDX-License-Identifier: MIT
// The built program as a black box, offscreen: it serves clients, and quits
// in order on signals.
#include "tests/startup/program_harness.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

using namespace programtest;

namespace {

TEST_F(ProgramTest, ServesClientsAndQuitsInOrderOnSignals)
{
    writePreferences(true);
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();

    NoteClient client;
    ASSERT_TRUE(client.connectTo(port));
    client.send("register:3.1=alice\x04secret\x04" "Alice Liddell\x04" "alice@example.test");
    EXPECT_TRUE(QRegularExpression("^hello=-?\\d*$").match(QString::fromLatin1(client.nextFrame())).hasMatch());
    EXPECT_EQ(client.nextFrame(), "register:3.1=ok");
    client.send("register:3.1=alice\x04other\x04" "A\x04" "a@example.test");
    EXPECT_EQ(client.nextFrame(), "error=1100");
    client.send(loginText("alice", "wrong"));
    EXPECT_EQ(client.nextFrame(), "error=1113");
    client.send(loginText("alice", "secret"));
    EXPECT_EQ(client.nextFrame(), "login:3.1=ok");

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
    EXPECT_EQ(sqlite(storeFile(), "SELECT id, username, name, emailaddress, lastipnumber, lastconnection "
                                  "FROM qord1user ORDER BY id;"),
              "1|admin|Administrator||0.0.0.0|0000-00-00 00:00:00\n"
              "2|alice|Alice Liddell|alice@example.test|127.0.0.1|0000-00-00 00:00:00");
    const QString stored = sqlite(storeFile(), "SELECT password FROM qord1user WHERE username = 'alice';");
    EXPECT_FALSE(stored.isEmpty());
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
    EXPECT_EQ(sqlite(storeFile(), "SELECT count(*) FROM qord1user;"), "2");
}

TEST_F(ProgramTest, WithRunAtStartOffTheStoreIsMadeButNothingListens)
{
    writePreferences(false);
    start();
    ASSERT_TRUE(waitForError("The server could not be advertised")) << errors.constData();
    // The window opens with the store; then nothing more is to come.
    QDeadlineTimer opened(kWaitMs);
    while (!QFileInfo::exists(storeFile()) && !opened.hasExpired())
        QThread::msleep(50);
    QThread::msleep(500);

    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(2000));

    ASSERT_EQ(endWith(SIGHUP), 0) << errors.constData();
    EXPECT_EQ(sqlite(storeFile(), "SELECT username FROM qord1user;"), "admin");
    QFile coord(configFolder() + "/WindowCoord");
    ASSERT_TRUE(coord.open(QIODevice::ReadOnly));
    EXPECT_TRUE(coord.readAll().contains("<server coord=\"40,60,297,"));
}

}  // namespace
