// SPDX-License-Identifier: MIT
// The About box built for real offscreen: its controls, its one instance,
// the keys that close it, the version text and the engraved text pairs,
// sampled in grabbed images.
#include "console/about_texts.h"
#include "console/wabout.h"
#include "console/wlicagreement.h"
#include "platform/folders.h"
#include "shell/gapp.h"
#include "shell/window/gwindow.h"
#include "shell/window/menu_state.h"
#include "shell/window/menumain.h"
#include "tests/support/temp_env.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace console;

namespace {

// The shortcuts of a window's own actions, in their order.
QList<QKeySequence> shortcutsOf(const QWidget *window)
{
    QList<QKeySequence> out;
    for (const QAction *a : window->actions())
        out << a->shortcut();
    return out;
}

class AboutTest : public testsupport::TempEnvTest {
protected:
    void SetUp() override
    {
        resources = env.path("Resources");
        QDir().mkpath(resources);
        platform::setFolderOverride(platform::Folder::Resources, resources);
        platform::setFolderOverride(platform::Folder::FallbackResources, env.path("no-fallback"));
        // The translations differ from their keys, so a test can tell a translated text from a key
        // shown for want of one.
        testsupport::writeFile(resources + "/Base.lproj/localizable.strings",
                               "\"About\" = \"Info\";\n\"Version\" = \"Release\";\n\"Agreement\" = \"Licence\";\n");
        // Comes after the file is written, so that lookups find these strings and not those of an
        // earlier test.
        shell::gAppLocalizeReset();
        QCoreApplication::setApplicationVersion(QStringLiteral("3.1.0"));
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave its window behind, and the next test
        // would be given that same instance. Deleting a null pointer does nothing.
        delete wAbout::existing();
        delete wLicAgreement::existing();
        shell::gAppLocalizeReset();
    }

    // A flat-colour picture of that size in the test's Resources folder.
    void writePicture(const char *name, QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(resources + "/" + name, "PNG"));
    }

    static wAbout *openAbout()
    {
        // Returns the box that is already open, if there is one. The test does not own it: after a
        // close and settle() the pointer dangles, so tests then ask existing().
        wAbout *about = wAbout::instance();
        about->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(about));
        return about;
    }

    static QImage grab(QWidget *window) { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    static QLabel *label(QWidget *window, const char *name) { return window->findChild<QLabel *>(name); }

    // Runs the deletion a close asked for.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Measures against the available area, not the whole screen as the notice does. It uses the
    // shell's own offset function, so the tests check that the box is placed by it, not how it
    // rounds.
    static QPoint centred(QSize size)
    {
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        return {shell::gWinCenterOffset(available.width(), size.width()),
                shell::gWinCenterOffset(available.height(), size.height())};
    }

    QString resources;
};

TEST_F(AboutTest, WindowAndControlsAreLaidOutAsDesigned)
{
    wAbout *about = openAbout();
    EXPECT_EQ(about->windowTitle(), "Info VornelSubServer");
    EXPECT_EQ(about->content()->size(), QSize(260, 420));
    EXPECT_EQ(about->content()->geometry().bottom(), about->height() - 1);
    EXPECT_EQ(about->minimumSize(), about->maximumSize());
    // Only the server window carries the menu bar; the box keeps Quit and
    // Close window as actions of its own.
    EXPECT_EQ(about->menuWidget(), nullptr);
    EXPECT_EQ(shortcutsOf(about), (QList<QKeySequence>{QKeySequence("Ctrl+Q"), QKeySequence("Ctrl+W")}));
    // The name's label may grow from 220 to fit a wider system font, up to
    // 10 pixels short of the right edge.
    const int titleWidth = label(about, "stTitle0")->width();
    EXPECT_GE(titleWidth, 220);
    EXPECT_LE(20 + titleWidth, 250);
    const Qt::WindowFlags flags = about->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(about->geometry().topLeft(), centred(about->size()));

    const struct {
        const char *name;
        QRect geometry;
        int pixelSize;
        bool bold;
        QRgb colour;
    } labels[] = {
        {"stCopy1", QRect(20, 150, 224, 169), 9, false, 0xFFFFFFFF},
        {"stTitle1", QRect(20, 32, 122, 36), 24, true, 0xFFFFFFFF},
        {"stAppVersion1", QRect(20, 60, 224, 20), 11, true, 0xFFFFFFFF},
        {"stAppVersion0", QRect(20, 59, 224, 20), 11, true, 0xFF000000},
        {"stLicense", QRect(20, 381, 224, 30), 9, false, 0xFF2B3646}, // dark on the bar, to be read,
        {"stCopy0", QRect(20, 149, 224, 140), 9, false, 0xFF000000},
        {"stTitle0", QRect(20, 30, titleWidth, 36), 24, true, 0xFF000000},
    };
    // Children are stacked in creation order, the last in front.
    const QObjectList children = about->content()->children();
    qsizetype previous = -1;
    for (const auto &row : labels) {
        SCOPED_TRACE(row.name);
        QLabel *l = label(about, row.name);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->geometry(), row.geometry);
        EXPECT_EQ(l->font().pixelSize(), row.pixelSize);
        EXPECT_EQ(l->font().bold(), row.bold);
        EXPECT_EQ(l->palette().color(QPalette::WindowText).rgba(), row.colour);
        EXPECT_FALSE(l->autoFillBackground());
        const qsizetype index = children.indexOf(l);
        EXPECT_GT(index, previous);
        previous = index;
    }
    EXPECT_EQ(label(about, "stTitle0")->text(), "VornelSubServer");
    EXPECT_EQ(label(about, "stTitle1")->text(), "Vornel");
    EXPECT_EQ(label(about, "stCopy0")->text(), aboutCredits());
    EXPECT_EQ(label(about, "stCopy1")->text(), aboutCredits());
    EXPECT_EQ(label(about, "stLicense")->text().count('\n'), 1);

    QWidget *logo = about->findChild<QWidget *>("cvUlmora");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->geometry(), QRect(20, 93, 40, 40));
    EXPECT_EQ(logo->focusPolicy(), Qt::NoFocus);
    EXPECT_GT(children.indexOf(logo), previous);

    auto *button = about->findChild<QPushButton *>("bbAgreement");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(20, 337, 110, 18));
    EXPECT_EQ(button->text(), "Licence");
    EXPECT_EQ(button->font().pixelSize(), 9);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_GT(children.indexOf(button), children.indexOf(logo));
}

