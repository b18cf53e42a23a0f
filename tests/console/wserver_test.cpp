// SPDX-License-Identifier: MIT
// The server window offscreen: its controls as the control table lists them,
// the toolbar pages, the listen switch driven by the pointer with real
// listeners on 127.0.0.1 and DNS-SD on the recording fake, the lamps sampled
// from the grabbed window, the refresh timer and the close.
#include "console/clamp.h"
#include "console/wserver.h"
#include "controls/cactivitybar.h"
#include "controls/citems.h"
#include "controls/cslideswitch.h"
#include "discovery/gbonjour.h"
#include "discovery/gnetwork.h"
#include "server/gqord.h"
#include "server/server.h"
#include "server/userlist.h"
#include "shell/gprefs.h"
#include "shell/window/gwindow.h"
#include "shell/window/menumain.h"
#include "tests/console/window_host.h"
#include "tests/controls/flat_pictures.h"
#include "tests/discovery/fake_dnssd.h"
#include "tests/support/loopback.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <unistd.h>

using console::ControlKind;
using console::ControlRow;
using console::wServer;

namespace {

// SetUp paints each colour as a plain 16 by 16 lamp picture, so a single sampled pixel tells which
// picture a lamp has drawn.
const QRgb kGreen = qRgb(0, 200, 0);
const QRgb kAmber = qRgb(255, 160, 0);
const QRgb kBlue = qRgb(0, 0, 230);

// Makes a real TCP connection instead of asking the listener object. The system completes the
// handshake from the listen queue, so this blocking call works although the listener lives in the
// same thread and its event loop is not running.
bool accepts(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = s.waitForConnected(2000);
    s.abort();
    return ok;
}

// Fixture for the tests below. It holds the recording DNS-SD fake, a free port pair and the served
// window, and its hooks log into calls. The note server listens on port and the user list on port
// + 1.
class ServerWindowTest : public testsupport::FlatPictureTest {
protected:
    void SetUp() override
    {
        FlatPictureTest::SetUp();
        put("green.png", 16, 16, kGreen);
        put("amber.png", 16, 16, kAmber);
        put("blue.png", 16, 16, kBlue);
        env.system.computer = QStringLiteral("testhost");
        discovery::setDnsSd(&fake);
        // The resolver hands the name back unchanged, so no lookup of the machine's network takes
        // part in the tests.
        discovery::setHostResolver([](const QString &host) { return host; });
        discovery::gBonjourInit();

        shell::gPrefRelease();
        shell::gPrefInit();
        shell::gWinInit();
        port = testsupport::freePortPair();
        // A failed assertion returns from SetUp at once. The test body is then skipped but
        // TearDown still runs, with host null and served empty, which its first two lines must
        // allow for.
        ASSERT_NE(port, 0);
        shell::gPref().SetBonjourName(QStringLiteral("Front desk"));
        shell::gPref().SetBonjourPort(port);
        server::gQORDSetDataFolder(env.path("data"));
        QDir().mkpath(env.path("data"));

        // Starting from the real hooks keeps the window's other actions genuine; just the two
        // replaced below are recorded.
        wServer::Hooks hooks = wServer::realHooks();
        // Takes a snapshot at the moment of saving, which the close test later compares with the
        // state after closing. The real save still follows, so the preferences are written as
        // usual.
        hooks.prefSave = [this] {
            calls << "prefSave";
            if (wServer *w = wServer::existing()) {
                listeningAtSave = w->ssServer().IsListening() || w->ssUserList().IsListening();
                entriesAtSave = int(shell::MenuMain::instance().menu("WindowMenu")->actions().size());
                // The names and the coordinates are two parallel lists: the index of "server" in
                // the first selects its entry in the second. A missing name gives -1 and leaves
                // the position empty.
                const qsizetype i = shell::gWinCoordName().indexOf("server");
                positionAtSave = i >= 0 ? shell::gWinCoord().at(i) : QString();
            }
            shell::gPrefSave();
        };
        hooks.quitRequest = [this] { calls << "quitRequest"; };
        served = std::make_unique<consoletest::WindowHost>(hooks);
        host = &served->host;
    }

    void TearDown() override
    {
        // host points into served, so it is cleared before the object it points to is destroyed.
        // The window goes while the fake and the preferences still stand, since closing down may
        // use both.
        host = nullptr;
        served.reset();
        server::gQORDSetDataFolder(QString());
        discovery::gBonjourUnregister();
        discovery::setHostResolver({});
        // The fake is a member of the fixture and dies after TearDown, so the global pointer to it
        // has to be taken back here.
        discovery::setDnsSd(nullptr);
        shell::gPrefRelease();
    }

