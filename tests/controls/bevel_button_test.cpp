// SPDX-License-Identifier: MIT
// The bevel button's press, release, leave, menu and colour-dialog rules,
// driven with simulated mouse input on a shown (offscreen) button.
#include "controls/bevel_button.h"
#include "tests/controls/popup_driver.h"
#include "tests/support/resource_folder.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using controls::cAquaBevelButton;
using controls::HCMenu;

namespace {

// Records the button's signals and its paint events in the order they come.
class Recorder : public QObject {
public:
    // Signals and paint events go into one log, so a test can check not only what happened but
    // also whether a repaint came before or after a signal.
    explicit Recorder(cAquaBevelButton &b)
    {
        b.installEventFilter(this);
        connect(&b, &cAquaBevelButton::PressingStart, this, [this] { log << "PressingStart"; });
        connect(&b, &cAquaBevelButton::PressingCancel, this, [this] { log << "PressingCancel"; });
        connect(&b, &cAquaBevelButton::Pressed, this, [this] { log << "Pressed"; });
        connect(&b, &cAquaBevelButton::Open, this, [this] { log << "Open"; });
        connect(&b, &cAquaBevelButton::MenuChanged, this,
                [this](int item) { log << QStringLiteral("MenuChanged %1").arg(item); });
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            log << "paint";
        // Returning false passes the event on, so the button still paints while it is being
        // recorded.
        return false;
    }
    // Joins the entries with single spaces and empties the log, so each check sees only what came
    // since the previous take. Nothing recorded gives an empty string.
    std::string take()
    {
        const QString s = log.join(' ');
        log.clear();
        return s.toStdString();
    }
    QStringList log;
};

// Puts a 40 by 22 button of Type 20 into a shown window, with a recorder attached for the whole
// test.
class BevelButtonTest : public testsupport::ResourceFolderTest {
protected:
    void SetUp() override
    {
        ResourceFolderTest::SetUp();
        window.resize(200, 120);
        button->setGeometry(20, 30, 40, 22);
        button->setType(20);
        button->setIsEnabled(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    // Lets pending repaints run, then forgets what was recorded.
    void settle()
    {
        // The repaints queued by showing the window or by a setter have to run before the log is
        // emptied, or they would turn up as extra "paint" entries in the next check.
        QApplication::processEvents();
        recorder.take();
    }

    // Presses and releases at the same point, by default inside the button. A menu or colour
    // dialog runs within this call, so a test has to arrange its popup handler or timer before
    // clicking.
    void click(QPoint at = {5, 5})
    {
        QTest::mousePress(button, Qt::LeftButton, {}, at);
        QTest::mouseRelease(button, Qt::LeftButton, {}, at);
    }

    // The order of these members matters. The button is created as a child of the window, which
    // deletes it, and the recorder needs the finished button. Being last, the recorder is
    // destroyed first, while the button still exists.
    QWidget window;
    cAquaBevelButton *button = new cAquaBevelButton(&window);
    Recorder recorder{*button};
};

// One row of the click table: the three settings before the click, the log expected after the
// press and after the release, and IsDown at the end.
struct ClickCase {
    bool toggle;
    bool solid;
    bool downBefore;
    const char *press;
    const char *release;
    bool downAfter;
};

TEST_F(BevelButtonTest, OneClickFromEachStartingState)
{
    // A button that is not Solid comes up again on release, so it repaints before Pressed. A Solid
    // one stays down and raises Pressed without a repaint. With Toggle, pressing a button that is
    // already down cancels it at the press, and the release adds nothing.
    const ClickCase cases[] = {
        {false, false, false, "PressingStart paint", "paint Pressed", false},
        {false, true, false, "PressingStart paint", "Pressed", true},
        {false, true, true, "PressingStart paint", "Pressed", true},
        {true, false, false, "PressingStart paint", "paint Pressed", false},
        {true, false, true, "PressingCancel paint", "", false},
        {true, true, false, "PressingStart paint", "Pressed", true},
        {true, true, true, "PressingCancel paint", "", false},
    };
    for (const ClickCase &c : cases) {
        // A recorder of its own for each case. It logs alongside the fixture's recorder, whose log
        // is not read here, and its connections end with the loop pass.
        Recorder rec(*button);
        button->setToggle(c.toggle);
        button->setSolid(c.solid);
        button->setIsDown(c.downBefore);
        // The button carries its state over from the previous case, so the repaints caused by the
        // new settings must run and be dropped before the press.
        QApplication::processEvents();
        rec.take();
        const QString what =
            QStringLiteral("Toggle %1 Solid %2 IsDown %3").arg(c.toggle).arg(c.solid).arg(c.downBefore);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(rec.take(), c.press) << qPrintable(what);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(rec.take(), c.release) << qPrintable(what);
        EXPECT_EQ(button->IsDown(), c.downAfter) << qPrintable(what);
    }
}

TEST_F(BevelButtonTest, ReleaseOnTheRightEdgeCountsAsInside)
{
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // For this button the point is (40, 22), one past the last pixel (39, 21) in both directions.
    // The hit test therefore includes the width and height themselves.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width(), button->height()));
    EXPECT_EQ(recorder.take(), "PressingStart paint paint Pressed");
}

TEST_F(BevelButtonTest, ReleaseOutsideCancelsEvenASolidButton)
{
    for (bool solid : {false, true}) {
        button->setSolid(solid);
        settle();
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        // One pixel left of the button is already outside, unlike the right edge, where x equal to
        // the width still counts as inside.
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-1, 5));
        const std::string log = recorder.take();
        EXPECT_EQ(log, "PressingStart paint PressingCancel paint") << "Solid " << solid;
        EXPECT_FALSE(button->IsDown());
    }
}

TEST_F(BevelButtonTest, LeavingWhilePressedCancelsAndTheReleaseDoesNothing)
{
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(button, QPoint(-5, 5));
    EXPECT_EQ(recorder.take(), "PressingStart paint PressingCancel paint");
    EXPECT_FALSE(button->IsDown());
    // Coming back does not resume a cancelled press: the release inside the button raises no
    // Pressed.
    QTest::mouseMove(button, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorder.take(), "");
}

TEST_F(BevelButtonTest, LeavingASolidButtonKeepsItPressed)
{
    button->setSolid(true);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(button, QPoint(-5, 5));
    EXPECT_TRUE(button->IsDown());
    // A Solid button does not cancel on leaving, so the release after the return completes the
    // click. The look stays down throughout, hence no second paint.
    QTest::mouseMove(button, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorder.take(), "PressingStart paint Pressed");
}

TEST_F(BevelButtonTest, EnabledGatesTheMouseAndIsEnabledOnlyThePictures)
{
    // Green, grey and blue stand for idle, disabled and pressed, so one sampled pixel tells which
    // picture was drawn.
    writePicture("silverbuttonaddidle.png", {40, 22}, qRgb(0, 200, 0));
    writePicture("silverbuttonadddisabled.png", {40, 22}, qRgb(120, 120, 120));
    writePicture("silverbuttonaddpressed.png", {40, 22}, qRgb(0, 0, 200));

    // This is the widget's own enabled flag. It stops the mouse but does not choose the picture,
    // which stays the idle green.
    button->setEnabled(false);
    settle();
    click();
    EXPECT_EQ(recorder.take(), "");
    EXPECT_FALSE(button->IsDown());
    EXPECT_EQ(button->grab().toImage().pixel(10, 10), qRgb(0, 200, 0));

    button->setEnabled(true);
    // IsEnabled works the other way round: the disabled picture is drawn, yet the mouse still gets
    // through.
    button->setIsEnabled(false);
    settle();
    EXPECT_EQ(button->grab().toImage().pixel(10, 10), qRgb(120, 120, 120));
    // Grabbing the button paints it and so adds a "paint" to the log, which is dropped before the
    // next step.
    recorder.take();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorder.take(), "PressingStart paint");
    // The disabled picture wins over the pressed one: still grey, not blue, while the button is
    // held.
    EXPECT_EQ(button->grab().toImage().pixel(10, 10), qRgb(120, 120, 120));
    recorder.take();
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorder.take(), "paint Pressed");
}

