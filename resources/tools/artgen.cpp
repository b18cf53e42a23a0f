// SPDX-License-Identifier: MIT
// Draws the bundle's pictures. Run by the build with the Resources folder as
// its one argument; it writes every file anew, the same bytes every time.
// With "--icons FOLDER" it writes the application icon for desktops instead:
// the hicolor theme's sizes and a scalable one, below FOLDER.
//
// One style for all of them: a yellow sticky note with a folded corner and a
// soft shadow, and a blue round badge with broadcast arcs for the server.
// The small control pictures take the same yellow, blue and greys, drawn flat:
// plain fills with a one-pixel edge a shade darker, no gloss.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <cstring>

namespace {

const QColor kNoteTop(0xFF, 0xEB, 0x7A);
const QColor kNoteBottom(0xFF, 0xD1, 0x3A);
const QColor kNoteEdge(0xC9, 0x9A, 0x06);
const QColor kFoldLight(0xFF, 0xF4, 0xB8);
const QColor kFoldDark(0xE8, 0xB9, 0x1C);
const QColor kInk(0x9C, 0x7A, 0x12);
const QColor kBadgeTop(0x4A, 0xAE, 0xFA);
const QColor kBadgeBottom(0x0B, 0x66, 0xD0);

// The scale the pictures are drawn at: 1, or 2 while the double-size copies
// for screens of twice the pixel density are drawn (writeDoubleSize).
qreal g_scale = 1.0;

// A transparent picture of that size in points: at the scale above, the
// painter draws the same shapes with as many more pixels.
QImage canvas(int width, int height)
{
    QImage image(qRound(width * g_scale), qRound(height * g_scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(g_scale);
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
    QLinearGradient flapFill(QPointF(r.right() - fold, r.bottom() - fold),
                             QPointF(r.right() - fold * 0.5, r.bottom() - fold * 0.5));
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
    // The credits run below the version from row 139 of the picture (where
    // the About box lays it): the stack fades out above them, so no text
    // stands on the artwork.
    {
        QPainter fade(&layer);
        fade.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient ramp(QPointF(0, 100), QPointF(0, 136));
        ramp.setColorAt(0, QColor(0, 0, 0, 255));
        ramp.setColorAt(1, QColor(0, 0, 0, 0));
        fade.fillRect(QRectF(0, 0, 256, 256), ramp);
    }
    QImage image = canvas(256, 256);
    QPainter p(&image);
    p.setOpacity(0.38);
    p.drawImage(0, 0, layer);
    return image;
}

// --- flat control pictures ----------------------------------------------------

const QColor kBlue(0x1E, 0x7F, 0xE0);
const QColor kBlueEdge(0x0B, 0x5C, 0xB0);
const QColor kGreen(0x3C, 0xB8, 0x4A);
const QColor kGreenEdge(0x23, 0x85, 0x30);
const QColor kAmber(0xF2, 0xA5, 0x1C);
const QColor kAmberEdge(0xB8, 0x74, 0x05);
const QColor kPurple(0x8E, 0x5B, 0xC8);
const QColor kOrange(0xF0, 0x7A, 0x2A);
const QColor kDarkBlue(0x1F, 0x3E, 0x7A);
const QColor kPanel(0xF2, 0xF2, 0xF2);
const QColor kPanelEdge(0xA0, 0xA0, 0xA0);
const QColor kPressed(0xC9, 0xCE, 0xD6);
const QColor kPressedEdge(0x7E, 0x86, 0x92);
const QColor kGlyph(0x40, 0x40, 0x40);
const QColor kTrack(0xC4, 0xC8, 0xCE);
const QColor kTrackEdge(0x8E, 0x94, 0x9C);

// A flat shape: the fill and a one-pixel edge, aligned to whole pixels.
void flatRect(QPainter &p, const QRectF &r, qreal radius, const QColor &fill, const QColor &edge)
{
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The track of the listen switch, 93 by 27, in its off look: grey with an
// "O" in the part the handle leaves free at the off end (columns 42 to 92).
// The well shows it right of the handle's middle and its on look
// (sliderWellOn) left of it, so neither colour shows beside the handle at
// either end.
void trackShape(QPainter &p, QPainterPath &shape)
{
    p.setRenderHint(QPainter::Antialiasing);
    shape.addRoundedRect(QRectF(0.5, 0.5, 92, 26), 6, 6);
}

QImage sliderWell()
{
    QImage image = canvas(93, 27);
    QPainter p(&image);
    QPainterPath shape;
    trackShape(p, shape);
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, 93, 27), kTrack);
    // A shade along the top edge: the track lies lower than the window.
    p.fillRect(QRectF(0, 0, 93, 3), QColor(0, 0, 0, 38));
    p.setClipping(false);
    p.setPen(QPen(kTrackEdge, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(67.5, 14), 5, 5);
    p.setPen(QPen(kTrackEdge, 1.0));
    p.drawPath(shape);
    return image;
}

// The track in its on look: blue with an "I" in the part the handle leaves
// free at the on end (columns 0 to 50), as on a power switch.
QImage sliderWellOn()
{
    QImage image = canvas(93, 27);
    QPainter p(&image);
    QPainterPath shape;
    trackShape(p, shape);
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, 93, 27), kBlue);
    p.fillRect(QRectF(0, 0, 93, 3), QColor(0, 0, 0, 38));
    p.setClipping(false);
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(25.5, 9), QPointF(25.5, 19));
    p.setPen(QPen(kBlueEdge, 1.0));
    p.drawPath(shape);
    return image;
}

