// SPDX-License-Identifier: MIT
#include "tests/controls/flat_pictures.h"

#include "platform/folders.h"

#include <QDir>
#include <QImageWriter>
#include <QWidget>

namespace testsupport {

// Points the control code at a temporary Resources folder, writes pictures there and paints
// widgets for comparison. SetUp must run before put, which writes below the path stored in
// resources. The fallback folder is redirected too, so that a missing picture is not found
// elsewhere.
void FlatPictureTest::SetUp()
{
    resources = env.path("bundle/Resources");
    QDir().mkpath(resources);
    platform::setFolderOverride(platform::Folder::Resources, resources);
    platform::setFolderOverride(platform::Folder::FallbackResources, env.path("no-fallback"));
}

void FlatPictureTest::put(const QString &name, int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(colour);
    put(name, picture);
}

void FlatPictureTest::put(const QString &name, const QImage &picture)
{
    const bool tiff = name.endsWith(".tif", Qt::CaseInsensitive) || name.endsWith(".tiff", Qt::CaseInsensitive);
    QImageWriter writer(resources + "/" + name, tiff ? "tiff" : "png");
    ASSERT_TRUE(writer.write(picture)) << qPrintable(writer.errorString());
}

QImage renderOver(QWidget &widget, QRgb behind)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(behind);
    // Without the window background flag, pixels the widget leaves unpainted keep the colour
    // behind.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool sameColour(QRgb a, QRgb b)
{
    // Alpha is left out of the comparison.
    return qRed(a) == qRed(b) && qGreen(a) == qGreen(b) && qBlue(a) == qBlue(b);
}

} // namespace testsupport
