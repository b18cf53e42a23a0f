// SPDX-License-Identifier: MIT
// The built program on a real X display (run under xvfb-run): the DNS-SD
// notice is answered with its OK, xdotool drags the real listen switch, both
// ports listen and a client logs in; SIGTERM quits and leaves the
// preferences and the window's position. A screenshot of the window lands in
// the build folder for a person to look at. The About box is opened from the
// File menu and the agreement from its button, with a screenshot of each. A
// quit during the notice closes it and quits at once.
#include "tests/startup/program_harness.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

using namespace programtest;

namespace {

// The content area below the menu bar and the toolbar.
constexpr int kContentHeight = 390;

// Runs xdotool (or another tool) and gives its standard output.
QByteArray tool(const QString &program, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

QByteArray xdotool(const QStringList &args)
{
    return tool(QStringLiteral("xdotool"), args);
}

// The visible windows of the program: id and name.
QList<QPair<QByteArray, QByteArray>> visibleWindows()
{
    QList<QPair<QByteArray, QByteArray>> out;
    const QList<QByteArray> ids = xdotool({"search", "--onlyvisible", "--class", "VornelSubServer"}).split('\n');
    for (const QByteArray &id : ids)
        if (!id.trimmed().isEmpty())
            out.push_back({id.trimmed(), xdotool({"getwindowname", QString::fromLatin1(id.trimmed())}).trimmed()});
    return out;
}

// The first visible window whose name matches, within the wait; empty when
// none does.
QByteArray waitWindow(const std::function<bool(const QByteArray &name)> &match, int timeoutMs = kWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const auto &[id, name] : visibleWindows())
            if (match(name))
                return id;
        QThread::msleep(100);
    }
    return {};
}

// Waits until no visible window has the name; false when one still has it.
bool waitGone(const QByteArray &gone)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        bool present = false;
        for (const auto &[id, name] : visibleWindows())
            present = present || name == gone;
        if (!present)
            return true;
        QThread::msleep(100);
    }
    return false;
}

QHash<QByteArray, int> geometry(const QByteArray &window)
{
    QHash<QByteArray, int> g;
    for (const QByteArray &line : xdotool({"getwindowgeometry", "--shell", QString::fromLatin1(window)}).split('\n')) {
        const int eq = int(line.indexOf('='));
        if (eq > 0)
            g[line.left(eq)] = line.mid(eq + 1).toInt();
    }
    return g;
}

class WindowProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || tool("which", {"xdotool"}).isEmpty())
            GTEST_SKIP() << "needs an X display and xdotool (run through xvfb-run)";
        ProgramTest::SetUp();
    }

    // The DNS-SD notice of the start, answered with Return on its OK.
    void answerTheNotice()
    {
        const QByteArray notice = waitWindow([](const QByteArray &name) { return name != "Black Box"; });
        ASSERT_FALSE(notice.isEmpty()) << "no notice";
        xdotool({"windowfocus", "--sync", QString::fromLatin1(notice)});
        xdotool({"key", "Return"});
    }
};

TEST_F(WindowProgramTest, DragTheSwitchOnServeAClientAndQuitBySignal)
{
    writePreferences(false);
    start(true);
    answerTheNotice();
    const QByteArray window = waitWindow([](const QByteArray &name) { return name == "Black Box"; });
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().constData();
    QThread::msleep(300);
    const QHash<QByteArray, int> g = geometry(window);
    EXPECT_EQ(g.value("X"), 40);
    EXPECT_EQ(g.value("Y"), 60);
    EXPECT_EQ(g.value("WIDTH"), 297);
    const int top = g.value("HEIGHT") - kContentHeight;
    ASSERT_GT(top, 0);

    // Nothing listens before the switch is on.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(1000));

    // The handle lies at the track's off end (99..143); drag it to the on end.
    const QString w = QString::fromLatin1(window);
    const QString y = QString::number(top + 204);
    xdotool({"mousemove", "--window", w, "121", y});
    xdotool({"mousedown", "1"});
    for (int x : {130, 140, 150, 160, 174})
        xdotool({"mousemove", "--window", w, QString::number(x), y});
    xdotool({"mouseup", "1"});

    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    ASSERT_TRUE(waitListening(port + 1));
    // Listening on registers again, and without a daemon that fails again:
    // the notice was shown once this run, so this one goes to standard
    // error only.
    EXPECT_TRUE(waitWindow([](const QByteArray &name) { return name != "Black Box"; }, 1500).isEmpty());
    EXPECT_TRUE(waitForError("could not be advertised")) << program.readAllStandardError().constData();
    NoteClient client;
    ASSERT_TRUE(client.connectTo(port));
    client.send("register:3.1=alice\x04secret\x04"
                "Alice Liddell\x04"
                "alice@example.test");
    EXPECT_TRUE(client.nextFrame().startsWith("hello="));
    EXPECT_EQ(client.nextFrame(), "register:3.1=ok");
    client.send(loginText("alice", "secret"));
    EXPECT_EQ(client.nextFrame(), "login:3.1=ok");
    EXPECT_EQ(userList(port + 1), QByteArray("Administrator,admin\rAlice Liddell,alice\r\x01"));

    // For a person to look at: the window with the switch on.
    QThread::msleep(300);
    const QString shot = QStringLiteral(VSS_BUILD_DIR "/server_window_xvfb.png");
    QFile::remove(shot);
    tool("import", {"-window", w, shot});
    EXPECT_TRUE(QFile::exists(shot));

    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    QFile prefs(configFolder() + "/Preferences");
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const QByteArray prefsText = prefs.readAll();
    EXPECT_TRUE(prefsText.contains("<BonjourName>Black Box</BonjourName>")) << prefsText.constData();
    EXPECT_TRUE(prefsText.contains(QStringLiteral("<BonjourPort>%1</BonjourPort>").arg(port).toUtf8()));
    QFile coord(configFolder() + "/WindowCoord");
    ASSERT_TRUE(coord.open(QIODevice::ReadOnly));
    const QByteArray coordText = coord.readAll();
    EXPECT_TRUE(coordText.contains(QStringLiteral("<server coord=\"40,60,297,%1\"/>").arg(g.value("HEIGHT")).toUtf8()))
        << coordText.constData();
}

