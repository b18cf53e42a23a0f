// SPDX-License-Identifier: MIT
#include "controls/ggraph.h"

#include "platform/folders.h"

#include <QFileInfo>
#include <QImageReader>

namespace controls {

namespace {

using platform::Folder;

QImage blankPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    return picture;
}

// Decodes the file with the named decoder only, so a PNG loader never takes a
// TIFF file that happens to carry a .png name, and the other way round.
QImage decode(const QString &path, const char *format)
{
    if (!QFileInfo(path).isFile())
        return QImage();
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage loadBundlePicture(const QString &name, int mode, const char *format)
{
    // The bundle's own copy wins; only a file missing there is looked for in
    // the fallback folder. A file that is there but does not decode gives the
    // blank picture, not the fallback's copy.
    const QString primary = platform::folder(Folder::Resources) + QLatin1Char('/') + name;
    const QImage file = QFileInfo(primary).isFile()
                            ? decode(primary, format)
                            : decode(platform::folder(Folder::FallbackResources) + QLatin1Char('/') + name, format);

    if (file.isNull())
        return blankPicture(32, 32);

    switch (mode) {
    case kPictureWithMask:
        return file;
    case kPictureOnly: {
        // The colour image alone: the file's transparency is dropped, so
        // every pixel shows the colour the file stores for it.
        QImage colour = file;
        for (int y = 0; y < colour.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(colour.scanLine(y));
            for (int x = 0; x < colour.width(); ++x)
                row[x] |= 0xFF000000u;
        }
        return colour;
    }
    case kPictureMask: {
        // The mask drawn as a picture, in the classic mask polarity: black
        // where the file is opaque, white where it is fully transparent, and
        // the grey 255 - alpha in between. The picture itself is opaque.
        QImage mask(file.size(), QImage::Format_ARGB32);
        for (int y = 0; y < file.height(); ++y) {
            const auto *src = reinterpret_cast<const QRgb *>(file.constScanLine(y));
            auto *dst = reinterpret_cast<QRgb *>(mask.scanLine(y));
            for (int x = 0; x < file.width(); ++x) {
                const int grey = 255 - qAlpha(src[x]);
                dst[x] = qRgb(grey, grey, grey);
            }
        }
        return mask;
    }
    default:
        return blankPicture(file.width(), file.height());
    }
}

} // namespace

QImage gGraphBundlePng2Picture(const QString &name, int mode)
{
    return loadBundlePicture(name, mode, "png");
}

QImage gGraphBundleTif2Picture(const QString &name, int mode)
{
    return loadBundlePicture(name, mode, "tiff");
}

} // namespace controls
