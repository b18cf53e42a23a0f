// SPDX-License-Identifier: MIT
#include "controls/ggraph.h"

#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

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

// Where the file of that name is read from: the bundle's own copy wins;
// only a file missing there is looked for in the fallback folder.
QString bundlePath(const QString &name)
{
    const QString primary = platform::folder(Folder::Resources) + QLatin1Char('/') + name;
    return QFileInfo(primary).isFile() ? primary
                                       : platform::folder(Folder::FallbackResources) + QLatin1Char('/') + name;
}

// The picture of the file at path, in the mode.
QImage pictureFromFile(const QString &path, int mode, const char *format)
{
    const QImage file = decode(path, format);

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

QImage loadBundlePicture(const QString &name, int mode, const char *format)
{
    // A file that is there but does not decode gives the blank picture, not
    // the fallback's copy.
    return pictureFromFile(bundlePath(name), mode, format);
}

} // namespace

QImage gGraphBundlePng2Picture(const QString &name, int mode)
{
    return loadBundlePicture(name, mode, "png");
}

QString gGraphDoubleSizeName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name + QStringLiteral("@2x") : name.left(dot) + QStringLiteral("@2x") + name.mid(dot);
}

QImage gGraphBundlePng2PictureFor(const QString &name, int mode, qreal devicePixelRatio)
{
    if (devicePixelRatio > 1.0) {
        // The copy beside the file that would be read, of twice its size, or
        // nothing: one of another size would not fit where the 1x one does.
        const QString single = bundlePath(name);
        const QFileInfo info(single);
        const QString twice = info.dir().filePath(gGraphDoubleSizeName(info.fileName()));
        if (QFileInfo(twice).isFile()) {
            QImageReader singleReader(single, "png");
            QImageReader twiceReader(twice, "png");
            const QSize size = singleReader.size();
            if (size.isValid() && twiceReader.size() == size * 2) {
                const QImage picture = pictureFromFile(twice, mode, "png");
                if (picture.size() == size * 2) {
                    QImage marked = picture;
                    marked.setDevicePixelRatio(2.0);
                    return marked;
                }
            }
        }
    }
    return gGraphBundlePng2Picture(name, mode);
}

QIcon gGraphBundleIcon(const QString &name)
{
    QIcon icon(QPixmap::fromImage(gGraphBundlePng2Picture(name, kPictureWithMask)));
    const QImage twice = gGraphBundlePng2PictureFor(name, kPictureWithMask, 2.0);
    if (twice.devicePixelRatio() > 1.0)
        icon.addPixmap(QPixmap::fromImage(twice));
    return icon;
}

QImage gGraphBundleTif2Picture(const QString &name, int mode)
{
    return loadBundlePicture(name, mode, "tiff");
}

} // namespace controls
