// SPDX-License-Identifier: MIT
#include "controls/cbundleresourcecanvas.h"

#include "controls/ggraph.h"
#include "controls/input_sink.h"

#include <QPainter>

namespace controls {

// The extension is compared with its case, so "PNG" gives a null image until Event_Open has
// lowered it.
QImage bundleCanvasPicture(const QString &filename, const QString &extension, qreal devicePixelRatio)
{
    const QString name = filename + QLatin1Char('.') + extension;
    if (extension == QLatin1String("png"))
        return gGraphBundlePng2PictureFor(name, kPictureWithMask, devicePixelRatio);
    // This loader takes no pixel ratio, so a TIFF is the same picture on every screen.
    if (extension == QLatin1String("tif") || extension == QLatin1String("tiff"))
        return gGraphBundleTif2Picture(name, kPictureWithMask);
    return QImage();
}

cBundleResourceCanvas::cBundleResourceCanvas(QWidget *parent) : QWidget(parent) {}

void cBundleResourceCanvas::Event_Open()
{
    if (m_opened)
        return;
    m_opened = true;
    Extension = Extension.toLower();
}

void cBundleResourceCanvas::paintEvent(QPaintEvent *)
{
    const QImage picture = bundleCanvasPicture(Filename, Extension, devicePixelRatioF());
    if (picture.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, picture);
}

void cBundleResourceCanvas::showEvent(QShowEvent *event)
{
    // Runs before the base handler so that Extension is in lower case by the first paint.
    Event_Open();
    QWidget::showEvent(event);
}

bool cBundleResourceCanvas::event(QEvent *event)
{
    // Asked first: an event it takes never reaches QWidget::event, nor the handlers that are
    // called from there.
    if (swallowInput(event))
        return true;
    return QWidget::event(event);
}

} // namespace controls
