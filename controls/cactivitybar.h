// SPDX-License-Identifier: MIT
// A bar that keeps six running counters and draws one of them, Yellow, as a
// filled strip over a track, both cut from rows of "activitybar.png".
#pragma once

#include <QWidget>
#include <cstdint>

namespace controls {

// Pixels of the filled strip for a bar `width` wide: 1 % of the width per
// unit of yellow, the fraction dropped; 0 for yellow below 1, never more
// than the width.
int activityFillWidth(int width, std::int32_t yellow);

// Counter plus step, held at the ends of the 32-bit range instead of wrapping.
std::int32_t activityAdd(std::int32_t counter, std::int32_t step);

class cActivityBar : public QWidget {
    Q_OBJECT
public:
    explicit cActivityBar(QWidget *parent = nullptr);

    // Adds the arguments to Blue, DarkBlue, Purple, Yellow, Orange and Gray,
    // in that order (not the order of the counters), then repaints at once.
    void ReDraw(std::int32_t blue, std::int32_t darkBlue, std::int32_t purple, std::int32_t yellow, std::int32_t orange,
                std::int32_t gray);

    // The counters; setting one directly does not repaint.
    std::int32_t Blue = 0;
    std::int32_t Yellow = 0;
    std::int32_t Orange = 0;
    std::int32_t Purple = 0;
    std::int32_t DarkBlue = 0;
    std::int32_t Gray = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace controls
