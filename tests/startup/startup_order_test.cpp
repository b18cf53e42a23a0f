// SPDX-License-Identifier: MIT
// The start-up and quit sequences of the application object, with the
// module calls recorded, and with the real preferences, window positions
// and note store where a test needs them.
#include "tests/startup/startup_fixture.h"

#include "console/message_box.h"
#include "console/wabout.h"
#include "console/wserver.h"
#include "platform/folders.h"
#include "platform/terminate.h"
#include "server/console.h"
#include "server/context.h"
#include "server/gqord.h"
#include "server/server.h"
#include "server/userlist.h"
#include "shell/app/gulmora.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"
#include "shell/window/menumain.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace startuptest;
using shell::app::App;
using shell::app::AppModules;

namespace {

// Drives an App through start-up and quit inside the test process and compares the recorded module
// calls with the expected order. With an empty AppModules only the bare sequence runs; with
// realWithoutDnsSdAndExit the preferences and the store are real files in the test's own folders.
// Event_Open performs the start and Quiting the quit, and tests of the quit clear the log in
// between or cut it after qordInit. The full quit saves the preferences twice, once before the
// store closes and once after the window positions.
const QStringList kQuitCalls = {"bonjourUnregister", "prefSave", "qordQuit", "winCoordSave",
                                "prefSave",          "appClose", "exit(0)"};

} // namespace

TEST_F(StartupTest, StartUpCallsTheModulesInOrder)
{
    App &a = makeApp(AppModules{});
    a.Event_Open();

    // The stand-in preferences answer the defaults: the user's name, 12330, "Y".
    EXPECT_EQ(log.calls, startupCalls("bonjourRegister(tester,12330,Y)"));
    const QString dataFolder = platform::folder(platform::Folder::ApplicationSupport) + "/VornelSubServer";
    EXPECT_EQ(a.DataFolder, dataFolder);
    // Comparing with a list of one also shows that the folder was set just once.
    EXPECT_EQ(log.dataFolders, QStringList{dataFolder});
    EXPECT_TRUE(QFileInfo(dataFolder).isDir());
    EXPECT_EQ(a.state(), App::State::Running);
    // The console is in place; its window comes when the note server's
    // start shows it.
    ASSERT_NE(a.context(), nullptr);
    EXPECT_NE(a.context()->console, nullptr);
    EXPECT_EQ(a.console(), nullptr);
}

TEST_F(StartupTest, MissingSupportFolderIsMadeWithTheDataFolder)
{
    const QString support = env.path("fresh/support");
    // The override has to be in place before Event_Open, which takes the data folder from it.
    platform::setFolderOverride(platform::Folder::ApplicationSupport, support);
    makeApp(AppModules{}).Event_Open();
    EXPECT_TRUE(QFileInfo(support + "/VornelSubServer").isDir());
}

TEST_F(StartupTest, StartUpRunsOnceWhenTheLoopRuns)
{
    App &a = makeApp(AppModules{});
    a.Start();
    EXPECT_TRUE(log.calls.isEmpty()); // nothing before the loop turns
    ASSERT_TRUE(pumpUntil([&] { return a.state() == App::State::Running; }));
    // The loop has already run the start-up, so this direct call must change nothing: qordInit
    // stays at one call.
    a.Event_Open();
    EXPECT_EQ(log.count("qordInit"), 1);
}

