// SPDX-License-Identifier: MIT
// Bundle pictures: the three modes, the fallback folder and the blank picture,
// on small files each test writes into its own Resources folders.
#include "controls/ggraph.h"
#include "platform/folders.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <functional>

using controls::gGraphBundlePng2Picture;
using controls::gGraphBundleTif2Picture;
using platform::Folder;

namespace {

// 20 by 10; columns 0-4 fully transparent, 5-9 half, 10-19 opaque; every
// pixel carries its own colour, transparent ones included.
QRgb fixturePixel(int x, int y)
{
    // The colours stay within a byte: red reaches 190, green 180, and blue falls from 200 to 105.
    const int alpha = x < 5 ? 0 : (x < 10 ? 128 : 255);
    return qRgba(10 * x, 20 * y, 200 - 5 * x, alpha);
}

QImage fixture()
{
    // This format stores colour apart from alpha. A premultiplied one would lose the colour of the
    // fully transparent columns, which modes 0 and 1 are tested on.
    QImage image(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, fixturePixel(x, y));
    return image;
}

QImage solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// An image without pixels passes any test, so a size check is needed beside it wherever an empty
// result must fail.
bool allPixels(const QImage &image, const std::function<bool(int, int, QRgb)> &test)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!test(x, y, image.pixel(x, y)))
                return false;
    return true;
}

bool isBlank(const QImage &image, int w, int h)
{
    // Depth and alpha channel are checked as well, because a picture without alpha reads as opaque
    // and could not be blank in this sense.
    return image.width() == w && image.height() == h && image.depth() == 32 && image.hasAlphaChannel() &&
           allPixels(image, [](int, int, QRgb p) { return qAlpha(p) == 0; });
}

class BundlePictureTest : public testsupport::TempEnvTest {
protected:
    void SetUp() override
    {
        // The two paths differ only in letter case, so the tests need a file system that keeps
        // them apart.
        resources = env.path("bundle/Resources");
        fallback = env.path("Bundle/Resources");
        QDir().mkpath(resources);
        QDir().mkpath(fallback);
        platform::setFolderOverride(Folder::Resources, resources);
        platform::setFolderOverride(Folder::FallbackResources, fallback);
    }

    static void write(const QString &folder, const QString &name, const QImage &image, const char *format)
    {
        // The format is given explicitly and does not follow from the file name, which lets a test
        // store TIFF data under a .png name.
        QImageWriter writer(folder + "/" + name, format);
        // A failed assertion here leaves this helper only; the calling test carries on and fails
        // at its own checks.
        ASSERT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    }

    QString resources;
    QString fallback;
};

TEST_F(BundlePictureTest, ModeZeroKeepsColourAndTransparency)
{
    write(resources, "fix.png", fixture(), "png");
    const QImage p = gGraphBundlePng2Picture("fix.png", 0);
    ASSERT_EQ(p.size(), QSize(20, 10));
    EXPECT_EQ(p.depth(), 32);
    // The comparison covers all four channels, so the colours hidden under alpha 0 must come
    // through the loader too.
    EXPECT_TRUE(allPixels(p, [](int x, int y, QRgb px) { return px == fixturePixel(x, y); }));
}

TEST_F(BundlePictureTest, ModeOneIsTheColourPictureFullyOpaque)
{
    write(resources, "fix.png", fixture(), "png");
    const QImage p = gGraphBundlePng2Picture("fix.png", 1);
    ASSERT_EQ(p.size(), QSize(20, 10));
    // Transparent pixels show their stored colour: (2, 3) is 20, 60, 190 with alpha 0 in the file
    // and must come out as the same colour with alpha 255.
    EXPECT_TRUE(allPixels(p, [](int x, int y, QRgb px) {
        const QRgb f = fixturePixel(x, y);
        return qAlpha(px) == 255 && qRed(px) == qRed(f) && qGreen(px) == qGreen(f) && qBlue(px) == qBlue(f);
    }));
}

