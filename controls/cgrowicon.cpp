// SPDX-License-Identifier: MIT
#include "controls/cgrowicon.h"

#include "controls/ggraph.h"
#include "platform/sysinfo.h"

#include <QEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QWidget>

namespace controls {

// Replaces the look of a window's resize grips with a picture that depends on the system version.
// Given a target, the object filters the window's events, and through watchGrips those of its
// QSizeGrip children. When a grip is about to paint, eventFilter builds Icon if it is still empty,
// draws it and stops the event.
QString growIconFile(std::optional<int> systemVersion)
{
    if (!systemVersion)
        return QString();
    // The last hex digit is free within each range: 0x104B still counts as 10.4 and 0x1058 as
    // 10.5, while 0x1060 matches neither.
    if (*systemVersion >= 0x1040 && *systemVersion <= 0x104F)
        return QStringLiteral("growicontiger.png");
    if (*systemVersion >= 0x1050 && *systemVersion <= 0x105F)
        return QStringLiteral("growiconleopard.png");
    return QString();
}

cGrowIcon::cGrowIcon() = default;

cGrowIcon::cGrowIcon(QWidget *target) : m_target(target)
{
    if (!target)
        return;
    target->installEventFilter(this);
    watchGrips();
}

void cGrowIcon::Create()
{
    const QString file = growIconFile(platform::systemInfo().systemVersion());
    if (file.isEmpty())
        return;
    // The colour picture and its mask are read apart and joined again: the
    // mask is black where the picture shows.
    QImage colour = gGraphBundlePng2Picture(file, kPictureOnly);
    const QImage mask = gGraphBundlePng2Picture(file, kPictureMask);
    // The loop walks both images by the colour picture's size, so a smaller mask would be read
    // past its end.
    if (mask.size() != colour.size())
        return;
    for (int y = 0; y < colour.height(); ++y) {
        // Both casts rely on 32-bit pixels in the two images.
        auto *c = reinterpret_cast<QRgb *>(colour.scanLine(y));
        const auto *m = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        // A mask value of 0 gives alpha 255, 255 gives 0, and 64 gives 191.
        for (int x = 0; x < colour.width(); ++x)
            c[x] = qRgba(qRed(c[x]), qGreen(c[x]), qBlue(c[x]), 255 - qRed(m[x]));
    }
    Icon = colour;
}

void cGrowIcon::Draw(QPainter &context, double x, double y, double width, double height)
{
    if (Icon.isNull())
        Create();
    if (Icon.isNull())
        return;
    context.drawImage(QRectF(float(x), float(y), float(width), float(height)), Icon);
}

void cGrowIcon::watchGrips()
{
    if (!m_target)
        return;
    for (QSizeGrip *grip : m_target->findChildren<QSizeGrip *>()) {
        // Runs again on later shows, yet each grip ends up with a single registration.
        grip->removeEventFilter(this);
        grip->installEventFilter(this);
    }
}

bool cGrowIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        // Grips made after this object (a status bar's, for one) are found
        // when the window shows.
        if (event->type() == QEvent::Show || event->type() == QEvent::ChildPolished)
            watchGrips();
        return false;
    }
    if (event->type() != QEvent::Paint)
        return false;
    auto *grip = qobject_cast<QSizeGrip *>(watched);
    if (!grip)
        return false;
    if (Icon.isNull())
        Create();
    if (Icon.isNull())
        return false; // no picture for this system: the grip draws itself
    QPainter p(grip);
    Draw(p, 0, 0, grip->width(), grip->height());
    // Returning true keeps the grip's own painting from running.
    return true;
}

} // namespace controls
