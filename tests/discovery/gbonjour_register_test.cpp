// SPDX-License-Identifier: MIT
// Registration of the note service: what is advertised, replaced, removed,
// and the alert when DNS-SD cannot take it.
#include "tests/discovery/bonjour_fixture.h"

#include "shell/gprefs.h"

#include <QDir>
#include <QFile>

using namespace discovery;
using testsupport::BonjourTest;

namespace {

// The shipped English texts of the two keys (looked up, not the keys).
const QString kAlertMessage = QStringLiteral("The server could not be advertised on the local network (DNS-SD).");
const QString kAlertExplanation = QStringLiteral(
    "Advertising the server needs a running Avahi daemon (avahi-daemon) and a connection to a local network.");

} // namespace

// The registered values are checked on two sides: what the fake DNS-SD layer received, and what
// the module keeps for itself in its last values. Each ASSERT guards the front() or pointer use
// after it, because a failed EXPECT would run on into an empty list or a null pointer.
TEST_F(BonjourTest, StartUpAdvertisesNameTypePortAndText)
{
    registerOffice();

    const auto live = fake.liveRegistrations();
    ASSERT_EQ(live.size(), 1);
    const ServiceSpec &service = live.front()->service;
    // The advertised name joins three parts with semicolons. Only Office and the flag Y are
    // registration values; testhost is the machine's part.
    EXPECT_EQ(service.name, "Office;testhost;Y");
    EXPECT_EQ(service.type, "_VornelSubServer._tcp");
    EXPECT_EQ(service.domain, "");
    EXPECT_EQ(service.port, 12330);
    EXPECT_EQ(service.text, QStringList{"|SER123"});
    EXPECT_TRUE(env.presenter.shown.isEmpty());

    // The browser runs on the same type in the default domain, and the pass
    // timer repeats every 23456 ms.
    const auto browsers = fake.liveBrowsers();
    ASSERT_EQ(browsers.size(), 1);
    EXPECT_EQ(browsers.front()->type, "_VornelSubServer._tcp");
    EXPECT_EQ(browsers.front()->domain, "");
    ASSERT_NE(gBonjourTaskObject(), nullptr);
    EXPECT_EQ(gBonjourTaskObject()->interval(), 23456);
    EXPECT_FALSE(gBonjourTaskObject()->isSingleShot());
    EXPECT_TRUE(gBonjourTaskObject()->isActive());

    // The last values keep the parts as they were passed, before they are joined, so the name here
    // is Office and not Office;testhost;Y.
    EXPECT_EQ(gBonjourLastValues().name, "Office");
    EXPECT_EQ(gBonjourLastValues().port, 12330);
    EXPECT_EQ(gBonjourLastValues().activeFlag, "Y");
}

TEST_F(BonjourTest, TextRecordIsBarAndTrimmedSerial)
{
    // Blanks, tabs and line ends go from both ends only: " \tW8 123 \n" keeps its inner blank and
    // becomes "|W8 123". The bar is there even without a serial, so the text list still has its
    // one entry.
    const struct {
        const char *serial;
        const char *text;
    } cases[] = {
        {"", "|"},
        {"   ", "|"},
        {" \tW8 123 \n", "|W8 123"},
        {"C02X", "|C02X"},
    };
    for (const auto &c : cases) {
        // The serial is asked for again at each registration, so changing it between rounds is
        // enough. Each round also replaces the registration before it, which keeps the live count
        // at 1.
        env.system.serial = QString::fromUtf8(c.serial);
        registerOffice();
        const auto live = fake.liveRegistrations();
        ASSERT_EQ(live.size(), 1);
        EXPECT_EQ(live.front()->service.text, QStringList{QString::fromUtf8(c.text)}) << c.serial;
    }
}

TEST_F(BonjourTest, NameIsSentUnchangedEvenWithSeparators)
{
    // A semicolon in the name is neither escaped nor refused. The result has four parts instead of
    // three, so code that splits such a name cannot count on the host being the second part.
    gBonjourRegister(QStringLiteral("Sales;East"), 12330, QStringLiteral("Y"));
    ASSERT_EQ(fake.liveRegistrations().size(), 1);
    EXPECT_EQ(fake.liveRegistrations().front()->service.name, "Sales;East;testhost;Y");
}

TEST_F(BonjourTest, SecondRegistrationReplacesTheFirst)
{
    registerOffice(12330);
    const auto firstBrowser = fake.liveBrowsers();
    gBonjourRegister(QStringLiteral("Front Desk"), 12400, QStringLiteral("Y"));

    const auto live = fake.liveRegistrations();
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live.front()->service.name, "Front Desk;testhost;Y");
    EXPECT_EQ(live.front()->service.port, 12400);
    // The fake's full list keeps ended registrations too: two were made, while only the second is
    // still live.
    EXPECT_EQ(fake.registrations.size(), 2);
    ASSERT_EQ(fake.liveBrowsers().size(), 1);
    // A count of one would also hold if the old browser had simply been left running. Comparing
    // the entries shows that a new one took its place.
    EXPECT_NE(fake.liveBrowsers().front(), firstBrowser.front());
    EXPECT_NE(gBonjourTaskObject(), nullptr);
    EXPECT_TRUE(env.presenter.shown.isEmpty());
}