TEST_F(BundlePictureTest, ModeTwoDrawsTheMaskBlackWhereOpaque)
{
    write(resources, "fix.png", fixture(), "png");
    const QImage p = gGraphBundlePng2Picture("fix.png", 2);
    ASSERT_EQ(p.size(), QSize(20, 10));
    EXPECT_TRUE(allPixels(p, [](int x, int y, QRgb px) {
        // The mask is the inverted alpha as an opaque grey: alpha 0 gives 255, 128 gives 127 and
        // 255 gives 0.
        const int grey = 255 - qAlpha(fixturePixel(x, y));
        return px == qRgba(grey, grey, grey, 255);
    }));
    EXPECT_EQ(p.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(p.pixel(7, 0), qRgb(127, 127, 127));
    EXPECT_EQ(p.pixel(19, 9), qRgb(0, 0, 0));
}

TEST_F(BundlePictureTest, OtherModesGiveAnUndrawnPictureOfTheFileSize)
{
    write(resources, "fix.png", fixture(), "png");
    // The size still comes from the file, 20 by 10, unlike the 32 by 32 picture for a file that
    // cannot be found.
    for (int mode : {3, -1, 100})
        EXPECT_TRUE(isBlank(gGraphBundlePng2Picture("fix.png", mode), 20, 10)) << "mode " << mode;
}

TEST_F(BundlePictureTest, MissingEverywhereGivesBlank32By32InEveryMode)
{
    for (int mode : {0, 1, 2, 3})
        EXPECT_TRUE(isBlank(gGraphBundlePng2Picture("nothere.png", mode), 32, 32)) << "mode " << mode;
    for (int mode : {0, 1, 2, 3})
        EXPECT_TRUE(isBlank(gGraphBundleTif2Picture("nothere.tif", mode), 32, 32)) << "mode " << mode;
}

TEST_F(BundlePictureTest, BundleCopyWinsOverTheFallback)
{
    // The copies differ in size and colour, so the result shows which folder was read.
    write(resources, "both.png", solid(4, 4, qRgb(255, 0, 0)), "png");
    write(fallback, "both.png", solid(6, 6, qRgb(0, 0, 255)), "png");
    const QImage p = gGraphBundlePng2Picture("both.png", 0);
    ASSERT_EQ(p.size(), QSize(4, 4));
    EXPECT_EQ(p.pixel(0, 0), qRgb(255, 0, 0));
}

TEST_F(BundlePictureTest, FileMissingFromTheBundleIsReadFromTheFallback)
{
    write(fallback, "only.png", solid(6, 3, qRgb(0, 0, 255)), "png");
    const QImage p = gGraphBundlePng2Picture("only.png", 0);
    ASSERT_EQ(p.size(), QSize(6, 3));
    EXPECT_EQ(p.pixel(5, 2), qRgb(0, 0, 255));
}

TEST_F(BundlePictureTest, MissingFallbackFolderGivesBlank)
{
    // The bundle folder exists but has no such file, so the search goes on to a folder that is not
    // there and must still end in the blank picture.
    platform::setFolderOverride(Folder::FallbackResources, env.path("no/such/folder"));
    EXPECT_TRUE(isBlank(gGraphBundlePng2Picture("only.png", 0), 32, 32));
}

TEST_F(BundlePictureTest, UndecodableBundleFileGivesBlankNotTheFallbackCopy)
{
    // A file that is in the bundle is the one read, even when it is damaged
    // or of the other format.
    QFile damaged(resources + "/bad.png");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The data starts with a genuine PNG signature, so a check of the first bytes alone would
    // accept it; it is the decoding that fails.
    damaged.write("\x89PNG\r\n\x1a\n not really a picture");
    // Closing flushes the bytes to disk before the loader opens the file.
    damaged.close();
    // A good copy waits in the fallback folder: if a failed decode led there, the result would be
    // a green 5 by 5 picture.
    write(fallback, "bad.png", solid(5, 5, qRgb(0, 255, 0)), "png");
    // Each loader accepts its own format only. One that detected the format from the contents
    // would decode these two files.
    write(resources, "tiff-inside.png", solid(5, 5, qRgb(0, 255, 0)), "tiff");
    write(resources, "png-inside.tif", solid(5, 5, qRgb(0, 255, 0)), "png");

    EXPECT_TRUE(isBlank(gGraphBundlePng2Picture("bad.png", 0), 32, 32));
    EXPECT_TRUE(isBlank(gGraphBundlePng2Picture("tiff-inside.png", 0), 32, 32));
    EXPECT_TRUE(isBlank(gGraphBundleTif2Picture("png-inside.tif", 0), 32, 32));
}

TEST_F(BundlePictureTest, FileIsReadAnewAtEveryCall)
{
    write(resources, "live.png", solid(3, 3, qRgb(255, 0, 0)), "png");
    const QImage first = gGraphBundlePng2Picture("live.png", 0);
    // The same name now holds other pixels. A cache kept by name would return red again, and the
    // first picture must stay red after the file has changed.
    write(resources, "live.png", solid(3, 3, qRgb(0, 0, 255)), "png");
    const QImage second = gGraphBundlePng2Picture("live.png", 0);
    EXPECT_EQ(first.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(second.pixel(1, 1), qRgb(0, 0, 255));
}

TEST_F(BundlePictureTest, TiffLoaderGivesTheSameThreeModes)
{
    // Fully opaque and fully transparent pixels survive any TIFF alpha
    // convention exactly; the half-transparent columns are left out.
    QImage image = fixture();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 5; x < 10; ++x)
            image.setPixel(x, y, qRgba(10 * x, 20 * y, 0, 255));
    write(resources, "fix.tif", image, "tiff");
    write(fallback, "fall.tiff", solid(7, 2, qRgb(9, 8, 7)), "tiff");

    const QImage withMask = gGraphBundleTif2Picture("fix.tif", 0);
    ASSERT_EQ(withMask.size(), QSize(20, 10));
    // Only alpha is compared here, because a TIFF with premultiplied alpha cannot keep the colour
    // of a fully transparent pixel.
    EXPECT_EQ(qAlpha(withMask.pixel(0, 0)), 0);
    EXPECT_EQ(withMask.pixel(12, 3), image.pixel(12, 3));

    const QImage colourOnly = gGraphBundleTif2Picture("fix.tif", 1);
    // Columns 0 to 4, transparent in the file, must become opaque as well.
    EXPECT_TRUE(allPixels(colourOnly, [](int, int, QRgb px) { return qAlpha(px) == 255; }));
    EXPECT_EQ(colourOnly.pixel(12, 3), image.pixel(12, 3));

    const QImage mask = gGraphBundleTif2Picture("fix.tif", 2);
    EXPECT_EQ(mask.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(mask.pixel(12, 3), qRgb(0, 0, 0));

    // The TIFF loader searches the fallback folder too. The pixel is the last one of the 7 by 2
    // picture; a blank result would have alpha 0 there.
    EXPECT_EQ(gGraphBundleTif2Picture("fall.tiff", 0).pixel(6, 1), qRgb(9, 8, 7));
}

} // namespace