TEST_F(AboutTest, EveryTextFitsItsLabel)
{
    wAbout *about = openAbout();
    for (QLabel *l : about->findChildren<QLabel *>()) {
        SCOPED_TRACE(l->objectName().toStdString());
        // The height of 10000 lets the wrapped text grow as tall as it needs, so the result can be
        // compared with the label. A single word too long to wrap shows up as excess width.
        const QRect needed = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 10000),
                                                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, l->text());
        EXPECT_LE(needed.width(), l->width());
        EXPECT_LE(needed.height(), l->height());
    }
}

TEST_F(AboutTest, BackdropPictureAndLogoAreDrawnWhereTheyBelong)
{
    // Flat fixtures: a backdrop picture laid 60 pixels left of the window,
    // and a logo larger than its canvas, which cuts it.
    writePicture("qordbb.png", QSize(100, 100), QColor(0xFF, 0x00, 0xFF));
    // Both pictures are in place before the box is made, so it does not matter when it loads them.
    writePicture("ulmoralogo.png", QSize(60, 60), QColor(0x00, 0x80, 0x00));
    const QImage image = grab(openAbout()->content());
    const QRgb magenta = qRgb(0xFF, 0x00, 0xFF);
    const QRgb green = qRgb(0x00, 0x80, 0x00);
    // Starting at x -60 and y 10, the 100 by 100 picture covers columns 0 to 39 and rows 10 to
    // 109. These five points test its edges from both sides.
    EXPECT_EQ(image.pixel(39, 12), magenta);
    EXPECT_NE(image.pixel(40, 12), magenta);
    EXPECT_EQ(image.pixel(5, 109), magenta);
    EXPECT_NE(image.pixel(5, 110), magenta);
    EXPECT_NE(image.pixel(5, 9), magenta);
    // This point lies within the backdrop picture too, so green also shows that the logo is drawn
    // over it. The canvas ends at (59, 132); uncut, the 60-pixel logo would reach (79, 152).
    EXPECT_EQ(image.pixel(20, 93), green);
    EXPECT_EQ(image.pixel(59, 132), green);
    EXPECT_NE(image.pixel(60, 132), green);
    EXPECT_NE(image.pixel(59, 133), green);
    // The bottom bar's dark line at the top of the last 50 rows.
    EXPECT_EQ(image.pixel(250, 370), qRgb(0x8B, 0x8B, 0x8B));
}

TEST_F(AboutTest, TwoCommandsGiveOneBoxThatKeepsItsPlace)
{
    wAbout *first = openAbout();
    // Away from the centre, so that a second command that centred the box again would be noticed.
    first->move(10, 20);
    wAbout *second = openAbout();
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->pos(), QPoint(10, 20));
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);

    first->close();
    // close() only asks for the deletion. Until it has run, the old box still exists and would be
    // handed out again.
    settle();
    EXPECT_EQ(wAbout::existing(), nullptr);
    wAbout *third = openAbout();
    // The new box starts in the centre: the place of the closed one is not remembered.
    EXPECT_EQ(third->geometry().topLeft(), centred(third->size()));
}

