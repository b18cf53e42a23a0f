// SPDX-License-Identifier: MIT
#include "console/clamp.h"

#include "controls/ggraph.h"
#include "platform/folders.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>

namespace console {

namespace {

// One cache entry: the picture and the facts about its file as they stood at the read. An absent
// file is recorded as an empty path, size -1 and a null time.
struct CachedPicture {
    QString path;
    qint64 size = -1;
    QDateTime modified;
    QImage image;
};

// Where the loader would read the file from: Resources, else the fallback.
QFileInfo pictureFile(const QString &name)
{
    QFileInfo info(QDir(platform::folder(platform::Folder::Resources)).filePath(name));
    // Only absence from Resources leads to the fallback. The result may not exist either, so the
    // caller tests exists() before using it.
    if (!info.exists())
        info = QFileInfo(QDir(platform::folder(platform::Folder::FallbackResources)).filePath(name));
    return info;
}

} // namespace

QImage gLampPicture(const QString &name, qreal devicePixelRatio)
{
    static QHash<QString, CachedPicture> cache;
    const QFileInfo file = pictureFile(name);
    // The key carries the scale, so both copies of a picture can be cached together: "green.png"
    // at ratio 1.25 or 2.0 is kept under "green.png@2", at 1.0 under "green.png@1".
    CachedPicture &c = cache[name + QLatin1Char('@') + QString::number(devicePixelRatio > 1.0 ? 2 : 1)];
    const QString path = file.exists() ? file.absoluteFilePath() : QString();
    const qint64 size = file.exists() ? file.size() : -1;
    const QDateTime modified = file.exists() ? file.lastModified() : QDateTime();
    // A new entry has a null image and so is always read. A read that gave a null image is tried
    // again at the next call.
    if (c.image.isNull() || c.path != path || c.size != size || c.modified != modified) {
        c.image = controls::gGraphBundlePng2PictureFor(name, controls::kPictureWithMask, devicePixelRatio);
        c.path = path;
        c.size = size;
        c.modified = modified;
    }
    return c.image;
}

cLamp::cLamp(QWidget *parent) : QWidget(parent) {}

void cLamp::paintEvent(QPaintEvent *)
{
    if (!Picture)
        return;
    // Asked once per paint, so the comparison and the drawing use the same name. m_last is empty
    // until the first paint, which therefore announces no change.
    const QString picture = Picture();
    // The name follows the picture: a screen reader hears the change.
    if (picture != m_last && !m_last.isEmpty()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    m_last = picture;
    ++m_paints;
    QPainter g(this);
    g.drawImage(0, 0, gLampPicture(m_last, devicePixelRatioF()));
}

} // namespace console