TEST_F(BevelButtonTest, OperationsThatRaiseNothing)
{
    button->setIsDown(true);
    settle();
    // State repaints the button but raises no signal.
    button->State(true);
    EXPECT_EQ(recorder.take(), "paint");

    button->setSolid(true);
    // Change sets IsDown and repaints once, without a signal, and can bring up even a Solid
    // button.
    button->Change(false);
    EXPECT_EQ(recorder.take(), "paint");
    EXPECT_FALSE(button->IsDown());

    button->setIsDown(true);
    settle();
    // Press only raises Pressed: it neither repaints nor changes IsDown.
    button->Press();
    EXPECT_EQ(recorder.take(), "Pressed");
    EXPECT_TRUE(button->IsDown());
}

TEST_F(BevelButtonTest, OpenFillsResourceNamesAndReInitStartsOver)
{
    // This button has no window and is never shown, so the test opens it by calling Event_Open
    // itself.
    cAquaBevelButton b;
    Recorder rec(b);
    b.setResourceUp("up");
    b.setResourceDown("down");
    EXPECT_EQ(b.Menu(), nullptr);
    // Opening gives the idle and roll names, which were not set, the value of the up name and
    // leaves the down name alone. It also creates the menu, which is null until then.
    b.Event_Open();
    EXPECT_EQ(rec.take(), "Open");
    EXPECT_EQ(b.ResourceDown(), "down");
    EXPECT_EQ(b.ResourceIdle(), "up");
    EXPECT_EQ(b.ResourceRoll(), "up");
    ASSERT_NE(b.Menu(), nullptr);
    EXPECT_EQ(b.Menu()->SelectedItem, -1);
    EXPECT_EQ(b.Menu()->FontSize, 11);

    // Holding a copy of the pointer keeps the old menu alive, so the new menu cannot reuse its
    // address and the comparison below is meaningful.
    const auto first = b.Menu();
    first->SelectedItem = 4;
    b.setResourceIdle("");
    b.setIsDown(true);
    b.ReInit();
    EXPECT_EQ(rec.take(), "Open");
    EXPECT_NE(b.Menu(), first);
    EXPECT_EQ(b.Menu()->SelectedItem, -1);
    EXPECT_FALSE(b.IsDown());
    EXPECT_EQ(b.ResourceIdle(), "");
}