TEST_F(AboutTest, CtrlOrAltWithWClosesAndNoKeyIsTakenAsHandled)
{
    const struct {
        const char *what;
        Qt::KeyboardModifiers modifiers;
        int key;
        // The character that comes with the key. With Ctrl alone or with Shift it is a control
        // character: W is the 23rd letter, so 0x17, and Q the 17th, so 0x11.
        const char *text;
        // Ctrl or Alt is enough, with or without Shift or each other. Shift or Meta alone is not,
        // and neither is another letter.
        bool closes;
    } cases[] = {
        {"Ctrl+W", Qt::ControlModifier, Qt::Key_W, "\x17", true},
        {"Alt+W", Qt::AltModifier, Qt::Key_W, "w", true},
        {"Ctrl+Shift+W", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_W, "\x17", true},
        {"Alt+Shift+W", Qt::AltModifier | Qt::ShiftModifier, Qt::Key_W, "W", true},
        {"Ctrl+Alt+W", Qt::ControlModifier | Qt::AltModifier, Qt::Key_W, "w", true},
        {"W alone", Qt::NoModifier, Qt::Key_W, "w", false},
        {"Shift+W", Qt::ShiftModifier, Qt::Key_W, "W", false},
        {"Meta+W", Qt::MetaModifier, Qt::Key_W, "w", false},
        {"Ctrl+Q", Qt::ControlModifier, Qt::Key_Q, "\x11", false},
        {"Alt+E", Qt::AltModifier, Qt::Key_E, "e", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        wAbout *about = openAbout();
        // Straight to the window's key handling, past the shortcut map, so
        // Ctrl+W reaches the key event and not the Close window command.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        // event() is protected in QWidget but public in QObject. The call is virtual, so it still
        // reaches the box's own handler.
        static_cast<QObject *>(about)->event(&press);
        // Holds for the closing keys too: the box acts on them but leaves the event unaccepted.
        EXPECT_FALSE(press.isAccepted());
        // The box can still be asked here, because closing only hides it until settle() deletes
        // it. After that only existing() may be used.
        EXPECT_EQ(about->isVisible(), !c.closes);
        settle();
        EXPECT_EQ(wAbout::existing() == nullptr, c.closes);
        // Removes the box of a row that did not close it, so each row starts with a new one.
        delete wAbout::existing();
    }
}

TEST_F(AboutTest, TypedCtrlWAndAltWCloseTheBox)
{
    for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::AltModifier}) {
        wAbout *about = openAbout();
        // Unlike the direct event above, this goes through shortcut handling first, so the menu
        // command may take Ctrl+W. Only the outcome counts here.
        QTest::keyClick(about, Qt::Key_W, modifier);
        settle();
        EXPECT_EQ(wAbout::existing(), nullptr) << modifier;
    }
}

// The shared Close window closes whichever window is in front, when it has
// a close box, and is disabled while none is.
TEST_F(AboutTest, CloseWindowCommandClosesTheFrontWindow)
{
    QAction *closeWindow = shell::MenuMain::instance().item("miCloseWindow");
    ASSERT_NE(closeWindow, nullptr);

    wAbout *about = openAbout();
    wLicAgreement *viewer = wLicAgreement::instance();
    viewer->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    EXPECT_TRUE(closeWindow->isEnabled());
    closeWindow->trigger();
    settle();
    EXPECT_EQ(wAbout::existing(), about);
    EXPECT_EQ(wLicAgreement::existing(), nullptr);

    about->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    EXPECT_TRUE(closeWindow->isEnabled());
    closeWindow->trigger();
    settle();
    EXPECT_EQ(wAbout::existing(), nullptr);

    // A window without a close box is not closed by it.
    QWidget fixed(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    fixed.show();
    fixed.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixed));
    shell::gMenuStateUpdate();
    EXPECT_FALSE(closeWindow->isEnabled());
    closeWindow->trigger();
    EXPECT_TRUE(fixed.isVisible());

    // The box's own handler closes it and reports the command handled.
    EXPECT_TRUE(openAbout()->_miCloseWindow_Action());
    settle();
    EXPECT_EQ(wAbout::existing(), nullptr);
}

TEST_F(AboutTest, VersionTextCarriesTheBuildNumber)
{
    // "Release" is the translation of "Version" from SetUp. An empty version leaves both spaces
    // around it, hence two in a row in the second text.
    const struct {
        const char *longVersion;
        const char *text;
    } cases[] = {
        {"3.1.0", "Release 3.1.0 (1023)"},
        {"", "Release  (1023)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.longVersion);
        // Set before the box is made. The box is deleted at the end of the row, so the next row
        // builds its texts afresh.
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.longVersion));
        wAbout *about = openAbout();
        EXPECT_EQ(label(about, "stAppVersion0")->text(), c.text);
        EXPECT_EQ(label(about, "stAppVersion1")->text(), c.text);
        delete about;
    }
}