TEST_F(StartupTest, RegistersWithThePreferencesEvenWithRunAtStartOff)
{
    writePreferences("<BonjourName>Office</BonjourName><BonjourPort>40000</BonjourPort>"
                     "<RunAtStart>False</RunAtStart>");
    App &a = makeApp(realWithoutDnsSdAndExit());
    a.Event_Open();

    // Name and port come from the preferences, but the flag stays Y although RunAtStart is False.
    // That setting decides about listening, not about the registration.
    EXPECT_EQ(log.calls, startupCalls("bonjourRegister(Office,40000,Y)"));
    ASSERT_NE(server::gQORDDatabase(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(a.DataFolder + "/qordnotes"));
    EXPECT_TRUE(a.console()->isShown());
    EXPECT_FALSE(a.console()->listenSwitch());
    EXPECT_FALSE(a.console()->ssServer().IsListening());
    EXPECT_FALSE(a.console()->ssUserList().IsListening());
}

TEST_F(StartupTest, RunAtStartListensOnThePortAndTheNextAndRegistersAgain)
{
    // Two neighbouring ports are needed, because the user list listens one above the note server.
    // Zero means that no pair was found.
    const quint16 port = freePortPair();
    ASSERT_NE(port, 0);
    writePreferences(QStringLiteral("<BonjourName>Office</BonjourName><BonjourPort>%1</BonjourPort>"
                                    "<RunAtStart>True</RunAtStart>")
                         .arg(port));
    App &a = makeApp(realWithoutDnsSdAndExit());
    a.Event_Open();

    const QString registration = QStringLiteral("bonjourRegister(Office,%1,Y)").arg(port);
    EXPECT_EQ(log.count(registration), 2); // at start and when listening goes on
    // The search starts at qordInit and so skips the registration of the start. That one has index
    // 7 and qordInit index 8, so the second is found at 9 or later; without it indexOf gives -1
    // and the check fails.
    EXPECT_GT(log.indexOf(registration, log.indexOf("qordInit")), 0);
    console::wServer &console = *a.console();
    EXPECT_TRUE(console.listenSwitch());
    ASSERT_TRUE(console.ssServer().IsListening());
    ASSERT_TRUE(console.ssUserList().IsListening());
    EXPECT_EQ(console.ssServer().serverPort(), port);
    EXPECT_EQ(console.ssUserList().serverPort(), port + 1);
    EXPECT_EQ(console.ssServer().MaximumSocketsConnected, 100);
    EXPECT_EQ(console.ssServer().MinimumSocketsAvailable, 200);
    EXPECT_EQ(console.ssUserList().MaximumSocketsConnected, 100);
    EXPECT_EQ(console.ssUserList().MinimumSocketsAvailable, 200);

    // The quit closes the console but does not delete it, so the reference taken above can still
    // be asked whether it listens.
    a.Quiting();
    EXPECT_FALSE(console.ssServer().IsListening());
    EXPECT_FALSE(console.ssUserList().IsListening());
    EXPECT_EQ(server::gQORDDatabase(), nullptr);
}

TEST_F(StartupTest, StoreThatFailsToOpenStillShowsTheConsoleAndNothingListens)
{
    const quint16 port = freePortPair();
    ASSERT_NE(port, 0);
    writePreferences(QStringLiteral("<BonjourPort>%1</BonjourPort><RunAtStart>True</RunAtStart>").arg(port));
    // A folder where the store should be: it cannot be opened, nor is it
    // replaced.
    const QString dataFolder = platform::folder(platform::Folder::ApplicationSupport) + "/VornelSubServer";
    // SQLite cannot open a directory as a database, which makes the opening fail whatever rights
    // the test runs with. The same call makes the data folder above it.
    QDir().mkpath(dataFolder + "/qordnotes");

    App &a = makeApp(realWithoutDnsSdAndExit());
    a.Event_Open();

    EXPECT_EQ(server::gQORDDatabase(), nullptr);
    console::wServer &console = *a.console();
    EXPECT_TRUE(console.isShown());
    EXPECT_TRUE(console.listenSwitch()); // switched on, but listening needs the store
    EXPECT_FALSE(console.ssServer().IsListening());
    EXPECT_FALSE(console.ssUserList().IsListening());
    EXPECT_FALSE(console.databaseLamp());
    // A start that listens registers twice, as the test before shows; here the second registration
    // is missing because listening never began.
    EXPECT_EQ(log.count(QStringLiteral("bonjourRegister(tester,%1,Y)").arg(port)), 1); // the start's only

    a.Quiting();
    // The nine start-up calls end with qordInit at index 8, so the rest from index 9 is the quit.
    // It runs in full even though there is no store to close.
    EXPECT_EQ(log.calls.mid(log.indexOf("qordInit") + 1), kQuitCalls);
    EXPECT_TRUE(QFileInfo(dataFolder + "/qordnotes").isDir());
}

TEST_F(StartupTest, DamagedStoreEndsTheStartBeforeAnythingIsShownOrServed)
{
    const quint16 port = freePortPair();
    ASSERT_NE(port, 0);
    writePreferences(QStringLiteral("<BonjourPort>%1</BonjourPort><RunAtStart>True</RunAtStart>").arg(port));
    // A file that is no SQLite database: it is neither opened nor replaced.
    const QString dataFolder = platform::folder(platform::Folder::ApplicationSupport) + "/VornelSubServer";
    QDir().mkpath(dataFolder);
    QFile junk(dataFolder + "/qordnotes");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    const QByteArray junkBytes(4096, 'x');
    junk.write(junkBytes);
    junk.close();

    App &a = makeApp(realWithoutDnsSdAndExit());
    // Ending the program arrives here as a Terminated exception that carries the exit code, so the
    // test outlives it and can look at what was left. An Event_Open that simply returns is the
    // failure.
    try {
        a.Event_Open();
        ADD_FAILURE() << "the start went on with a damaged store";
    } catch (const platform::Terminated &t) {
        EXPECT_EQ(t.exitCode, 1);
    }
    EXPECT_EQ(server::gQORDDatabase(), nullptr);
    // Both outcomes are accepted, a console that was never made and one that was made but not
    // shown.
    EXPECT_TRUE(a.console() == nullptr || !a.console()->isShown());
    ASSERT_FALSE(env.presenter.shown.isEmpty());
    EXPECT_TRUE(env.presenter.shown.back().message.contains(dataFolder + "/qordnotes is damaged"));
    QFile check(dataFolder + "/qordnotes");
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), junkBytes);
}

