// SPDX-License-Identifier: MIT
#include "controls/ggraph.h"

#include <QBrush>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

namespace controls {

namespace {

constexpr int kBarHeight = 50;

struct Rgb {
    int r, g, b;
};

// One channel of step i of n between start and end: the two weights and both
// products in double precision, the sum truncated toward zero. Step n is the
// end colour exactly.
int channel(int start, int end, int i, int n)
{
    const double value = double(end) * (double(i) / double(n)) + double(start) * (double(n - i) / double(n));
    return static_cast<int>(value);
}

QRgb step(Rgb start, Rgb end, int i, int n)
{
    return qRgb(channel(start.r, end.r, i, n), channel(start.g, end.g, i, n), channel(start.b, end.b, i, n));
}

void fillRow(QImage &image, int y, QRgb colour)
{
    if (y < 0 || y >= image.height())
        return;
    auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
    std::fill(row, row + image.width(), colour);
}

} // namespace

QImage gGraphGrayGradientSurface(int width, int height, bool bottomBar, const QImage &picture, int x, int y)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage surface(width, height, QImage::Format_ARGB32_Premultiplied);
    surface.fill(QColor(0xD9, 0xD9, 0xD9));
    // The light top edge: the whole first row.
    fillRow(surface, 0, qRgb(0xFF, 0xFF, 0xFF));

    const Rgb gradientStart{250, 250, 250};
    const Rgb gradientEnd{217, 217, 217};
    const int gradientRows = bottomBar ? height - kBarHeight : height;
    for (int i = 1; i <= gradientRows; ++i)
        fillRow(surface, i, step(gradientStart, gradientEnd, i, gradientRows));

    if (bottomBar) {
        const int barTop = height - kBarHeight;
        fillRow(surface, barTop, qRgb(0x8B, 0x8B, 0x8B));
        const Rgb barStart{203, 209, 220};
        const Rgb barEnd{183, 192, 207};
        for (int i = 1; i <= kBarHeight; ++i)
            fillRow(surface, barTop + i, step(barStart, barEnd, i, kBarHeight));
    }

    if (!picture.isNull()) {
        QPainter painter(&surface);
        painter.drawImage(QPoint(x, y), picture);
    }
    return surface;
}

void gGraphGrayGradientWindowSurface(QWidget *window, bool bottomBar, const QImage &picture, int x, int y)
{
    if (!window)
        return;
    const qreal ratio = window->devicePixelRatioF();
    QImage surface =
        gGraphGrayGradientSurface(window->width(), window->height(), bottomBar, ratio > 1.0 ? QImage() : picture, x, y);
    if (surface.isNull())
        return;
    if (ratio > 1.0) {
        // As many pixels as the screen has: each row of the gradient
        // repeated, and the picture laid on at that density.
        surface = surface.scaled(qRound(surface.width() * ratio), qRound(surface.height() * ratio),
                                 Qt::IgnoreAspectRatio, Qt::FastTransformation);
        surface.setDevicePixelRatio(ratio);
        if (!picture.isNull()) {
            QPainter painter(&surface);
            painter.drawImage(QPoint(x, y), picture);
        }
    }
    // The surface becomes the window's background brush: Qt paints it behind
    // every child that does not fill its own background. It is laid from the
    // window's origin and repeats only if the window grows later.
    QPalette palette = window->palette();
    palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(surface)));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

} // namespace controls