TEST_F(WindowProgramTest, AboutFromTheMenuThenTheAgreementFromItsButton)
{
    writePreferences(false);
    start(true);
    answerTheNotice();
    const QByteArray server = waitWindow([](const QByteArray &name) { return name == "Black Box"; });
    ASSERT_FALSE(server.isEmpty()) << program.readAllStandardError().constData();
    QThread::msleep(300);

    // File menu, then Down to About (Close window, Page Setup and Print are
    // disabled for the server window and passed over), Return.
    auto chooseAbout = [&server] {
        xdotool({"windowfocus", "--sync", QString::fromLatin1(server)});
        xdotool({"mousemove", "--window", QString::fromLatin1(server), "20", "8", "click", "1"});
        QThread::msleep(500);
        xdotool({"key", "Down", "Return"});
        return waitWindow([](const QByteArray &name) { return name == "About VornelSubServer"; });
    };
    QByteArray about = chooseAbout();
    ASSERT_FALSE(about.isEmpty()) << "the About command opened no About box";
    QThread::msleep(300);
    QHash<QByteArray, int> g = geometry(about);
    EXPECT_EQ(g.value("WIDTH"), 260);
    // Only the server window carries the menu bar: the box is its content.
    EXPECT_EQ(g.value("HEIGHT"), 420);
    const int bar = g.value("HEIGHT") - 420;
    // Centred in the 1024 by 768 screen.
    EXPECT_EQ(g.value("X"), (1024 - 260) / 2);
    EXPECT_EQ(g.value("Y"), (768 - g.value("HEIGHT")) / 2);
    const QString aboutShot = QStringLiteral(VSS_BUILD_DIR "/about_xvfb.png");
    QFile::remove(aboutShot);
    tool("import", {"-window", QString::fromLatin1(about), aboutShot});
    const QImage aboutImage(aboutShot);
    ASSERT_FALSE(aboutImage.isNull());
    // The backdrop's bottom bar reaches the window's foot.
    EXPECT_EQ(aboutImage.pixel(255, bar + 419) | 0xFF000000u, qRgb(183, 192, 207));

    // Agreement: the button at 20, 337 of the content area, 110 by 18.
    xdotool({"mousemove", "--window", QString::fromLatin1(about), "75", QString::number(bar + 346), "click", "1"});
    const QByteArray viewer = waitWindow([](const QByteArray &name) { return name == "End User License Agreement"; });
    ASSERT_FALSE(viewer.isEmpty()) << "Agreement opened no viewer";
    QThread::msleep(300);
    g = geometry(viewer);
    EXPECT_EQ(g.value("WIDTH"), 340);
    EXPECT_EQ(g.value("X"), 342);
    const QString viewerShot = QStringLiteral(VSS_BUILD_DIR "/agreement_xvfb.png");
    QFile::remove(viewerShot);
    tool("import", {"-window", QString::fromLatin1(viewer), viewerShot});
    EXPECT_TRUE(QFile::exists(viewerShot));

    // Ctrl+W and Alt+W close the About box and leave the viewer open; the
    // About command then opens a new one, centred again.
    for (const char *keys : {"ctrl+w", "alt+w"}) {
        SCOPED_TRACE(keys);
        xdotool({"windowfocus", "--sync", QString::fromLatin1(about)});
        xdotool({"key", keys});
        EXPECT_TRUE(waitGone("About VornelSubServer"));
        EXPECT_FALSE(waitWindow([](const QByteArray &name) { return name == "End User License Agreement"; }).isEmpty());
        about = chooseAbout();
        ASSERT_FALSE(about.isEmpty());
        EXPECT_EQ(geometry(about).value("X"), (1024 - 260) / 2);
    }
    // W alone is only a key.
    xdotool({"windowfocus", "--sync", QString::fromLatin1(about)});
    xdotool({"key", "w"});
    QThread::msleep(500);
    EXPECT_FALSE(waitWindow([](const QByteArray &name) { return name == "About VornelSubServer"; }).isEmpty());

    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
}