TEST_F(StartupTest, QuitTakesTheModulesDownInOrder)
{
    App &a = makeApp(AppModules{});
    a.Event_Open();
    // The start-up calls are dropped so that the comparison below sees those of the quit alone.
    log.calls.clear();

    a.Quiting();
    // Console: listening off and preferences saved; then the store closes,
    // and only then are the window positions and the preferences written.
    EXPECT_EQ(log.calls, kQuitCalls);
    EXPECT_EQ(log.count("prefSave"), 2);
    EXPECT_EQ(log.count("winCoordSave"), 1);
    EXPECT_GT(log.indexOf("winCoordSave"), log.indexOf("qordQuit"));
    EXPECT_TRUE(a.console()->isClosed());
    EXPECT_EQ(a.state(), App::State::Ended);
}

TEST_F(StartupTest, QuitRunsOnceHoweverItIsAskedFor)
{
    App &a = makeApp(AppModules{});
    a.Event_Open();
    log.calls.clear();

    // The menu handler, the direct call and the action ask one after the other. The first runs the
    // whole sequence, and the later two add nothing, not even another exit.
    EXPECT_FALSE(a._FileQuit_Action());
    a.Quiting();
    a.QuitAction()->trigger();
    EXPECT_EQ(log.calls, kQuitCalls);
}

TEST_F(StartupTest, AboutCommandShowsTheOneAboutBox)
{
    App &a = makeApp(AppModules{});
    a.Event_Open();
    EXPECT_FALSE(a._menuAbout_Action());
    console::wAbout *about = console::wAbout::existing();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    // The About item of the File menu reaches the same box.
    shell::MenuMain::instance().item("menuAbout")->trigger();
    EXPECT_EQ(console::wAbout::existing(), about);
    EXPECT_FALSE(a._menuAbout_Action());
    EXPECT_EQ(console::wAbout::existing(), about);
    // Deleting the box must also make existing() forget it, or the next trigger would reach a dead
    // object instead of making a new box.
    delete about;
    shell::MenuMain::instance().item("menuAbout")->trigger();
    EXPECT_NE(console::wAbout::existing(), nullptr);
    delete console::wAbout::existing();

    EXPECT_FALSE(a._miPageSetup_Action());
    EXPECT_FALSE(a._miPrint_Action());
}

