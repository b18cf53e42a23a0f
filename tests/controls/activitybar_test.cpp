// SPDX-License-Identifier: MIT
// The activity bar: the argument order of ReDraw, the repaint it makes, and
// the filled strip's width sampled on the grabbed bar.
#include "controls/cactivitybar.h"
#include "tests/controls/flat_pictures.h"

#include <QPainter>
#include <QTest>
#include <climits>
#include <memory>

using controls::cActivityBar;

namespace {

// Checks how the activity bar turns its counters into pixels. A synthetic strip picture gives the
// track, the yellow fill and the unused rows a colour each, and the bar is rendered over a fourth
// colour, so a sampled pixel tells which part was drawn there, or that nothing was. Tests change
// counters through ReDraw, which adds and repaints, or by setting a field, which does not repaint,
// and then grab the bar.
const QRgb kTrack = qRgb(90, 90, 90);
const QRgb kYellow = qRgb(250, 210, 0);
const QRgb kOther = qRgb(255, 0, 255);
const QRgb kBehind = qRgb(255, 255, 255);

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the bar still paints while it is being counted.
        return false;
    }
};

class ActivityBarTest : public testsupport::FlatPictureTest {
protected:
    void SetUp() override
    {
        FlatPictureTest::SetUp();
        // The strip: the track in rows 180 to 215, the yellow strip in rows
        // 108 to 143, another colour everywhere else.
        QImage strip(297, 216, QImage::Format_ARGB32);
        // The filler colour goes in first and the two bands over it, so reading from a wrong row
        // shows up as magenta.
        strip.fill(kOther);
        for (int y = 108; y <= 143; ++y)
            for (int x = 0; x < 297; ++x)
                strip.setPixel(x, y, kYellow);
        for (int y = 180; y <= 215; ++y)
            for (int x = 0; x < 297; ++x)
                strip.setPixel(x, y, kTrack);
        put("activitybar.png", strip);

        bar = std::make_unique<cActivityBar>();
        bar->resize(297, 36);
    }

    QImage grab() { return testsupport::renderOver(*bar, kBehind); }

    std::unique_ptr<cActivityBar> bar;
};

// Six different values make any two swapped arguments visible.
TEST_F(ActivityBarTest, ReDrawAddsInItsOwnArgumentOrder)
{
    bar->ReDraw(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(bar->Blue, 1);
    EXPECT_EQ(bar->DarkBlue, 2);
    EXPECT_EQ(bar->Purple, 3);
    EXPECT_EQ(bar->Yellow, 4);
    EXPECT_EQ(bar->Orange, 5);
    EXPECT_EQ(bar->Gray, 6);
}

TEST_F(ActivityBarTest, ConnectionsUpAndDown)
{
    bar->show();
    // A widget that is not visible gets no paint events from a repaint, so the bar has to be on
    // screen before paints are counted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    PaintCounter counter;
    bar->installEventFilter(&counter);
    bar->ReDraw(0, 0, 0, 1, 0, 0);
    bar->ReDraw(0, 0, 0, 1, 0, 0);
    bar->ReDraw(0, 0, 0, -1, 0, 0);
    EXPECT_EQ(bar->Yellow, 1);
    EXPECT_EQ(bar->Blue + bar->DarkBlue + bar->Purple + bar->Orange + bar->Gray, 0);
    // Each call repaints at once, also one that changes an undrawn counter.
    EXPECT_EQ(counter.paints, 3);
    const QImage before = grab();
    // Read after the grab, because rendering the bar sends it a paint event that the filter counts
    // too.
    const int paints = counter.paints;
    bar->ReDraw(7, 0, 0, 0, 0, 0);
    EXPECT_EQ(counter.paints, paints + 1);
    EXPECT_EQ(grab(), before);
    // Setting a counter directly does not repaint.
    const int later = counter.paints;
    bar->Yellow = 50;
    // Would deliver a pending paint if setting the field had requested one.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, later);
}

struct FillCase {
    std::int32_t yellow;
    int filled; // pixels of yellow from the left
};

TEST_F(ActivityBarTest, FilledStripIsOnePercentPerUnit)
{
    // The width is 297 * yellow / 100, rounded down: 34 gives 100.98 and so 100, and 50 gives
    // 148.5 and so 148. Negative values fill nothing and values above 100 fill the whole width.
    // INT_MAX also shows that the product does not overflow 32 bits.
    const FillCase cases[] = {{0, 0}, {-5, 0}, {1, 2}, {34, 100}, {50, 148}, {100, 297}, {101, 297}, {INT_MAX, 297}};
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.yellow);
        EXPECT_EQ(controls::activityFillWidth(297, c.yellow), c.filled);
        bar->Yellow = c.yellow;
        const QImage image = grab();
        // The last filled pixel is at filled - 1 and the first track pixel at filled; at either
        // extreme one of them does not exist and is skipped.
        if (c.filled > 0) {
            EXPECT_TRUE(testsupport::sameColour(image.pixel(c.filled - 1, 18), kYellow));
        }
        if (c.filled < 297) {
            EXPECT_TRUE(testsupport::sameColour(image.pixel(c.filled, 18), kTrack));
        }
        EXPECT_TRUE(testsupport::sameColour(image.pixel(0, 35), c.filled > 0 ? kYellow : kTrack));
    }
}

TEST_F(ActivityBarTest, OnlyThirtySixRowsAreDrawn)
{
    bar->resize(297, 50);
    // Ten units fill 29 pixels, so x = 5 lies in the fill and x = 200 over the track.
    bar->Yellow = 10;
    const QImage image = grab();
    EXPECT_TRUE(testsupport::sameColour(image.pixel(5, 35), kYellow));
    EXPECT_TRUE(testsupport::sameColour(image.pixel(5, 36), kBehind));
    EXPECT_TRUE(testsupport::sameColour(image.pixel(200, 36), kBehind));
}

TEST_F(ActivityBarTest, CountersStopAtTheEndsOfTheirRange)
{
    bar->Yellow = INT_MAX - 1;
    bar->Gray = INT_MIN + 1;
    // Adding 5 to INT_MAX - 1 and -5 to INT_MIN + 1 would overflow; the sums stop at the limits
    // instead.
    bar->ReDraw(0, 0, 0, 5, 0, -5);
    EXPECT_EQ(bar->Yellow, INT_MAX);
    EXPECT_EQ(bar->Gray, INT_MIN);
    EXPECT_TRUE(testsupport::sameColour(grab().pixel(296, 10), kYellow));
}

TEST_F(ActivityBarTest, MissingStripDrawsTheBlankPicture)
{
    QFile::remove(resources + "/activitybar.png");
    // With the strip present, 60 would fill 178 pixels, covering both sampled points.
    bar->Yellow = 60;
    const QImage image = grab();
    EXPECT_TRUE(testsupport::sameColour(image.pixel(10, 10), kBehind));
    EXPECT_TRUE(testsupport::sameColour(image.pixel(150, 10), kBehind));
}

} // namespace