// The handle, 44 by 27, overhanging the track by 2 pixels at its end.
QImage sliderHandle()
{
    QImage image = canvas(44, 27);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    flatRect(p, QRectF(0, 0, 44, 27), 6, QColor(0xFA, 0xFA, 0xFA), kTrackEdge);
    p.setPen(QPen(kPanelEdge, 1.0));
    for (qreal x : {18.5, 22.5, 26.5})
        p.drawLine(QPointF(x, 8), QPointF(x, 19));
    return image;
}

// The overlay, 93 by 27: the track's rim alone, so the handle runs under it.
QImage sliderOverlay()
{
    QImage image = canvas(93, 27);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x5A, 0x60, 0x68), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, 92, 26), 6, 6);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1.0));
    p.drawLine(QPointF(5, 1.5), QPointF(88, 1.5));
    return image;
}

// The activity strip, 297 by 216: six bands of 36 rows, one per counter, the
// track at rows 180 to 215 and the connection band at rows 108 to 143.
QImage activityStrip()
{
    QImage image = canvas(297, 216);
    QPainter p(&image);
    const QColor bands[] = {kBlue, kOrange, kPurple, kNoteBottom, kDarkBlue, kTrack};
    for (int i = 0; i < 6; ++i) {
        const QRect band(0, 36 * i, 297, 36);
        p.fillRect(band, bands[i]);
        p.fillRect(QRect(band.left(), band.top(), band.width(), 1), bands[i].darker(125));
        p.fillRect(QRect(band.left(), band.bottom(), band.width(), 1), bands[i].darker(125));
    }
    return image;
}

// A status lamp, 16 by 16.
QImage lamp(const QColor &fill, const QColor &edge)
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(QPointF(6, 5.5), 2, 1.6);
    return image;
}

// Toolbar icons, 32 by 32.
QImage toolbarRun()
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlueEdge, 1.0));
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(16, 16), 13.5, 13.5);
    QPainterPath play;
    play.moveTo(12.5, 9);
    play.lineTo(23.5, 16);
    play.lineTo(12.5, 23);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(play);
    return image;
}

QImage toolbarPrefs()
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A gear: eight teeth round a ring, a hole in the middle.
    QPainterPath gear;
    gear.addEllipse(QPointF(16, 16), 10, 10);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-3, -14, 6, 7), 1.2, 1.2);
        gear = gear.united(QTransform().translate(16, 16).rotate(45.0 * i).map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(16, 16), 4.5, 4.5);
    gear = gear.subtracted(hole);
    p.setPen(QPen(QColor(0x55, 0x5B, 0x63), 1.0));
    p.setBrush(QColor(0x8A, 0x91, 0x9B));
    p.drawPath(gear);
    return image;
}

QImage toolbarUsers()
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Two people, the one behind in the note's yellow, the one in front blue.
    auto person = [&p](QPointF head, qreal scale, const QColor &fill, const QColor &edge) {
        p.setPen(QPen(edge, 1.0));
        p.setBrush(fill);
        p.drawEllipse(head, 4.5 * scale, 4.5 * scale);
        QPainterPath body;
        const QPointF base = head + QPointF(0, 15 * scale);
        body.moveTo(base + QPointF(-9 * scale, 0));
        body.cubicTo(base + QPointF(-9 * scale, -9 * scale), base + QPointF(9 * scale, -9 * scale),
                     base + QPointF(9 * scale, 0));
        body.closeSubpath();
        p.drawPath(body);
    };
    person(QPointF(21, 9), 0.9, kNoteBottom, kNoteEdge);
    person(QPointF(13, 12.5), 1.0, kBlue, kBlueEdge);
    return image;
}

