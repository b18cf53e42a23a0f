// SPDX-License-Identifier: MIT
// Quit signals arrive as events on the loop and run the quit sequence once.
#include "tests/startup/startup_fixture.h"

#include "platform/quit_signals.h"

#include <QSignalSpy>
#include <csignal>

using namespace startuptest;
using platform::QuitSignals;
using shell::app::App;
using shell::app::AppModules;

namespace {

// Raises real signals in the test process and turns the event loop until QuitSignals passes them
// on, first to a spy and then to an App whose module calls are recorded. The parameterized tests
// run once each for SIGTERM, SIGINT and SIGHUP.
class QuitSignalTest : public StartupTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignalTest, SignalBecomesAnEventOnTheLoop)
{
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.isInstalled());
    QSignalSpy spy(&quitSignals, &QuitSignals::quitRequested);
    ASSERT_EQ(::raise(GetParam()), 0);
    // Nothing runs inside the handler: the request waits for the loop.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(pumpUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.first().first().toInt(), GetParam());
}

TEST_P(QuitSignalTest, SignalsRunTheQuitSequenceOnce)
{
    app = std::make_unique<App>(log.wrap(AppModules{}), true);
    app->Event_Open();
    log.calls.clear();

    ASSERT_EQ(::raise(GetParam()), 0);
    // The second signal comes before the loop has turned, so both are waiting when the quit
    // begins.
    ASSERT_EQ(::raise(GetParam()), 0);
    ASSERT_TRUE(pumpUntil([&] { return log.count("exit(0)") == 1; }));
    // The condition never holds, so the loop simply turns a while longer; a second quit sequence
    // would add its calls in that time.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(log.calls, (QStringList{"bonjourUnregister", "prefSave", "qordQuit", "winCoordSave", "prefSave",
                                      "appClose", "exit(0)"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(QuitSignals, OnlyOneInstanceHoldsTheSignals)
{
    QuitSignals first;
    QuitSignals second;
    EXPECT_TRUE(first.isInstalled());
    EXPECT_FALSE(second.isInstalled());
}

} // namespace