TEST_F(StartupTest, QuitAskedForDuringStartUpFollowsItsEnd)
{
    AppModules inner;
    App *appPtr = nullptr;
    // A request that arrives while start-up waits (in a modal box, say).
    inner.bonjourInit = [&] { appPtr->Quiting(); };
    App &a = makeApp(inner);
    // The lambda holds the variable by reference because the App does not exist until makeApp
    // returns. The pointer has to be set before Event_Open runs the lambda.
    appPtr = &a;
    a.Event_Open();

    // The request comes in at bonjourInit, the seventh call, yet the registration and qordInit
    // still follow before the first quit step. A start is never left half done.
    EXPECT_EQ(log.calls, startupCalls("bonjourRegister(tester,12330,Y)") + kQuitCalls);
}

TEST_F(StartupTest, QuitBeforeStartUpEndsWithoutStarting)
{
    App &a = makeApp(AppModules{});
    a.Quiting();
    a.Event_Open(); // the loop's first turn
    // Only exits are recorded: no module was started, so none is taken down. Two can follow each
    // other because the recorded exit returns instead of ending the process.
    EXPECT_EQ(log.calls, (QStringList{"exit(0)", "exit(0)"}));
    EXPECT_EQ(a.console(), nullptr);
}

TEST_F(StartupTest, LoopEndingAnotherWayStillRunsTheQuitSteps)
{
    App &a = makeApp(AppModules{});
    a.Event_Open();
    log.calls.clear();

    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    QStringList withoutExit = kQuitCalls;
    // The loop has already ended here, so the steps run without the closing exit(0). The later
    // Quiting finds them done and adds nothing.
    withoutExit.removeLast();
    EXPECT_EQ(log.calls, withoutExit);
    a.Quiting();
    EXPECT_EQ(log.calls, withoutExit);
}

TEST_F(StartupTest, OkInTheSystemNoticeEndsBeforeAnythingIsTouched)
{
    const QString support = env.path("untouched/support");
    platform::setFolderOverride(platform::Folder::ApplicationSupport, support);
    const QString prefs = env.path("untouched/prefs");
    platform::setFolderOverride(platform::Folder::Preferences, prefs);
    AppModules inner = realWithoutDnsSdAndExit();
    // The exception leaves Event_Open from inside its first module call. The wrapper has noted the
    // name by then, which is why systemCheck is in the log and nothing after it.
    inner.systemCheck = [] { platform::terminate(0); }; // the notice's OK
    App &a = makeApp(inner);

    try {
        a.Event_Open();
        FAIL() << "start-up went on";
    } catch (const platform::Terminated &t) {
        EXPECT_EQ(t.exitCode, 0);
    }
    EXPECT_EQ(log.calls, QStringList{"systemCheck"});
    EXPECT_FALSE(QFileInfo::exists(support));
    EXPECT_FALSE(QFileInfo::exists(prefs));
}

TEST_F(StartupTest, ClosedSystemNoticeLetsStartUpGoOn)
{
    env.system.version = 0x1038;
    AppModules inner;
    bool noticeShown = false;
    // A check that returns lets the start go on; one that terminates, as in the test before,
    // throws and stops it.
    inner.systemCheck = [&] { noticeShown = true; }; // closed with its close box
    makeApp(inner).Event_Open();
    EXPECT_TRUE(noticeShown);
    EXPECT_EQ(log.calls, startupCalls("bonjourRegister(tester,12330,Y)"));
}