// The add and remove buttons under the account list, by state.
enum class Look { Idle, Pressed, Disabled };

QImage squareButton(int width, int height, Look look, bool plus)
{
    QImage image = canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = look == Look::Pressed ? kPressed : (look == Look::Disabled ? QColor(0xF7, 0xF7, 0xF7) : kPanel);
    const QColor edge =
        look == Look::Pressed ? kPressedEdge : (look == Look::Disabled ? QColor(0xCF, 0xCF, 0xCF) : kPanelEdge);
    const QColor glyph =
        look == Look::Disabled ? QColor(0xB5, 0xB5, 0xB5) : (look == Look::Pressed ? QColor(0x20, 0x20, 0x20) : kGlyph);
    flatRect(p, QRectF(0, 0, width, height), 2, fill, edge);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int cx = width / 2;
    const int cy = height / 2;
    p.fillRect(QRect(cx - 4, cy - 1, 9, 2), glyph);
    if (plus)
        p.fillRect(QRect(cx - 1, cy - 4, 2, 9), glyph);
    return image;
}

// The resize corner, 15 by 15: three diagonal ridges, the later system's
// finer and darker.
QImage growIcon(const QColor &ridge, qreal width)
{
    QImage image = canvas(15, 15);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        const qreal d = 4.0 + 4.0 * i;
        p.setPen(QPen(QColor(255, 255, 255, 200), width));
        p.drawLine(QPointF(14.5 - d + 1, 14.5), QPointF(14.5, 14.5 - d + 1));
        p.setPen(QPen(ridge, width));
        p.drawLine(QPointF(14.5 - d, 14.5), QPointF(14.5, 14.5 - d));
    }
    return image;
}

