// SPDX-License-Identifier: MIT
// The start-up and quit sequences of the application object without a
// window: the window's module steps in the window's order, listening at
// once whatever RunAtStart says, and a start that cannot serve taken down in
// order with its exit code.
#include "tests/startup/startup_fixture.h"

#include "console/wserver.h"
#include "server/context.h"
#include "server/gqord.h"
#include "shell/app/headless_console.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace startuptest;
using shell::app::App;
using shell::app::AppModules;

namespace {

// No window to close: no preferences saved by it before the store closes.
const QStringList kQuitSteps = {"bonjourUnregister", "qordQuit", "winCoordSave", "prefSave", "appClose"};

class HeadlessStartupTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        port = freePortPair();
        ASSERT_NE(port, 0);
        writePreferences(QStringLiteral("<BonjourName>Office</BonjourName><BonjourPort>%1</BonjourPort>"
                                        "<RunAtStart>False</RunAtStart>")
                             .arg(port));
        registration = QStringLiteral("bonjourRegister(Office,%1,Y)").arg(port);
    }
    App &makeHeadless(const AppModules &inner) { return makeApp(inner, App::Face::Headless); }

    // The kernel takes the connection on a listening socket even while the
    // loop does not turn.
    static bool listens(quint16 on)
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, on);
        return probe.waitForConnected(2000);
    }

    quint16 port = 0;
    QString registration;
};

TEST_F(HeadlessStartupTest, TakesTheWindowsStepsAndListensWhateverRunAtStartSays)
{
    App &a = makeHeadless(realWithoutDnsSdAndExit());
    a.Event_Open();

    // The window's steps in its order; listening on registers again.
    EXPECT_EQ(log.calls, startupCalls(registration) << registration);
    EXPECT_EQ(a.state(), App::State::Running);
    EXPECT_EQ(console::wServer::existing(), nullptr);
    ASSERT_NE(a.headlessConsole(), nullptr);
    EXPECT_EQ(a.context()->console, a.headlessConsole());
    EXPECT_TRUE(listens(port));
    EXPECT_TRUE(listens(port + 1));

    log.calls.clear();
    a.Quiting();
    EXPECT_EQ(log.calls, QStringList(kQuitSteps) << "exit(0)");
    EXPECT_EQ(a.state(), App::State::Ended);
    EXPECT_EQ(server::gQORDDatabase(), nullptr);
    EXPECT_FALSE(listens(port));
    EXPECT_FALSE(listens(port + 1));
}

TEST_F(HeadlessStartupTest, APortThatIsTakenEndsInOrderWithTheCodeToTryAgain)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port + 1));
    App &a = makeHeadless(realWithoutDnsSdAndExit());
    a.Event_Open();

    // Nothing listens, so nothing is advertised for it; the store closes.
    EXPECT_EQ(log.calls, startupCalls(registration) + kQuitSteps << "exit(75)");
    EXPECT_EQ(a.state(), App::State::Ended);
    EXPECT_EQ(server::gQORDDatabase(), nullptr);
    EXPECT_FALSE(listens(port));
    // A later quit request (the signal that follows) changes nothing.
    a.Quiting();
    EXPECT_EQ(log.count("exit(75)"), 1);
    EXPECT_EQ(log.count("exit(0)"), 0);
}

TEST_F(HeadlessStartupTest, AQuitDuringStartUpFollowsItsEnd)
{
    // The registrations' event passes deliver signals: one during the
    // start's registration keeps listening from starting, one during
    // listening's own registration lets it finish first.
    const struct Case {
        int atRegistration;
        QStringList startSteps;
    } cases[] = {
        {1, startupCalls(registration)},
        {2, startupCalls(registration) << registration},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.atRegistration);
        app.reset();
        log.calls.clear();
        AppModules inner = realWithoutDnsSdAndExit();
        int registrations = 0;
        inner.bonjourRegister = [&](const QString &, qint32, const QString &) {
            if (++registrations == c.atRegistration)
                app->Quiting();
        };
        App &a = makeHeadless(inner);
        a.Event_Open();
        EXPECT_EQ(log.calls, c.startSteps + kQuitSteps << "exit(0)");
        EXPECT_EQ(a.state(), App::State::Ended);
        EXPECT_FALSE(listens(port));
    }
}

} // namespace