TEST_F(BonjourTest, NewRegistrationKeepsTheTables)
{
    registerOffice();
    addPeer(QStringLiteral("Peer;hostB;Y"), QStringLiteral("192.0.2.20"));
    fake.announce(QStringLiteral("Slow;hostC;Y")); // pending
    registerOffice();
    // The peer with an address sits in the user table, the one still waiting for its answer in the
    // lookup table. Registering again replaces the browser but must not lose either entry.
    EXPECT_EQ(gBonjourUsers().size(), 1);
    ASSERT_EQ(gBonjourLookupTable().size(), 1);
    EXPECT_EQ(gBonjourLookupTable().front()->name, "Slow;hostC;Y");
}

TEST_F(BonjourTest, UnregisterRemovesAdvertisementBrowserTimerAndTables)
{
    registerOffice();
    addPeer(QStringLiteral("Peer;hostB;Y"), QStringLiteral("192.0.2.20"));
    // Together with the resolved peer this puts something into both tables, so the checks for
    // empty tables after the removal cannot pass by accident.
    fake.announce(QStringLiteral("Slow;hostC;Y"));
    ASSERT_FALSE(gBonjourUsers().isEmpty());

    gBonjourUnregister();

    EXPECT_TRUE(fake.liveRegistrations().isEmpty());
    EXPECT_TRUE(fake.liveBrowsers().isEmpty());
    EXPECT_TRUE(fake.liveResolvers().isEmpty());
    EXPECT_EQ(gBonjourRegisterObject(), nullptr);
    EXPECT_EQ(gBonjourBrowserObject(), nullptr);
    EXPECT_EQ(gBonjourTaskObject(), nullptr);
    EXPECT_TRUE(gBonjourUsers().isEmpty());
    EXPECT_TRUE(gBonjourLookupTable().isEmpty());

    // Again with nothing registered: only the (empty) tables are emptied.
    gBonjourUnregister();
    EXPECT_EQ(gBonjourRegisterObject(), nullptr);
}

TEST_F(BonjourTest, UnavailableDnsSdShowsTheAlertAndRegistersNothing)
{
    fake.up = false;
    registerOffice();

    ASSERT_EQ(env.presenter.shown.size(), 1);
    const platform::ModalBox &box = env.presenter.shown.front();
    EXPECT_EQ(box.icon, platform::ModalBox::Icon::Caution);
    EXPECT_EQ(box.message, kAlertMessage);
    EXPECT_EQ(box.explanation, kAlertExplanation);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    // The fake lists only registrations it accepted; a refused attempt leaves no entry.
    EXPECT_TRUE(fake.registrations.isEmpty());
    // The failed registration object stays; no browser, no timer.
    EXPECT_NE(gBonjourRegisterObject(), nullptr);
    EXPECT_EQ(gBonjourBrowserObject(), nullptr);
    EXPECT_EQ(gBonjourTaskObject(), nullptr);

    // Every attempt shows it again.
    registerOffice();
    EXPECT_EQ(env.presenter.shown.size(), 2);
}

TEST_F(BonjourTest, RegistrationsDnsSdCannotCarryAreRefusedWithTheAlert)
{
    // 52 bytes of "é" plus ";testhost;Y" (11 bytes): 63 fits, 64 does not.
    const QString fits = QString(26, QChar(0xE9));
    // The limit counts UTF-8 bytes, not characters. With its suffix this name has only 38
    // characters, but 53 + 11 = 64 bytes, one too many.
    const QString tooLong = fits + QLatin1Char('x');
    const struct {
        QString name;
        // Wider than a real port, so that values above 65535 reach the check as they are. Cut to
        // 16 bits, 70000 would turn into the valid port 4464.
        qint32 port;
        bool accepted;
    } cases[] = {
        {fits, 12330, true},
        {tooLong, 12330, false},
        {QStringLiteral("Office"), 65535, true},
        {QStringLiteral("Office"), 65536, false},
        {QStringLiteral("Office"), 70000, false},
    };
    for (const auto &c : cases) {
        // Both lists are emptied in each round, so the counts below belong to this case alone.
        env.presenter.shown.clear();
        fake.registrations.clear();
        gBonjourRegister(c.name, c.port, QStringLiteral("Y"));
        EXPECT_EQ(fake.registrations.size(), c.accepted ? 1 : 0) << c.name.toStdString() << " " << c.port;
        EXPECT_EQ(env.presenter.shown.size(), c.accepted ? 0 : 1) << c.name.toStdString() << " " << c.port;
        if (c.accepted) {
            // An accepted name must arrive whole: the entry count alone would not notice a
            // shortened one.
            EXPECT_EQ(fake.registrations.front()->service.name.toUtf8().size(),
                      (c.name + ";testhost;Y").toUtf8().size()); // never cut
        }
    }
}