// The maker's logo, 40 by 40: a blue rounded square with a white "U" whose
// right stroke ends in the note's yellow dot.
QImage makerLogo()
{
    QImage image = canvas(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    flatRect(p, QRectF(2, 2, 36, 36), 8, kBlue, kBlueEdge);
    QPainterPath u;
    u.moveTo(12, 10);
    u.lineTo(12, 21);
    u.cubicTo(12, 32, 28, 32, 28, 21);
    u.lineTo(28, 15);
    p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(u);
    p.setPen(QPen(kNoteEdge, 1.0));
    p.setBrush(kNoteTop);
    p.drawEllipse(QPointF(28, 10), 3, 3);
    return image;
}

// --- the application icon for desktops ---------------------------------------

const char kIconName[] = "example.vornel.VornelSubServer";

// The application icon drawn for size by size pixels: the 128-pixel drawing
// scaled as a vector, so every size is sharp rather than resampled. The
// smallest sizes keep two written lines, which still read as lines there.
QImage desktopIcon(int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    const QRectF r(14, 10, 96, 96);
    shadow(p, r, 6, 1.0);
    note(p, r, 24, 6, 255, size <= 32 ? 2 : 4);
    badge(p, QPointF(90, 92), 22);
    return image;
}

QString colour(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

// The same drawing as SVG text, for the scalable size: the note with its
// fold, its gloss and written lines, and the badge with its arcs.
QByteArray desktopIconSvg()
{
    QString svg;
    auto add = [&svg](const QString &line) { svg += line + QLatin1Char('\n'); };
    const double left = 14, top = 10, right = 110, bottom = 106, fold = 24, radius = 6;
    add(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    add(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
                       "viewBox=\"0 0 128 128\">"));
    add(QStringLiteral("<defs>"));
    add(QStringLiteral("<linearGradient id=\"paper\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" "
                       "stop-color=\"%1\"/><stop offset=\"1\" stop-color=\"%2\"/></linearGradient>")
            .arg(colour(kNoteTop), colour(kNoteBottom)));
    add(QStringLiteral("<linearGradient id=\"flap\" x1=\"0\" y1=\"0\" x2=\"0.5\" y2=\"0.5\"><stop offset=\"0\" "
                       "stop-color=\"%1\"/><stop offset=\"1\" stop-color=\"%2\"/></linearGradient>")
            .arg(colour(kFoldLight), colour(kFoldDark)));
    add(QStringLiteral("<linearGradient id=\"disc\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" "
                       "stop-color=\"%1\"/><stop offset=\"1\" stop-color=\"%2\"/></linearGradient>")
            .arg(colour(kBadgeTop), colour(kBadgeBottom)));
    add(QStringLiteral("<linearGradient id=\"shine\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" "
                       "stop-color=\"#ffffff\" stop-opacity=\"0.43\"/><stop offset=\"1\" stop-color=\"#ffffff\" "
                       "stop-opacity=\"0\"/></linearGradient>"));
    add(QStringLiteral("</defs>"));
    // The shadow: two fainter, larger copies of the note's square.
    for (int i = 2; i >= 1; --i) {
        const double grow = 2.5 * i;
        add(QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%3\" rx=\"%4\" fill=\"#000000\" "
                           "fill-opacity=\"%5\"/>")
                .arg(left - grow + 1.5)
                .arg(top - grow + 3)
                .arg(96 + 2 * grow)
                .arg(radius + grow)
                .arg(0.06 * (3 - i)));
    }
    add(QStringLiteral(
            "<path d=\"M %1 %2 H %3 Q %4 %2 %4 %5 V %6 L %7 %8 H %9 Q %10 %8 %10 %11 V %5 Q %10 %2 %1 %2 Z\" "
            "fill=\"url(#paper)\" stroke=\"%12\"/>")
            .arg(left + radius)
            .arg(top)
            .arg(right - radius)
            .arg(right)
            .arg(top + radius)
            .arg(bottom - fold)
            .arg(right - fold)
            .arg(bottom)
            .arg(left + radius)
            .arg(left)
            .arg(bottom - radius)
            .arg(colour(kNoteEdge)));
    add(QStringLiteral("<rect x=\"15\" y=\"11\" width=\"94\" height=\"17.3\" rx=\"6\" fill=\"#ffffff\" "
                       "fill-opacity=\"0.3\"/>"));
    const double lineLeft = left + 96 * 0.15;
    const double lineRight = right - 96 * 0.15;
    for (int i = 0; i < 4; ++i) {
        const double y = top + 96 * (0.27 + 0.14 * i);
        const double end = i == 3 ? lineLeft + (lineRight - lineLeft) * 0.55 : lineRight;
        add(QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\" stroke-opacity=\"0.51\" "
                           "stroke-width=\"2.67\" stroke-linecap=\"round\"/>")
                .arg(lineLeft)
                .arg(y)
                .arg(end)
                .arg(colour(kInk)));
    }
    add(QStringLiteral("<path d=\"M %1 %2 H %3 V %4 Z\" fill=\"url(#flap)\" stroke=\"%5\"/>")
            .arg(right)
            .arg(bottom - fold)
            .arg(right - fold)
            .arg(bottom)
            .arg(colour(kNoteEdge)));
    // The badge.
    const double cx = 90, cy = 92, r = 22, inner = r * 0.86;
    add(QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#000000\" fill-opacity=\"0.2\"/>")
            .arg(cx + 0.8)
            .arg(cy + 1.8)
            .arg(r + 1.5));
    add(QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#ffffff\"/>").arg(cx).arg(cy).arg(r));
    add(QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"url(#disc)\"/>").arg(cx).arg(cy).arg(inner));
    const double sx = cx, sy = cy + r * 0.30;
    add(QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#ffffff\"/>").arg(sx).arg(sy).arg(r * 0.13));
    for (double arc : {0.36, 0.62}) {
        const double a = r * arc;
        const double d = a * 0.70710678;
        add(QStringLiteral("<path d=\"M %1 %2 A %3 %3 0 0 0 %4 %2\" fill=\"none\" stroke=\"#ffffff\" "
                           "stroke-width=\"%5\" stroke-linecap=\"round\"/>")
                .arg(sx + d)
                .arg(sy - d)
                .arg(a)
                .arg(sx - d)
                .arg(r * 0.12));
    }
    add(QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" fill=\"url(#shine)\"/>")
            .arg(cx)
            .arg(cy - inner * 0.45)
            .arg(inner * 0.8)
            .arg(inner * 0.5));
    add(QStringLiteral("</svg>"));
    return svg.toUtf8();
}

bool write(const QDir &dir, const char *name, const QImage &image);

// The icon below folder as the hicolor theme lays it out:
// <size>x<size>/apps/<name>.png for each size and scalable/apps/<name>.svg.
bool writeDesktopIcons(const QDir &folder)
{
    bool ok = true;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString sub = QStringLiteral("%1x%1/apps").arg(size);
        ok = folder.mkpath(sub) &&
             write(QDir(folder.filePath(sub)), (QByteArray(kIconName) + ".png").constData(), desktopIcon(size)) && ok;
    }
    const QString scalable = QStringLiteral("scalable/apps");
    QFile svg(folder.filePath(scalable + QLatin1Char('/') + QLatin1String(kIconName) + QStringLiteral(".svg")));
    if (!folder.mkpath(scalable) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(desktopIconSvg()) < 0) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(svg.fileName()));
        ok = false;
    }
    return ok;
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

