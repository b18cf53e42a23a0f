// SPDX-License-Identifier: MIT
// The bevel button's picture sets. One table gives, for every Type, how its
// pictures are composed and which files each look draws; one painter per
// composed kind draws from it. Every paint loads its pictures anew.
#include "controls/bevel_button.h"
#include "controls/ggraph.h"
#include "shell/gapp.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <array>

namespace controls {

namespace {

// The kind also fixes how many names of a look paintLook reads: all three for Glass and
// AddressBox, none for SendMenu, the first for the rest. A new kind needs its own case there.
enum class Kind {
    Single,        // one picture at (0, 0)
    Swatch,        // background picture and the colour swatch at (20, 4)
    WhiteTile,     // white rounded tile (framed when pressed) and an icon at (4, 4)
    StretchedFill, // a 1 by 21 column stretched over the button
    Glass,         // three slices, 10-pixel ends, centred white caption
    AddressBox,    // three slices, 10/20-pixel ends, shortened dark caption
    SendMenu,      // one picture chosen by SubType
    Toolbar,       // background with the state's icon centred on the button
};

// Looks in the order of the table's columns.
enum Column { kPressed = 0, kNormal = 1, kDisabled = 2, kRolled = 3 };

using Files = std::array<const char *, 3>; // one picture, or left, middle and right slices

// One row of the table, found by its type. Looks that should appear alike repeat their file names,
// as nothing falls back from one column to another.
struct PictureSet {
    int type;
    Kind kind;
    std::array<Files, 4> looks; // by Column; a null first name draws nothing
};

// All three names are null, so paintLook stops at its test of the first one and leaves the
// button's area untouched.
constexpr Files none{};
constexpr Files one(const char *name)
{
    return {name, nullptr, nullptr};
}
// For kinds drawn in slices. Give all three names: paintLook tests the first before it loads the
// others.
constexpr Files three(const char *l, const char *m, const char *r)
{
    return {l, m, r};
}

// Each row lists its looks as pressed, normal, disabled, rolled, which is not the order of the
// paint methods below. Only the Toolbar rows fill the fourth column, so PaintEnabledRoll draws
// nothing for the other types. A type must appear once, since setOf stops at the first match.
constexpr PictureSet kSets[] = {
    {1, Kind::Single, {one("aquabuttonfontdark.png"), one("aquabuttonfont.png"), none, none}},
    {2, Kind::Single, {one("aquabuttonfontsizedark.png"), one("aquabuttonfontsize.png"), none, none}},
    {3, Kind::Single, {one("aquabuttonfontstyledark.png"), one("aquabuttonfontstyle.png"), none, none}},
    {4, Kind::Swatch, {one("aquabuttonfontcolordark.png"), one("aquabuttonfontcolor.png"), none, none}},
    {10, Kind::Single, {one("aquabuttonthemedark.png"), one("aquabuttontheme.png"), none, none}},
    {11, Kind::Swatch, {one("aquabuttondoccolordark.png"), one("aquabuttondoccolor.png"), none, none}},
    {12, Kind::Single, {one("aquabuttongroupdark.png"), one("aquabuttongroup.png"), none, none}},
    {20,
     Kind::Single,
     {one("silverbuttonaddpressed.png"), one("silverbuttonaddidle.png"), one("silverbuttonadddisabled.png"), none}},
    {21,
     Kind::Single,
     {one("silverbuttonremovepressed.png"), one("silverbuttonremoveidle.png"), one("silverbuttonremovedisabled.png"),
      none}},
    {22,
     Kind::Single,
     {one("silverbuttonreloadpressed.png"), one("silverbuttonreloadidle.png"), one("silverbuttonreloaddisabled.png"),
      none}},
    {23,
     Kind::Single,
     {one("silverbuttonactionpressed.png"), one("silverbuttonactionidle.png"), one("silverbuttonactiondisabled.png"),
      none}},
    {24,
     Kind::Single,
     {one("silverbuttongrouppressed.png"), one("silverbuttongroupidle.png"), one("silverbuttongroupdisabled.png"),
      none}},
    {30, Kind::Single, {one("sendlocalpressed.png"), one("sendlocalidle.png"), none, none}},
    {31, Kind::Single, {one("sendserverselfpressed.png"), one("sendserverselfidle.png"), none, none}},
    {32, Kind::Single, {one("sendserverpressed.png"), one("sendserveridle.png"), none, none}},
    {33, Kind::Single, {one("sendbonjourpressed.png"), one("sendbonjouridle.png"), none, none}},
    {34, Kind::Single, {one("sendmailpressed.png"), one("sendmailidle.png"), none, none}},
    {35, Kind::Single, {one("sendsmspressed.png"), one("sendsmsidle.png"), none, none}},
    {50, Kind::Single, {one("keyshiftpressed.png"), one("keyshift.png"), none, none}},
    {51, Kind::Single, {one("keycontrolpressed.png"), one("keycontrol.png"), none, none}},
    {52, Kind::Single, {one("keyoptionpressed.png"), one("keyoption.png"), none, none}},
    {53, Kind::Single, {one("keycommandpressed.png"), one("keycommand.png"), none, none}},
    {70, Kind::WhiteTile, {one("tbiconserver.png"), one("tbiconserver.png"), none, none}},
    {71, Kind::WhiteTile, {one("tbiconbonjour.png"), one("tbiconbonjour.png"), none, none}},
    {72, Kind::WhiteTile, {one("tbiconsms.png"), one("tbiconsms.png"), none, none}},
    {73, Kind::WhiteTile, {one("tbiconmail.png"), one("tbiconmail.png"), none, none}},
    {80,
     Kind::Single,
     {one("switchsendpressed.png"), one("switchsendnormal.png"), one("switchsenddisabled.png"), none}},
    {81,
     Kind::Single,
     {one("switchcancelpressed.png"), one("switchcancelnormal.png"), one("switchcanceldisabled.png"), none}},
    {90,
     Kind::Single,
     {one("aquamenurecipient.png"), one("aquamenurecipient.png"), one("aquamenurecipient.png"), none}},
    {91,
     Kind::Single,
     {one("silverbuttonstoppressed.png"), one("silverbuttonstopidle.png"), one("silverbuttonstopdisabled.png"), none}},
    {92,
     Kind::Single,
     {one("silverbuttonsendpressed.png"), one("silverbuttonsendidle.png"), one("silverbuttonsenddisabled.png"), none}},
    {93, Kind::StretchedFill, {one("silverfill.png"), one("silverfill.png"), one("silverfill.png"), none}},
    {94, Kind::Single, {one("aquamenucategory.png"), one("aquamenucategory.png"), one("aquamenucategory.png"), none}},
    {95, Kind::Single, {one("aquamenutheme.png"), one("aquamenutheme.png"), one("aquamenutheme.png"), none}},
    {110,
     Kind::Glass,
     {three("glassbuttonleftclicked.png", "glassbuttonmiddleclicked.png", "glassbuttonrightclicked.png"),
      three("glassbuttonleft.png", "glassbuttonmiddle.png", "glassbuttonright.png"), none, none}},
    {111,
     Kind::AddressBox,
     {three("addressboxleft.png", "addressboxmiddle.png", "addressboxrightmenu.png"),
      three("addressboxleft.png", "addressboxmiddle.png", "addressboxrightmenu.png"),
      three("addressboxleft.png", "addressboxmiddle.png", "addressboxrightmenu.png"), none}},
    {120, Kind::SendMenu, {none, none, none, none}},
    {200, Kind::Single, {one("widgetcloseboxpressed.png"), one("widgetclosebox.png"), none, none}},
    {1000,
     Kind::Toolbar,
     {one("tbpresssmall.png"), one("tbnormalsmall.png"), one("tbinactivesmall.png"), one("tbrollsmall.png")}},
    {1001,
     Kind::Toolbar,
     {one("tbpressleft.png"), one("tbnormalleft.png"), one("tbinactiveleft.png"), one("tbrollleft.png")}},
    {1002,
     Kind::Toolbar,
     {one("tbpressmiddle.png"), one("tbnormalmiddle.png"), one("tbinactivemiddle.png"), one("tbrollmiddle.png")}},
    {1003,
     Kind::Toolbar,
     {one("tbpressright.png"), one("tbnormalright.png"), one("tbinactiveright.png"), one("tbrollright.png")}},
    {1004,
     Kind::Toolbar,
     {one("tbpresssmallmenu.png"), one("tbnormalsmallmenu.png"), one("tbinactivesmallmenu.png"),
      one("tbrollsmallmenu.png")}},
};

// Type 120's picture, the same in every look except rolled over; index SubType + 1.
constexpr const char *kSendMenuPictures[] = {
    "aquamenusend.png",           "aquamenusenddesktop.png", "aquamenusendbonjour.png", "aquamenusendserver.png",
    "aquamenusendserverself.png", "aquamenusendsms.png",     "aquamenusendmail.png",
};

// Walks the table from the top. The returned pointer leads into constant data and stays valid; it
// is null for a type without a row, which paintLook takes as nothing to draw.
const PictureSet *setOf(int type)
{
    for (const PictureSet &set : kSets)
        if (set.type == type)
            return &set;
    return nullptr;
}

// The picture for the button's screen: its double-size copy where the
// screen has twice the pixels, drawn at the same size.
QImage load(const char *name, qreal devicePixelRatio)
{
    // The kinds cut into source areas pass 1.0 here, the others the widget's own ratio.
    return gGraphBundlePng2PictureFor(QString::fromLatin1(name), kPictureWithMask, devicePixelRatio);
}

// A destination width that never turns negative on a narrow button.
int stretch(int width, int ends)
{
    // With ends of 20, a width of 80 leaves 60 for the middle slice; a width of 15 would give -5
    // and is held at 0.
    return std::max(0, width - ends);
}

} // namespace

void cAquaBevelButton::PaintEnabledDown(QPainter &g)
{
    paintLook(g, Look::Down);
}

void cAquaBevelButton::PaintEnabledUp(QPainter &g)
{
    paintLook(g, Look::Up);
}

void cAquaBevelButton::PaintDisabled(QPainter &g)
{
    paintLook(g, Look::Disabled);
}

void cAquaBevelButton::PaintEnabledRoll(QPainter &g)
{
    paintLook(g, Look::Roll);
}

// Finds the type's row, turns the look into a column and draws by kind. The painter is neither
// saved nor restored, so WhiteTile, Glass and AddressBox leave their pen and their brush or font
// set on it.
void cAquaBevelButton::paintLook(QPainter &g, Look look)
{
    const PictureSet *set = setOf(m_type);
    if (!set)
        return;
    const qreal ratio = devicePixelRatioF();
    // Spelled out rather than cast, so the order of Look need not match the table's columns.
    // Whatever is not Down, Up or Disabled reads the rolled column.
    const Column column = look == Look::Down       ? kPressed
                          : look == Look::Up       ? kNormal
                          : look == Look::Disabled ? kDisabled
                                                   : kRolled;
    // Must come before the test for a null first name: this kind's row holds no names, so that
    // test would end the paint before a picture was chosen.
    if (set->kind == Kind::SendMenu) {
        // Widened: the largest SubType has no next value in 32 bits.
        const qint64 index = qint64(m_subType) + 1;
        // SubType -1 gives index 0, "aquamenusend.png", and 5 gives 6, the last of the seven
        // names. A SubType of 6 or more, or below -1, draws nothing.
        if (look != Look::Roll && index >= 0 && index < qint64(std::size(kSendMenuPictures)))
            g.drawImage(0, 0, load(kSendMenuPictures[index], ratio));
        return;
    }
    const Files &files = set->looks[column];
    // Type 1 when disabled ends here, for example, as its third column is none.
    if (!files[0])
        return;
    const int w = width();
    const int h = height();

    switch (set->kind) {
    case Kind::Single:
        g.drawImage(0, 0, load(files[0], ratio));
        break;
    case Kind::Swatch:
        CreateColorIcon();
        g.drawImage(0, 0, load(files[0], ratio));
        // Drawn after the background, which would otherwise cover the swatch.
        g.drawImage(20, 4, m_icon);
        break;
    // Both looks name the same icon file, so the press shows in the tile alone: it grows from 20
    // to 24 pixels and gains the grey frame.
    case Kind::WhiteTile: {
        const QImage icon = load(files[0], ratio);
        // Without this the fill would be outlined in whatever pen the painter came with.
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0xFF, 0xFF, 0xFF));
        if (look == Look::Down) {
            g.drawRoundedRect(QRectF(0, 0, 24, 24), 2.5, 2.5);
            QPen frame(QColor(0x99, 0x99, 0x99));
            frame.setWidth(2);
            g.setPen(frame);
            g.setBrush(Qt::NoBrush);
            // A pen 2 wide reaches 1 pixel to either side of its path. The path runs from 1 to 23,
            // so the frame covers 0 to 24 and ends flush with the tile.
            g.drawRoundedRect(QRectF(1, 1, 22, 22), 2.5, 2.5);
        } else {
            g.drawRoundedRect(QRectF(2, 2, 20, 20), 2.5, 2.5);
        }
        // The same place in both looks, so the icon does not shift when pressed.
        g.drawImage(4, 4, icon);
        break;
    }
    // Scales in both directions: on a button 42 high each of the 21 source rows becomes 2 high.
    case Kind::StretchedFill:
        // Source areas count in the 1x picture's pixels.
        g.drawImage(QRect(0, 0, w, h), load(files[0], 1.0), QRect(0, 0, 1, 21));
        break;
    // The height is fixed at 23 whatever the button's own. For a width of 80 the middle slice
    // spans 10 to 70 and the right one starts at 70.
    case Kind::Glass: {
        const QImage left = load(files[0], 1.0);
        const QImage middle = load(files[1], 1.0);
        const QImage right = load(files[2], 1.0);
        g.drawImage(0, 0, left);
        g.drawImage(QRect(10, 0, stretch(w, 20), 23), middle, QRect(0, 0, 10, 23));
        // Below a width of 20 the ends overlap and the right one, drawn later, lies on top.
        g.drawImage(w - 10, 0, right);
        QFont font(QStringLiteral("Helvetica Neue"));
        font.setPixelSize(12);
        g.setFont(font);
        g.setPen(QColor(0xFF, 0xFF, 0xFF));
        // A caption 33 wide on a button of 80 gives 40 - 16.5 = 23.5, cut to 23. The caption is
        // not shortened here: one 100 wide starts at -10 and runs past both edges.
        const double x = w / 2.0 - QFontMetricsF(font).horizontalAdvance(m_caption) / 2.0;
        g.drawText(int(x), 18, m_caption);
        break;
    }
    // Laid out like Glass but 18 high and with a wider right end: at a width of 100 the middle
    // spans 10 to 80. Its source is a single column, so stretching repeats one colour per row.
    case Kind::AddressBox: {
        const QImage left = load(files[0], 1.0);
        const QImage middle = load(files[1], 1.0);
        const QImage right = load(files[2], 1.0);
        g.drawImage(0, 0, left);
        g.drawImage(QRect(10, 0, stretch(w, 30), 18), middle, QRect(0, 0, 1, 18));
        g.drawImage(w - 20, 0, right);
        QFont font(shell::gAppScreenFont);
        font.setPixelSize(11);
        g.setFont(font);
        g.setPen(QColor(0x11, 0x11, 0x11));
        // Measured with the same font that was just set on the painter, so the shortening matches
        // what is drawn. The text starts where the left slice ends, with its baseline at 13.
        g.drawText(10, 13, CuttedString(QFontMetricsF(font), w, m_caption, 30));
        break;
    }
    case Kind::Toolbar: {
        // Not const, because the icon is painted into this copy before the whole goes to the
        // button. Parts of the icon outside the background picture are therefore cut off.
        QImage background = load(files[0], ratio);
        // The disabled look takes its icon from m_resourceIdle. These names carry no extension;
        // ".png" is added below.
        const QString &name = look == Look::Down       ? m_resourceDown
                              : look == Look::Up       ? m_resourceUp
                              : look == Look::Disabled ? m_resourceIdle
                                                       : m_resourceRoll;
        const QImage icon = gGraphBundlePng2PictureFor(name + QStringLiteral(".png"), kPictureWithMask, ratio);
        // Centred by its size on the screen, whatever its pixels.
        const QSizeF size = icon.deviceIndependentSize();
        // On a button 32 wide, an icon of 48 pixels at ratio 2 counts as 24, so x is 16 - 12 = 4,
        // the same as for a 24-pixel icon at ratio 1.
        const int x = int(w / 2.0 - size.width() / 2.0);
        const int y = int(h / 2.0 - size.height() / 2.0);
        {
            // The inner block ends this painter before the background is drawn; the image should
            // not be read while a painter is still active on it.
            QPainter into(&background);
            into.drawImage(x, y, icon);
        }
        g.drawImage(0, 0, background);
        break;
    }
    // Already dealt with before the switch; listed so that every kind has a case.
    case Kind::SendMenu:
        break;
    }
}

} // namespace controls
