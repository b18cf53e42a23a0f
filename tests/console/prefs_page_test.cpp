// SPDX-License-Identifier: MIT
// The Preferences page: the four preferences into the controls and back,
// the port label, and nothing written while the window opens.
#include "tests/console/window_fixture.h"

#include "console/port_text.h"
#include "shell/gprefs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <limits>

using namespace consoletest;

namespace {

// The port and the label come from the same leading number but treat it differently. The port
// drops the fraction and is held within 32 bits; the label adds 1 to the full value. So "12330.9"
// gives port 12330 and label 12331.9, and "-7.9" gives -7, cut towards zero, and -6.9. Text
// without a leading decimal number counts as 0, hence the label "- 1".
TEST(PortText, NumberStoredPortAndLabel)
{
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    constexpr qint32 kMin = std::numeric_limits<qint32>::min();
    struct Case {
        const char *text;
        qint32 port;
        const char *label;
    } cases[] = {
        {"2000", 2000, "- 2001"},
        {"12330.9", 12330, "- 12331.9"},
        {"", 0, "- 1"},
        {"abc", 0, "- 1"},
        {"  80x", 80, "- 81"},
        {"-7.9", -7, "- -6.9"},
        {".5", 0, "- 1.5"},
        {"0x20", 0, "- 1"},
        {"inf", 0, "- 1"},
        {"99999999999", kMax, "- 100000000000"},
        {"-99999999999", kMin, "- -99999999998"},
        {"1e400", kMax, "- INF"},
    };
    // "1e400" is too large for a double and becomes infinite, so the port stops at the maximum and
    // the label reads INF. The word "inf" is not taken as a number and gives 0.
    for (const Case &c : cases) {
        EXPECT_EQ(console::portFromText(c.text), c.port) << c.text;
        EXPECT_EQ(console::nextPortLabel(c.text), c.label) << c.text;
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

    type(window->efBonjourPort, "80");
    EXPECT_EQ(window->stNextBonjourPort->text(), "- 81");
    // 80 is stored just as typed, and the label follows it. Only when the page is filled again
    // does 12330 take its place.
    EXPECT_EQ(stored("BonjourPort"), "80");
    showPrefs();
    EXPECT_EQ(window->efBonjourPort->text(), "12330");
    EXPECT_EQ(window->stNextBonjourPort->text(), "- 12331");

    type(window->efBonjourPort, "12330.9");
    EXPECT_EQ(window->stNextBonjourPort->text(), "- 12331.9");
    // The label keeps the fraction, while the preference gets the whole port.
    EXPECT_EQ(stored("BonjourPort"), "12330");

    type(window->efBonjourName, "");
    EXPECT_EQ(stored("BonjourName"), "");
    showPrefs();
    EXPECT_EQ(window->efBonjourName->text(), shell::gPref().BonjourName());
    EXPECT_FALSE(window->efBonjourName->text().isEmpty());

    // Clicked near the left edge, on the indicator, because a check box ignores clicks in the
    // empty space beside its label.
    QTest::mouseClick(window->cbRunAtStart, Qt::LeftButton, {}, QPoint(5, window->cbRunAtStart->height() / 2));
    EXPECT_TRUE(window->cbRunAtStart->isChecked());
    EXPECT_TRUE(shell::gPref().RunAtStart());
}

} // namespace
