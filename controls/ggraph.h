// SPDX-License-Identifier: MIT
// Pictures from the bundle and the grey window backdrop.
#pragma once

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

// The backdrop surface: a grey top-to-bottom gradient of the given size with
// a white top line, with an optional 50-pixel blue-grey bar along the bottom,
// and the picture (when not null) drawn over it at (x, y) at its own size.
QImage gGraphGrayGradientSurface(int width, int height, bool bottomBar, const QImage &picture, int x, int y);

// Builds the surface for the window's current size and installs it as the
// window's backdrop, which Qt paints behind every child control. The surface
// is not rebuilt when the window is resized later. A null window does nothing.
void gGraphGrayGradientWindowSurface(QWidget *window, bool bottomBar, const QImage &picture = QImage(), int x = 0,
                                     int y = 0);

} // namespace controls
