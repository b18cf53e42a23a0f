// SPDX-License-Identifier: MIT
// Draws the bundle's pictures. Run by the build with the Resources folder as
// its one argument; it writes every file anew, the same bytes every time.
//
// One style for all of them: a yellow sticky note with a folded corner and a
// soft shadow, and a blue round badge with broadcast arcs for the server.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kNoteTop(0xFF, 0xEB, 0x7A);
const QColor kNoteBottom(0xFF, 0xD1, 0x3A);
const QColor kNoteEdge(0xC9, 0x9A, 0x06);
const QColor kFoldLight(0xFF, 0xF4, 0xB8);
const QColor kFoldDark(0xE8, 0xB9, 0x1C);
const QColor kInk(0x9C, 0x7A, 0x12);
const QColor kBadgeTop(0x4A, 0xAE, 0xFA);
const QColor kBadgeBottom(0x0B, 0x66, 0xD0);

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A soft shadow: the shape drawn several times, each a little larger and
// fainter, below and right of where the shape will lie.
void shadow(QPainter &p, const QRectF &rect, qreal radius, qreal strength)
{
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) {
        const qreal grow = i * 1.2;
        p.setBrush(QColor(0, 0, 0, int(strength * (7 - i) / 6.0 * 28)));
        p.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow).translated(1.5, 3.0), radius + grow, radius + grow);
    }
    p.restore();
}

// The note: a square with rounded corners whose lower right corner is folded
// up; fold is the length of the fold's sides.
void note(QPainter &p, const QRectF &r, qreal fold, qreal radius, int alpha, int lines)
{
    auto withAlpha = [alpha](QColor c) {
        c.setAlpha(c.alpha() * alpha / 255);
        return c;
    };

    QPainterPath body;
    body.moveTo(r.left() + radius, r.top());
    body.lineTo(r.right() - radius, r.top());
    body.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
    body.lineTo(r.right(), r.bottom() - fold);
    body.lineTo(r.right() - fold, r.bottom());
    body.lineTo(r.left() + radius, r.bottom());
    body.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - radius);
    body.lineTo(r.left(), r.top() + radius);
    body.quadTo(r.left(), r.top(), r.left() + radius, r.top());
    body.closeSubpath();

    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, withAlpha(kNoteTop));
    fill.setColorAt(1, withAlpha(kNoteBottom));
    p.setBrush(fill);
    p.setPen(QPen(withAlpha(kNoteEdge), 1.0));
    p.drawPath(body);

    // A glossy band along the top edge.
    QLinearGradient gloss(r.topLeft(), QPointF(r.left(), r.top() + r.height() * 0.18));
    gloss.setColorAt(0, withAlpha(QColor(255, 255, 255, 150)));
    gloss.setColorAt(1, withAlpha(QColor(255, 255, 255, 0)));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, r.height() * 0.18), radius, radius);

    // Written lines.
    p.setPen(QPen(withAlpha(QColor(kInk.red(), kInk.green(), kInk.blue(), 130)), r.height() / 36.0, Qt::SolidLine,
                  Qt::RoundCap));
    const qreal left = r.left() + r.width() * 0.15;
    const qreal right = r.right() - r.width() * 0.15;
    for (int i = 0; i < lines; ++i) {
        const qreal y = r.top() + r.height() * (0.27 + 0.14 * i);
        const qreal end = (i == lines - 1) ? left + (right - left) * 0.55 : right;
        p.drawLine(QPointF(left, y), QPointF(end, y));
    }

    // The fold: a triangle lit from the top left, with a small shadow on the note.
    QPainterPath flap;
    flap.moveTo(r.right(), r.bottom() - fold);
    flap.lineTo(r.right() - fold, r.bottom() - fold);
    flap.lineTo(r.right() - fold, r.bottom());
    flap.closeSubpath();
    QLinearGradient flapFill(QPointF(r.right() - fold, r.bottom() - fold), QPointF(r.right() - fold * 0.5, r.bottom() - fold * 0.5));
    flapFill.setColorAt(0, withAlpha(kFoldLight));
    flapFill.setColorAt(1, withAlpha(kFoldDark));
    p.setBrush(flapFill);
    p.setPen(QPen(withAlpha(kNoteEdge), 1.0));
    p.drawPath(flap);
}

