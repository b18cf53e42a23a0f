// SPDX-License-Identifier: MIT
#include "shell/gprefs.h"
#include "shell/window/gwindow.h"
#include "shell/xml_file.h"

#include "platform/folders.h"
#include "platform/terminate.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace shell;
using platform::Folder;

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// (name, coord) of each child element of the file's root.
QList<QPair<QString, QString>> fileEntries(const QByteArray &xml, QString *rootName = nullptr)
{
    QDomDocument doc;
    // Text that does not parse comes back as one marker entry and leaves rootName untouched, so a
    // comparison with expected entries fails and shows why.
    if (!doc.setContent(xml))
        return {{"<unreadable>", ""}};
    if (rootName)
        *rootName = doc.documentElement().tagName();
    QList<QPair<QString, QString>> out;
    // The element walk skips comments and text. A child without a coord attribute gives an empty
    // string, as {"other", ""} in the duplicates test.
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out.append({e.tagName(), e.attribute("coord")});
    return out;
}

// Exercises the stored window positions and the window registry through the gWin functions, whose
// state outlives a single call. Names and coordinates lie in parallel lists: gWinInit fills them
// from the WindowCoord file, gWinCoordSet changes them in memory and gWinCoordSave writes them
// back. A test therefore writes its file first, lets gWinInit load it, acts on a widget, and then
// compares the lists, the geometry or the file read back. Failures show up as message boxes
// recorded in env.presenter.
class Windows : public testsupport::TempEnvTest {
protected:
    void SetUp() override { gWinInit(); }
    void TearDown() override
    {
        // Takes back the write fault that FailedWriteKeepsTheOldFile sets, so that it cannot reach
        // a later test's save.
        detail::xmlSetWriteFaultForTesting(-1);
        gWinInit();
    }
    QString coordFile() const { return env.path("prefs/VornelSubServer/WindowCoord"); }
    void startWith(const QByteArray &xml)
    {
        writeFile(coordFile(), xml);
        // Must follow the write: the file is read during this call, and its load errors are
        // reported here.
        gWinInit();
    }
    QStringList shownMessages() const
    {
        QStringList out;
        for (const platform::ModalBox &b : env.presenter.shown)
            out.append(b.message);
        return out;
    }
};

// A missing file is no error: nothing is shown, the lists stay empty and the preferences folder is
// made. The widget moves from 5,6 to the default 40,60 and keeps its size.
TEST_F(Windows, NoFileGivesTheDefaultPosition)
{
    EXPECT_TRUE(gWinCoordName().isEmpty());
    EXPECT_TRUE(gWinCoord().isEmpty());
    EXPECT_TRUE(QFileInfo(env.path("prefs/VornelSubServer")).isDir());
    QWidget w;
    w.setGeometry(5, 6, 297, 390);
    gWinCoordGet("server", &w);
    EXPECT_EQ(w.geometry(), QRect(40, 60, 297, 390));
    EXPECT_TRUE(env.presenter.shown.isEmpty());
}

TEST_F(Windows, SetSaveLoadGetKeepsTheNumbers)
{
    QWidget w;
    w.setGeometry(100, 120, 297, 390);
    gWinCoordSet("server", &w);
    EXPECT_EQ(gWinCoord(), QStringList{"100,120,297,390"});
    gWinCoordSave();
    // Drops the lists in memory, so the values checked next can only come from the file.
    gWinInit();
    EXPECT_EQ(gWinCoordName(), QStringList{"server"});
    EXPECT_EQ(gWinCoord(), QStringList{"100,120,297,390"});
    QWidget other;
    // A size unlike the stored one, to show that width and height are restored along with the
    // position.
    other.resize(50, 50);
    gWinCoordGet("server", &other);
    EXPECT_EQ(other.geometry(), QRect(100, 120, 297, 390));
    QString root;
    EXPECT_EQ(fileEntries(readFile(coordFile()), &root),
              (QList<QPair<QString, QString>>{{"server", "100,120,297,390"}}));
    EXPECT_EQ(root, "windowcoord");
}

