// SPDX-License-Identifier: MIT
// The built program with --headless on a machine without a display: no
// DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM. It serves at once
// whatever RunAtStart says, says each event on standard error, tells a
// service manager (a notify socket of the test's own) when it is ready and
// when it stops, and ends with a failure when it cannot serve.
#include "tests/startup/program_harness.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace programtest;

namespace {

// The datagram socket systemd hands a Type=notify service in NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(const QString &path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool isValid() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }

    // Every message that arrives within ms, in order.
    QByteArrayList messages(int ms)
    {
        QByteArrayList all;
        QDeadlineTimer deadline(ms);
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                return all;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                all << QByteArray(buffer, n);
        }
    }
    // Waits up to ms for a message that holds text; every message read on
    // the way is kept in seen.
    bool waitFor(const QByteArray &text, int ms, QByteArrayList *seen)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            const QByteArrayList some = messages(50);
            *seen += some;
            for (const QByteArray &m : some)
                if (m.contains(text))
                    return true;
        }
        return false;
    }

private:
    QString m_path;
    int m_fd = -1;
};

class Headless : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        notify = std::make_unique<NotifySocket>(dir.filePath("notify"));
        ASSERT_TRUE(notify->isValid());
    }

    QProcessEnvironment headlessEnvironment() const
    {
        QProcessEnvironment e = environment();
        for (const char *name : {"QT_QPA_PLATFORM", "QT_QPA_FONTDIR", "DISPLAY", "WAYLAND_DISPLAY"})
            e.remove(name);
        e.insert("NOTIFY_SOCKET", notify->path());
        return e;
    }
    void startHeadless(QProcess &process, const QString &path = programPath())
    {
        process.setProcessEnvironment(headlessEnvironment());
        errors.clear();
        process.start(path, {"--headless"});
        ASSERT_TRUE(process.waitForStarted(kWaitMs)) << process.errorString().toStdString();
    }
    void startHeadless() { startHeadless(program); }

    // Waits for the program to end by itself; its exit code, -1 when it
    // did not end (or crashed).
    int exitCode(QProcess &process)
    {
        if (!process.waitForFinished(kWaitMs))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static int count(const QByteArray &text, const QByteArray &part)
    {
        int n = 0;
        for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1))
            ++n;
        return n;
    }

    std::unique_ptr<NotifySocket> notify;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(Headless, ServesWithoutADisplayAndQuitsInOrderOnSigterm)
{
    // RunAtStart off: without a window nobody could turn listening on, so
    // the program listens all the same.
    writePreferences(false);
    startHeadless();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    QByteArrayList notes;
    ASSERT_TRUE(notify->waitFor("READY=1", kWaitMs, &notes)) << notes.join('|').constData();
    const QByteArray ready = notes.last();
    EXPECT_TRUE(ready.contains(QStringLiteral("STATUS=Serving notes on port %1 and the user list on port %2")
                                   .arg(port)
                                   .arg(port + 1)
                                   .toUtf8()))
        << ready.constData();

    // No platform plug-in was loaded (offscreen, xcb, wayland or any other).
    const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_FALSE(maps.isEmpty());
    EXPECT_FALSE(maps.contains("/platforms/")) << "a Qt platform plug-in is mapped";
    EXPECT_TRUE(maps.contains("libQt6Core")) << "not the maps of the program";

    NoteClient alice;
    ASSERT_TRUE(alice.connectTo(port));
    alice.send("register:3.1=alice\x04secret\x04"
               "Alice Liddell\x04"
               "alice@example.test");
    EXPECT_TRUE(alice.nextFrame().startsWith("hello="));
    EXPECT_EQ(alice.nextFrame(), "register:3.1=ok");
    alice.send(loginText("alice", "secret"));
    EXPECT_EQ(alice.nextFrame(), "login:3.1=ok");
    alice.send("putnote:3.1=alice\x04"
               "admin\x04" +
               QByteArray("Tea at four").toBase64() +
               "\x04Yellow\x04Work\x04"
               "000000000000001\x04"
               "a=1\x04\x04\x04"
               "7");
    EXPECT_EQ(alice.nextFrame(), "putnote:3.1=ok");

    NoteClient admin;
    ASSERT_TRUE(admin.connectTo(port));
    admin.send(loginText("admin", "qupex"));
    EXPECT_TRUE(admin.nextFrame().startsWith("hello="));
    EXPECT_EQ(admin.nextFrame(), "login:3.1=ok");
    admin.send("getnotes:3.1=x\x04"
               "A\x04");
    EXPECT_EQ(admin.nextFrame(), "notecount:3.1=1");
    const QList<QByteArray> note = admin.nextFrame().split('\x04');
    ASSERT_GE(note.size(), 6);
    EXPECT_TRUE(note[0].startsWith("note:3.1=")) << note[0].constData();
    EXPECT_EQ(note[1], "alice");
    EXPECT_EQ(note[2], "admin");
    EXPECT_EQ(note[5], QByteArray("Tea at four").toBase64()); // notes travel as their client wrote them

    EXPECT_EQ(userList(port + 1), QByteArray("Administrator,admin\rAlice Liddell,alice\r\x01"));

    // The file the quit must write again, made to look old.
    const QString prefsFile = configFolder() + "/Preferences";
    {
        QFile prefs(prefsFile);
        ASSERT_TRUE(prefs.open(QIODevice::ReadWrite));
        ASSERT_TRUE(prefs.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    notes.clear();
    EXPECT_TRUE(notify->waitFor("STOPPING=1", 2000, &notes)) << notes.join('|').constData();

    // Standard error: every event one line, DNS-SD's absence said once.
    const QStringList lines = QString::fromUtf8(errors).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith("VornelSubServer: ")) << line.toStdString();
    const auto has = [&lines](const QString &line) { return lines.contains(line); };
    EXPECT_TRUE(has(QStringLiteral("VornelSubServer: the note store %1 is open").arg(storeFile())))
        << errors.constData();
    EXPECT_TRUE(has(QStringLiteral("VornelSubServer: listening on port %1 (notes) and port %2 (user list)")
                        .arg(port)
                        .arg(port + 1)))
        << errors.constData();
    EXPECT_TRUE(has("VornelSubServer: listening off")) << errors.constData();
    EXPECT_EQ(count(errors, "could not be advertised"), 1) << errors.constData();
    EXPECT_FALSE(errors.contains("[OK]")) << "a box's button in a service log";

    // The preferences written again, as they were; the store closed.
    EXPECT_GT(QFileInfo(prefsFile).lastModified(), QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    const QByteArray prefsText = readFile(prefsFile);
    EXPECT_TRUE(prefsText.contains("<RunAtStart>False</RunAtStart>")) << prefsText.constData();
    EXPECT_TRUE(prefsText.contains(QStringLiteral("<BonjourPort>%1</BonjourPort>").arg(port).toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(storeFile() + "-wal"));
    // The fetch marked the note loaded and posted alice its delivery report.
    EXPECT_EQ(sqlite(storeFile(), "SELECT loaded FROM qord1note WHERE useridfrom = 2 AND useridto = 1;"), "Y");
    EXPECT_EQ(sqlite(storeFile(), "SELECT count(*) FROM qord1note WHERE useridto = 2;"), "1");
    EXPECT_EQ(sqlite(storeFile(), "SELECT username FROM qord1user ORDER BY id;"), "admin\nalice");
}

TEST_F(Headless, SigintAndSighupQuitAsSigtermDoes)
{
    writePreferences(true);
    for (const int signalNumber : {SIGINT, SIGHUP}) {
        startHeadless();
        ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
        EXPECT_EQ(endWith(signalNumber), 0) << signalNumber << ": " << errors.constData();
        EXPECT_TRUE(errors.contains("VornelSubServer: listening off")) << signalNumber << ": " << errors.constData();
        EXPECT_FALSE(QFileInfo::exists(storeFile() + "-wal")) << signalNumber;
    }
}

TEST_F(Headless, AStartThatCannotServeEndsWithAFailure)
{
    const QByteArray junk(4096, 'x');
    const struct Case {
        const char *name;
        // Prepares the case; what it holds lives until the case ends.
        std::function<std::shared_ptr<void>()> prepare;
        QString said; // on standard error
        int code;
    } cases[] = {
        {"the note port is taken",
         [this]() -> std::shared_ptr<void> {
             auto holder = std::make_shared<QTcpServer>();
             EXPECT_TRUE(holder->listen(QHostAddress::Any, port));
             writePreferences(true);
             return holder;
         },
         QStringLiteral("VornelSubServer: cannot listen on port %1: ").arg(port), 75},
        {"the user-list port is taken",
         [this]() -> std::shared_ptr<void> {
             auto holder = std::make_shared<QTcpServer>();
             EXPECT_TRUE(holder->listen(QHostAddress::Any, port + 1));
             writePreferences(true);
             return holder;
         },
         QStringLiteral("VornelSubServer: cannot listen on port %1: ").arg(port + 1), 75},
        {"the user list would need a port above 65535",
         [this]() -> std::shared_ptr<void> {
             QFile f(configFolder() + "/Preferences");
             EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><preferences>"
                     "<BonjourPort>65535</BonjourPort></preferences>");
             return nullptr;
         },
         QStringLiteral("VornelSubServer: cannot listen on port 65536: not a port number"), 1},
        {"the store is no database",
         [this, &junk]() -> std::shared_ptr<void> {
             writePreferences(true);
             QDir().mkpath(QFileInfo(storeFile()).absolutePath());
             QFile f(storeFile());
             EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(junk);
             return nullptr;
         },
         QStringLiteral("VornelSubServer: The note store %1 is damaged and is not served").arg(storeFile()), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(storeFile());
        const std::shared_ptr<void> held = c.prepare();
        startHeadless();
        EXPECT_EQ(exitCode(program), c.code);
        errors += program.readAllStandardError();
        EXPECT_TRUE(errors.contains(c.said.toUtf8())) << errors.constData();
        EXPECT_FALSE(errors.contains("listening on port")) << errors.constData();
        // systemd must not count it as started.
        const QByteArrayList notes = notify->messages(200);
        for (const QByteArray &m : notes)
            EXPECT_FALSE(m.contains("READY=1")) << m.constData();
    }
    // The junk is still there as it was: nothing replaced it.
    EXPECT_EQ(readFile(storeFile()), junk);
    // The folder was given free at the end: a start that can serve serves.
    QFile::remove(storeFile());
    writePreferences(true);
    startHeadless();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    EXPECT_EQ(endWith(SIGTERM), 0) << errors.constData();
}

TEST_F(Headless, StartUpChecksRefuseAsTheWindowsDo)
{
    writePreferences(true);
    // A second program on a data folder the first one serves.
    startHeadless();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    QProcess second;
    startHeadless(second);
    EXPECT_EQ(exitCode(second), 1);
    const QByteArray secondErrors = second.readAllStandardError();
    EXPECT_TRUE(secondErrors.contains("already serves")) << secondErrors.constData();
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();

    // Installation settings with a key that is no key.
    const QString broken = programWithInstallation("cipherKey = short\n"
                                                   "defaultAccountPassword = qupex\n"
                                                   "productSiteAddress = http://site.test/\n"
                                                   "makerWebAddress = http://maker.test/\n");
    ASSERT_FALSE(broken.isEmpty());
    startHeadless(program, broken);
    EXPECT_EQ(exitCode(program), 1);
    errors += program.readAllStandardError();
    EXPECT_TRUE(errors.contains("installation settings")) << errors.constData();
    EXPECT_TRUE(errors.contains("cipherKey")) << errors.constData();
    EXPECT_FALSE(errors.contains("listening on port")) << errors.constData();
}

} // namespace