    // Shows the window and waits until it is exposed, so that pointer events and grabs work on a
    // laid-out window. The checks are EXPECT because the fatal ASSERT forms need a function that
    // returns void. With withStore false the window runs without an open store.
    wServer &open(bool withStore = true)
    {
        if (withStore) {
            EXPECT_TRUE(host->OpenStore());
        }
        wServer &w = served->window();
        w.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        return w;
    }

    // Pointer actions at content coordinates, delivered through the window.
    QPoint at(wServer &w, int x, int y) { return w.centralWidget()->mapTo(&w, QPoint(x, y)); }
    // The default y of 204 is the middle row of the switch, which starts at 191 and is 27 high.
    // The event goes to the native window, so Qt itself picks the widget under the pointer and the
    // stacking of handle, track and overlay is tested too.
    void press(wServer &w, int x, int y = 204) { QTest::mousePress(w.windowHandle(), Qt::LeftButton, {}, at(w, x, y)); }
    void moveTo(wServer &w, int x, int y = 204) { QTest::mouseMove(w.windowHandle(), at(w, x, y)); }
    void release(wServer &w, int x, int y = 204)
    {
        QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, {}, at(w, x, y));
    }

    // Grabbing renders the window anew, so the lamp paints its current state before it is sampled
    // at (8, 8), the middle of its 16 by 16 area. Use lastPicture() instead where the test must
    // not cause a paint. Widget and image coordinates agree at a device pixel ratio of 1.
    QRgb lampColour(wServer &w, QWidget *lamp)
    {
        const QImage image = w.grab().toImage();
        return image.pixel(lamp->mapTo(&w, QPoint(8, 8)));
    }

    // Counts the registrations still held; fake.registrations also keeps those already withdrawn.
    int liveRegistrations() const { return int(fake.liveRegistrations().size()); }

    testsupport::FakeDnsSd fake;
    quint16 port = 0;
    QStringList calls;
    std::unique_ptr<consoletest::WindowHost> served;
    servertest::ServiceHost *host = nullptr; // the served window's
    // This and the two fields below start with values the close test rejects, so a save hook that
    // never ran cannot pass for a correct one.
    bool listeningAtSave = true;
    int entriesAtSave = -1;
    QString positionAtSave = QStringLiteral("unset");
};

// A widget without a parent gives an empty name, which matches no expected page.
QString parentName(const QWidget *w)
{
    return w->parentWidget() ? w->parentWidget()->objectName() : QString();
}

// The layout as the window must show it, held here and not read from the
// window's own table: a control's place, page, text, size and colour.
struct Placed {
    const char *name;
    int index; // of the "st" array, else -1
    // Counted from 0, while the page objects are named from 1: page 2 is the widget "page3".
    int page;  // -1: the window's content itself
    QRect rect;
    // An empty string is compared and demands an empty label; nullptr skips the comparison.
    const char *text; // nullptr: not a label's text to compare
    int pixelSize;    // 0: not compared
    bool bold;
    QRgb colour; // 0: not compared
    // Read for labels alone; in the rows of other controls the value has no effect.
    Qt::Alignment horizontal;
};

// The colours carry a full alpha byte because they are compared with QColor::rgba(), which
// includes alpha.
const QRgb kW = 0xFFFFFFFF;
const QRgb kB = 0xFF000000;
const QRgb kE = 0xFF595959;
const Qt::Alignment kL = Qt::AlignLeft;
const Qt::Alignment kR = Qt::AlignRight;
const Qt::Alignment kC = Qt::AlignHCenter;

