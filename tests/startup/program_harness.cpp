// SPDX-License-Identifier: MIT
#include "tests/startup/program_harness.h"

#include "tests/support/loopback.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

namespace programtest {

// Runs the program as a child process and talks to it with blocking sockets, so no event loop is
// needed. A test calls writePreferences and start, waits with waitListening or waitForError,
// exchanges messages framed by the bytes 2 and 3, and ends with endWith. SetUp's port and folders
// tie these together: the port goes into the preferences file, the folders into the child's
// environment. Waits have a time limit, so a hanging program fails the test instead of blocking
// it.
QByteArray frame(const QByteArray &text)
{
    return '\x02' + text + '\x03';
}

bool NoteClient::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(kWaitMs);
}

void NoteClient::send(const QByteArray &text)
{
    m_socket.write(frame(text));
    // Without an event loop, the written bytes would otherwise stay in Qt's buffer until a later
    // wait.
    m_socket.flush();
}

// Bytes beyond the first frame stay in m_buffer, so two frames that arrive together are returned
// by two calls. An empty frame and a failure both give an empty result.
QByteArray NoteClient::nextFrame()
{
    QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        const int start = int(m_buffer.indexOf('\x02'));
        // Searched from the start byte on, so a stray end byte before it is ignored. For 2 'o' 'k'
        // 3, start is 0 and end is 3: two bytes are returned and four removed.
        const int end = start < 0 ? -1 : int(m_buffer.indexOf('\x03', start));
        if (end >= 0) {
            const QByteArray text = m_buffer.mid(start + 1, end - start - 1);
            m_buffer.remove(0, end + 1);
            return text;
        }
        // Checked after the buffer, so a complete frame already held is returned even when the
        // connection has closed.
        if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
            return {};
        if (m_socket.waitForReadyRead(int(deadline.remainingTime())))
            m_buffer += m_socket.readAll();
    }
}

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
    // Collects bytes that arrived together with the close, after the loop's last read.
    return all + socket.readAll();
}

QByteArray loginText(const QByteArray &user, const QByteArray &password)
{
    // The literals are split because a hex escape takes in all hex digits that follow: "\x040"
    // would be one character, not byte 4 and a zero.
    const QByteArray record = user + '\x04' + password +
                              "\x04"
                              "0\x04"
                              "3600\x04"
                              "3076\x04Y";
    return "login:3.1=" + record.toBase64();
}

// Read-only, so that a check cannot alter the store. A failure is returned as bracketed text,
// which shows up in the failed comparison.
QString sqlite(const QString &database, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-readonly"), database, sql});
    if (!p.waitForFinished(kWaitMs) || p.exitCode() != 0)
        return QStringLiteral("(sqlite3 failed: %1)").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void ProgramTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // Asked for on all addresses, as a pair: note port and user list.
    port = testsupport::freePortPair(QHostAddress::Any);
    ASSERT_NE(port, 0);
    QDir().mkpath(configFolder());
    QDir().mkpath(dir.filePath("data"));
    QDir().mkpath(dir.filePath("home"));
    QDir().mkpath(dir.filePath("runtime"));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void ProgramTest::TearDown()
{
    // Reached with a live process when a test stopped early; it must end before dir is deleted
    // under it.
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(kWaitMs);
    }
}

void ProgramTest::writePreferences(bool runAtStart)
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

void ProgramTest::start(bool onTheDisplay)
{
    start(program, programPath(), onTheDisplay);
}

QString ProgramTest::programPath()
{
    return QStringLiteral(VSS_PROGRAM_PATH);
}

QString ProgramTest::programWithInstallation(const QByteArray &settings)
{
    const QString folder = dir.filePath("copy");
    const QFileInfo original(programPath());
    QDir().mkpath(folder + "/Resources");
    const QDir resources(original.absolutePath() + "/Resources");
    for (const QFileInfo &f : resources.entryInfoList(QDir::Files))
        QFile::copy(f.absoluteFilePath(), folder + "/Resources/" + f.fileName());
    QFile conf(folder + "/Resources/installation.conf");
    // QFile::copy carries permissions over, so a read-only original would leave a copy that cannot
    // be opened for writing.
    conf.remove();
    if (!conf.open(QIODevice::WriteOnly))
        return {};
    conf.write(settings);
    conf.close();
    const QString copy = folder + "/" + original.fileName();
    QFile::copy(original.absoluteFilePath(), copy);
    return copy;
}

QProcessEnvironment ProgramTest::environment(bool onTheDisplay) const
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_DATA_HOME", dir.filePath("data"));
    e.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    e.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    e.insert("HOME", dir.filePath("home"));
    if (onTheDisplay)
        e.remove("QT_QPA_PLATFORM");
    else
        e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-system-bus"));
    return e;
}

void ProgramTest::start(QProcess &process, const QString &path, bool onTheDisplay, const QStringList &arguments)
{
    process.setProcessEnvironment(environment(onTheDisplay));
    errors.clear();
    process.start(path, arguments);
    ASSERT_TRUE(process.waitForStarted(kWaitMs)) << process.errorString().toStdString();
}

bool ProgramTest::waitListening(quint16 on)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, on ? on : port);
        if (probe.waitForConnected(500))
            return true;
        // A refused connection returns at once, so without the pause the loop would spin.
        QThread::msleep(50);
    }
    return false;
}

bool ProgramTest::waitForError(const QByteArray &text)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!errors.contains(text) && !deadline.hasExpired() && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        // Appended before searching, so a text split over two reads is still found.
        errors += program.readAllStandardError();
    }
    return errors.contains(text);
}

int ProgramTest::endWith(int signalNumber)
{
    ::kill(pid_t(program.processId()), signalNumber);
    if (!program.waitForFinished(kWaitMs))
        return -1;
    errors += program.readAllStandardError();
    // A program killed by an unhandled signal counts as a crash and gives -1, so 0 shows that it
    // handled the signal and left by itself.
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

} // namespace programtest