TEST_F(StartupTest, QuitWritesBothFilesAfterTheStoreIsClosed)
{
    writePreferences("<BonjourName>Office</BonjourName><RunAtStart>False</RunAtStart>");
    AppModules inner = realWithoutDnsSdAndExit();
    // The flag starts as true and would stay so if the routine were never called. The existence of
    // the coordinate file, checked after the quit, shows that it was.
    bool storeClosedAtFileWrite = true;
    // The capture copies the real routine before the entry is overwritten. Calling
    // inner.winCoordSave from the body instead would make the lambda call itself without end.
    inner.winCoordSave = [&, real = inner.winCoordSave] {
        storeClosedAtFileWrite = server::gQORDDatabase() == nullptr;
        real();
    };
    App &a = makeApp(inner);
    a.Event_Open();
    const QString prefsFile = shell::gPrefFile("Preferences");
    const QString coordFile = shell::gPrefFile("WindowCoord");
    // The file must be missing before the quit, or finding it afterwards would prove nothing.
    EXPECT_FALSE(QFileInfo::exists(coordFile));

    a.Quiting();
    EXPECT_TRUE(storeClosedAtFileWrite);
    ASSERT_TRUE(QFileInfo::exists(coordFile));
    QFile prefs(prefsFile);
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const QByteArray text = prefs.readAll();
    EXPECT_TRUE(text.contains("<BonjourName>Office</BonjourName>")) << text.constData();
    EXPECT_TRUE(text.contains("<RunAtStart>False</RunAtStart>")) << text.constData();
}

TEST_F(StartupTest, MacVersionTestsOfTheApplicationObject)
{
    struct Case {
        int version;
        bool tiger;
        bool leopard;
    };
    App &a = makeApp(AppModules{});
    // One App serves the four cases while the reported version changes under it, so an answer
    // remembered from an earlier call would fail. Only 0x1049 counts as Tiger and only 0x1050 as
    // Leopard; 0x1039 and 0x1060 are neither.
    for (const Case &c : {Case{0x1039, false, false}, Case{0x1049, true, false}, Case{0x1050, false, true},
                          Case{0x1060, false, false}}) {
        env.system.version = c.version;
        EXPECT_EQ(a.MacRunsTiger(), c.tiger) << std::hex << c.version;
        EXPECT_EQ(a.MacRunsLeopard(), c.leopard) << std::hex << c.version;
    }
}

TEST(GAppInit, TakesTheOffsetAndTheScreenFont)
{
    struct Case {
        std::optional<int> offset;
        qint32 expected;
    };
    for (const Case &c : {Case{3600, 3600}, Case{-18000, -18000}, Case{0, 0}, Case{std::nullopt, 0}}) {
        testsupport::TempEnv env;
        env.clock.setOffset(c.offset);
        // The odd starting value shows that gAppInit really writes the offset. Two of the cases
        // expect 0, which a variable left at zero would meet by itself.
        shell::gAppServerSecondsFromGMT = 12345;
        shell::gAppScreenFont.clear();
        shell::app::gAppInit();
        EXPECT_EQ(shell::gAppServerSecondsFromGMT, c.expected);
        EXPECT_EQ(shell::gAppScreenFont, "System");
    }
}

