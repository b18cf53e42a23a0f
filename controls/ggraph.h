// SPDX-License-Identifier: MIT
// Pictures from the bundle and the grey window backdrop.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

class QWidget;

namespace controls {

// What a bundle picture holds. Any other value gives an undrawn (fully
// transparent) picture of the file's size.
enum PictureMode : int {
    kPictureWithMask = 0, // the colour image with the file's transparency
    kPictureOnly = 1,     // the colour image, every pixel opaque
    kPictureMask = 2,     // the transparency itself, drawn as an opaque grey image
};

// Reads the PNG (or TIFF) file of that name from the Resources folder, or from
// the fallback folder Bundle/Resources beside the bundle when the file is not
// in Resources. The result is always a 32-bit ARGB image (Format_ARGB32); a
// file that is in neither folder or cannot be decoded gives a fully
// transparent 32 by 32 image. The file is read anew at every call.
QImage gGraphBundlePng2Picture(const QString &name, int mode);
QImage gGraphBundleTif2Picture(const QString &name, int mode);

// The picture of that name for a screen of the given pixel ratio. Above 1,
// and when the folder the picture is read from also holds "name@2x.png"
// of exactly twice its size, that file, marked with the ratio 2: it draws
// at the size of the 1x picture with every pixel of the screen. Otherwise
// the 1x picture of gGraphBundlePng2Picture. The mode as there.
QImage gGraphBundlePng2PictureFor(const QString &name, int mode, qreal devicePixelRatio);
// The file name of a picture's double-size copy: "green.png" gives
// "green@2x.png".
QString gGraphDoubleSizeName(const QString &name);
// An icon of the picture with its mask, holding the double-size copy too
// where the bundle has one.
QIcon gGraphBundleIcon(const QString &name);

// The backdrop surface: a grey top-to-bottom gradient of the given size with
// a white top line, with an optional 50-pixel blue-grey bar along the bottom,
// and the picture (when not null) drawn over it at (x, y) at its own size.
QImage gGraphGrayGradientSurface(int width, int height, bool bottomBar, const QImage &picture, int x, int y);

// Builds the surface for the window's current size and installs it as the
// window's backdrop, which Qt paints behind every child control. On a screen
// of a pixel ratio above 1 the surface has as many pixels as the screen
// (each row of the gradient repeated), so a picture of that ratio stays
// sharp. The surface is not rebuilt when the window is resized later. A null
// window does nothing.
void gGraphGrayGradientWindowSurface(QWidget *window, bool bottomBar, const QImage &picture = QImage(), int x = 0,
                                     int y = 0);

} // namespace controls