TEST_F(WindowProgramTest, SignalDuringTheNoticeQuits)
{
    writePreferences(true);
    start(true);
    ASSERT_FALSE(waitWindow([](const QByteArray &name) { return name != "Black Box"; }).isEmpty());
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    QFile coord(configFolder() + "/WindowCoord");
    ASSERT_TRUE(coord.open(QIODevice::ReadOnly));
    EXPECT_TRUE(coord.readAll().contains("<server coord="));
}

// The operator adds an account in the account editor, a sheet of the
// server window: the Users page, the add button, the fields typed with the
// keyboard and Return for the default button. A client then logs in with it.
TEST_F(WindowProgramTest, AnAccountAddedInTheEditorLogsIn)
{
    writePreferences(true);
    start(true);
    // Unattended: the window shows and listens while the DNS-SD notice is
    // still open; the notice comes once, whichever registration fails.
    const QByteArray window = waitWindow([](const QByteArray &name) { return name == "Black Box"; });
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().constData();
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    ASSERT_TRUE(waitListening(port + 1));
    answerTheNotice();
    ASSERT_TRUE(waitWindow([](const QByteArray &name) { return name != "Black Box"; }, 1000).isEmpty());
    const int top = geometry(window).value("HEIGHT") - kContentHeight;
    ASSERT_GT(top, 0);
    const QString w = QString::fromLatin1(window);

    // "Users", the toolbar's third item, right above the content; then the
    // add button at the list's bottom left.
    xdotool({"mousemove", "--window", w, "165", QString::number(top - 16), "click", "1"});
    QThread::msleep(300);
    xdotool({"mousemove", "--window", w, "31", QString::number(top + 363), "click", "1"});
    const QByteArray sheet = waitWindow([](const QByteArray &name) { return name != "Black Box"; });
    ASSERT_FALSE(sheet.isEmpty()) << "no account editor";
    const QHash<QByteArray, int> g = geometry(sheet);
    EXPECT_EQ(g.value("WIDTH"), 480);
    EXPECT_EQ(g.value("HEIGHT"), 317);

    // The focus starts in the name field; Tab goes on to the user name, the
    // password and the e-mail address.
    const QString s = QString::fromLatin1(sheet);
    xdotool({"windowfocus", "--sync", s});
    for (const char *text : {"Erin E", "erin", "pass word", "erin@example.test"}) {
        xdotool({"type", "--delay", "20", QString::fromLatin1(text)});
        xdotool({"key", "Tab"});
    }
    QThread::msleep(300);
    const QString editorShot = QStringLiteral(VSS_BUILD_DIR "/account_editor_xvfb.png");
    QFile::remove(editorShot);
    tool("import", {"-window", s, editorShot});
    EXPECT_TRUE(QFile::exists(editorShot));
    xdotool({"key", "Return"});

    // The sheet closes and the list shows the account.
    QDeadlineTimer closing(kWaitMs);
    while (!closing.hasExpired() &&
           !waitWindow([](const QByteArray &name) { return name != "Black Box"; }, 200).isEmpty())
        QThread::msleep(100);
    QThread::msleep(300);
    const QString listShot = QStringLiteral(VSS_BUILD_DIR "/users_page_xvfb.png");
    QFile::remove(listShot);
    tool("import", {"-window", w, listShot});
    EXPECT_TRUE(QFile::exists(listShot));

    NoteClient client;
    ASSERT_TRUE(client.connectTo(port));
    client.send(loginText("erin", "pass word"));
    EXPECT_TRUE(client.nextFrame().startsWith("hello="));
    EXPECT_EQ(client.nextFrame(), "login:3.1=ok");
    EXPECT_EQ(userList(port + 1), QByteArray("Administrator,admin\rErin E,erin\r\x01"));

    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    EXPECT_EQ(sqlite(storeFile(), "SELECT id, username, name, emailaddress, lastipnumber, lastconnection "
                                  "FROM qord1user ORDER BY id;"),
              "1|admin|Administrator||0.0.0.0|0000-00-00 00:00:00\n"
              "2|erin|Erin E|erin@example.test|0.0.0.0|0000-00-00 00:00:00");
}

} // namespace
