// SPDX-License-Identifier: MIT
// The agreement viewer built for real offscreen: its controls, its one
// instance, its centring and its independence of the About box.
#include "console/about_texts.h"
#include "console/wabout.h"
#include "console/wlicagreement.h"
#include "shell/window/gwindow.h"
#include "shell/window/menumain.h"
#include "tests/support/temp_env.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

using namespace console;

// Readable failures for the lists of entries.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '"' << list.join("\", \"").toStdString() << '"';
}
// gtest finds PrintTo by argument-dependent lookup through the list type, so the overload has to
// stand in Qt's namespace. In a Qt built without a namespace both macros expand to nothing.
QT_END_NAMESPACE

namespace {

// The viewer and the About box each exist at most once per process and are reached through
// instance() and existing(). The tests share them and the Window menu, so each test has to leave
// both as it found them. Some tests open the viewer directly, the others by the About box's
// button.
class AgreementTest : public testsupport::TempEnvTest {
protected:
    void TearDown() override
    {
        // Either window may still be open or already gone; deleting a null pointer does nothing. A
        // window left over would be handed to the next test by instance().
        delete wAbout::existing();
        delete wLicAgreement::existing();
    }

    static wLicAgreement *openViewer()
    {
        wLicAgreement *viewer = wLicAgreement::instance();
        viewer->Show();
        // Runs the event loop until the window is exposed, so that sizes and positions read
        // afterwards are those of a shown window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer));
        return viewer;
    }

    // Looks the button up by its object name, so renaming "bbAgreement" breaks these tests at run
    // time and not at compile time.
    static void pressAgreement(wAbout *about)
    {
        QTest::mouseClick(about->findChild<QPushButton *>("bbAgreement"), Qt::LeftButton);
    }

    // The texts of the Window menu's window entries, after its three fixed items.
    static QStringList windowEntries()
    {
        QStringList texts;
        const QList<QAction *> items = shell::MenuMain::instance().menu("WindowMenu")->actions();
        // Starting at index 3 skips the fixed items; a menu holding nothing else gives an empty
        // list.
        for (qsizetype i = 3; i < items.size(); ++i)
            texts.append(items[i]->text());
        return texts;
    }

    // The cast keeps fixed items out even if one had the same text. Returns null when no window
    // entry matches.
    static QAction *windowEntry(const QString &text)
    {
        for (QAction *item : shell::MenuMain::instance().menu("WindowMenu")->actions())
            if (qobject_cast<shell::cWindowMenuItem *>(item) && item->text() == text)
                return item;
        return nullptr;
    }

    // Delivers only the deletions queued by deleteLater. close() does not destroy these windows at
    // once, so existing() and the menu are checked only after this call.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The expected top-left corner, worked out per axis by the same helper the shell offers, from
    // the size of the screen's available area alone.
    static QPoint centred(QSize size)
    {
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        return {shell::gWinCenterOffset(available.width(), size.width()),
                shell::gWinCenterOffset(available.height(), size.height())};
    }
};

TEST_F(AgreementTest, WindowAndControlsAreLaidOutAsDesigned)
{
    wLicAgreement *viewer = openViewer();
    EXPECT_EQ(viewer->windowTitle(), "End User License Agreement");
    EXPECT_EQ(viewer->content()->size(), QSize(340, 360));
    // No menu bar of its own: Quit and Close window are its own actions.
    EXPECT_EQ(viewer->menuWidget(), nullptr);
    QStringList shortcuts;
    for (const QAction *a : viewer->actions())
        shortcuts << a->shortcut().toString();
    EXPECT_EQ(shortcuts, (QStringList{"Ctrl+Q", "Ctrl+W"}));
    EXPECT_EQ(viewer->minimumSize(), viewer->maximumSize());
    const Qt::WindowFlags flags = viewer->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(viewer->geometry().topLeft(), centred(viewer->size()));

    auto *text = viewer->findChild<QPlainTextEdit *>("EUL");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->geometry(), QRect(20, 42, 307, 282));
    EXPECT_EQ(text->font().pixelSize(), 9);
    EXPECT_EQ(text->toPlainText(), licenceAgreementText());
    EXPECT_EQ(text->palette().color(QPalette::Base), QColor(Qt::white));

