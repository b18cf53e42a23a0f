// SPDX-License-Identifier: MIT
// Test support for the note server: a recording console, a blocking test
// client with time-outs that pumps the event loop while it waits (the server
// runs in the same thread), and a fixture with a real store in a temporary
// folder and a note listener on 127.0.0.1.
#pragma once

#include "server/console.h"
#include "server/qord_database.h"
#include "server/server.h"
#include "tests/server/service_host.h"
#include "tests/support/temp_env.h"

#include <QByteArray>
#include <QList>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <optional>

namespace servertest {

// Runs the event loop until cond() holds or timeoutMs passes; true when it held.
bool pumpUntil(const std::function<bool()> &cond, int timeoutMs = 5000);
// Runs the event loop for about ms milliseconds.
void pumpFor(int ms);

// Records every call of the server into the console.
class RecordingConsole : public server::Console {
public:
    void Update() override { ++updates; }
    void UpdateActitivtyAdd() override
    {
        ++adds;
        ++activity;
        ++updates;
    }
    void UpdateActitivtySubtract() override
    {
        ++subtracts;
        --activity;
        ++updates;
    }
    void DoLoadList() override { ++loadLists; }
    int PageShown() const override { return page; }
    void Show() override { ++shows; }
    void SwitchListen(bool on) override { switches.push_back(on); }

    int updates = 0;
    int adds = 0;
    int subtracts = 0;
    int activity = 0; // adds - subtracts
    int loadLists = 0;
    int shows = 0;
    int page = 0; // 0 Run, 1 Preferences, 2 Users
    QList<bool> switches;
};

// One client connection to 127.0.0.1. Every wait pumps the event loop.
class TestClient {
public:
    TestClient();
    ~TestClient();

    bool connectTo(quint16 port, int timeoutMs = 5000);
    // Raw bytes, flushed to the kernel at once.
    void send(const QByteArray &bytes);
    // 0x02 text 0x03.
    void sendFrame(const QByteArray &text);
    // The next frame's text from the server; nullopt on time-out or close.
    std::optional<QByteArray> readFrame(int timeoutMs = 5000);
    // Sends a frame and reads one answer.
    std::optional<QByteArray> request(const QByteArray &text, int timeoutMs = 5000);
    // Everything received so far that no readFrame consumed.
    QByteArray received() const { return m_received; }
    // Waits until the server has closed the connection.
    bool waitForClose(int timeoutMs = 5000);
    // Waits until at least n bytes have arrived.
    bool waitForBytes(qsizetype n, int timeoutMs = 5000);
    // Pumps for ms and reports whether no new byte arrived.
    bool quietFor(int ms);
    // Receives the greeting, a hello frame; nullopt when something else came.
    std::optional<QByteArray> readGreeting(int timeoutMs = 5000);
    bool closedByPeer() const { return m_closed; }
    void close();
    QTcpSocket &socket() { return *m_socket; }

private:
    void drain();

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

// A real store in a temporary data folder, the recording console and the
// note service listening on 127.0.0.1 on system-chosen ports. The store is
// created with the default account. DebugLog starts off.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects a new client; fails the test when it cannot.
    std::unique_ptr<TestClient> connectClient();
    // Connects, sends the frame "hello=" (which gets no answer of its own)
    // and reads the greeting, so the next request's first frame is its answer.
    std::unique_ptr<TestClient> connectGreeted();
    quint16 port() const;
    server::cQORDDatabase &db();
    // Switches the DebugLog preference.
    void setDebugLog(bool on);
    // Lines of today's SQL error log (empty when there is none).
    QStringList sqlLogLines() const;
    // Makes every commit fail that follows an `op` (INSERT, UPDATE, DELETE)
    // on the table, while the statement itself succeeds: the statement adds a
    // row that breaks a deferred foreign key, which only the commit checks.
    void injectCommitFault(const QString &op, const QString &table);

    testsupport::TempEnv env;
    RecordingConsole console;
    // The service's configuration; a fixture changes fields before SetUp.
    server::Config config = LoopbackConfig();
    std::unique_ptr<ServiceHost> host;
    server::cServer *listener = nullptr; // the service's note listener
};

// A blocking plain socket connected to 127.0.0.1:port, for tests that need a
// crowd of peers before the event loop runs; -1 when it cannot connect.
int connectLoopbackSocket(quint16 port);

} // namespace servertest