TEST_F(StartupTest, StartUpSetsTheFirstMenuStatesAndTiesTheItemsByName)
{
    // The menu object is shared, so states can come in from elsewhere. The items are set against
    // what the start should produce: About off, Print on.
    shell::MenuMain &menu = shell::MenuMain::instance();
    // States some earlier user left behind.
    for (const char *name : {"menuAbout", "miPrint", "miCloseWindow", "FileQuit"})
        menu.item(name)->setEnabled(QString(name) != "menuAbout");
    // Close window goes in disabled and Quit enabled. Finding both unchanged after the start shows
    // that it neither switches them all on nor all off.
    menu.item("miCloseWindow")->setEnabled(false);

    App &a = makeApp(AppModules{});
    a.Event_Open();
    EXPECT_TRUE(menu.item("menuAbout")->isEnabled());
    for (const char *name : {"miMinimize", "miBringToFront", "miPageSetup", "miPrint", "EditUndo", "EditCut",
                             "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
        EXPECT_FALSE(menu.item(name)->isEnabled()) << name;
    // Close window and Quit keep whatever they had.
    EXPECT_FALSE(menu.item("miCloseWindow")->isEnabled());
    EXPECT_TRUE(menu.item("FileQuit")->isEnabled());
    // The item is switched on again because the shared menu lives on after the test.
    menu.item("miCloseWindow")->setEnabled(true);

    // The menu-enabling event keeps About enabled.
    menu.item("menuAbout")->setEnabled(false);
    // Qt emits aboutToShow just before a menu opens; sending it by hand runs the enabling step
    // without a visible menu.
    emit menu.menu("FileMenu")->aboutToShow();
    EXPECT_TRUE(menu.item("menuAbout")->isEnabled());

    // Page Setup and Print, chosen while enabled, change nothing.
    const QStringList before = log.calls;
    for (const char *name : {"miPageSetup", "miPrint"}) {
        // QAction ignores trigger() while it is disabled, and the start has just disabled both
        // items. Without this line the check would pass without reaching their handlers.
        menu.item(name)->setEnabled(true);
        menu.item(name)->trigger();
    }
    EXPECT_EQ(log.calls, before);
    EXPECT_EQ(a.state(), App::State::Running);

    // The Quit item runs the quit sequence.
    menu.item("FileQuit")->trigger();
    EXPECT_EQ(a.state(), App::State::Ended);
}

TEST_F(StartupTest, QuitWhileAMessageBoxIsOpenClosesItWithItsDefaultAndQuits)
{
    App &a = makeApp(AppModules{});
    a.Event_Open();
    // This presenter opens real message boxes in place of the fixture's recording one. It lives on
    // the stack, so the fixture's presenter is put back before the test returns.
    console::cMessageBoxPresenter boxes(true);
    boxes.quitRequest = [&a] { a.Quiting(); };
    platform::setPresenter(&boxes);

    platform::ModalBox box;
    box.message = "Waiting for someone";
    box.buttons = {"Stop", "Go on", "Later"};
    box.defaultButton = 1;
    // The quit request comes in while the box waits, as a signal would.
    QTimer::singleShot(100, &a, [&a] {
        // The timer fires while present() is still waiting below, in the event loop of the box, so
        // one box is open at this point.
        EXPECT_EQ(console::cMessageBoxPresenter::openBoxes(), 1);
        a.Quiting();
        // Nothing of the quit runs inside the box's caller.
        EXPECT_EQ(a.state(), App::State::Running);
    });
    // Index 1 is the default button, "Go on": the quit request closes the box with that answer,
    // and nobody clicks. The state is still Running afterwards because the quit waits until the
    // caller is done.
    EXPECT_EQ(platform::presenter().present(box), 1);
    EXPECT_EQ(console::cMessageBoxPresenter::openBoxes(), 0);
    EXPECT_EQ(a.state(), App::State::Running);
    // A box the rest of the caller's work would show waits for nobody now.
    box.defaultButton = 2;
    // The answer is the new default, index 2, and no timer is left to close the box: a waiting
    // quit makes present() answer by itself.
    EXPECT_EQ(platform::presenter().present(box), 2);
    // The postponed quit needs the loop to turn again, which happens only here, after both calls
    // have returned.
    ASSERT_TRUE(pumpUntil([&] { return a.state() == App::State::Ended; }));
    EXPECT_EQ(log.calls.mid(log.indexOf("qordInit") + 1), kQuitCalls);
    platform::setPresenter(&env.presenter);
}

TEST_F(StartupTest, ControlQInsideAMessageBoxAsksToQuit)
{
    console::cMessageBoxPresenter boxes(true);
    int asked = 0;
    boxes.quitRequest = [&asked] {
        ++asked;
        // The handler has to close the box itself, since present() does not return while the box
        // is open.
        console::cMessageBoxPresenter::closeOpenBoxes();
    };
    QTimer::singleShot(100, [] {
        // The box is made inside present() and the test has no pointer to it, so it is looked up
        // among the visible top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *mb = qobject_cast<QMessageBox *>(w); mb && mb->isVisible())
                QTest::keyClick(mb, Qt::Key_Q, Qt::ControlModifier);
    });
    platform::ModalBox box;
    box.message = "Press Ctrl+Q";
    EXPECT_EQ(boxes.present(box), 0);
    // Exactly one request is expected, so a key press that was handled twice would fail here.
    EXPECT_EQ(asked, 1);
}
