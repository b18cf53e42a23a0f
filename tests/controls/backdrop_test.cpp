// SPDX-License-Identifier: MIT
// The grey backdrop: rows sampled against the gradient formula, on the
// surface itself and on a real window grabbed offscreen.
#include "controls/ggraph.h"

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

using controls::gGraphGrayGradientSurface;
using controls::gGraphGrayGradientWindowSurface;

namespace {

// Step i of n from start to end, computed as the backdrop's own definition
// says: both weights and products in doubles, the fraction dropped.
QRgb reference(QRgb start, QRgb end, int i, int n)
{
    auto c = [&](int s, int e) { return int(e * (double(i) / n) + s * (double(n - i) / n)); };
    return qRgb(c(qRed(start), qRed(end)), c(qGreen(start), qGreen(end)), c(qBlue(start), qBlue(end)));
}

const QRgb kGreyStart = qRgb(250, 250, 250);
const QRgb kGreyEnd = qRgb(217, 217, 217);
const QRgb kBarStart = qRgb(203, 209, 220);
const QRgb kBarEnd = qRgb(183, 192, 207);

// The colour every row of a window of that height should have.
QRgb expectedRow(int height, bool bar, int y)
{
    if (y == 0)
        return bar && height == 50 ? qRgb(0x8B, 0x8B, 0x8B) : qRgb(255, 255, 255);
    const int t = bar ? height - 50 : height;
    if (y < t)
        return reference(kGreyStart, kGreyEnd, y, t);
    if (bar && y == t)
        return qRgb(0x8B, 0x8B, 0x8B);
    if (bar)
        return reference(kBarStart, kBarEnd, y - t, 50);
    return reference(kGreyStart, kGreyEnd, y, t);
}

// Every pixel of a row has the row's colour.
::testing::AssertionResult rowsMatch(const QImage &image, bool bar)
{
    for (int y = 0; y < image.height(); ++y) {
        const QRgb want = expectedRow(image.height(), bar, y);
        for (int x : {0, image.width() / 2, image.width() - 1}) {
            const QRgb got = image.pixel(x, y) | 0xFF000000u;
            if (got != want)
                return ::testing::AssertionFailure()
                       << "row " << y << " x " << x << ": got " << std::hex << got << " want " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

struct Sample {
    int width, height;
    bool bar;
    int row;
    QRgb colour;
};

// Spot values worked out by hand from the formula.
const Sample kSamples[] = {
    {260, 420, true, 0, qRgb(0xFF, 0xFF, 0xFF)},   // the white top line
    {260, 420, true, 1, qRgb(0xF9, 0xF9, 0xF9)},   // nearly #FAFAFA
    {260, 420, true, 185, qRgb(0xE9, 0xE9, 0xE9)}, // half way
    {260, 420, true, 369, qRgb(0xD9, 0xD9, 0xD9)},
    {260, 420, true, 370, qRgb(0x8B, 0x8B, 0x8B)}, // the line over the last gradient row
    {260, 420, true, 371, qRgb(0xCA, 0xD0, 0xDB)}, // nearly #CBD1DC
    {260, 420, true, 419, qRgb(0xB7, 0xC0, 0xCF)},
    {260, 420, false, 1, qRgb(0xF9, 0xF9, 0xF9)},
    {260, 420, false, 370, qRgb(0xDC, 0xDC, 0xDC)},
    {260, 420, false, 419, qRgb(0xD9, 0xD9, 0xD9)},
    {400, 150, true, 99, qRgb(0xD9, 0xD9, 0xD9)},
    {400, 150, true, 100, qRgb(0x8B, 0x8B, 0x8B)},
    {400, 150, true, 101, qRgb(0xCA, 0xD0, 0xDB)},
    // Truncation of the double sums: exact arithmetic would give 247, 235 and 220.
    {30, 11, false, 1, qRgb(0xF6, 0xF6, 0xF6)},
    {30, 11, false, 5, qRgb(0xEA, 0xEA, 0xEA)},
    {30, 11, false, 10, qRgb(0xDB, 0xDB, 0xDB)},
    // Only the bar: no gradient rows, the grey line over the white one.
    {30, 50, true, 0, qRgb(0x8B, 0x8B, 0x8B)},
    {30, 50, true, 1, qRgb(0xCA, 0xD0, 0xDB)},
    {30, 50, true, 49, qRgb(0xB7, 0xC0, 0xCF)},
};

TEST(Backdrop, SpotRowsHaveTheirWorkedOutColours)
{
    for (const Sample &s : kSamples) {
        const QImage surface = gGraphGrayGradientSurface(s.width, s.height, s.bar, QImage(), 0, 0);
        ASSERT_EQ(surface.size(), QSize(s.width, s.height));
        EXPECT_EQ(surface.pixel(s.width / 3, s.row) | 0xFF000000u, s.colour)
            << s.width << "x" << s.height << " bar " << s.bar << " row " << s.row;
    }
}

TEST(Backdrop, EveryRowFollowsTheFormulaAcrossTheWholeWidth)
{
    for (const QSize size : {QSize(260, 420), QSize(400, 150), QSize(7, 51), QSize(30, 11)})
        for (bool bar : {true, false}) {
            if (bar && size.height() < 50)
                continue;
            EXPECT_TRUE(rowsMatch(gGraphGrayGradientSurface(size.width(), size.height(), bar, QImage(), 0, 0), bar))
                << size.width() << "x" << size.height() << " bar " << bar;
        }
}

TEST(Backdrop, PictureIsDrawnAtItsPlaceAndCutAtTheEdges)
{
    // Column c of the picture carries red c; its left 60 columns fall outside.
    QImage picture(100, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            picture.setPixel(x, y, qRgb(x, 7, 9));
    const QImage surface = gGraphGrayGradientSurface(260, 420, true, picture, -60, 10);
    EXPECT_EQ(surface.pixel(0, 10), qRgb(60, 7, 9));
    EXPECT_EQ(surface.pixel(39, 29), qRgb(99, 7, 9));
    EXPECT_EQ(surface.pixel(40, 10) | 0xFF000000u, expectedRow(420, true, 10));
    EXPECT_EQ(surface.pixel(0, 30) | 0xFF000000u, expectedRow(420, true, 30));
    EXPECT_EQ(surface.pixel(0, 9) | 0xFF000000u, expectedRow(420, true, 9));
}

TEST(Backdrop, TransparentPartsOfThePictureShowTheGradient)
{
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y)
        picture.setPixel(9, y, qRgb(255, 0, 0));
    const QImage surface = gGraphGrayGradientSurface(40, 100, true, picture, 5, 5);
    EXPECT_EQ(surface.pixel(5, 7) | 0xFF000000u, expectedRow(100, true, 7));
    EXPECT_EQ(surface.pixel(14, 7), qRgb(255, 0, 0));
}

TEST(Backdrop, InstalledOnARealWindowBehindItsControls)
{
    QWidget window;
    window.resize(260, 420);
    auto *label = new QLabel(QStringLiteral("x"), &window);
    label->setGeometry(10, 10, 40, 20);
    window.show();
    gGraphGrayGradientWindowSurface(&window, true, QImage(), 0, 0);

    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(260, 420));
    for (int y = 0; y < 420; ++y)
        for (int x : {0, 130, 259})
            ASSERT_EQ(shot.pixel(x, y), expectedRow(420, true, y)) << "row " << y << " x " << x;
    // A label paints no background of its own: the backdrop shows around its text.
    EXPECT_EQ(shot.pixel(48, 12), expectedRow(420, true, 12));

    // The surface keeps the size it was made for.
    window.resize(260, 500);
    const QImage grown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(grown.pixel(130, 370), qRgb(0x8B, 0x8B, 0x8B));
}

TEST(Backdrop, NoWindowOrNoSizeDoesNothing)
{
    // A null window: the call returns and the program goes on.
    EXPECT_EXIT(
        {
            gGraphGrayGradientWindowSurface(nullptr, true, QImage(), 0, 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    for (const QSize size : {QSize(0, 0), QSize(0, 10), QSize(10, 0)}) {
        EXPECT_TRUE(gGraphGrayGradientSurface(size.width(), size.height(), true, QImage(), 0, 0).isNull());
        // A window without area keeps its own background.
        QWidget window;
        window.setFixedSize(size);
        const QBrush before = window.palette().brush(QPalette::Window);
        gGraphGrayGradientWindowSurface(&window, true, QImage(), 0, 0);
        EXPECT_EQ(window.palette().brush(QPalette::Window), before) << size.width() << "x" << size.height();
        EXPECT_FALSE(window.autoFillBackground()) << size.width() << "x" << size.height();
    }
}

} // namespace