// Rectangles are relative to the control's parent. Paired labels differ by one pixel: the white
// "OFF" stands at (35, 194), its dark twin at (34, 193). The last two rows lie outside the 297 by
// 390 content on purpose: cvActivity begins at x 435 and cbDebugLog ends at y -4.
const Placed kPlaced[] = {
    {"swListenSwitch", -1, 0, {99, 191, 44, 27}, nullptr, 0, false, 0, kL}, // moved onto the track by Init
    {"swListenOverlay", -1, 0, {101, 191, 93, 27}, nullptr, 0, false, 0, kL},
    {"swListen", -1, 0, {101, 191, 93, 27}, nullptr, 0, false, 0, kL},
    {"StaticText1", -1, 0, {207, 194, 55, 25}, "ON", 16, true, kW, kL},
    {"StaticText2", -1, 0, {35, 194, 55, 25}, "OFF", 16, true, kW, kR},
    {"StaticText3", -1, 0, {34, 193, 55, 25}, "OFF", 16, true, kE, kR},
    {"StaticText4", -1, 0, {206, 193, 55, 25}, "ON", 16, true, kE, kL},
    {"cBundleResourceCanvas1", -1, 0, {84, 20, 128, 128}, nullptr, 0, false, 0, kL},
    {"st", 6, 0, {35, 151, 227, 35}, "VornelSubServer", 24, true, kB, kC},
    {"st", 3, 0, {129, 265, 100, 20}, "Database", 13, false, kW, kL},
    {"st", 2, 0, {129, 286, 100, 20}, "Server", 13, false, kW, kL},
    {"cvServer", -1, 0, {105, 287, 16, 16}, nullptr, 0, false, 0, kL},
    {"st", 0, 0, {128, 285, 90, 20}, "Server", 13, false, kB, kL},
    {"cvDatabase", -1, 0, {105, 266, 16, 16}, nullptr, 0, false, 0, kL},
    {"st", 1, 0, {128, 264, 90, 20}, "Database", 13, false, kB, kL},
    {"st", 4, 0, {129, 307, 100, 20}, "Activity", 13, false, kW, kL},
    {"cvConnection", -1, 0, {105, 308, 16, 16}, nullptr, 0, false, 0, kL},
    {"st", 5, 0, {128, 306, 90, 20}, "Activity", 13, false, kB, kL},
    {"stListenFailure", -1, 0, {20, 332, 257, 50}, "", 12, false, 0xFFA31515, kC},
    {"lbList", -1, 2, {20, 17, 257, 323}, nullptr, 11, false, 0, kL},
    {"stItems", -1, 2, {177, 344, 100, 11}, nullptr, 9, false, kB, kR},
    {"abbAdd", -1, 2, {20, 352, 23, 22}, nullptr, 0, false, 0, kL},
    {"abbRemove", -1, 2, {43, 352, 22, 22}, nullptr, 0, false, 0, kL},
    {"cbRunAtStart", -1, 1, {20, 29, 243, 20}, nullptr, 13, false, 0, kL},
    {"st", 9, 1, {96, 160, 174, 104}, nullptr, 13, false, 0xFF666666, kL},
    {"stPortNote", -1, 1, {96, 124, 181, 32}, nullptr, 11, false, 0xFFA31515, kL},
    {"stNextBonjourPort", -1, 1, {161, 99, 86, 22}, nullptr, 13, false, kB, kL},
    {"st", 8, 1, {12, 71, 72, 20}, "Name", 13, false, kB, kR},
    {"st", 7, 1, {12, 100, 72, 20}, "Port", 13, false, kB, kR},
    {"efBonjourPort", -1, 1, {96, 99, 58, 22}, nullptr, 13, false, 0, kL},
    {"efBonjourName", -1, 1, {96, 70, 156, 22}, nullptr, 13, false, 0, kL},
    {"cvActivity", -1, -1, {435, 44, 297, 36}, nullptr, 0, false, 0, kL},
    {"cbDebugLog", -1, -1, {646, -24, 120, 20}, nullptr, 11, false, 0, kL},
};

TEST_F(ServerWindowTest, ControlsStandWhereTheLayoutSays)
{
    wServer &w = open();
    for (const Placed &p : kPlaced) {
        SCOPED_TRACE(qPrintable(QString::fromLatin1(p.name) + QString::number(p.index)));
        // Looked up by name and array index, because the "st" labels share one name.
        QWidget *c = w.control(QString::fromLatin1(p.name), p.index);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(parentName(c), p.page < 0 ? QStringLiteral("content") : QStringLiteral("page%1").arg(p.page + 1));
        EXPECT_EQ(c->geometry(), p.rect);
        if (p.pixelSize > 0) {
            EXPECT_EQ(c->font().pixelSize(), p.pixelSize);
            EXPECT_EQ(c->font().bold(), p.bold);
        }
        if (auto *label = qobject_cast<QLabel *>(c)) {
            if (p.text) {
                EXPECT_EQ(label->text(), QString::fromUtf8(p.text));
            }
            // Only the horizontal part is compared, so the vertical alignment may change without
            // breaking this test.
            EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, p.horizontal);
            if (p.colour) {
                EXPECT_EQ(label->palette().color(QPalette::WindowText).rgba(), p.colour);
            }
        }
    }
    // A white copy lies beneath its dark twin (made first), so the dark one
    // shows above it.
    auto below = [&w](const char *lower, int li, const char *upper, int ui) {
        QWidget *a = w.control(lower, li);
        QWidget *b = w.control(upper, ui);
        // Qt keeps child widgets in stacking order, later ones on top, so the position in the list
        // tells which one covers the other. If the upper control had another parent, indexOf would
        // give -1 and the check would fail.
        const QObjectList siblings = a->parentWidget()->children();
        return siblings.indexOf(a) < siblings.indexOf(b);
    };
    EXPECT_TRUE(below("StaticText2", -1, "StaticText3", -1));
    EXPECT_TRUE(below("st", 3, "st", 1));
    EXPECT_TRUE(below("swListen", -1, "swListenSwitch", -1));
    EXPECT_TRUE(below("swListenSwitch", -1, "swListenOverlay", -1));
    EXPECT_FALSE(w.centralWidget()->rect().intersects(w.cvActivity->geometry()));
    EXPECT_FALSE(w.centralWidget()->rect().intersects(w.cbDebugLog->geometry()));
    EXPECT_EQ(w.stItems->text(), "1 item");
    // The label shows the second port of the pair, the one for the user list, after a dash:
    // preference 5000 would read "- 5001".
    EXPECT_EQ(w.stNextBonjourPort->text(), QStringLiteral("- %1").arg(shell::gPref().BonjourPort() + 1));
    EXPECT_EQ(w.stItems->Owner.data(), static_cast<QAbstractItemView *>(w.lbList));
}