// Every picture once more at twice the size, as "name@2x.png": screens of
// twice the pixel density show these at the size of the plain ones. The
// shapes are the same; only the painter's scale differs.
bool writeDoubleSize(const QDir &dir)
{
    const struct {
        const char *name;
        QImage (*draw)();
    } drawn[] = {
        {"appicon.png", appIcon},
        {"qordbb.png", aboutBackdrop},
        {"sliderwell.png", sliderWell},
        {"sliderwellon.png", sliderWellOn},
        {"sliderhandle.png", sliderHandle},
        {"slideroverlay.png", sliderOverlay},
        {"activitybar.png", activityStrip},
        {"green.png", [] { return lamp(kGreen, kGreenEdge); }},
        {"amber.png", [] { return lamp(kAmber, kAmberEdge); }},
        {"blue.png", [] { return lamp(kBlue, kBlueEdge); }},
        {"tbiconrunx.png", toolbarRun},
        {"tbiconprefsx.png", toolbarPrefs},
        {"tbiconuserx.png", toolbarUsers},
        {"silverbuttonaddidle.png", [] { return squareButton(23, 22, Look::Idle, true); }},
        {"silverbuttonaddpressed.png", [] { return squareButton(23, 22, Look::Pressed, true); }},
        {"silverbuttonadddisabled.png", [] { return squareButton(23, 22, Look::Disabled, true); }},
        {"silverbuttonremoveidle.png", [] { return squareButton(22, 22, Look::Idle, false); }},
        {"silverbuttonremovepressed.png", [] { return squareButton(22, 22, Look::Pressed, false); }},
        {"silverbuttonremovedisabled.png", [] { return squareButton(22, 22, Look::Disabled, false); }},
        {"growicontiger.png", [] { return growIcon(QColor(0x9A, 0x9A, 0x9A), 1.4); }},
        {"growiconleopard.png", [] { return growIcon(QColor(0x6E, 0x6E, 0x6E), 1.0); }},
        {"ulmoralogo.png", makerLogo},
    };
    g_scale = 2.0;
    bool ok = true;
    for (const auto &picture : drawn) {
        QString name = QString::fromLatin1(picture.name);
        name.insert(name.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
        ok = write(dir, name.toLatin1().constData(), picture.draw()) && ok;
    }
    g_scale = 1.0;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--icons") == 0)
        return writeDesktopIcons(QDir(QString::fromLocal8Bit(argv[2]))) ? 0 : 1;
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

    const struct {
        const char *name;
        QImage picture;
    } pictures[] = {
        {"sliderwell.png", sliderWell()},
        {"sliderwellon.png", sliderWellOn()},
        {"sliderhandle.png", sliderHandle()},
        {"slideroverlay.png", sliderOverlay()},
        {"activitybar.png", activityStrip()},
        {"green.png", lamp(kGreen, kGreenEdge)},
        {"amber.png", lamp(kAmber, kAmberEdge)},
        {"blue.png", lamp(kBlue, kBlueEdge)},
        {"tbiconrunx.png", toolbarRun()},
        {"tbiconprefsx.png", toolbarPrefs()},
        {"tbiconuserx.png", toolbarUsers()},
        {"silverbuttonaddidle.png", squareButton(23, 22, Look::Idle, true)},
        {"silverbuttonaddpressed.png", squareButton(23, 22, Look::Pressed, true)},
        {"silverbuttonadddisabled.png", squareButton(23, 22, Look::Disabled, true)},
        {"silverbuttonremoveidle.png", squareButton(22, 22, Look::Idle, false)},
        {"silverbuttonremovepressed.png", squareButton(22, 22, Look::Pressed, false)},
        {"silverbuttonremovedisabled.png", squareButton(22, 22, Look::Disabled, false)},
        {"growicontiger.png", growIcon(QColor(0x9A, 0x9A, 0x9A), 1.4)},
        {"growiconleopard.png", growIcon(QColor(0x6E, 0x6E, 0x6E), 1.0)},
        {"ulmoralogo.png", makerLogo()},
    };
    for (const auto &picture : pictures)
        ok = write(dir, picture.name, picture.picture) && ok;
    ok = writeDoubleSize(dir) && ok;
    return ok ? 0 : 1;
}