// The server badge: a blue disc with a white rim, a dot and two arcs.
void badge(QPainter &p, QPointF centre, qreal radius)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(centre + QPointF(0.8, 1.8), radius + 1.5, radius + 1.5);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius, radius);
    QLinearGradient disc(centre - QPointF(0, radius), centre + QPointF(0, radius));
    disc.setColorAt(0, kBadgeTop);
    disc.setColorAt(1, kBadgeBottom);
    p.setBrush(disc);
    const qreal inner = radius * 0.86;
    p.drawEllipse(centre, inner, inner);

    // Broadcast: a dot low in the disc and two arcs above it.
    const QPointF source = centre + QPointF(0, radius * 0.30);
    p.setBrush(Qt::white);
    p.drawEllipse(source, radius * 0.13, radius * 0.13);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, radius * 0.12, Qt::SolidLine, Qt::RoundCap));
    for (qreal arc : {0.36, 0.62}) {
        const qreal a = radius * arc;
        p.drawArc(QRectF(source.x() - a, source.y() - a, 2 * a, 2 * a), 45 * 16, 90 * 16);
    }
    // A highlight over the top half of the disc.
    QLinearGradient shine(centre - QPointF(0, inner), centre);
    shine.setColorAt(0, QColor(255, 255, 255, 110));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QRectF(centre.x() - inner * 0.8, centre.y() - inner * 0.95, inner * 1.6, inner * 1.0));
    p.restore();
}

// The application icon, 128 by 128.
QImage appIcon()
{
    QImage image = canvas(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(14, 10, 96, 96);
    shadow(p, r, 6, 1.0);
    note(p, r, 24, 6, 255, 4);
    badge(p, QPointF(90, 92), 22);
    return image;
}

// The About box's backdrop picture, 256 by 256: a faint stack of notes that
// the texts are laid over, so it stays light.
QImage aboutBackdrop()
{
    // Drawn at full strength first, then laid down faintly as one layer, so
    // the back note does not show through the front one.
    QImage layer = canvas(256, 256);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.save();
        p.translate(150, 120);
        p.rotate(-9);
        note(p, QRectF(-80, -80, 160, 160), 34, 9, 255, 4);
        p.restore();
        p.save();
        p.translate(128, 134);
        p.rotate(5);
        const QRectF r(-84, -84, 168, 168);
        shadow(p, r, 9, 0.7);
        note(p, r, 38, 9, 255, 5);
        p.restore();
        badge(p, QPointF(188, 196), 40);
    }
    QImage image = canvas(256, 256);
    QPainter p(&image);
    p.setOpacity(0.38);
    p.drawImage(0, 0, layer);
    return image;
}

// The maker's logo, 40 by 40: a white "U" on a rounded blue-green tile,
// drawn as strokes so it needs no font.
QImage makerLogo()
{
    QImage image = canvas(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(2, 2, 36, 36);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(0x2F, 0xA8, 0x9C));
    fill.setColorAt(1, QColor(0x12, 0x6E, 0x78));
    p.setPen(QPen(QColor(0x0C, 0x52, 0x5A), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 8, 8);
    QPainterPath letter;
    letter.moveTo(12, 10);
    letter.lineTo(12, 21);
    letter.arcTo(QRectF(12, 13, 16, 16), 180, 180);
    letter.lineTo(28, 10);
    p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(letter);
    return image;
}

bool write(const QDir &dir, const char *name, const QImage &image)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    // 72 dots per inch, the same whatever machine draws the file.
    QImage file = image.convertToFormat(QImage::Format_ARGB32);
    file.setDotsPerMeterX(2835);
    file.setDotsPerMeterY(2835);
    if (!file.save(path, "PNG")) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen <Resources folder>\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "artgen: cannot make %s\n", argv[1]);
        return 1;
    }
    bool ok = write(dir, "appicon.png", appIcon());
    ok = write(dir, "qordbb.png", aboutBackdrop()) && ok;
    ok = write(dir, "ulmoralogo.png", makerLogo()) && ok;
    return ok ? 0 : 1;
}