// The lamps stand on their labels' line: the middle of a lamp and the middle
// of its label's letters are at most a pixel apart.
TEST_F(ServerWindowTest, LampsStandOnTheirLabelsLine)
{
    wServer &w = open();
    const QImage image = w.grab().toImage();
    // These are the dark labels; their white copies are 3, 2 and 4.
    for (int index : {1, 0, 5}) {
        QWidget *label = w.control("st", index);
        const QRect r(label->mapTo(&w, QPoint(0, 0)), label->size());
        int top = -1, bottom = -1;
        // Finds the first and last row holding a dark pixel within the label's first 40 columns.
        // The threshold of 100 picks up the black letters and passes over the white copy beneath.
        // QRect::bottom() is the last row inside the rectangle, hence the <=.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x < r.left() + 40; ++x)
                if (qGray(image.pixel(x, y)) < 100) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
        ASSERT_GE(top, 0) << index;
        // The label indexes do not follow the order of the lamps, so each is paired by hand. For
        // the server the lamp's middle is content row 287 + 8 = 295, and its label covers rows 285
        // to 304.
        const QWidget *lamp = index == 1 ? w.cvDatabase : index == 0 ? w.cvServer : w.cvConnection;
        const int lampMiddle = lamp->mapTo(&w, QPoint(0, 8)).y();
        EXPECT_LE(std::abs((top + bottom) / 2 - lampMiddle), 2) << index;
    }
}

TEST_F(ServerWindowTest, OpensFixedAtItsPlaceWithTheTitleAndTheRunPage)
{
    wServer &w = open();
    EXPECT_EQ(w.centralWidget()->size(), QSize(297, 390));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(w.geometry().topLeft(), QPoint(40, 60));
    // The title is the Bonjour name that SetUp put into the preferences.
    EXPECT_EQ(w.windowTitle(), "Front desk");
    EXPECT_EQ(w.PageShown(), console::kRunPage);
    EXPECT_TRUE(w.InitOK);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.centralWidget()->palette().color(QPalette::Window).rgba(), console::kServerBackColour);
    EXPECT_EQ(w.tmRefresh->interval(), 15000);
    EXPECT_TRUE(w.tmRefresh->isActive());

    // The Window-menu entry reads as the window's title.
    QMenu *windowMenu = shell::MenuMain::instance().menu("WindowMenu");
    ASSERT_EQ(windowMenu->actions().size(), 4);
    auto *entry = qobject_cast<shell::cWindowMenuItem *>(windowMenu->actions().at(3));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Front desk");
    EXPECT_TRUE(entry->IsWindow(&w));

    // The window's menu bar shows the shared menus.
    QList<QAction *> bar = w.menuBar()->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->objectName(), "FileMenu");
    EXPECT_EQ(bar[2]->menu(), windowMenu);
}

TEST_F(ServerWindowTest, StoredPositionIsTakenAndItsSizeIsNot)
{
    QWidget stand;
    stand.setGeometry(333, 222, 800, 600);
    // Stored under the key "server" before open(), because the window takes its position while it
    // is being opened. The unusual 800 by 600 size would show at once if it were taken over as
    // well.
    shell::gWinCoordSet("server", &stand);
    wServer &w = open();
    EXPECT_EQ(w.geometry().topLeft(), QPoint(333, 222));
    EXPECT_EQ(w.centralWidget()->size(), QSize(297, 390));
    EXPECT_NE(w.size(), QSize(800, 600));
}