// The position is applied before the show and read after the close. Were the two measured
// differently, say one with the window frame and one without, the numbers would creep at each
// opening.
TEST_F(Windows, AShownWindowThatDidNotMoveKeepsItsNumbers)
{
    startWith("<windowcoord><server coord=\"30,70,297,390\"/></windowcoord>");
    QWidget w;
    gWinCoordGet("server", &w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.close();
    gWinCoordSet("server", &w);
    EXPECT_EQ(gWinCoord(), QStringList{"30,70,297,390"});
}

// Lookup by name stops at the first match, for reading and for setting. Setting "server" rewrites
// entry 0 to 11,12,320,420, while entry 2 keeps 5,6,310,410; the save writes the whole list in its
// order, duplicates and the entry without a position included.
TEST_F(Windows, DuplicateNamesUseTheFirstAndSaveBoth)
{
    startWith("<?xml version=\"1.0\"?><windowcoord><server coord=\"1,2,300,400\"/><!-- note -->"
              "<about coord=\"9,9,9,9\"/><server coord=\"5,6,310,410\"/><other/></windowcoord>");
    EXPECT_EQ(gWinCoordName(), (QStringList{"server", "about", "server", "other"}));
    EXPECT_EQ(gWinCoord(), (QStringList{"1,2,300,400", "9,9,9,9", "5,6,310,410", ""}));
    QWidget w;
    gWinCoordGet("server", &w);
    EXPECT_EQ(w.geometry(), QRect(1, 2, 300, 400));
    w.setGeometry(11, 12, 320, 420);
    gWinCoordSet("server", &w);
    gWinCoordSave();
    EXPECT_EQ(fileEntries(readFile(coordFile())),
              (QList<QPair<QString, QString>>{
                  {"server", "11,12,320,420"}, {"about", "9,9,9,9"}, {"server", "5,6,310,410"}, {"other", ""}}));
}

TEST_F(Windows, SetAppendsANewName)
{
    QWidget w;
    w.setGeometry(1, 2, 300, 200);
    gWinCoordSet("server", &w);
    // A position left of the screen is stored with its sign, not clamped to 0.
    w.setGeometry(-20, 3, 400, 300);
    gWinCoordSet("viewer", &w);
    EXPECT_EQ(gWinCoordName(), (QStringList{"server", "viewer"}));
    EXPECT_EQ(gWinCoord(), (QStringList{"1,2,300,200", "-20,3,400,300"}));
}

// The leading whole number of each part counts and the rest is dropped: "12px" gives 12 and "12.7"
// gives 12. A part without a leading number gives 0, which differs from the 40,60 used when the
// name has no entry.
TEST_F(Windows, PositionTextsAreReadLeniently)
{
    struct Case {
        const char *coord;
        QPoint expected;
    };
    const Case cases[] = {
        {"10,20", {10, 20}},
        {"12px,7,300,200", {12, 7}},
        {" 8, 9,300,200", {8, 9}},
        {"-30,-40,300,200", {-30, -40}},
        {"12.7,3.2,300,200", {12, 3}},
        {"", {0, 0}},
        {"abc", {0, 0}},
    };
    for (const Case &c : cases) {
        gWinInit();
        writeFile(coordFile(), QByteArray("<windowcoord><server coord=\"") + c.coord + "\"/></windowcoord>");
        gWinInit();
        QWidget w;
        w.resize(300, 200);
        gWinCoordGet("server", &w);
        EXPECT_EQ(w.geometry().topLeft(), c.expected) << c.coord;
    }
}

// Half the difference, truncated toward zero: (1281 - 500) / 2 = 390.5 gives 390, and (100 - 103)
// / 2 = -1.5 gives -1. A right shift or a floor would give -2 for the second.
TEST_F(Windows, CentringArithmetic)
{
    struct Case {
        int available;
        int size;
        int expected;
    };
    const Case cases[] = {
        {1280, 500, 390},  {1281, 500, 390}, // 390.5
        {1280, 1400, -60}, {100, 103, -1},   // -1.5
        {0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gWinCenterOffset(c.available, c.size), c.expected) << c.available << " " << c.size;
}

TEST_F(Windows, CentresInTheMainScreensAvailableArea)
{
    // The offscreen platform's one screen: 800 by 800, all of it available.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    struct Case {
        QSize size;
        QPoint expected;
    };
    const Case cases[] = {
        {{200, 100}, {300, 350}},
        {{201, 151}, {299, 324}},   // 299.5 and 324.5, truncated
        {{1000, 900}, {-100, -50}}, // larger than the screen
        {{803, 803}, {-1, -1}},     // -1.5, truncated toward zero
    };
    for (const Case &c : cases) {
        QWidget w;
        // Starts off centre, so that a call that moved nothing would be noticed. The size must
        // come through unchanged, even when it exceeds the screen: (800 - 1000) / 2 = -100.
        w.setGeometry(QRect(QPoint(3, 4), c.size));
        gWinCenter(&w);
        EXPECT_EQ(w.geometry(), QRect(c.expected, c.size)) << c.size.width() << "x" << c.size.height();
    }
}

// Rows are found by comparing the widget's title at removal with the title kept at append, not by
// the widget itself.
TEST_F(Windows, RegistryRemovesTheFirstRowOfTheCurrentTitle)
{
    QWidget a, b, c;
    a.setWindowTitle("Front desk");
    b.setWindowTitle("Front desk");
    c.setWindowTitle("Agreement");
    gWinInfoAppend("server", &a, 0, 0);
    gWinInfoAppend("copy", &b, 10, 20);
    gWinInfoAppend("viewer", &c, 300, 900);
    EXPECT_EQ(gWinName(), (QStringList{"Front desk", "Front desk", "Agreement"}));
    EXPECT_EQ(gWinShowButton(), (QList<bool>{false, false, false}));

    // The row still says "Agreement", so the new title matches nothing and all three rows stay.
    c.setWindowTitle("Renamed");
    gWinInfoRemove(&c);
    EXPECT_EQ(gWinInternalName().size(), 3);

    // The first "Front desk" row belongs to a, so removing b takes the "server" row and leaves
    // "copy".
    gWinInfoRemove(&b);
    EXPECT_EQ(gWinInternalName(), (QStringList{"copy", "viewer"}));
    EXPECT_EQ(gWinName(), (QStringList{"Front desk", "Agreement"}));
    // The lists are parallel and must lose the same index: minimum widths 0, 10, 300 become 10,
    // 300.
    EXPECT_EQ(gWinMinWidth(), (QList<qint32>{10, 300}));
    EXPECT_EQ(gWinMaxWidth(), (QList<qint32>{20, 900}));
    EXPECT_EQ(gWinShowButton(), (QList<bool>{false, false}));

    gWinInit();
    EXPECT_TRUE(gWinName().isEmpty());
    EXPECT_TRUE(gWinInternalName().isEmpty());
}

TEST_F(Windows, MalformedFileIsReportedAndReplacedAtSave)
{
    // The server element is never closed, so the parser rejects the whole file and no entry is
    // taken from it.
    startWith("<windowcoord><server coord=\"1,2,3,4\"></windowcoord>");
    ASSERT_EQ(shownMessages(), QStringList{"XmlException Error 2 gWinCoordLoad"});
    EXPECT_TRUE(gWinCoordName().isEmpty());
    QWidget w;
    w.resize(297, 390);
    gWinCoordGet("server", &w);
    EXPECT_EQ(w.geometry(), QRect(40, 60, 297, 390));
    // The widget now stands at the default 40,60 with size 297 by 390, and these numbers replace
    // the malformed file at the save.
    gWinCoordSet("server", &w);
    gWinCoordSave();
    EXPECT_EQ(fileEntries(readFile(coordFile())), (QList<QPair<QString, QString>>{{"server", "40,60,297,390"}}));
}

// A space cannot stand in an XML element name. The name is accepted into the list and fails at the
// save, before the file is touched, so the old bytes remain.
TEST_F(Windows, NameThatIsNoElementNameFailsTheSaveBeforeWriting)
{
    startWith("<windowcoord><server coord=\"1,2,3,4\"/></windowcoord>");
    const QByteArray before = readFile(coordFile());
    QWidget w;
    gWinCoordSet("bad name", &w);
    gWinCoordSave();
    ASSERT_EQ(shownMessages(), QStringList{"XmlDomException Error 5 gWinCoordSave"});
    EXPECT_FALSE(env.presenter.shown.front().explanation.isEmpty());
    EXPECT_EQ(env.presenter.shown.front().buttons, QStringList{"OK"});
    EXPECT_EQ(readFile(coordFile()), before);
}

TEST_F(Windows, FailedWriteKeepsTheOldFile)
{
    startWith("<windowcoord><server coord=\"1,2,3,4\"/></windowcoord>");
    const QByteArray before = readFile(coordFile());
    QWidget w;
    w.setGeometry(5, 5, 200, 200);
    gWinCoordSet("server", &w);
    // Set after the file is prepared, so that the save is the write that meets it.
    detail::xmlSetWriteFaultForTesting(20);
    gWinCoordSave();
    ASSERT_EQ(shownMessages(), QStringList{"XmlException Error 101 gWinCoordSave"});
    EXPECT_EQ(readFile(coordFile()), before);
    // The listing shows that the failed save leaves no partial or temporary file beside the old
    // one.
    EXPECT_EQ(QDir(env.path("prefs/VornelSubServer")).entryList(QDir::Files), QStringList{"WindowCoord"});
}

TEST_F(Windows, UnreadableFileIsReported)
{
    // A folder in the file's place makes the read fail for any user, where a permission change
    // would not stop root. The code is 100, against 2 for a file that is read but does not parse.
    QDir().mkpath(coordFile());
    gWinInit();
    EXPECT_EQ(shownMessages(), QStringList{"XmlException Error 100 gWinCoordLoad"});
    EXPECT_TRUE(gWinCoordName().isEmpty());
}

TEST_F(Windows, LoadAndSaveRunTheFolderCheck)
{
    writeFile(env.path("plain"), "x");
    // "plain" is a file, so no folder can be made below it. Both calls then show a box and throw.
    platform::setFolderOverride(Folder::Preferences, env.path("plain/sub/prefs"));
    EXPECT_THROW(gWinCoordLoad(), platform::Terminated);
    EXPECT_THROW(gWinCoordSave(), platform::Terminated);
    EXPECT_EQ(env.presenter.shown.size(), 2);
    // TearDown calls gWinInit, which loads as well, so the usable folder has to be back before the
    // test ends.
    platform::setFolderOverride(Folder::Preferences, env.path("prefs"));
}

} // namespace