TEST_F(BevelButtonTest, ShowingOpensAButtonItsWindowDidNotOpen)
{
    // The fixture's button was shown without an explicit open.
    EXPECT_NE(button->Menu(), nullptr);
}

TEST_F(BevelButtonTest, RolledLookOnlyForAnEnabledUnpressedRollButton)
{
    // The enter and leave events are sent straight to the button, so the result does not hang on
    // where the real pointer is.
    button->setRoll(true);
    QEvent leave(QEvent::Leave);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->IsRolled());
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsRolled());

    button->setEnabled(false);
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(button->IsRolled());
}

using testsupport::choose;
using testsupport::onPopup;
using testsupport::openSubmenu;

// Gives the button a menu with three items, numbered from 0 to 2.
class BevelMenuTest : public BevelButtonTest {
protected:
    void SetUp() override
    {
        // The base has to run first: showing the button opens it, and opening creates the menu
        // that the loop fills.
        BevelButtonTest::SetUp();
        button->setHasMenu(true);
        for (const char *text : {"Zero", "One", "Two"})
            button->Menu()->AddItem(QString::fromLatin1(text));
    }
};

TEST_F(BevelMenuTest, AChoiceRaisesMenuChangedAndNeverPressed)
{
    QPoint shownAt;
    onPopup([&](QMenu *menu) {
        shownAt = menu->pos();
        choose(menu, 1);
    });
    click();
    // The second paint shows the button coming up again before MenuChanged is raised.
    EXPECT_EQ(recorder.take(), "PressingStart paint paint MenuChanged 1");
    EXPECT_FALSE(button->IsDown());
    EXPECT_EQ(button->Menu()->SelectedItem, 1);
    EXPECT_EQ(button->ChosenMenu(), button->Menu());
    // The menu opens one pixel in from the button's left edge and directly below it, at (1, 22) in
    // the button's coordinates.
    EXPECT_EQ(shownAt, button->mapToGlobal(QPoint(1, button->height())));
}

TEST_F(BevelMenuTest, MenuOffsetMovesTheMenuUp)
{
    button->setMenuOffset(5);
    QPoint shownAt;
    onPopup([&](QMenu *menu) {
        shownAt = menu->pos();
        menu->close();
    });
    click();
    // The offset is measured from the top of the button and replaces its height: 5 puts the menu
    // at y 5, not at 22 - 5 = 17.
    EXPECT_EQ(shownAt, button->mapToGlobal(QPoint(1, 5)));
}