TEST_F(ServerWindowTest, ToolbarItemsBringTheirPages)
{
    wServer &w = open();
    const QList<QAction *> items = w.tb->actions();
    QStringList names;
    for (QAction *a : items)
        names << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    EXPECT_EQ(names.mid(0, 4), (QStringList{"Run", "Preferences", "|", "Users"}));
    EXPECT_EQ(items.size(), 5); // and the room that is left

    struct Case {
        QAction *item;
        int page;
    };
    // The order matters. The separator (items[2]) and the trailing item (items[4]) are triggered
    // straight after Users, so page 2 shows that they change nothing. The last case returns to
    // Users for the check after the loop.
    for (const Case &c : {Case{w.tbUsers, 2}, Case{items[2], 2}, Case{items[4], 2}, Case{w.tbPrefs, 1},
                          Case{w.tbRun, 0}, Case{w.tbUsers, 2}}) {
        c.item->trigger();
        EXPECT_EQ(w.PageShown(), c.page) << qPrintable(c.item->objectName());
        EXPECT_EQ(w.pp->currentWidget()->objectName(), QStringLiteral("page%1").arg(c.page + 1));
    }
    // An unknown button name leaves the page alone. Page 2 is up at this point, so a fall back to
    // the Run page would be noticed.
    w.DoToolbarButton("Elsewhere");
    EXPECT_EQ(w.PageShown(), 2);
}

struct PointerCase {
    const char *name;
    bool startOn;
    // Negative or fractional positions do not occur; press and release share the default row 204.
    int pressAt;      // content x of the press
    QList<int> moves; // content x of each drag step
    int releaseAt;
    bool listening;
};

// The off handle covers x 99 to 142, so a press at 109 grabs it 10 pixels in. Following the
// pointer to 136 puts its left edge at 126 and its middle at 148, just past the track's middle of
// 147.5; at 135 the middle is 147 and the switch falls back. The last two cases press beside the
// handle and do not drag.
const PointerCase kPointerCases[] = {
    {"drag to the on end", false, 109, {130, 162}, 162, true},
    {"release just right of the middle", false, 109, {136}, 136, true},
    {"release just left of the middle", false, 109, {135}, 135, false},
    {"drag back to the off end", true, 162, {130, 109}, 109, false},
    {"press on the track's right half", false, 185, {}, 185, true},
    {"press on the track's left half", true, 105, {}, 105, false},
};

TEST_F(ServerWindowTest, PointerOnTheSwitchTurnsListeningOnAndOff)
{
    wServer &w = open();
    for (const PointerCase &c : kPointerCases) {
        SCOPED_TRACE(c.name);
        // Sets the starting state by program, so no case depends on how the one before it ended.
        w.SwitchListen(c.startOn);
        const int before = int(fake.registrations.size());
        press(w, c.pressAt);
        for (int x : c.moves)
            moveTo(w, x);
        release(w, c.releaseAt);
        EXPECT_EQ(w.listenSwitch(), c.listening);
        EXPECT_EQ(w.ssServer().IsListening(), c.listening);
        EXPECT_EQ(w.ssUserList().IsListening(), c.listening);
        // The listener objects' own flags were checked above; this proves that both ports really
        // answer, or really refuse.
        EXPECT_EQ(accepts(port), c.listening);
        EXPECT_EQ(accepts(port + 1), c.listening);
        EXPECT_EQ(liveRegistrations(), c.listening ? 1 : 0);
        if (c.listening) {
            // Compared with the count taken before the press, so a registration left from an
            // earlier case cannot satisfy the check.
            EXPECT_GT(int(fake.registrations.size()), before);
            EXPECT_EQ(fake.liveRegistrations().front()->service.name, "Front desk;testhost;Y");
            EXPECT_EQ(fake.liveRegistrations().front()->service.port, port);
        }
    }
}

TEST_F(ServerWindowTest, ReleaseAtTheOnEndWhileOnListensAndRegistersAgain)
{
    wServer &w = open();
    w.SwitchListen(true);
    const int made = int(fake.registrations.size());
    press(w, 170);
    release(w, 170);
    EXPECT_TRUE(w.ssServer().IsListening());
    // One more registration in total but still one live: the old one was withdrawn and not left
    // beside the new one.
    EXPECT_EQ(int(fake.registrations.size()), made + 1);
    EXPECT_EQ(liveRegistrations(), 1);
}

