// SPDX-License-Identifier: MIT
// The slide switch: connecting, dragging, the snap at release, the track's
// halves and the overlay that lets presses through, driven through the
// window the way a pointer would and checked on the grabbed window.
#include "controls/cslideswitch.h"
#include "tests/controls/flat_pictures.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

using controls::cSliderOverlay;
using controls::cSlideSwitch;
using controls::cSlideWell;
namespace slide = controls::slide;

namespace {

const QRgb kWell = qRgb(200, 0, 0);
const QRgb kHandle = qRgb(0, 180, 0);
const QRgb kOverlay = qRgb(0, 0, 220);
const QRgb kWindow = qRgb(255, 255, 255);

// A window laid out as the server window lays out its switch: track at 101,
// 191; handle and overlay at their design places until Connect moves them.
class SlideSwitchTest : public testsupport::FlatPictureTest {
protected:
    void SetUp() override
    {
        FlatPictureTest::SetUp();
        put("sliderwell.png", 93, 27, kWell);
        put("sliderhandle.png", 44, 27, kHandle);
        // The overlay shows only its top row, so the controls under it stay visible.
        QImage overlay(93, 27, QImage::Format_ARGB32);
        overlay.fill(Qt::transparent);
        for (int x = 0; x < 93; ++x)
            overlay.setPixel(x, 0, kOverlay);
        put("slideroverlay.png", overlay);
        build();
    }

    void build()
    {
        window = std::make_unique<QWidget>();
        window->resize(300, 300);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(kWindow));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        well = new cSlideWell(window.get());
        well->setGeometry(101, 191, 93, 27);
        handle = new cSlideSwitch(window.get());
        handle->setGeometry(107, 202, 22, 22);
        overlay = new cSliderOverlay(window.get());
        overlay->setGeometry(131, 202, 22, 22);
        QObject::connect(well, &cSlideWell::Open, well, [this] { well->Connect(handle, this->overlay); });
    }

    void openAndShow()
    {
        well->Event_Open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Pointer actions in window coordinates, delivered to whichever control
    // lies under the pointer.
    QWindow *w() { return window->windowHandle(); }
    void press(int x, int y = 204, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(w(), b, {}, QPoint(x, y)); }
    void moveTo(int x, int y = 204) { QTest::mouseMove(w(), QPoint(x, y)); }
    void release(int x, int y = 204, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(w(), b, {}, QPoint(x, y));
    }
    void click(int x, int y = 204)
    {
        press(x, y);
        release(x, y);
    }

    QImage grab() { return window->grab().toImage(); }

    std::unique_ptr<QWidget> window;
    cSlideWell *well = nullptr;
    cSlideSwitch *handle = nullptr;
    cSliderOverlay *overlay = nullptr;
};

TEST_F(SlideSwitchTest, ConnectPlacesTheHandleAtTheOffEndAndTheOverlayOnTheTrack)
{
    QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
    openAndShow();
    EXPECT_EQ(well->geometry(), QRect(101, 191, 93, 27));
    EXPECT_EQ(handle->geometry(), QRect(99, 191, 44, 27));
    EXPECT_EQ(overlay->geometry(), QRect(101, 191, 93, 27));
    EXPECT_FALSE(handle->Status());
    EXPECT_EQ(switched.count(), 0);
    EXPECT_EQ(handle->SlideWell(), well);
    EXPECT_EQ(overlay->SlideWell(), well);

    // Drawing order: track, handle over it, overlay over both.
    const QImage image = grab();
    EXPECT_TRUE(testsupport::sameColour(image.pixel(120, 205), kHandle));
    EXPECT_TRUE(testsupport::sameColour(image.pixel(170, 205), kWell));
    EXPECT_TRUE(testsupport::sameColour(image.pixel(120, 191), kOverlay));
    EXPECT_TRUE(testsupport::sameColour(image.pixel(99, 205), kHandle)); // the 2-pixel overhang
}

struct DragCase {
    const char *name;
    bool startOn;
    int pressAt;                // window x of the press, on the handle
    std::vector<int> moves;     // window x of each drag step
    std::vector<int> leftAfter; // the handle's Left after each step
    int leftAfterRelease;
    bool on;
};

const DragCase kDragCases[] = {
    {"release at 125 snaps off", false, 109, {135}, {125}, 99, false},
    {"release at 126 snaps on", false, 109, {136}, {126}, 152, true},
    {"step past the on end is dropped whole", false, 109, {170}, {99}, 99, false},
    {"step past the end keeps the last place short of it", false, 109, {150, 175}, {140, 140}, 152, true},
    {"exactly to the on end", false, 109, {162}, {152}, 152, true},
    {"step past the off end of a switch that is on", true, 162, {100}, {152}, 152, true},
    {"back from on to off", true, 162, {130, 110}, {120, 100}, 99, false},
    {"exactly to the off end", true, 162, {109}, {99}, 99, false},
    {"press and release without a drag reports off again", false, 120, {}, {}, 99, false},
    {"press and release without a drag reports on again", true, 170, {}, {}, 152, true},
};

TEST_F(SlideSwitchTest, DragRulesAndSnapAtRelease)
{
    for (const DragCase &c : kDragCases) {
        SCOPED_TRACE(c.name);
        build();
        openAndShow();
        if (c.startOn)
            handle->Switch(true);
        QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
        press(c.pressAt);
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            moveTo(c.moves[i]);
            EXPECT_EQ(handle->x(), c.leftAfter[i]) << "after step " << i;
            EXPECT_EQ(handle->y(), 191);
        }
        EXPECT_EQ(switched.count(), 0);
        release(c.moves.empty() ? c.pressAt : c.moves.back());
        EXPECT_EQ(handle->x(), c.leftAfterRelease);
        EXPECT_EQ(handle->Status(), c.on);
        ASSERT_EQ(switched.count(), 1);
        EXPECT_EQ(switched.at(0).at(0).toBool(), c.on);
    }
}

