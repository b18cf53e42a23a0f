// SPDX-License-Identifier: MIT
// The version tests and the start-up system check, driving the real notice
// window offscreen.
#include "console/systemcheck.h"
#include "console/wos.h"
#include "platform/folders.h"
#include "platform/terminate.h"
#include "tests/support/temp_env.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <optional>

using namespace console;

namespace {

// Covers the version tests over a table of version numbers, and the start-up check through the
// notice it may put up. Each start-up test sets env.system.version and hands runCheck a callback
// that plays the user. The callback can only run from events processed inside gAppSystemCheck, so
// a timer waits there for the notice and then acts on it. If the check ends the program, that
// arrives as a platform::Terminated exception, which runCheck turns into an exit code; an empty
// code means start-up went on.
struct VersionCase {
    std::optional<int> version;
    bool osx1039, tiger, leopard;
};

// Neighbouring rows sit on both sides of each threshold: 0x1038 and 0x1039, 0x103F and 0x1040,
// 0x104F and 0x1050, 0x105F and 0x1060. The first test has no upper limit, while the other two
// each hold for one range of sixteen values.
const VersionCase kVersions[] = {
    {std::nullopt, false, false, false}, // no answer fails every test
    {0, false, false, false},
    {-1, false, false, false},
    {0x1038, false, false, false},
    {0x1039, true, false, false},
    {0x103F, true, false, false},
    {0x1040, true, true, false},
    {0x1049, true, true, false},
    {0x104F, true, true, false},
    {0x1050, true, false, true},
    {0x105F, true, false, true},
    {0x1060, true, false, false},
    {0x7FFFFFFF, true, false, false},
};

class SystemCheckTest : public testsupport::TempEnvTest {};

TEST_F(SystemCheckTest, VersionTestsKeepTheirThresholds)
{
    for (const VersionCase &c : kVersions) {
        env.system.version = c.version;
        // Only labels a failure: a missing version prints as fffffc19, which is -999 in hex with a
        // 32-bit int.
        const int shown = c.version.value_or(-999);
        EXPECT_EQ(gAppIsOSX1039(), c.osx1039) << std::hex << shown;
        EXPECT_EQ(MacRunsTiger(), c.tiger) << std::hex << shown;
        EXPECT_EQ(MacRunsLeopard(), c.leopard) << std::hex << shown;
    }
}

// Runs the check while a timer does what the user would do to the notice as
// soon as it is up. Returns whether the notice was shown; *code gets the exit
// code when the program was ended.
bool runCheck(const std::function<void(wOS *)> &user, std::optional<int> *code)
{
    bool shown = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        wOS *notice = wOS::existing();
        if (!notice || !notice->isVisible())
            return;
        // Stopped before the action, so a callback that processes events itself is not entered a
        // second time.
        timer.stop();
        shown = true;
        user(notice);
    });
    timer.start();
    // Clears a value left by an earlier run; it stays empty when the check returns normally.
    code->reset();
    try {
        gAppSystemCheck();
    } catch (const platform::Terminated &t) {
        *code = t.exitCode;
    }
    return shown;
}

// What the window system sends when the user clicks the close box.
void closeBox(wOS *notice)
{
    QCloseEvent event;
    event.setAccepted(true);
    // Goes to the QWindow behind the widget, which exists once the notice is visible. sendEvent
    // delivers before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(notice->windowHandle(), &event);
}

void clickOk(wOS *notice)
{
    QTest::mouseClick(notice->findChild<QPushButton *>("pbOK"), Qt::LeftButton);
}

bool emptyFolder(const QString &path)
{
    // Hidden entries count as content. A folder that does not exist has no entries either and
    // passes as empty.
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

TEST_F(SystemCheckTest, NoticeShownExactlyWhenTheSystemIsTooOld)
{
    const struct {
        std::optional<int> version;
        bool shown;
    } cases[] = {
        {0x1038, true}, {std::nullopt, true}, {0, true}, {0x1039, false}, {0x1060, false},
    };
    for (const auto &c : cases) {
        env.system.version = c.version;
        std::optional<int> code;
        // For the versions that need no notice the callback is never called, and shown stays
        // false.
        const bool shown = runCheck(closeBox, &code);
        EXPECT_EQ(shown, c.shown) << std::hex << c.version.value_or(-999);
        EXPECT_FALSE(code.has_value());
        // The window ends with the check, whether or not it was shown.
        EXPECT_EQ(wOS::existing(), nullptr);
    }
}

TEST_F(SystemCheckTest, CloseBoxLetsStartUpGoOn)
{
    env.system.version = 0x1038;
    std::optional<int> code;
    // Without a notice the expectations below would hold trivially, so its appearance is asserted
    // first.
    ASSERT_TRUE(runCheck(closeBox, &code));
    EXPECT_FALSE(code.has_value());
    EXPECT_TRUE(env.presenter.shown.isEmpty());
}

TEST_F(SystemCheckTest, OkEndsTheProgramWithCodeZeroAndNothingWritten)
{
    env.system.version = 0x1038;
    std::optional<int> code;
    ASSERT_TRUE(runCheck(clickOk, &code));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(wOS::existing(), nullptr);
    EXPECT_TRUE(env.presenter.shown.isEmpty());
    EXPECT_TRUE(emptyFolder(env.path("appsupport")));
    EXPECT_TRUE(emptyFolder(env.path("prefs")));
    EXPECT_FALSE(QDir(env.path("Log")).exists());
}

TEST_F(SystemCheckTest, ReturnPressesOk)
{
    env.system.version = std::nullopt;
    std::optional<int> code;
    ASSERT_TRUE(runCheck([](wOS *notice) { QTest::keyClick(notice, Qt::Key_Return); }, &code));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

TEST_F(SystemCheckTest, EscapeDoesNotCloseTheNotice)
{
    env.system.version = 0x1038;
    bool stillOpen = false;
    std::optional<int> code;
    ASSERT_TRUE(runCheck(
        [&](wOS *notice) {
            QTest::keyClick(notice, Qt::Key_Escape);
            stillOpen = notice->isVisible();
            // The timer has already stopped, so nothing else would dismiss the notice and let the
            // check return.
            closeBox(notice);
        },
        &code));
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(code.has_value());
}

} // namespace