TEST_F(BevelMenuTest, ClosingWithoutAChoiceRaisesNothingEvenAfterAnEarlierChoice)
{
    onPopup([](QMenu *menu) { choose(menu, 2); });
    click();
    EXPECT_EQ(recorder.take(), "PressingStart paint paint MenuChanged 2");

    // The menu still holds 2 from the first opening; this one chose nothing.
    onPopup([](QMenu *menu) { menu->close(); });
    click();
    EXPECT_EQ(recorder.take(), "PressingStart paint paint");
    // A null ChosenMenu marks an opening that ended without a choice; SelectedItem alone cannot
    // tell, as it keeps the earlier value.
    EXPECT_EQ(button->ChosenMenu(), nullptr);
}

TEST_F(BevelMenuTest, AChoiceInASubmenuCarriesItsIndex)
{
    auto sub = std::make_shared<HCMenu>();
    sub->AddItem("A");
    sub->AddItem("B");
    auto parent = std::make_shared<controls::ConItem>("More");
    parent->Hierarchical = true;
    parent->HierMenu = sub;
    button->Menu()->AddItem(parent);
    onPopup([](QMenu *menu) {
        // Index 3 is "More", appended after Zero, One and Two; the choice of 1 below is then "B"
        // in the submenu.
        QMenu *open = openSubmenu(menu, 3);
        ASSERT_NE(open, nullptr);
        choose(open, 1);
    });
    click();
    EXPECT_EQ(recorder.take(), "PressingStart paint paint MenuChanged 1");
    // MenuChanged 1 could mean "One" or "B". ChosenMenu says which menu the index belongs to, and
    // the main menu's own selection stays at -1.
    EXPECT_EQ(button->ChosenMenu(), sub);
    EXPECT_EQ(button->Menu()->SelectedItem, -1);
}

TEST_F(BevelMenuTest, AMenuButtonNeverShowsTheColourDialog)
{
    button->setColorPanel(true);
    bool dialog = false;
    onPopup([](QMenu *menu) { choose(menu, 0); });
    // If a dialog did open, click would not return until it closed, so the timer closes it as well
    // as noting it.
    QTimer::singleShot(300, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialog = true;
            modal->close();
        }
    });
    click();
    // Waits past the 300 ms of the timer, so that it has fired before the flag is read and before
    // the local it refers to goes away.
    QTest::qWait(350);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(recorder.take(), "PressingStart paint paint MenuChanged 0");
}

TEST_F(BevelButtonTest, AMenuButtonBeforeOpenIsSafe)
{
    // Never opened, so its menu is still null although HasMenu is set. The mouse, icon and paint
    // calls below must all cope with that.
    cAquaBevelButton b;
    b.setHasMenu(true);
    b.resize(30, 20);
    EXPECT_TRUE(b.Event_MouseDown(2, 2));
    b.Event_MouseUp(2, 2);
    b.CreateColorIcon();
    b.State(true);
    EXPECT_FALSE(b.grab().isNull());
}

TEST_F(BevelButtonTest, ColourDialogRunsBeforePressed)
{
    button->setColorPanel(true);
    QColor seenAtPressed;
    // Reads the colour at the moment of the signal, which proves that the dialog's result is
    // stored before Pressed is raised.
    QObject::connect(button, &cAquaBevelButton::Pressed, [&] { seenAtPressed = button->IconColor(); });
    // The dialog blocks inside click in its own event loop, so the timer that answers it has to be
    // started first.
    QTimer::singleShot(50, [] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Colors");
        dialog->setCurrentColor(QColor(0, 128, 255));
        dialog->accept();
    });
    click();
    EXPECT_EQ(seenAtPressed, QColor(0, 128, 255));
    EXPECT_EQ(button->Icon().size(), QSize(17, 14));

    QTimer::singleShot(50, [] {
        if (auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
            dialog->setCurrentColor(QColor(255, 255, 0));
            dialog->reject();
        }
    });
    recorder.take();
    click();
    // Rejecting the dialog drops the yellow and keeps the earlier colour, but Pressed is still
    // raised, as the last entry.
    EXPECT_EQ(button->IconColor(), QColor(0, 128, 255));
    EXPECT_TRUE(QString::fromStdString(recorder.take()).endsWith("Pressed"));
}