TEST_F(SlideSwitchTest, HandleAtTheOnEndShowsOnTheGrabbedWindow)
{
    openAndShow();
    press(109);
    moveTo(175); // dropped: past the end
    moveTo(160);
    release(160);
    const QImage image = grab();
    EXPECT_TRUE(testsupport::sameColour(image.pixel(194, 205), kHandle)); // right overhang
    EXPECT_TRUE(testsupport::sameColour(image.pixel(140, 205), kWell));
    EXPECT_TRUE(testsupport::sameColour(image.pixel(180, 191), kOverlay));
}

TEST_F(SlideSwitchTest, TheSnapRuleOnItsOwn)
{
    // A tie goes to the on end.
    EXPECT_TRUE(slide::snapsOn(126, 44, 101, 94)); // L 25, R 25
    EXPECT_FALSE(slide::snapsOn(125, 44, 101, 93));
    EXPECT_TRUE(slide::snapsOn(126, 44, 101, 93));
    // Positions far off never wrap around.
    EXPECT_FALSE(slide::dragTo(INT_MAX - 5, 100, 0, 44, 101, 93).has_value());
    EXPECT_FALSE(slide::dragTo(INT_MIN + 5, -100, 0, 44, 101, 93).has_value());
    EXPECT_FALSE(slide::snapsOn(INT_MIN, 44, INT_MAX, 93));
}

TEST_F(SlideSwitchTest, ContextualClickRecordsNothingAndRaisesNothing)
{
    openAndShow();
    press(105);
    release(105);
    ASSERT_EQ(handle->DeltaX(), 6);
    QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
    press(130, 210, Qt::RightButton);
    moveTo(160, 210);
    release(160, 210, Qt::RightButton);
    EXPECT_EQ(handle->DeltaX(), 6);
    EXPECT_EQ(handle->DeltaY(), 13);
    EXPECT_EQ(handle->x(), 99);
    EXPECT_EQ(switched.count(), 0);
}

// A second button pressed and released during a drag changes nothing: the
// release of the drag's own button still snaps the handle and reports.
TEST_F(SlideSwitchTest, ASecondButtonDuringADragKeepsTheDrag)
{
    openAndShow();
    QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
    press(110);
    moveTo(140);
    press(140, 204, Qt::RightButton);
    release(140, 204, Qt::RightButton);
    EXPECT_EQ(switched.count(), 0);
    moveTo(150);
    release(150);
    EXPECT_EQ(handle->x(), 152);
    ASSERT_EQ(switched.count(), 1);
    EXPECT_TRUE(switched.at(0).at(0).toBool());
}

