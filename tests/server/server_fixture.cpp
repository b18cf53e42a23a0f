// SPDX-License-Identifier: MIT
#include "tests/server/server_fixture.h"

#include "tests/support/event_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/gqord.h"
#include "server/server.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTimer>

namespace servertest {

// Runs a service on loopback ports with its store in the test's data folder and gives tests a
// client that speaks the framed protocol. SetUp prepares preferences, folder, host, store and
// listeners in that order, and TearDown undoes them backwards. TestClient gathers incoming bytes
// in one buffer from its socket's signals, and its readers pump the event loop until that buffer
// holds what they need. The raw connect helper works without the loop, since the kernel completes
// the handshake alone.
int connectLoopbackSocket(quint16 port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool pumpUntil(const std::function<bool()> &cond, int timeoutMs)
{
    return testsupport::pumpUntil(cond, timeoutMs);
}

void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The clock ends the pause; the limit lies a second later, so it does not cut the pause short.
    pumpUntil([&] { return clock.hasExpired(ms); }, ms + 1000);
}

// ---- TestClient

TestClient::TestClient() : m_socket(std::make_unique<QTcpSocket>())
{
    // The handlers capture this, so a client must stay at its address while its socket lives.
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { drain(); });
    QObject::connect(m_socket.get(), &QTcpSocket::disconnected, [this] {
        // Fetches the last bytes before the flag is set, so a reader woken by the close finds
        // them.
        drain();
        m_closed = true;
    });
}

TestClient::~TestClient()
{
    // abort can emit disconnected, whose handler writes to the members, so it runs while they
    // still exist.
    m_socket->abort();
}

void TestClient::drain()
{
    if (m_socket->isOpen())
        m_received += m_socket->readAll();
}

// True means connected on the client's side; the listener may not have accepted yet.
bool TestClient::connectTo(quint16 port, int timeoutMs)
{
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    return pumpUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

void TestClient::send(const QByteArray &bytes)
{
    m_socket->write(bytes);
    // Without this the bytes would wait for the next turn of the event loop.
    m_socket->flush();
}

void TestClient::sendFrame(const QByteArray &text)
{
    send('\x02' + text + '\x03');
}

// Takes one frame from the front and leaves the rest for the next call. Gives nullopt on a
// time-out, on a close before the frame is whole, and when the first byte is not 0x02; the bytes
// then stay in the buffer.
std::optional<QByteArray> TestClient::readFrame(int timeoutMs)
{
    auto complete = [this] {
        return !m_received.isEmpty() && (m_received.at(0) != '\x02' || m_received.indexOf('\x03') > 0);
    };
    pumpUntil([&] { return complete() || m_closed; }, timeoutMs);
    drain();
    if (m_received.isEmpty() || m_received.at(0) != '\x02')
        return std::nullopt;
    const qsizetype end = m_received.indexOf('\x03');
    if (end < 0)
        return std::nullopt;
    // For 02 a b 03 the end is at index 3: two bytes from index 1 are the text, and four are
    // removed.
    QByteArray text = m_received.mid(1, end - 1);
    m_received.remove(0, end + 1);
    return text;
}

// Gives the next frame in the buffer, so an earlier reply left unread would pass for the answer.
std::optional<QByteArray> TestClient::request(const QByteArray &text, int timeoutMs)
{
    sendFrame(text);
    return readFrame(timeoutMs);
}

std::optional<QByteArray> TestClient::readGreeting(int timeoutMs)
{
    auto frame = readFrame(timeoutMs);
    if (!frame || !frame->startsWith("hello="))
        return std::nullopt;
    return frame;
}

bool TestClient::waitForClose(int timeoutMs)
{
    return pumpUntil([this] { return m_closed; }, timeoutMs);
}

bool TestClient::waitForBytes(qsizetype n, int timeoutMs)
{
    return pumpUntil([&] { return m_received.size() >= n; }, timeoutMs);
}

// Compares sizes, so a close without data counts as quiet.
bool TestClient::quietFor(int ms)
{
    const qsizetype before = m_received.size();
    pumpFor(ms);
    drain();
    return m_received.size() == before;
}

void TestClient::close()
{
    m_socket->disconnectFromHost();
}

// ---- ServerFixture

void ServerFixture::SetUp()
{
    shell::gPrefInit();
    shell::gPref().SetDebugLog(false);
    QDir().mkpath(env.path("data"));
    server::gQORDSetDataFolder(env.path("data"));
    host = std::make_unique<ServiceHost>(config, &console);
    ASSERT_TRUE(host->OpenStore());
    // Points into the host's service, so it is valid only while host lives.
    listener = &host->service.NoteListener();
    ASSERT_TRUE(host->service.ListenOnAnyPorts().ok);
}

void ServerFixture::TearDown()
{
    listener = nullptr;
    host.reset();
    server::gQORDSetDataFolder(QString());
    shell::gPrefRelease();
}

std::unique_ptr<TestClient> ServerFixture::connectClient()
{
    auto client = std::make_unique<TestClient>();
    EXPECT_TRUE(client->connectTo(port())) << "cannot connect to the note listener";
    return client;
}

std::unique_ptr<TestClient> ServerFixture::connectGreeted()
{
    auto client = connectClient();
    client->sendFrame("hello=");
    EXPECT_TRUE(client->readGreeting().has_value()) << "no greeting";
    return client;
}

quint16 ServerFixture::port() const
{
    return listener->serverPort();
}

server::cQORDDatabase &ServerFixture::db()
{
    return host->db();
}

void ServerFixture::setDebugLog(bool on)
{
    shell::gPref().SetDebugLog(on);
}

QStringList ServerFixture::sqlLogLines() const
{
    QFile file(server::gQORDLogSqlPath(shell::gAppNowLocal()));
    // A log that cannot be opened gives no lines, just like an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Makes the COMMIT after op on table fail while the statement succeeds. The trigger adds a child
// row whose parent -1 does not exist, and the deferred key is checked at commit. The trigger stays
// in the store, so later changes of the same kind fail too, and the same pair cannot be injected
// twice.
void ServerFixture::injectCommitFault(const QString &op, const QString &table)
{
    server::cQORDDatabase &store = db();
    ASSERT_TRUE(store.Commit());
    // Outside a transaction, where the setting takes effect.
    ASSERT_TRUE(store.SQLExecute(QStringLiteral("PRAGMA foreign_keys=ON")));
    for (const QString &sql : {QStringLiteral("CREATE TABLE IF NOT EXISTS commitfault_parent (id INTEGER PRIMARY KEY)"),
                               QStringLiteral("CREATE TABLE IF NOT EXISTS commitfault_child (parent INTEGER REFERENCES "
                                              "commitfault_parent (id) DEFERRABLE INITIALLY DEFERRED)"),
                               QStringLiteral("CREATE TRIGGER commitfault_%1_%2 AFTER %1 ON %2 BEGIN "
                                              "INSERT INTO commitfault_child VALUES (-1); END")
                                   .arg(op.toLower(), table)})
        ASSERT_TRUE(store.SQLExecute(sql)) << store.ErrorMessage().toStdString();
    ASSERT_TRUE(store.Commit());
}

} // namespace servertest