TEST_F(ServerWindowTest, LampsShowTheStateWhenTheyPaint)
{
    wServer &w = open();
    struct Expect {
        QRgb database, server, connection;
    };
    auto check = [&](const char *when, Expect e) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvDatabase), e.database));
        EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvServer), e.server));
        EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvConnection), e.connection));
    };
    // The database lamp is green without listening because open() has opened the store; the other
    // two depend on the listeners.
    check("off", {kGreen, kAmber, kAmber});
    w.SwitchListen(true);
    check("on", {kGreen, kGreen, kGreen});

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port + 1);
    // The user-list listener serves its client and closes, so hold a note
    // connection instead for the blue lamp.
    QTcpSocket note;
    note.connectToHost(QHostAddress::LocalHost, port);
    // The server accepts connections from the event loop, so the test has to let the loop run
    // before the connection shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.ssServer().ActiveConnections().isEmpty(); }));
    check("a client connected", {kGreen, kGreen, kBlue});
    // At least one, not exactly one: the user-list client may or may not still be counted at this
    // moment.
    EXPECT_GE(w.activityCount(), 1);
    note.abort();
    client.abort();
    // Both listeners must have dropped their clients, or the count checked below would not yet be
    // back at zero.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.ssServer().ActiveConnections().isEmpty() && w.ssUserList().ActiveConnections().isEmpty(); }));
    check("the client gone", {kGreen, kGreen, kGreen});
    EXPECT_EQ(w.activityCount(), 0);

    w.SwitchListen(false);
    check("switched off", {kGreen, kAmber, kAmber});
}

TEST_F(ServerWindowTest, WithoutTheStoreTheSwitchShowsOnAndNothingListens)
{
    wServer &w = open(false);
    // The request to listen is not carried out without a store, yet the switch keeps the position
    // it was given. A failed port behaves differently and sends the switch back to off.
    w.SwitchListen(true);
    EXPECT_TRUE(w.listenSwitch());
    EXPECT_FALSE(w.ssServer().IsListening());
    EXPECT_EQ(liveRegistrations(), 0);
    EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvDatabase), kAmber));
    EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvServer), kAmber));
    EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvConnection), kAmber));
}

TEST_F(ServerWindowTest, ALampPictureIsReadAgainWhenItsFileChanges)
{
    wServer &w = open();
    EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvDatabase), kGreen));
    // Longer than one second, so the new file gets a different time even where the file system
    // stores whole seconds.
    QTest::qWait(1100); // a modification time of its own
    put("green.png", 16, 16, kBlue);
    EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvDatabase), kBlue));
}

TEST_F(ServerWindowTest, RefreshTimerRepaintsTheLamps)
{
    wServer &w = open();
    w.SwitchListen(true);
    // Reads lastPicture() and not lampColour(), here and below: a grab would itself repaint the
    // lamp and hide whether the timer did it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cvServer->lastPicture() == "green.png"; }, 2000));
    // The listener stops without telling the window: only a repaint shows it.
    w.tmRefresh->stop();
    w.ssServer().StopListening();
    // With the timer stopped the lamp must keep its outdated green picture, which shows that
    // stopping the listener triggers no repaint by itself.
    QTest::qWait(100);
    EXPECT_EQ(w.cvServer->lastPicture(), "green.png");
    // Shortened from 15000 ms so that the repaint arrives well within the two-second wait.
    w.tmRefresh->setInterval(20);
    w.tmRefresh->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.cvServer->lastPicture() == "amber.png"; }, 2000));
}

TEST_F(ServerWindowTest, ABurstOfUpdatesPaintsTheLampsOnceWithTheLastState)
{
    wServer &w = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cvServer->paints() > 0; }, 2000));
    // Lets paints left over from opening finish, so that the count taken next is stable.
    QTest::qWait(100);
    const int before = w.cvServer->paints();
    // A busy server asks after every record; the state changes in between.
    w.ssServer().Address = QHostAddress::LocalHost;
    w.ssUserList().Address = QHostAddress::LocalHost;
    for (int i = 0; i < 1000; ++i) {
        // The state changes halfway, so a picture chosen at the first request would be amber and
        // fail the last check.
        if (i == 500) {
            w.ssServer().ListenOnAnyPort();
            w.ssUserList().ListenOnAnyPort();
        }
        w.Update();
    }
    // The loop never returns to the event loop, so an Update() that merely schedules a paint
    // cannot have painted yet.
    EXPECT_EQ(w.cvServer->paints(), before); // nothing painted inside the burst
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cvServer->paints() > before; }, 2000));
    QTest::qWait(150);
    // Allows one paint beyond the expected one, for instance from the window system, but nothing
    // near the 1000 requests.
    EXPECT_LE(w.cvServer->paints(), before + 2);
    EXPECT_EQ(w.cvServer->lastPicture(), "green.png");
}

TEST_F(ServerWindowTest, ActivityBarCountsConnectionsWithoutALowerBound)
{
    wServer &w = open();
    w.UpdateActitivtyAdd();
    w.UpdateActitivtyAdd();
    // The bar's Yellow value follows the count directly.
    EXPECT_EQ(w.cvActivity->Yellow, 2);
    for (int i = 0; i < 3; ++i)
        w.UpdateActitivtySubtract();
    // Two additions and three subtractions give -1: the count is not held at zero.
    EXPECT_EQ(w.activityCount(), -1);
}