TEST(BevelCutTest, CuttedStringAtTheLimit)
{
    // In a fixed-width font every character has the same advance, so the width of seven is simply
    // seven times one.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(10);
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(QStringLiteral("x"));
    const QString seven(7, QLatin1Char('x'));
    // With an advance of 6.02, say, the text is 42.14 wide and exact is 43. Width 74 less the
    // margin of 30 leaves 44, so the text is kept. The second call leaves int(42.14) = 42, so it
    // is cut.
    const int exact = int(std::ceil(7 * advance));
    // Kept while narrower than the width less the margin.
    EXPECT_EQ(cAquaBevelButton::CuttedString(metrics, exact + 31, seven, 30), seven);
    // A text as wide as the limit is shortened: one character more than
    // needed goes, and "..." follows.
    const QString cut = cAquaBevelButton::CuttedString(metrics, int(7 * advance) + 30, seven, 30);
    EXPECT_TRUE(cut.endsWith("...")) << qPrintable(cut);
    EXPECT_LE(cut.size(), 6 + 3);
    EXPECT_EQ(cAquaBevelButton::CuttedString(metrics, 100, QString(), 30), QString());
    // A width equal to the margin leaves no room for text, and only the dots remain.
    EXPECT_EQ(cAquaBevelButton::CuttedString(metrics, 30, seven, 30), "...");
}

TEST(BevelCutTest, CuttedStringNeverSplitsASurrogatePair)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    QString text;
    // Each round adds three UTF-16 units, the letter and a surrogate pair, so a cut by units alone
    // could fall in the middle of a pair.
    for (int i = 0; i < 40; ++i)
        text += QString::fromUtf8("a\xF0\x9F\x98\x80"); // a, then U+1F600
    for (int width = 31; width < 200; width += 3) {
        const QString cut = cAquaBevelButton::CuttedString(metrics, width, text, 30);
        // Takes off the three dots to get the part of the text that was kept. Ending in a high
        // surrogate would mean half a character.
        const QString kept = cut.chopped(3);
        ASSERT_FALSE(!kept.isEmpty() && kept.back().isHighSurrogate()) << width;
        EXPECT_TRUE(text.startsWith(kept));
    }
    // A long text is cut like a short one.
    const QString longText(200000, QLatin1Char('m'));
    EXPECT_TRUE(cAquaBevelButton::CuttedString(metrics, 120, longText, 30).endsWith("..."));
}

TEST(BevelSwatchTest, CreateColorIconShadesTheBorder)
{
    cAquaBevelButton b;
    b.setIconColor(QColor(255, 0, 0));
    b.CreateColorIcon();
    const QImage icon = b.Icon();
    ASSERT_EQ(icon.size(), QSize(17, 14));
    // Brightness as the HSV value from 0 to 1. On the border it drops by 0.1 along an edge and by
    // 0.2 at a corner, where two edges meet; a factor of 0.9 applied twice would give 0.81 and
    // fail the tolerance.
    auto value = [&](int x, int y) { return QColor(icon.pixel(x, y)).valueF(); };
    for (QPoint corner : {QPoint(0, 0), QPoint(16, 0), QPoint(0, 13), QPoint(16, 13)})
        EXPECT_NEAR(value(corner.x(), corner.y()), 0.8, 0.005);
    for (QPoint edge : {QPoint(1, 0), QPoint(15, 13), QPoint(0, 1), QPoint(16, 12)})
        EXPECT_NEAR(value(edge.x(), edge.y()), 0.9, 0.005);
    EXPECT_NEAR(value(1, 1), 1.0, 0.005);
    EXPECT_NEAR(value(15, 12), 1.0, 0.005);
    EXPECT_EQ(QColor(icon.pixel(8, 7)).hue(), 0);

    // Darker than the shading: the border is black, not wrapped round.
    b.setIconColor(QColor(20, 20, 20));
    // The value of this grey is 20 / 255, about 0.08. Taking 0.2 off at the corner goes below zero
    // and has to stop at black.
    b.CreateColorIcon();
    EXPECT_EQ(b.Icon().pixel(0, 0), qRgb(0, 0, 0));
}

} // namespace