// From the keyboard: Space turns it over, Right and Left take it to an end;
// only a change reports.
TEST_F(SlideSwitchTest, SpaceLeftAndRightSwitchIt)
{
    openAndShow();
    QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
    EXPECT_EQ(handle->focusPolicy(), Qt::StrongFocus);
    struct Key {
        Qt::Key key;
        bool on;
        int events;
    } keys[] = {{Qt::Key_Space, true, 1},
                {Qt::Key_Right, true, 1},
                {Qt::Key_Left, false, 2},
                {Qt::Key_Left, false, 2},
                {Qt::Key_Space, true, 3}};
    for (const Key &k : keys) {
        QTest::keyClick(handle, k.key);
        EXPECT_EQ(handle->Status(), k.on) << k.key;
        EXPECT_EQ(handle->x(), k.on ? 152 : 99) << k.key;
        EXPECT_EQ(switched.count(), k.events) << k.key;
    }
}

struct TrackClick {
    bool startOn;
    int x; // inside the track
    bool onAfter;
    int events;
};

TEST_F(SlideSwitchTest, ClickOnTheTrackHalves)
{
    const TrackClick cases[] = {
        {true, 46, false, 1},  // left half of a switch that is on
        {false, 47, true, 1},  // right half of a switch that is off
        {false, 46, false, 0}, // the half of the current state
        {true, 48, true, 0},
    };
    for (const TrackClick &c : cases) {
        SCOPED_TRACE(c.x);
        build();
        openAndShow();
        if (c.startOn)
            handle->Switch(true);
        QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
        // Through the overlay, on a part of the track the handle leaves free.
        click(101 + c.x);
        EXPECT_EQ(handle->Status(), c.onAfter);
        EXPECT_EQ(handle->x(), c.onAfter ? 152 : 99);
        EXPECT_EQ(switched.count(), c.events);
    }
}

TEST_F(SlideSwitchTest, SwitchRaisesOnlyOnAChange)
{
    openAndShow();
    QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
    handle->Switch(true);
    EXPECT_EQ(handle->geometry(), QRect(152, 191, 44, 27));
    EXPECT_TRUE(handle->Status());
    handle->Switch(true);
    ASSERT_EQ(switched.count(), 1);
    EXPECT_TRUE(switched.at(0).at(0).toBool());
    handle->Switch(false);
    EXPECT_EQ(handle->x(), 99);
    EXPECT_EQ(switched.count(), 2);
}

TEST_F(SlideSwitchTest, HandleAndOverlayWithoutTrackOrPictureAreSafe)
{
    // Nothing connected: the handle ignores Switch and the pointer, draws nothing.
    QObject::disconnect(well, &cSlideWell::Open, nullptr, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
    const QRect design = handle->geometry();
    handle->Switch(true);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(handle, QPoint(15, 5));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(15, 5));
    EXPECT_EQ(switched.count(), 0);
    EXPECT_FALSE(handle->Status());
    EXPECT_EQ(handle->geometry(), design);
    EXPECT_TRUE(handle->picswitch().isNull());

    // A track connected without handle or overlay ignores clicks.
    well->Connect(nullptr, nullptr);
    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(80, 10));
    EXPECT_EQ(switched.count(), 0);

    // Init without a track closes the control.
    handle->Init(nullptr);
    overlay->Init(nullptr);
    EXPECT_TRUE(handle->isHidden());
    EXPECT_TRUE(overlay->isHidden());
}

TEST_F(SlideSwitchTest, HandleWithoutOverlayOrWithAGoneTrack)
{
    well->Event_Open();
    well->Connect(handle, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    press(109);
    moveTo(140);
    EXPECT_EQ(handle->x(), 130);
    release(140);
    EXPECT_TRUE(handle->Status());

    QSignalSpy switched(handle, &cSlideSwitch::HasSwitched);
    delete well;
    well = nullptr;
    handle->Switch(false);
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(switched.count(), 0);
    EXPECT_TRUE(handle->Status());
}

TEST_F(SlideSwitchTest, MissingPicturesKeepTheGeometry)
{
    QFile::remove(resources + "/sliderhandle.png");
    openAndShow();
    EXPECT_EQ(handle->geometry(), QRect(99, 191, 44, 27));
    EXPECT_EQ(handle->picswitch().size(), QSize(32, 32));
    handle->Switch(true);
    EXPECT_EQ(handle->x(), 152);
}

TEST_F(SlideSwitchTest, PicturesAreLoadedOnce)
{
    openAndShow();
    put("sliderwell.png", 93, 27, qRgb(1, 2, 3));
    well->update();
    handle->Switch(true);
    QTest::qWait(20);
    EXPECT_TRUE(testsupport::sameColour(grab().pixel(120, 205), kWell));
}

} // namespace
