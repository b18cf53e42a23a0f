// SPDX-License-Identifier: MIT
// The server window as the note server's console: the listen switch,
// listening on and off, Close, with a real note store and real listeners on
// 127.0.0.1.
#include "tests/startup/startup_fixture.h"

#include "console/wserver.h"
#include "server/console.h"
#include "server/gqord.h"
#include "server/server.h"
#include "server/userlist.h"
#include "shell/gprefs.h"
#include "tests/console/window_host.h"

#include <QDir>
#include <QTcpSocket>
#include <limits>

using namespace startuptest;
using console::wServer;

namespace {

class ConsoleWindowTest : public testsupport::TempEnvTest {
protected:
    void SetUp() override
    {
        shell::gPrefRelease();
        server::gQORDSetDataFolder(env.path("data"));
        QDir().mkpath(env.path("data"));
        port = freePortPair();
        ASSERT_NE(port, 0);
        setPreferences(port);
        served = std::make_unique<consoletest::WindowHost>(wServer::Hooks{
            [this](const QString &name, qint32 p, const QString &flag) {
                calls << QStringLiteral("register(%1,%2,%3)").arg(name).arg(p).arg(flag);
            },
            [this] { calls << "unregister"; },
            [this] { calls << "prefSave"; },
            {},
        });
        host = &served->host;
        console = &served->window();
    }

    void TearDown() override
    {
        host = nullptr;
        served.reset();
        server::gQORDSetDataFolder(QString());
        shell::gPrefRelease();
    }

    // Takes 64 bits so that tests can write ports beyond the valid range. gPrefInit reads the file
    // again, so a later call replaces the earlier port.
    void setPreferences(qint64 notePort)
    {
        writePreferences(
            QStringLiteral("<BonjourName>Office</BonjourName><BonjourPort>%1</BonjourPort>").arg(notePort));
        shell::gPrefInit();
    }

    // True when either listener runs, so false means that both are off.
    bool listening() const { return console->ssServer().IsListening() || console->ssUserList().IsListening(); }

    quint16 port = 0;
    QStringList calls;
    wServer *console = nullptr;
    std::unique_ptr<consoletest::WindowHost> served;
    servertest::ServiceHost *host = nullptr; // the served window's
};

// The switch stays on although the store is closed, but no socket opens and nothing is registered.
TEST_F(ConsoleWindowTest, ListenOnNeedsTheOpenStore)
{
    console->SwitchListen(true);
    EXPECT_TRUE(console->listenSwitch());
    EXPECT_FALSE(listening());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ConsoleWindowTest, ListenOnAndOffWithTheOpenStore)
{
    ASSERT_TRUE(host->OpenStore());
    EXPECT_TRUE(console->databaseLamp());
    EXPECT_FALSE(console->serverLamp());

    console->SwitchListen(true);
    ASSERT_TRUE(console->ssServer().IsListening());
    ASSERT_TRUE(console->ssUserList().IsListening());
    EXPECT_EQ(console->ssServer().serverPort(), port);
    EXPECT_EQ(console->ssUserList().serverPort(), port + 1);
    EXPECT_TRUE(console->serverLamp());
    EXPECT_EQ(calls, QStringList{QStringLiteral("register(Office,%1,Y)").arg(port)});

    // The same state again changes nothing.
    console->SwitchListen(true);
    EXPECT_EQ(calls.size(), 1);

    console->SwitchListen(false);
    EXPECT_FALSE(listening());
    EXPECT_FALSE(console->serverLamp());
    EXPECT_EQ(calls.last(), "unregister");
    console->SwitchListen(false);
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(ConsoleWindowTest, ConnectionsLightTheActivityLamp)
{
    ASSERT_TRUE(host->OpenStore());
    console->SwitchListen(true);
    ASSERT_TRUE(console->serverLamp());
    EXPECT_FALSE(console->activityLamp());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(pumpUntil([&] { return console->activityLamp(); }));
    EXPECT_EQ(console->activityCount(), 1);
    client.abort();
    ASSERT_TRUE(pumpUntil([&] { return !console->activityLamp(); }));
    EXPECT_EQ(console->activityCount(), 0);
}

TEST_F(ConsoleWindowTest, CloseTurnsListeningOffAndSavesOnce)
{
    ASSERT_TRUE(host->OpenStore());
    console->SwitchListen(true);
    calls.clear();

    console->Close();
    EXPECT_FALSE(listening());
    EXPECT_EQ(calls, (QStringList{"unregister", "prefSave"}));
    console->Close();
    EXPECT_EQ(calls.size(), 2);
}

// Unlike a repeated SwitchListen(false), which calls nothing, Close unregisters even when the
// switch was never on.
TEST_F(ConsoleWindowTest, CloseWithListeningOffStillRemovesTheRegistration)
{
    console->Close();
    EXPECT_EQ(calls, (QStringList{"unregister", "prefSave"}));
}

TEST_F(ConsoleWindowTest, PortsOutsideTheRangeListenNowhere)
{
    ASSERT_TRUE(host->OpenStore());
    for (qint64 notePort : {qint64(65536), qint64(std::numeric_limits<qint32>::max())}) {
        setPreferences(notePort);
        console->SwitchListen(true);
        EXPECT_FALSE(listening()) << notePort;
        console->SwitchListen(false);
    }
}

TEST_F(ConsoleWindowTest, TheLastPortLeavesNoPortForTheUserList)
{
    ASSERT_TRUE(host->OpenStore());
    setPreferences(65535);
    console->SwitchListen(true);
    EXPECT_FALSE(console->ssUserList().IsListening());
    EXPECT_FALSE(console->serverLamp());
}

} // namespace