TEST_F(BonjourTest, FailedRegistrationAfterSuccessKeepsBrowserAndTimer)
{
    registerOffice();
    // The pointers are kept to prove identity later: the failed call must leave these very objects
    // in place, not build new ones. A failure with nothing registered before creates neither.
    cBonjourBrowser *browser = gBonjourBrowserObject();
    cBonjourTask *task = gBonjourTaskObject();

    fake.up = false;
    registerOffice();

    EXPECT_EQ(env.presenter.shown.size(), 1);
    EXPECT_EQ(gBonjourBrowserObject(), browser);
    EXPECT_EQ(gBonjourTaskObject(), task);
    EXPECT_TRUE(task->isActive());
    // Browser and timer outlive the failure, but the earlier advertisement does not.
    EXPECT_TRUE(fake.liveRegistrations().isEmpty());
}

TEST_F(BonjourTest, TimerPassRestartsTheBrowser)
{
    registerOffice();
    const auto before = fake.liveBrowsers();
    ASSERT_EQ(before.size(), 1);

    // Calling timeout by name runs the pass at once instead of after 23456 ms. The result is false
    // if no such method is found, which would otherwise look like a pass that did nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(gBonjourTaskObject(), "timeout"));

    const auto after = fake.liveBrowsers();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after.front(), before.front());
    // The entry taken before the pass can still be read after its browser has ended, and shows
    // that the old browser was stopped.
    EXPECT_FALSE(before.front()->alive);
}

TEST_F(BonjourTest, EventsDuringThePassCannotPullTheStateAway)
{
    // An event already queued when the pass delivers the waiting events
    // removes the registration: the pass and the registration finish on the
    // new state and leave no browser or timer behind.
    QTimer::singleShot(0, [] { gBonjourUnregister(); });
    // The test runs no event loop itself, so the queued removal has to run inside this call. It
    // must therefore be queued first.
    registerOffice();

    EXPECT_EQ(gBonjourRegisterObject(), nullptr);
    EXPECT_EQ(gBonjourTaskObject(), nullptr);
    EXPECT_TRUE(fake.liveBrowsers().isEmpty());
    EXPECT_TRUE(fake.liveRegistrations().isEmpty());
}

TEST_F(BonjourTest, ANameConflictAfterAcceptanceGoesToTheDebugLog)
{
    shell::gPrefInit();
    shell::gPref().SetDebugLog(true);
    registerOffice();
    // Acceptance is reported first, so that the collision counts as a later conflict and not as a
    // failed registration.
    fake.report(RegistrationEvent::Established);
    fake.report(RegistrationEvent::Collision);

    QDir log(env.path("Log"));
    const QStringList files = log.entryList({"VornelSubServer DebugLog *.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile f(log.filePath(files.front()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("Bonjour name conflict: Office;testhost;Y")) << text.toStdString();
    // One line in all: the conflict is logged, the acceptance before it is not.
    EXPECT_EQ(text.count('\n'), 1);
    // The server is not told otherwise: the registration object stays.
    EXPECT_NE(gBonjourRegisterObject(), nullptr);
    EXPECT_TRUE(env.presenter.shown.isEmpty());
    shell::gPrefRelease();
}

TEST_F(BonjourTest, InitNotesTheDebugMarker)
{
    gBonjourInit();
    EXPECT_FALSE(gBonjourDebug());

    // Opening a file for writing does not create missing folders, so the preferences folder has to
    // exist first.
    QDir().mkpath(shell::gPrefFolder());
    QFile marker(shell::gPrefFile(QStringLiteral("BonjourDebug")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // The marker is looked for during init, hence the second call. Nothing was written to the
    // file: its existence is enough.
    gBonjourInit();
    EXPECT_TRUE(gBonjourDebug());
}

TEST(ServiceCheck, ChecksWhatDnsSdCanCarry)
{
    // Type and domain stay fixed and valid, so each check below depends on name, port or text
    // alone.
    auto service = [](QString name, int port, QStringList text) {
        return ServiceSpec{std::move(name), QStringLiteral("_x._tcp"), QString(), port, std::move(text)};
    };
    // An empty result means the service can be carried; anything else is a refusal. The name is
    // one DNS label, which holds at most 63 bytes.
    EXPECT_TRUE(checkServiceSpec(service(QString(63, 'a'), 1, {"|"})).isEmpty());
    EXPECT_FALSE(checkServiceSpec(service(QString(64, 'a'), 1, {"|"})).isEmpty());
    EXPECT_FALSE(checkServiceSpec(service(QString(), 1, {})).isEmpty());
    EXPECT_FALSE(checkServiceSpec(service(QString("a") + QChar(0) + "b", 1, {})).isEmpty());
    EXPECT_FALSE(checkServiceSpec(service("a", -1, {})).isEmpty());
    // Each string of a TXT record has a single length byte, so 255 bytes fit and 256 do not. Port
    // 0 passes, while -1 above is refused.
    EXPECT_TRUE(checkServiceSpec(service("a", 0, {QString(255, 'x')})).isEmpty());
    EXPECT_FALSE(checkServiceSpec(service("a", 0, {QString(256, 'x')})).isEmpty());
}