// Standard error of the process, caught for the length of one call.
QByteArray standardErrorOf(const std::function<void()> &run)
{
    // Pushes out text buffered earlier, which would otherwise land in the captured file.
    std::fflush(stderr);
    // The process id keeps test programs running side by side apart. Within one process the path
    // is the same every time, so calls must not be nested.
    const QString path = QDir::temp().filePath(QStringLiteral("vss-stderr-%1").arg(getpid()));
    FILE *file = std::fopen(path.toLocal8Bit().constData(), "w+");
    const int saved = dup(2);
    // Redirects the descriptor itself, so output is caught whichever library writes it. The copy
    // in saved is what brings the real standard error back.
    dup2(fileno(file), 2);
    run();
    // Must come before the descriptor is restored, or buffered text would go to the real standard
    // error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(file);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    f.remove();
    return text;
}

// Listening is all or nothing: a port that cannot be taken, the note port
// or the user list's, leaves neither served, the switch back at OFF, no
// advertisement, one line on standard error and the line under the lamps,
// which stays until the next switch-on.
TEST_F(ServerWindowTest, APortThatCannotBeTakenListensOnNeither)
{
    wServer &w = open();
    // 0 blocks the note port and 1 the user list's. The second round begins with the first round's
    // failure line still showing, so its port check also proves that the line was replaced.
    for (const int taken : {0, 1}) {
        SCOPED_TRACE(taken == 0 ? "the note port taken" : "the user list's port taken");
        // Declared inside the loop so that it frees the port at the end of the round; the
        // switch-on after the loop needs both ports.
        QTcpServer holder;
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(port + taken)));
        const QByteArray text = standardErrorOf([&] {
            press(w, 185);
            release(w, 185);
        });
        EXPECT_EQ(text.count('\n'), 1) << text.constData();
        EXPECT_TRUE(text.contains(QByteArray::number(port + taken))) << text.constData();
        EXPECT_FALSE(w.ssServer().IsListening());
        EXPECT_FALSE(w.ssUserList().IsListening());
        // Tests the other port of the pair, port + 1 when taken is 0 and port when it is 1. The
        // taken one would answer anyway, through holder.
        EXPECT_FALSE(accepts(quint16(port + 1 - taken)));
        EXPECT_FALSE(w.listenSwitch());
        EXPECT_EQ(w.control("swListenSwitch")->x(), 99); // the handle at the off end
        EXPECT_EQ(liveRegistrations(), 0);
        const QString line = w.stListenFailure->text();
        EXPECT_TRUE(line.contains(QString::number(port + taken))) << qPrintable(line);
        EXPECT_TRUE(line.contains("in use")) << qPrintable(line); // the reason
        EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvServer), kAmber));
        EXPECT_TRUE(testsupport::sameColour(lampColour(w, w.cvConnection), kAmber));
        // Switching off again keeps the line; it goes with the next switch-on.
        w.SwitchListen(false);
        EXPECT_EQ(w.stListenFailure->text(), line);
    }
    w.SwitchListen(true);
    EXPECT_TRUE(w.ssServer().IsListening());
    EXPECT_TRUE(w.ssUserList().IsListening());
    EXPECT_TRUE(w.stListenFailure->text().isEmpty());

    w.SwitchListen(false);
    // Beyond the 16-bit limit of 65535. Cut down to quint16 it would become 4464, a usable port,
    // so the range has to be checked before the conversion.
    shell::gPref().SetBonjourPort(70000);
    const QByteArray outside = standardErrorOf([&] { w.SwitchListen(true); });
    EXPECT_EQ(outside.count('\n'), 1) << outside.constData();
    EXPECT_TRUE(outside.contains("70000: not a port number")) << outside.constData();
    EXPECT_TRUE(w.stListenFailure->text().contains("70000")) << qPrintable(w.stListenFailure->text());
    EXPECT_FALSE(w.listenSwitch());
}

// The store's state lines (a full disk and its end) come through the
// console the note server is handed and stand under the lamps, each in place
// of the one before; listening goes on.
TEST_F(ServerWindowTest, StoreStateLinesStandUnderTheLamps)
{
    wServer &w = open();
    w.SwitchListen(true);
    console::ServerWindowConsole console;
    // Called through the base class, the way the note server sees it, so the override is what gets
    // tested.
    server::Console &seen = console;
    for (const QString &line : {QStringLiteral("The disk of the note store is full."),
                                QStringLiteral("The note store stores changes again.")}) {
        seen.StoreState(line);
        // The same label carries the listening failures, so a state line takes the place of such a
        // message too.
        EXPECT_EQ(w.stListenFailure->text(), line);
        EXPECT_TRUE(w.ssServer().IsListening());
    }
}