    const struct {
        const char *name;
        QRect geometry;
        int pixelSize;
        QString text;
    } labels[] = {
        {"stCopyRight", QRect(20, 333, 307, 20), 9, aboutCopyrightLine()},
        {"stProgramName", QRect(20, 10, 228, 20), 13, QStringLiteral("VornelSubServer")},
    };
    for (const auto &row : labels) {
        SCOPED_TRACE(row.name);
        auto *l = viewer->findChild<QLabel *>(row.name);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->geometry(), row.geometry);
        EXPECT_EQ(l->font().pixelSize(), row.pixelSize);
        EXPECT_TRUE(l->font().bold());
        EXPECT_EQ(l->text(), row.text);
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width());
    }
}

TEST_F(AgreementTest, TextCannotBeChangedAndScrollsVerticallyOnly)
{
    wLicAgreement *viewer = openViewer();
    auto *text = viewer->findChild<QPlainTextEdit *>("EUL");
    // The keys go to the focused text, so an unchanged text afterwards is due to the field
    // refusing edits. Ctrl+V covers pasting as well as typing.
    text->setFocus();
    QTest::keyClicks(text, "typed");
    QTest::keyClick(text, Qt::Key_Delete);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), licenceAgreementText());

    // A maximum above 0 means the text is taller than its field. A horizontal maximum of 0 means
    // that no line is wider than it.
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
    QTest::keyClick(text, Qt::Key_PageDown);
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum());
}

TEST_F(AgreementTest, AgreementTwiceGivesOneViewerThatKeepsItsPlace)
{
    wAbout *about = wAbout::instance();
    pressAgreement(about);
    wLicAgreement *viewer = wLicAgreement::existing();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // Away from the centre on purpose: a second press that centred the viewer again, or made a new
    // one, would show up as another position.
    viewer->move(15, 25);
    pressAgreement(about);
    EXPECT_EQ(wLicAgreement::existing(), viewer);
    EXPECT_EQ(viewer->pos(), QPoint(15, 25));

    viewer->close();
    // Without this the closed viewer would still exist and the next press would find it instead of
    // making a new one.
    settle();
    EXPECT_EQ(wLicAgreement::existing(), nullptr);
    pressAgreement(about);
    ASSERT_NE(wLicAgreement::existing(), nullptr);
    EXPECT_EQ(wLicAgreement::existing()->geometry().topLeft(), centred(wLicAgreement::existing()->size()));
}

TEST_F(AgreementTest, ViewerHasOneWindowMenuEntryWhileItIsOpen)
{
    // Another window's entry, which the viewer's coming and going leaves be.
    QWidget other;
    other.setWindowTitle("Status");
    // The widget is never shown; its entry comes from this call alone.
    shell::gAppWindowMenuAppend(&other);
    ASSERT_EQ(windowEntries(), QStringList{"Status"});

    wAbout *about = wAbout::instance();
    pressAgreement(about);
    pressAgreement(about);
    // Two presses, one entry: showing a viewer that is already open must not append again.
    EXPECT_EQ(windowEntries(), (QStringList{"Status", "End User License Agreement"}));

    // Choosing the entry brings the viewer back.
    wLicAgreement *viewer = wLicAgreement::existing();
    // Hidden, not closed, so both the viewer and its entry stay and the entry has something to
    // bring back.
    viewer->hide();
    QAction *entry = windowEntry("End User License Agreement");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_TRUE(viewer->isVisible());

    viewer->close();
    settle();
    EXPECT_EQ(windowEntries(), QStringList{"Status"});
    // A new viewer gets a new entry at the end.
    pressAgreement(about);
    EXPECT_EQ(windowEntries(), (QStringList{"Status", "End User License Agreement"}));
    // A viewer that goes without closing (at program end) takes its entry too.
    delete wLicAgreement::existing();
    // No settle() here: a direct delete must take the entry out by itself, at once.
    EXPECT_EQ(windowEntries(), QStringList{"Status"});
    // The menu outlives this test, so the entry has to go before the local widget does.
    shell::gAppWindowMenuRemove(&other);
}

TEST_F(AgreementTest, ClosingTheAboutBoxLeavesTheViewerOpen)
{
    wAbout *about = wAbout::instance();
    pressAgreement(about);
    wLicAgreement *viewer = wLicAgreement::existing();
    ASSERT_NE(viewer, nullptr);
    about->close();
    // The About box has to be really destroyed for this to mean anything, since Qt deletes a
    // widget's children with it. A viewer that was its child would go here too.
    settle();
    EXPECT_EQ(wAbout::existing(), nullptr);
    EXPECT_EQ(wLicAgreement::existing(), viewer);
    EXPECT_TRUE(viewer->isVisible());
}

} // namespace
