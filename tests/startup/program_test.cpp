// SPDX-License-Identifier: MIT
// The built program as a black box: fresh data and configuration folders, a
// preferences file, Qt's offscreen platform, clients of the note protocol
// and of the user list on 127.0.0.1, then a quit signal. No DNS-SD daemon is
// reachable (the system bus address points nowhere), so the program takes
// the path of a machine without one.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kWaitMs = 20000;

// A port p for which p and p + 1 are both free on every address.
quint16 freePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::Any, 0) || first.serverPort() >= 65535)
            continue;
        QTcpServer second;
        if (second.listen(QHostAddress::Any, quint16(first.serverPort() + 1)))
            return first.serverPort();
    }
    return 0;
}

QByteArray frame(const QByteArray &text)
{
    return '\x02' + text + '\x03';
}

// A blocking client of the note protocol.
class NoteClient {
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(kWaitMs);
    }
    void send(const QByteArray &text)
    {
        m_socket.write(frame(text));
        m_socket.flush();
    }
    // The next frame's text; empty when none arrives in time.
    QByteArray nextFrame()
    {
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            const int start = int(m_buffer.indexOf('\x02'));
            const int end = start < 0 ? -1 : int(m_buffer.indexOf('\x03', start));
            if (end >= 0) {
                const QByteArray text = m_buffer.mid(start + 1, end - start - 1);
                m_buffer.remove(0, end + 1);
                return text;
            }
            if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
                return {};
            if (m_socket.waitForReadyRead(int(deadline.remainingTime())))
                m_buffer += m_socket.readAll();
        }
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Everything the user-list service sends before it closes.
QByteArray userList(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kWaitMs))
        return "(no connection)";
    QByteArray all;
    QDeadlineTimer deadline(kWaitMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        all += socket.readAll();
    }
    return all + socket.readAll();
}

QByteArray loginText(const QByteArray &user, const QByteArray &password)
{
    const QByteArray record = user + '\x04' + password + "\x04" "0\x04" "3600\x04" "3076\x04Y";
    return "login:3.1=" + record.toBase64();
}

QString sqlite(const QString &database, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-readonly"), database, sql});
    if (!p.waitForFinished(kWaitMs) || p.exitCode() != 0)
        return QStringLiteral("(sqlite3 failed: %1)").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        port = freePortPair();
        ASSERT_NE(port, 0);
        QDir().mkpath(configFolder());
        QDir().mkpath(dir.filePath("data"));
        QDir().mkpath(dir.filePath("home"));
        QDir().mkpath(dir.filePath("runtime"));
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kWaitMs);
        }
    }

    QString configFolder() const { return dir.filePath("config/VornelSubServer"); }
    QString storeFile() const { return dir.filePath("data/VornelSubServer/qordnotes"); }

    void writePreferences(bool runAtStart)
    {
        QFile f(configFolder() + "/Preferences");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><preferences>"
                               "<BonjourName>Black Box</BonjourName><BonjourPort>%1</BonjourPort>"
                               "<RunAtStart>%2</RunAtStart></preferences>")
                    .arg(port)
                    .arg(runAtStart ? "True" : "False")
                    .toUtf8());
    }

    void start() { start(program, QStringLiteral(VSS_PROGRAM_PATH)); }
    void start(QProcess &process, const QString &path)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_DATA_HOME", dir.filePath("data"));
        e.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        e.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        e.insert("HOME", dir.filePath("home"));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-system-bus"));
        process.setProcessEnvironment(e);
        errors.clear();
        process.start(path, {});
        ASSERT_TRUE(process.waitForStarted(kWaitMs)) << process.errorString().toStdString();
    }

    // A copy of the program beside its own Resources folder, whose
    // installation settings get the given text.
    QString programWithInstallation(const QByteArray &settings)
    {
        const QString folder = dir.filePath("copy");
        const QFileInfo original(QStringLiteral(VSS_PROGRAM_PATH));
        QDir().mkpath(folder + "/Resources");
        const QDir resources(original.absolutePath() + "/Resources");
        for (const QFileInfo &f : resources.entryInfoList(QDir::Files))
            QFile::copy(f.absoluteFilePath(), folder + "/Resources/" + f.fileName());
        QFile conf(folder + "/Resources/installation.conf");
        conf.remove();
        if (!conf.open(QIODevice::WriteOnly))
            return {};
        conf.write(settings);
        conf.close();
        const QString copy = folder + "/" + original.fileName();
        QFile::copy(original.absoluteFilePath(), copy);
        return copy;
    }

    // Waits until the note port takes connections.
    bool waitListening()
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired() && program.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(500))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Waits until standard error holds the text.
    bool waitForError(const QByteArray &text)
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!errors.contains(text) && !deadline.hasExpired() && program.state() == QProcess::Running) {
            program.waitForReadyRead(100);
            errors += program.readAllStandardError();
        }
        return errors.contains(text);
    }

    // Sends the signal and returns the exit code of a normal exit, -1 else.
    int endWith(int signalNumber)
    {
        ::kill(pid_t(program.processId()), signalNumber);
        if (!program.waitForFinished(kWaitMs))
            return -1;
        errors += program.readAllStandardError();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    QTemporaryDir dir;
    quint16 port = 0;
    QProcess program;
    QByteArray errors;
};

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
    EXPECT_TRUE(errors.contains("Bonjour registering failed")) << errors.constData();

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
    ASSERT_TRUE(waitForError("not listening")) << errors.constData();
    EXPECT_TRUE(errors.contains("Bonjour registering failed")) << errors.constData();

    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(2000));

    ASSERT_EQ(endWith(SIGHUP), 0) << errors.constData();
    EXPECT_EQ(sqlite(storeFile(), "SELECT username FROM qord1user;"), "admin");
    EXPECT_TRUE(QFileInfo::exists(configFolder() + "/WindowCoord"));
}

TEST_F(ProgramTest, BrokenInstallationSettingsAreRefusedAtStart)
{
    // An existing store, then a start with a cipher key that is no key: the
    // program must not greet anyone and then die at the first login.
    writePreferences(true);
    start();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    ASSERT_TRUE(QFileInfo::exists(storeFile()));

    const QString broken = programWithInstallation("cipherKey = short\n"
                                                   "defaultAccountPassword = qupex\n"
                                                   "productSiteAddress = http://site.test/\n"
                                                   "makerWebAddress = http://maker.test/\n");
    ASSERT_FALSE(broken.isEmpty());
    start(program, broken);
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

    QProcess second;
    start(second, QStringLiteral(VSS_PROGRAM_PATH));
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
    auto post = [&] {
        client.send("putnote:3.1=admin\x04" "admin\x04" "bm90ZQ==\x04t\x04" "c\x04" "000000000000001\x04" "a\x04\x04\x04" +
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
    const int before = posted;
    while (backup.state() != QProcess::NotRunning || posted < before + 20) {
        post();
        backup.waitForFinished(0);
    }
    backup.waitForFinished(kWaitMs);
    EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().constData();
    EXPECT_EQ(sqlite(copy, "PRAGMA integrity_check;"), "ok");
    const int copied = sqlite(copy, "SELECT count(*) FROM qord1note;").toInt();
    EXPECT_GE(copied, before);
    EXPECT_LE(copied, posted);

    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    EXPECT_EQ(sqlite(storeFile(), "SELECT count(*) FROM qord1note;").toInt(), posted);
}

}  // namespace