TEST_F(AboutTest, MissingTranslationsGiveTheKeys)
{
    QFile::remove(resources + "/Base.lproj/localizable.strings");
    // Has to follow the removal. Otherwise strings already loaded from the file could still
    // answer.
    shell::gAppLocalizeReset();
    wAbout *about = openAbout();
    EXPECT_EQ(about->windowTitle(), "About VornelSubServer");
    EXPECT_EQ(label(about, "stAppVersion0")->text(), "Version 3.1.0 (1023)");
    EXPECT_EQ(about->findChild<QPushButton *>("bbAgreement")->text(), "Agreement");
}

// How much of the way from the backdrop to the ink colour a pixel has gone.
double coverage(const QImage &image, const QImage &backdrop, int x, int y, int ink)
{
    const int bg = qGray(backdrop.pixel(x, y));
    // 0 is bare backdrop and 1 is full ink, for dark and light ink alike. With a backdrop of 200,
    // a pixel of 50 under black ink gives -150 / -200 = 0.75, and a pixel of 255 under white ink
    // gives 55 / 55 = 1. Ink equal to the backdrop would divide by zero and counts as none.
    return ink == bg ? 0.0 : double(qGray(image.pixel(x, y)) - bg) / double(ink - bg);
}

// The downward shift of the white letters that best matches the black ones
// over the band, tried from 0 to 4 pixels.
int bestShift(const QImage &whiteOnly, const QImage &blackOnly, const QImage &backdrop, QRect band)
{
    // -1 marks that no shift has been tried, so the first one is taken whatever its error.
    int best = -1;
    double bestError = 0;
    for (int d = 0; d <= 4; ++d) {
        double error = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x) {
                // Compares the white pixel d rows down with the black one. Each is measured
                // against the backdrop at its own place, so the gradient does not disturb the
                // match. The rows read reach 4 below the band and must stay inside the image.
                const double diff =
                    coverage(whiteOnly, backdrop, x, y + d, 255) - coverage(blackOnly, backdrop, x, y, 0);
                error += diff * diff;
            }
        // Strictly smaller, so the lesser shift wins a tie.
        if (best < 0 || error < bestError) {
            best = d;
            bestError = error;
        }
    }
    return best;
}

TEST_F(AboutTest, WhiteCopiesLieBelowTheirBlackTexts)
{
    wAbout *about = openAbout();
    QWidget *content = about->content();
    const struct {
        const char *black;
        const char *white;
        int lower;
        // The white title stops after its first part while the black one goes on, so that pair is
        // compared over the width of the shared letters only.
        int columns; // the width over which both show the same letters
    } pairs[] = {
        {"stAppVersion0", "stAppVersion1", 1, 224},
        {"stCopy0", "stCopy1", 1, 224},
        {"stTitle0", "stTitle1", 2, label(about, "stTitle1")->fontMetrics().horizontalAdvance("Vornel")},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.black);
        QLabel *black = label(about, p.black);
        QLabel *white = label(about, p.white);
        EXPECT_EQ(white->geometry().topLeft(), black->geometry().topLeft() + QPoint(0, p.lower));
        const QRect band(black->x(), black->y(), p.columns, black->height());

        // Four grabs follow: neither text, white only, black only, both. Other labels that reach
        // into the band are in all four and so count as backdrop. Both texts are visible again at
        // the end, as the next pair needs.
        black->hide();
        white->hide();
        const QImage backdrop = grab(content);
        white->show();
        const QImage whiteOnly = grab(content);
        white->hide();
        black->show();
        const QImage blackOnly = grab(content);
        white->show();
        const QImage both = grab(content);

        // The white letters are the black ones moved down.
        EXPECT_EQ(bestShift(whiteOnly, blackOnly, backdrop, band), p.lower);
        // With both shown, the white edge shows below the black ink: under
        // every fully inked black pixel with no black ink below it.
        int edges = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x) {
                // Half-inked edge pixels are left out, and so are places where black ink would
                // cover the white. What remains is the lower rim of each letter.
                if (coverage(blackOnly, backdrop, x, y, 0) < 0.9 ||
                    blackOnly.pixel(x, y + p.lower) != backdrop.pixel(x, y + p.lower))
                    continue;
                ++edges;
                // Must be lighter than the backdrop: the white copy shows there, and the black
                // label in front lets it through.
                EXPECT_GT(qGray(both.pixel(x, y + p.lower)), qGray(backdrop.pixel(x, y + p.lower))) << x << "," << y;
            }
        // If every pixel were skipped, the loop would pass without having checked anything.
        EXPECT_GT(edges, 0);
    }
}

} // namespace
