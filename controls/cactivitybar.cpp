// SPDX-License-Identifier: MIT
#include "controls/cactivitybar.h"

#include "controls/ggraph.h"

#include <QPainter>
#include <algorithm>
#include <limits>

namespace controls {

namespace {

// Rows of the strip picture, each 36 high, read from x = 0.
constexpr int kTrackRow = 180;
constexpr int kYellowRow = 108;
constexpr int kStripHeight = 36;

} // namespace

int activityFillWidth(int width, std::int32_t yellow)
{
    if (yellow < 1 || width < 1)
        return 0;
    // The fraction is dropped; a counter past 100 would ask for more than the
    // bar, so the strip stops at the bar's right edge.
    const double w = width / 100.0 * yellow;
    return w >= width ? width : int(w);
}

std::int32_t activityAdd(std::int32_t counter, std::int32_t step)
{
    const std::int64_t sum = std::int64_t(counter) + step;
    return std::int32_t(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

cActivityBar::cActivityBar(QWidget *parent) : QWidget(parent) {}

void cActivityBar::ReDraw(std::int32_t blue, std::int32_t darkBlue, std::int32_t purple, std::int32_t yellow,
                          std::int32_t orange, std::int32_t gray)
{
    Blue = activityAdd(Blue, blue);
    DarkBlue = activityAdd(DarkBlue, darkBlue);
    Purple = activityAdd(Purple, purple);
    Yellow = activityAdd(Yellow, yellow);
    Orange = activityAdd(Orange, orange);
    Gray = activityAdd(Gray, gray);
    repaint();
}

void cActivityBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width();
    p.drawImage(QRect(0, 0, w, kStripHeight),
                gGraphBundlePng2Picture(QStringLiteral("activitybar.png"), kPictureWithMask),
                QRect(0, kTrackRow, w, kStripHeight));
    const int fill = activityFillWidth(w, Yellow);
    if (fill > 0)
        p.drawImage(QRect(0, 0, fill, kStripHeight),
                    gGraphBundlePng2Picture(QStringLiteral("activitybar.png"), kPictureWithMask),
                    QRect(0, kYellowRow, fill, kStripHeight));
}

} // namespace controls