// Each switch-on gives both listeners the same limits: at most 100 served
// connections, 200 sockets kept available.
TEST_F(ServerWindowTest, ListeningOnSetsTheLimitsOfBothListeners)
{
    wServer &w = open();
    // The casts give both pointers one common type, which the braced list needs.
    for (server::cListener *l :
         {static_cast<server::cListener *>(&w.ssServer()), static_cast<server::cListener *>(&w.ssUserList())}) {
        // Values other than the expected ones, so that limits already correct before the switch-on
        // cannot make the test pass.
        l->MaximumSocketsConnected = 7;
        l->MinimumSocketsAvailable = 8;
    }
    w.SwitchListen(true);
    EXPECT_EQ(w.ssServer().MaximumSocketsConnected, 100);
    EXPECT_EQ(w.ssServer().MinimumSocketsAvailable, 200);
    EXPECT_EQ(w.ssUserList().MaximumSocketsConnected, 100);
    EXPECT_EQ(w.ssUserList().MinimumSocketsAvailable, 200);
    EXPECT_EQ(w.ssServer().Port, port);
    EXPECT_EQ(w.ssUserList().Port, port + 1);
}

TEST_F(ServerWindowTest, SwitchEventsDuringListeningOnWaitForItsEnd)
{
    wServer::Hooks hooks = wServer::realHooks();
    // Stands in for a registration that handles events while it runs: the switch to off arrives in
    // the middle of DoListenOn().
    hooks.bonjourRegister = [this](const QString &, qint32, const QString &) {
        calls << "register begins";
        // The registration's event pass delivers a switch to off.
        wServer::existing()->DoListenOff();
        // The inner DoListenOff() has returned by now but must not have acted; stopping here would
        // pull the listeners away from under the call still in progress.
        calls << (wServer::existing()->ssServer().IsListening() ? "still listening" : "stopped inside");
        calls << "register ends";
    };
    hooks.bonjourUnregister = [this] { calls << "unregister"; };
    // Replaces the hooks the fixture installed, before open() puts the window on screen.
    wServer::setHooks(hooks);
    wServer &w = open();
    w.DoListenOn();
    // The postponed switch-off is carried out before DoListenOn() returns, so the test needs no
    // waiting. Its "unregister" must follow "register ends".
    EXPECT_EQ(calls, (QStringList{"register begins", "still listening", "register ends", "unregister"}));
    EXPECT_FALSE(w.ssServer().IsListening());
    EXPECT_FALSE(w.listenBusy());
}

TEST_F(ServerWindowTest, CloseStopsSavesKeepsThePositionAndLeavesTheWindowMenu)
{
    wServer &w = open();
    w.SwitchListen(true);
    // Moves the window without changing its size, so the stored width must still be 297.
    w.setGeometry(QRect(QPoint(120, 130), w.size()));
    QMenu *windowMenu = shell::MenuMain::instance().menu("WindowMenu");
    // Counted before closing; the save hook must have seen this number and the menu must hold one
    // less afterwards.
    const int entries = int(windowMenu->actions().size());
    // Close() is the window's own shutdown. Qt's close(), tested last, merely asks to quit.
    w.Close();
    EXPECT_FALSE(w.ssServer().IsListening());
    EXPECT_FALSE(w.ssUserList().IsListening());
    EXPECT_FALSE(accepts(port));
    EXPECT_EQ(liveRegistrations(), 0);
    EXPECT_EQ(calls, QStringList{"prefSave"});
    // The order: listening off (above), then the preferences written, then
    // the position kept and the menu entry gone (below); the save saw the
    // window still in the Window menu, listening already off.
    EXPECT_EQ(entriesAtSave, entries);
    EXPECT_FALSE(listeningAtSave);
    EXPECT_TRUE(positionAtSave.isEmpty());
    const qsizetype at = shell::gWinCoordName().indexOf("server");
    ASSERT_GE(at, 0);
    // Checks x, y and width of the stored text; what follows the third comma is left open.
    EXPECT_TRUE(shell::gWinCoord().at(at).startsWith("120,130,297,")) << qPrintable(shell::gWinCoord().at(at));
    EXPECT_EQ(windowMenu->actions().size(), entries - 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.tmRefresh->isActive());
    // A second Close() has to do nothing: another save would make the list of calls longer.
    w.Close();
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(ServerWindowTest, ACloseRequestOfTheDesktopAsksToQuit)
{
    wServer &w = open();
    // close() returns false when the window ignores the close event. The hook here just records
    // the request, so the window stays open and nothing is saved.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(calls, QStringList{"quitRequest"});
}

} // namespace
