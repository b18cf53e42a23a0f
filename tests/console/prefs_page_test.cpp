// SPDX-License-Identifier: MIT
// The Preferences page: the four preferences into the controls and back,
// the port label, and nothing written while the window opens.
#include "tests/console/window_fixture.h"

#include "console/port_text.h"
#include "shell/gprefs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTest>
#include <limits>

using namespace consoletest;

namespace {

TEST(PortText, NumberStoredPortAndLabel)
{
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    constexpr qint32 kMin = std::numeric_limits<qint32>::min();
    // The label shows the user list's port: the one after the port used,
    // and below 1024 that is 12330.
    struct Case {
        const char *text;
        qint32 port;
        const char *label;
    } cases[] = {
        {"2000", 2000, "- 2001"},
        {"1024", 1024, "- 1025"},
        {"1023", 1023, "- 12331"},
        {"80", 80, "- 12331"},
        {"12330.9", 12330, "- 12331"},
        {"", 0, "- 12331"},
        {"abc", 0, "- 12331"},
        {"  80x", 80, "- 12331"},
        {"-7.9", -7, "- 12331"},
        {"0x20", 0, "- 12331"},
        {"inf", 0, "- 12331"},
        {"65535", 65535, "- 65536"},
        {"99999999999", kMax, "- 2147483648"},
        {"-99999999999", kMin, "- 12331"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(console::portFromText(c.text), c.port) << c.text;
        EXPECT_EQ(console::nextPortLabel(c.text), c.label) << c.text;
    }
}

// What the port field lets through: whole numbers that can be ports.
TEST(PortText, TheFieldTakesWholeNumbersUpTo65535)
{
    console::cPortValidator validator;
    struct Case {
        const char *text;
        QValidator::State state;
    } cases[] = {
        {"", QValidator::Intermediate},    {"0", QValidator::Acceptable},    {"12330", QValidator::Acceptable},
        {"65535", QValidator::Acceptable}, {"65536", QValidator::Invalid},   {"123456", QValidator::Invalid},
        {"abc", QValidator::Invalid},      {"12a", QValidator::Invalid},     {"-1", QValidator::Invalid},
        {" 80", QValidator::Invalid},      {"12330.9", QValidator::Invalid}, {"\u0661\u0662", QValidator::Invalid},
    };
    for (const Case &c : cases) {
        QString text = QString::fromUtf8(c.text);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text;
    }
}

class PrefsPageTest : public WindowTest {
protected:
    // Leaving for Run first makes the page be shown anew, which refills its controls from the
    // preferences.
    void showPrefs()
    {
        window->DoToolbarButton("Run");
        window->DoToolbarButton("Preferences");
    }
    // Sends real key events, so the page reacts to each intermediate text: empty, "2", "20",
    // "200", "2000". With an empty text the field simply stays cleared.
    void type(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The raw stored text, which can differ from what the page shows for it.
    QString stored(const char *key) const { return shell::gPref().Parse(key); }
};

TEST_F(PrefsPageTest, OpeningFillsTheControlsAndWritesNothing)
{
    preferences("<BonjourName></BonjourName><BonjourPort>0</BonjourPort><DebugLog>Y</DebugLog>");
    // Taken after the preferences are set and before the window exists, so any write during
    // opening would show as a difference.
    const QByteArray before = shell::gPref().serialized();
    openWindow();
    EXPECT_EQ(shell::gPref().serialized(), before);
    // The stored port 0 and the empty name are replaced only on display: the page shows 12330 and
    // a name that is not empty.
    EXPECT_EQ(window->efBonjourPort->text(), "12330");
    EXPECT_EQ(window->stNextBonjourPort->text(), "- 12331");
    EXPECT_EQ(window->efBonjourName->text(), shell::gPref().BonjourName());
    EXPECT_FALSE(window->efBonjourName->text().isEmpty());
    EXPECT_TRUE(window->cbDebugLog->isChecked());
    // Outside the window's content: never seen.
    EXPECT_FALSE(window->centralWidget()->rect().intersects(window->cbDebugLog->geometry()));

    // Leaving for the Users page stores what the page shows.
    window->DoToolbarButton("Users");
    EXPECT_EQ(stored("BonjourPort"), "12330");
    EXPECT_EQ(stored("BonjourName"), window->efBonjourName->text());
    EXPECT_TRUE(shell::gPref().DebugLog());
    // The box cannot be seen, yet it is still wired: a change reaches the preference at once,
    // without leaving the page.
    window->cbDebugLog->setChecked(false);
    EXPECT_FALSE(shell::gPref().DebugLog());
}

TEST_F(PrefsPageTest, TypedPortsAndNames)
{
    openWindow();
    showPrefs();
    type(window->efBonjourPort, "2000");
    EXPECT_EQ(window->stNextBonjourPort->text(), "- 2001");
    EXPECT_EQ(shell::gPref().BonjourPort(), 2000);
    EXPECT_FALSE(window->stPortNote->isVisibleTo(window));

    // Below 1024: stored as typed, read as 12330, and the page says so.
    type(window->efBonjourPort, "80");
    EXPECT_EQ(window->stNextBonjourPort->text(), "- 12331");
    EXPECT_TRUE(window->stPortNote->isVisibleTo(window));
    EXPECT_TRUE(window->stPortNote->text().contains("12330"));
    EXPECT_EQ(stored("BonjourPort"), "80");
    showPrefs();
    EXPECT_EQ(window->efBonjourPort->text(), "12330");
    EXPECT_EQ(window->stNextBonjourPort->text(), "- 12331");
    EXPECT_FALSE(window->stPortNote->isVisibleTo(window));

    // What cannot be a port does not get in: letters, fractions, too large.
    struct Typed {
        const char *keys;
        const char *shown;
    } typed[] = {{"abc", ""}, {"12330.9", "12330"}, {"70000", "7000"}, {"-5", "5"}};
    for (const Typed &t : typed) {
        type(window->efBonjourPort, t.keys);
        EXPECT_EQ(window->efBonjourPort->text(), t.shown) << t.keys;
    }
    type(window->efBonjourPort, "12400");
    EXPECT_EQ(stored("BonjourPort"), "12400");

    type(window->efBonjourName, "");
    EXPECT_EQ(stored("BonjourName"), "");
    showPrefs();
    EXPECT_EQ(window->efBonjourName->text(), shell::gPref().BonjourName());
    EXPECT_FALSE(window->efBonjourName->text().isEmpty());

    QTest::mouseClick(window->cbRunAtStart, Qt::LeftButton, {}, QPoint(5, window->cbRunAtStart->height() / 2));
    EXPECT_TRUE(window->cbRunAtStart->isChecked());
    EXPECT_TRUE(shell::gPref().RunAtStart());
}

// Leaving the Preferences page for the Run page writes what the page shows
// back into the preferences, also a value set without a change event.
TEST_F(PrefsPageTest, LeavingForTheRunPageWritesThePageBack)
{
    openWindow();
    showPrefs();
    const QSignalBlocker quiet(window->efBonjourName);
    window->efBonjourName->setText("Back office");
    window->efBonjourPort->blockSignals(true);
    window->efBonjourPort->setText("12500");
    window->efBonjourPort->blockSignals(false);
    EXPECT_EQ(stored("BonjourName"), "Office");
    window->DoToolbarButton("Run");
    EXPECT_EQ(stored("BonjourName"), "Back office");
    EXPECT_EQ(stored("BonjourPort"), "12500");
}

// The explanation says what holds here: the name at the next registration
// or start, the port at the next switch-on.
TEST_F(PrefsPageTest, TheExplanationSaysWhenChangesTakeEffect)
{
    openWindow();
    const QString text = qobject_cast<QLabel *>(window->control("st", 9))->text();
    EXPECT_FALSE(text.contains("relaunch")) << qPrintable(text);
    EXPECT_TRUE(text.contains("switch-on")) << qPrintable(text);
}

} // namespace
